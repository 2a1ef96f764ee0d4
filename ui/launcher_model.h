#pragma once

#include "installer/installer.h"
#include "ui/game_session.h"
#include "ui/game_settings_panel.h"
#include "ui/launcher_services.h"
#include "ui/setup_progress.h"
#include "ui/window_settings.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

/// The observable state behind the window: the user's selections, the phase flags and the two
/// texts shown. It composes the setup's progress, the game session and the remembered settings,
/// and keeps every property the views bind. Setup and the wait for the game run on worker
/// threads; every property changes on the model's own thread. No operation throws.
class LauncherModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the one launcher model.")

public:
    /// Which screen the window shows. Decided here alone, from the flags, in `decidePhase`.
    enum class Phase {
        Install, ///< no installation and setup not running: choose the game and set up
        Progress, ///< setup or a repair is running
        Play, ///< a finished installation: play
        Repair, ///< an installation record whose installation lost parts: repair it
    };
    Q_ENUM(Phase)

private:
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    /// Whether the setup log ends with the failure shown, so that showing the log explains it.
    Q_PROPERTY(bool errorInLog READ errorInLog NOTIFY errorChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool sourceChosen READ sourceChosen NOTIFY sourceChosenChanged)
    /// One sentence naming what a recorded installation lacks; empty when nothing or no record.
    Q_PROPERTY(QString missingParts READ missingParts NOTIFY missingPartsChanged)
    /// False when the game files themselves are missing: only a new setup brings them back.
    Q_PROPERTY(bool repairable READ repairable NOTIFY missingPartsChanged)
    /// True when the repair rebuilds the Windows environment, so a local audio package helps.
    Q_PROPERTY(bool repairUsesAudio READ repairUsesAudio NOTIFY missingPartsChanged)
    /// True from a request to stop the running setup or repair until it has ended.
    Q_PROPERTY(bool stopping READ stopping NOTIFY stoppingChanged)
    /// True while the running work is a repair rather than a setup.
    Q_PROPERTY(bool repairing READ repairing NOTIFY repairingChanged)
    /// Whole seconds since set-up was pressed, counted on a monotonic clock while setup runs
    /// (a change of the system clock does not move it); kept when setup ends.
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedSecondsChanged)
    /// True once a setup finished in this run of the launcher: the installation is new, not a return.
    Q_PROPERTY(bool newlyInstalled READ newlyInstalled NOTIFY newlyInstalledChanged)
    /// What setup will download, in two short lines, for the choices made so far.
    Q_PROPERTY(QString downloadNote READ downloadNote NOTIFY audioURLChanged)
    /// The stages of the running setup or repair, in order, one map each: title, state
    /// ("waiting", "running", "done" or "skipped"), elapsed (the stage's own time once it has
    /// started) and detail (what Wine is doing, while the stage runs; often empty).
    Q_PROPERTY(QVariantList steps READ steps NOTIFY stepsChanged)
    /// "Step 3 of 6": the running stage among the stages that run.
    Q_PROPERTY(QString stepText READ stepText NOTIFY stepsChanged)
    /// The kept copies of the saves, newest first, one map each: name, date and size as shown.
    Q_PROPERTY(QVariantList keptSaves READ keptSaves NOTIFY keptSavesChanged)
    /// The game settings and the time played of the installation folder in use.
    Q_PROPERTY(GameSettingsPanel* gameSettings READ gameSettings CONSTANT)

    // Read-only helpers for the view.
    Q_PROPERTY(QString gameName READ gameName NOTIFY gameURLChanged)
    Q_PROPERTY(QString gamePath READ gamePath NOTIFY gameURLChanged)
    Q_PROPERTY(QString audioName READ audioName NOTIFY audioURLChanged)
    Q_PROPERTY(QString audioPath READ audioPath NOTIFY audioURLChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    /// The platform's words: the computer's noun ("Mac"), the system's name, its requirements.
    Q_PROPERTY(QString computerNoun READ computerNoun CONSTANT)
    Q_PROPERTY(QString systemName READ systemName CONSTANT)
    Q_PROPERTY(QString requirements READ requirements CONSTANT)
    Q_PROPERTY(QString root READ root NOTIFY rootChanged)
    /// The installation folder and the downloads folder, for display: a zero-width space after
    /// each path separator lets a long path wrap there rather than inside a name.
    Q_PROPERTY(QString shownRoot READ shownRoot NOTIFY rootChanged)
    /// True when the installation folder is the one used when none is chosen.
    Q_PROPERTY(bool defaultRoot READ defaultRoot NOTIFY rootChanged)
    /// The folder that may already hold the downloads; empty when none is chosen.
    Q_PROPERTY(QString downloadsFolder READ downloadsFolder NOTIFY downloadsFolderChanged)
    Q_PROPERTY(QString shownDownloadsFolder READ shownDownloadsFolder NOTIFY downloadsFolderChanged)

public:
    explicit LauncherModel(LauncherServices services = {}, QObject* parent = nullptr);
    ~LauncherModel() override;

    QUrl gameURL() const { return gameURL_; }
    QUrl audioURL() const { return audioURL_; }
    bool busy() const { return busy_; }
    bool playing() const { return game_.playing(); }
    bool ready() const { return ready_; }
    QString status() const { return status_; }
    QString error() const { return error_; }
    bool errorInLog() const { return errorInLog_; }
    Phase phase() const { return phase_; }
    bool sourceChosen() const { return !gameURL_.isEmpty(); }
    QString missingParts() const { return missingParts_; }
    bool repairable() const { return repairable_; }
    bool repairUsesAudio() const { return repairUsesAudio_; }
    bool repairing() const { return repairing_; }
    bool stopping() const { return stopping_; }
    int elapsedSeconds() const { return progress_.elapsedSeconds(); }
    /// `elapsedSeconds` as a short duration such as 1m 5s.
    QString elapsedText() const { return progress_.elapsedText(); }
    bool newlyInstalled() const { return newlyInstalled_; }
    QString downloadNote() const;
    QVariantList steps() const { return progress_.steps(); }
    QString stepText() const { return progress_.stepText(); }
    QVariantList keptSaves() const { return keptSaves_; }
    GameSettingsPanel* gameSettings() { return &gameSettings_; }

    QString gameName() const;
    QString gamePath() const;
    QString audioName() const;
    QString audioPath() const;
    QString version() const;
    QString computerNoun() const;
    QString systemName() const;
    QString requirements() const;
    QString root() const;
    QString shownRoot() const;
    bool defaultRoot() const;
    QString downloadsFolder() const { return downloadsFolder_; }
    QString shownDownloadsFolder() const;

    static constexpr const char* gameFilesPage = "https://cartographer.online/install/";

public slots:
    void selectGame();
    void selectAudio();
    /// Drops the chosen audio package: setup downloads the decoder itself.
    void useAutomaticAudio();
    void install();
    /// Rebuilds what a recorded installation lacks, in the background like setup.
    void repair();
    /// Stops the running setup or repair: its program's whole process group is ended, what was
    /// being built is removed and the lock released; what was finished stays for the next run.
    void stop();
    void play();
    /// Ends the running game's whole process group: asked to end first, killed if it has not
    /// within a few seconds. The lock goes once the game has ended, as after any end.
    void stopGame();
    void openGuide();
    /// Opens the logs folder, making it first, but only in a folder Corvanel made or may make;
    /// in any other it changes nothing and says why.
    void openLogs();
    /// Opens the game's save folder once the game made it, the prefix's users folder until then.
    void openSaves();
    /// Puts the kept copy `name` in place of the save folder, after keeping the current saves
    /// when they changed; refused while the game plays.
    void restoreSaves(const QString& name);
    /// Opens the folder of the kept copy `name`.
    void showKeptCopy(const QString& name);
    /// Removes the installation and keeps the saves; refused while setup runs or the game plays.
    void uninstall();
    void openGameFiles();
    /// Asks for an installation folder: an empty folder or an existing Corvanel folder is
    /// taken, remembered for the next start and its installed state read; anything else is
    /// refused with the reason and changes nothing. Not while setup runs or the game plays.
    void chooseInstallationFolder();
    /// Goes back to the installation folder used when none is chosen, and forgets the choice.
    void useDefaultInstallationFolder();
    /// Asks for a folder that may already hold the downloads, as the command line's cache.
    void chooseDownloadsFolder();
    void forgetDownloadsFolder();
    /// For lost game files: removes the installation record (only that file; a link in its
    /// place is removed, never followed) and shows the setup screen with the last source
    /// chosen again. The saves and everything else in the folder stay. In a folder Corvanel did
    /// not make, or beside a record it cannot read, it changes nothing and says why.
    void setUpAgain();
    /// Reads the end of the setup log for the window's own log view, which `setupLogShown`
    /// opens; never through the desktop, never waiting on what stands in the log's place.
    void showSetupLog();
    /// Reads the setup guide for the window's own guide view, which `guideShown` opens; the
    /// page is shipped with the program and read only as a plain file of bounded size.
    void showGuide();

signals:
    void gameURLChanged();
    void audioURLChanged();
    void busyChanged();
    void playingChanged();
    void readyChanged();
    void statusChanged();
    void errorChanged();
    void phaseChanged();
    void sourceChosenChanged();
    void missingPartsChanged();
    void repairingChanged();
    void stoppingChanged();
    void elapsedSecondsChanged();
    void newlyInstalledChanged();
    void rootChanged();
    void downloadsFolderChanged();
    void stepsChanged();
    void keptSavesChanged();
    /// The last lines of the setup log, newest last, and a sentence when there is nothing to
    /// show or the log cannot be read (then `text` is empty).
    void setupLogShown(const QString& text, const QString& note);
    /// The setup guide's page for the window's own guide view, or empty with `note` saying why
    /// it cannot be shown.
    void guideShown(const QString& page, const QString& note);
    /// Nothing on this computer opened `path` (a file, folder or web address): the window shows
    /// it with `heading` and `advice` so the user can copy it.
    void openFailed(const QString& heading, const QString& advice, const QString& path);

private:
    void setGameURL(const QUrl& value);
    void setAudioURL(const QUrl& value);
    void setBusy(bool value);
    void setReady(bool value);
    void setStatus(const QString& value);
    void setError(const QString& value);
    void setRepairing(bool value);
    void setStopping(bool value);
    void setNewlyInstalled(bool value);
    Phase decidePhase() const;
    void updatePhase();
    /// Reads the installation afresh: `ready` and what is missing.
    void surveyInstallation();
    /// The status line that belongs to the current phase when nothing else is being reported.
    QString restingStatus() const;
    /// Brings the status before setup in line with the audio choice just made.
    void showAudioChoice();
    /// Starts `work` on a worker thread with an Installer of its own on the model's root; `ended`
    /// then receives its failure's message, or an empty text after success.
    /// `firstLine` is the status line until the work reports its own.
    void runInBackground(std::function<void(const Installer&)> work, void (LauncherModel::*ended)(const QString&),
                         const QString& firstLine);
    /// Brings the status line in line with a stage that started or says what it is doing.
    void showStageLine(const StageEvent& event);
    void setupEnded(const QString& failure);
    void repairEnded(const QString& failure);
    void gameEnded(int status, bool stopped, const QString& savesFailure);
    /// Uses `root` as the installation folder from now on, or the default one when none.
    void switchRoot(const std::optional<fs::path>& root);
    /// What `read` finds in the remembered settings; empty when it cannot be read (then the
    /// error says why).
    QString remembered(QString (WindowSettings::*read)() const);
    /// Keeps `value` through `store` for the next start. When the settings file cannot take it,
    /// the error says why.
    void remember(void (WindowSettings::*store)(const QString&) const, const QString& value);
    /// The downloads folder to hand to setup or repair; none when none is chosen.
    std::optional<fs::path> cache() const;
    /// Reads the kept copies afresh; one that cannot be listed leaves the list empty.
    void readKeptSaves();
    /// Opens `url` through the desktop, or has the window show it for copying.
    void openOrShow(const QUrl& url, const QString& heading, const QString& advice);

    LauncherServices services_;
    Installer installer_;
    QUrl gameURL_;
    QUrl audioURL_;
    bool busy_ = false;
    bool ready_ = false;
    QString status_;
    QString error_;
    bool errorInLog_ = false;
    Phase phase_ = Phase::Install;
    QString missingParts_;
    bool repairable_ = true;
    bool repairUsesAudio_ = false;
    bool repairing_ = false;
    bool stopping_ = false;
    /// Read by the running work's installer; a new one for every run.
    std::shared_ptr<std::atomic<bool>> stopRequest_;
    bool newlyInstalled_ = false;
    QString downloadsFolder_;
    QVariantList keptSaves_;
    WindowSettings settings_;
    SetupProgress progress_;
    GameSession game_;
    GameSettingsPanel gameSettings_;
};

} // namespace corvanel
