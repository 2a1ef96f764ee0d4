#pragma once

#include "installer/game_settings.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <optional>

namespace corvanel {

/// The play screen's game settings and time played, for one installation folder: each setting
/// as the view shows it, changed one at a time and saved at once under the install lock, so
/// never while the game runs. What the settings file could not give, or a change that could
/// not be saved, is said in `note`.
class GameSettingsPanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The launcher model holds the game settings.")

    /// "window", "fullscreen" or "desktop".
    Q_PROPERTY(QString display READ display NOTIFY settingsChanged)
    /// The desktop's size as WIDTHxHEIGHT while the display is "desktop"; otherwise the size a
    /// desktop would start with.
    Q_PROPERTY(QString desktopSize READ desktopSize NOTIFY settingsChanged)
    /// The sizes offered for a desktop: the screen's own, then common ones that fit in it.
    Q_PROPERTY(QStringList desktopSizes READ desktopSizes CONSTANT)
    /// "30", "60", "120", "144" or "none".
    Q_PROPERTY(QString fpsLimit READ fpsLimit NOTIFY settingsChanged)
    Q_PROPERTY(bool skipIntro READ skipIntro NOTIFY settingsChanged)
    Q_PROPERTY(bool vsync READ vsync NOTIFY settingsChanged)
    Q_PROPERTY(bool sound READ sound NOTIFY settingsChanged)
    Q_PROPERTY(bool xboxPads READ xboxPads NOTIFY settingsChanged)
    /// Why the saved settings are not used, or why a change was not saved; empty otherwise.
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
    /// "Played for N hours · last played DATE"; empty before the first game.
    Q_PROPERTY(QString playTime READ playTime NOTIFY playTimeChanged)

public:
    /// `screen` is the size of the screen the window is on, when known.
    explicit GameSettingsPanel(std::optional<ScreenSize> screen, QObject* parent = nullptr);

    QString display() const;
    QString desktopSize() const;
    QStringList desktopSizes() const { return desktopSizes_; }
    QString fpsLimit() const { return value("fps_limit"); }
    bool skipIntro() const { return stored_.settings.skipIntro; }
    bool vsync() const { return stored_.settings.vsync; }
    bool sound() const { return stored_.settings.sound; }
    bool xboxPads() const { return stored_.settings.xboxPads; }
    QString note() const { return note_; }
    QString playTime() const { return playTime_; }

    /// Reads the settings and the time played of the installation at `root` afresh.
    void read(const std::filesystem::path& root);

public slots:
    /// Sets the setting `name` to `value`, both as the command line writes them ("display",
    /// "desktop:1280x720"; "vsync", "off"; "display", "desktop" for a desktop of the size last
    /// chosen), and saves it; refused, with the reason in `note`,
    /// while the game runs or when the value is not one the setting takes.
    void change(const QString& name, const QString& value);
    /// Sets the display to a desktop of its own of `size` (WIDTHxHEIGHT).
    void chooseDesktop(const QString& size);

signals:
    void settingsChanged();
    void noteChanged();
    void playTimeChanged();

private:
    QString value(const char* name) const;
    void setNote(const QString& value);

    std::optional<ScreenSize> screen_;
    QStringList desktopSizes_;
    std::filesystem::path root_;
    StoredSettings stored_;
    QString note_;
    QString playTime_;
};

} // namespace corvanel
