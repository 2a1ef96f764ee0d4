/*
 * Shows one installation's game settings and time played to the view and writes changes back.
 * read() loads the settings file and the play-time record from a root and remembers that root.
 * change() builds the new settings from the stored ones, saves them under the install lock and
 * then calls read() again, so every shown value comes from stored_ as reloaded. A failure to save
 * becomes the note rather than passing to the caller.
 */
#include "ui/game_settings_panel.h"

#include "installer/file_ops.h"
#include "installer/install_lock.h"
#include "installer/installation.h"
#include "installer/play_time.h"
#include "installer/setup_failure.h"

namespace corvanel {

namespace {

QString sizeText(ScreenSize size)
{
    // For example, {1280, 720} becomes "1280x720".
    return QStringLiteral("%1x%2").arg(size.width).arg(size.height);
}

} // namespace

GameSettingsPanel::GameSettingsPanel(std::optional<ScreenSize> screen, QObject* parent)
    : QObject(parent)
    , screen_(screen)
{
    // With no known screen, the offered sizes are built around 1920x1080.
    for (const ScreenSize size : offeredDesktopSizes(screen.value_or(ScreenSize{1920, 1080})))
        desktopSizes_.append(sizeText(size));
}

QString GameSettingsPanel::display() const
{
    const QString shown = value("display");
    // A stored "desktop:1280x720" shows as "desktop"; the size is read through desktopSize
    // instead.
    return shown.section(QLatin1Char(':'), 0, 0);
}

QString GameSettingsPanel::desktopSize() const
{
    if (stored_.settings.display.kind == Display::Kind::desktop)
        return sizeText(stored_.settings.display.size);
    // Empty when no size is offered.
    return desktopSizes_.value(0);
}

QString GameSettingsPanel::value(const char* name) const
{
    return QString::fromStdString(settingValue(stored_.settings, name));
}

void GameSettingsPanel::read(const std::filesystem::path& root)
{
    root_ = root;
    const Installation installation(root);
    stored_ = readGameSettings(installation.gameSettings());
    // settingsChanged is emitted on every read, changed or not; the note and the play time signal
    // only on a real change.
    emit settingsChanged();
    setNote(stored_.note ? QString::fromStdString(*stored_.note) : QString());
    const QString played = QString::fromStdString(playTimeLine(readPlayTime(installation.playTime())));
    if (played != playTime_) {
        playTime_ = played;
        emit playTimeChanged();
    }
}

void GameSettingsPanel::change(const QString& name, const QString& value)
{
    const Installation installation(root_);
    // A desktop chosen without a size starts with the one last chosen, or the screen's own.
    const QString given
        = name == QLatin1String("display") && value == QLatin1String("desktop") ? value + ':' + desktopSize() : value;
    try {
        const GameSettings changed
            = withSetting(stored_.settings, (name + QLatin1Char('=') + given).toStdString(), screen_);
        // While a note stands, the save still runs, so even an unchanged value replaces settings
        // that could not be used.
        if (changed == stored_.settings && !stored_.note)
            return;
        std::optional<InstallLock> lock;
        try {
            createRootFolder(root_);
            lock.emplace(installation.lockFile());
        } catch (const SetupFailure& held) {
            // Only a lock held by a competing launcher is reworded as the settings-while-busy
            // failure; any other failure passes on as it was.
            if (held.message() != competingLauncherMessage)
                throw;
            throw SetupFailure(std::string(settingsWhileBusy));
        }
        saveGameSettings(installation.gameSettings(), changed, stored_);
    } catch (const std::exception& refused) {
        setNote(QString::fromStdString(describe(refused)));
        return;
    }
    // Runs after the lock is let go; reloading also replaces the note with whatever the fresh read
    // reports.
    read(root_);
}

void GameSettingsPanel::chooseDesktop(const QString& size)
{
    change(QStringLiteral("display"), QStringLiteral("desktop:") + size);
}

void GameSettingsPanel::setNote(const QString& value)
{
    if (note_ == value)
        return;
    note_ = value;
    emit noteChanged();
}

} // namespace corvanel
