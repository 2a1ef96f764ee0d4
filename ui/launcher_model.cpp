/*
 * Drives the launcher window through one Installer for the chosen installation folder, along with
 * the chosen source, audio and downloads folders, the game session and its settings panel, all
 * exposed to the view through properties and signals. The shown phase is derived from busy_,
 * ready_ and missingParts_, so surveyInstallation() must run before decidePhase() or
 * restingStatus() are trusted. Setup and repair go through runInBackground, whose callbacks feed
 * the status line and progress and end in setupEnded or repairEnded. Setters go through assign so
 * that signals fire only on real changes, and services left unset are replaced by real ones.
 */
#include "ui/launcher_model.h"

#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/layout.h"
#include "installer/platform.h"
#include "installer/record_removal.h"
#include "installer/runner.h"
#include "installer/saves.h"
#include "installer/setup_failure.h"
#include "installer/setup_log.h"
#include "installer/setup_steps.h"
#include "installer/uninstall.h"
#include "ui/background_work.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace corvanel {

namespace {

const QString choosePrompt = QStringLiteral("Choose your h2pc_installer_2.1 folder to get started.");
const QString readyToSetUp = QStringLiteral("Ready to set up. Audio support will be configured automatically.");
const QString readyToSetUpWithAudio = QStringLiteral("Ready to set up with the audio package you chose.");
const QString installed = QStringLiteral("Your installation is ready.");
const QString needsAttention = QStringLiteral("Setup needs attention. Your source files are unchanged.");
const QString starting = QStringLiteral("Halo 2 is starting. The first launch can take a few minutes.");
const QString unexpectedExit = QStringLiteral("Halo 2 exited unexpectedly. Open Logs for details.");
const QString repairPrompt = QStringLiteral(
    "Parts of your installation are missing. Press Repair to restore them; your game and saves stay as they are.");
const QString setUpAgainPrompt
    = QStringLiteral("Your game files need to be set up again. Press Set up again; your saves are kept.");
const QString repairNeedsAttention = QStringLiteral("Repair needs attention. Your game and saves are unchanged.");
const QString repairingNow = QStringLiteral("Repairing your installation");
const QString stoppingWork = QStringLiteral("Stopping. The running step is being ended and tidied up.");
const QString setupStopped = QString::fromUtf8(setupStoppedMessage);
const QString repairStopped = QString::fromUtf8(repairStoppedMessage);
const QString launchNeedsRepair = QStringLiteral(
    "Halo 2 could not start because parts of its installation are missing. Press Repair to restore them.");
const QString openFolderYourself = QStringLiteral("Open this folder yourself");
const QString openPageYourself = QStringLiteral("Open this page yourself");
const QString noFolderOpener = QStringLiteral(
    "Nothing on this computer opens folders for Corvanel. Copy the path below and open it in your file manager.");
const QString noPageOpener = QStringLiteral(
    "Nothing on this computer opens pages for Corvanel. Copy the path below and open it in your web browser.");
const QString noWebOpener = QStringLiteral(
    "Nothing on this computer opens web pages for Corvanel. Copy the address below and open it in your web browser.");
const QString nothingLogged
    = QStringLiteral("Nothing has been logged yet. The setup log starts with the next setup or repair.");
const QString logLineCut = QStringLiteral(
    "Only the end of the setup log's last line is shown because that line is too long to show whole. Open Logs to "
    "read all of it.");
const QString rememberedFolderUnusable
    = QStringLiteral("Corvanel shows its default installation folder because the one you chose before cannot be used.");
const QString guideMissing
    = QStringLiteral("The setup guide was not installed with Corvanel. Reinstall Corvanel to have it back.");
/// Far above the guide Corvanel ships; a larger file is not that guide.
constexpr std::size_t guideSizeLimit = 1024 * 1024;
const QString launchNeedsGameFiles = QStringLiteral(
    "Halo 2 could not start because its game files are missing. Press Set up again above; your saves are kept.");

const QString closeGameToRestore = QStringLiteral("Halo 2 is running. Close the game, then restore your saves.");
const QString closeGameToUninstall = QStringLiteral("Halo 2 is running. Close the game, then uninstall it.");

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

fs::path localPath(const QUrl& url)
{
    // A URL that is not a local file gives an empty path.
    return fs::path(url.toLocalFile().toStdString());
}

/// The last component of a chosen path, or the whole path when it has none (the root folder).
QString shownName(const QUrl& url)
{
    if (url.isEmpty())
        return {};
    const QString name = QFileInfo(url.toLocalFile()).fileName();
    // For example, /home/user/h2pc_installer_2.1 shows as h2pc_installer_2.1, while / shows whole.
    return name.isEmpty() ? url.toLocalFile() : name;
}

/// How much of the setup log's end the log view reads: the lines it shows, and the bytes it
/// reads them from (enough for that many lines of any length setup writes).
constexpr std::size_t logViewLines = 2000;
constexpr std::size_t logViewBytes = 1 << 20;

/// Stores `value`; true when it differs from what was there, so observers hear of real changes only.
template <typename T> bool assign(T& member, const T& value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

/// Whether the last line of the setup log `log` is `message`, as setup and repair write the
/// failure they end with. False when the log cannot be read.
bool logEndsWith(const fs::path& log, const std::string& message)
{
    try {
        // One line, taken from at most the last 64 KiB, is enough for the single failure line this
        // check needs.
        const std::string last = readLogTail(log, 1, 64 * 1024).lines;
        // The log holds the message through printable(), and the tail passes each line through it again.
        const std::string expected = "] " + printable(printable(message)) + "\n";
        // The first "] " must be where the expected text starts, so a longer message that only
        // ends in the same words does not count: with printable keeping the words as they are,
        // "[t] copy failed\n" against "copy failed" gives find 2, and 2 plus the 14 characters of
        // "] copy failed\n" equals the line's 16, while "[t] note: copy failed\n" has 22 and
        // fails.
        return last.starts_with('[') && last.ends_with(expected) && last.find("] ") + expected.size() == last.size();
    } catch (const std::exception&) {
        return false;
    }
}

bool hasPart(const std::vector<MissingPart>& parts, InstallationPart part)
{
    return std::any_of(parts.begin(), parts.end(), [part](const MissingPart& missing) { return missing.part == part; });
}

/// `path` with a zero-width space after each separator, so that a long path wraps at a
/// separator rather than inside a folder's name.
QString breakableAtSeparators(const QString& path)
{
    QString shown = path;
    // replace works on the copy, so the caller's path is left as it is; a/b becomes a/, a
    // zero-width space, then b.
    return shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
}

QUrl localURL(const fs::path& path)
{
    return QUrl::fromLocalFile(text(path.string()));
}

/// Refuses, with the reason, a folder that is not one Corvanel made or may make. Reads only.
void requireUsableFolder(const fs::path& folder, const Catalogue& catalogue)
{
    // A throwaway Installer serves only to run the check, which throws the reason on refusal.
    Installer(folder, {}, catalogue).requireUsableRoot();
}

/// `services` with each one left out replaced by the real one.
LauncherServices withDefaults(LauncherServices services)
{
    if (!services.choose)
        services.choose = runFilePanel;
    if (!services.setup)
        services.setup = [](const Installer& installer, const fs::path& game, const std::optional<fs::path>& audio,
                            const std::optional<fs::path>& cache) { installer.install(game, audio, cache); };
    if (!services.repair)
        services.repair = [](const Installer& installer, const std::optional<fs::path>& audio,
                             const std::optional<fs::path>& cache) { installer.repair(audio, cache); };
    if (!services.open)
        services.open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // Milliseconds since the steady clock's own epoch: only the difference between two readings
    // means anything.
    if (!services.clock)
        services.clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        };
    return services;
}

} // namespace

namespace {

/// The size of the screen the window opens on, when there is one.
std::optional<ScreenSize> screenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    // Logical size times the device pixel ratio gives physical pixels, so 1440x900 at a ratio of 2
    // is 2880x1800.
    const QSize size = screen->size() * screen->devicePixelRatio();
    return ScreenSize{size.width(), size.height()};
}

} // namespace

LauncherModel::LauncherModel(LauncherServices services, QObject* parent)
    : QObject(parent)
    , services_(withDefaults(std::move(services)))
    , installer_(services_.root, {}, services_.catalogue)
    , settings_(services_.settings)
    , progress_(services_.clock, this)
    , game_(this)
    , gameSettings_(screenSize(), this)
{
    // The model passes the progress and game session signals on as its own, so the view watches
    // one object.
    connect(&progress_, &SetupProgress::elapsedSecondsChanged, this, &LauncherModel::elapsedSecondsChanged);
    connect(&progress_, &SetupProgress::stepsChanged, this, &LauncherModel::stepsChanged);
    connect(&game_, &GameSession::playingChanged, this, &LauncherModel::playingChanged);
    connect(&game_, &GameSession::ended, this, &LauncherModel::gameEnded);
    const QString chosenBefore = remembered(&WindowSettings::installationFolder);
    // An injected root always wins over the remembered folder.
    if (!chosenBefore.isEmpty() && !services_.root) {
        const fs::path folder = localPath(QUrl::fromLocalFile(chosenBefore));
        try {
            // The remembered folder is checked before use; on refusal installer_ keeps the root it
            // was built with.
            requireUsableFolder(folder, services_.catalogue);
            installer_ = Installer(folder, {}, services_.catalogue);
        } catch (const std::exception& failure) {
            // The choice stays remembered: the folder may be usable again at the next start.
            error_ = rememberedFolderUnusable + QLatin1Char(' ') + text(describe(failure));
        }
    }
    // The order matters: the survey fills ready_ and missingParts_, which decidePhase reads, and
    // restingStatus reads the phase; both are stored directly because no view can be connected
    // yet.
    surveyInstallation();
    gameSettings_.read(installer_.root());
    phase_ = decidePhase();
    status_ = restingStatus();
}

LauncherModel::~LauncherModel() = default;

QString LauncherModel::gameName() const
{
    return shownName(gameURL_);
}
QString LauncherModel::gamePath() const
{
    return gameURL_.toLocalFile();
}
QString LauncherModel::audioName() const
{
    return shownName(audioURL_);
}
QString LauncherModel::audioPath() const
{
    return audioURL_.toLocalFile();
}
QString LauncherModel::version() const
{
    return text(std::string(Installer::version));
}
QString LauncherModel::computerNoun() const
{
    return text(platform::computerNoun());
}
QString LauncherModel::systemName() const
{
    return text(platform::systemName());
}
QString LauncherModel::requirements() const
{
    return text(platform::requirements());
}
QString LauncherModel::root() const
{
    return text(installer_.root().string());
}
QString LauncherModel::shownRoot() const
{
    return breakableAtSeparators(root());
}
QString LauncherModel::shownDownloadsFolder() const
{
    return breakableAtSeparators(downloadsFolder_);
}

bool LauncherModel::defaultRoot() const
{
    // The default is the injected root when there is one, and the platform's otherwise.
    return installer_.root() == (services_.root ? *services_.root : platform::defaultRoot());
}

QString LauncherModel::downloadNote() const
{
    const bool audioChosen = !audioURL_.isEmpty();
    // The note depends only on whether the installer uses the system Wine and whether an audio
    // package was chosen.
    if (installer_.usesSystemWine())
        return audioChosen
            ? QStringLiteral("Nothing to download\nUses the audio package you chose")
            : QStringLiteral("Only the audio package to download\nUnless your installer folder holds it");
    return audioChosen ? QStringLiteral("Up to 355 MB to download\nThe compatibility runtime")
                       : QStringLiteral("About 355 MB to download\nIncludes Microsoft audio support");
}

LauncherModel::Phase LauncherModel::decidePhase() const
{
    // Busy wins over everything, then ready, then missing parts: a repair under way shows Progress
    // even while missingParts_ still names what it restores.
    if (busy_)
        return Phase::Progress;
    if (ready_)
        return Phase::Play;
    if (!missingParts_.isEmpty())
        return Phase::Repair;
    return Phase::Install;
}

void LauncherModel::surveyInstallation()
{
    readKeptSaves();
    // A root without a record is set up, not repaired; the record alone is never "missing" there.
    std::error_code error;
    // symlink_status counts a record that is a dangling link as present, and with the error_code
    // overload an unreadable path reads as absent instead of throwing.
    const bool recorded = fs::exists(fs::symlink_status(installer_.record(), error));
    // Without a record nothing is reported missing, so the folder counts as not yet set up.
    const auto parts = recorded ? installer_.missingParts() : std::vector<MissingPart>{};
    setReady(recorded && parts.empty());
    // Only lost game files make the installation unrepairable; any other missing part counts as
    // repairable.
    const bool repairable = !hasPart(parts, InstallationPart::GameFiles);
    // Lost game files take everything that leads to them along (the Windows environment's link
    // to their folder, say): the folder they went from is the whole story.
    const QString sentence = repairable ? text(describeMissingParts(parts))
                                        : "Your game files are gone from " + text(shownPath(installer_.game())) + ".";
    // Audio matters to a repair only when it restores the Windows environment or the audio
    // decoder.
    const bool usesAudio = repairable
        && (hasPart(parts, InstallationPart::WindowsEnvironment) || hasPart(parts, InstallationPart::AudioDecoder));
    // The three values are announced by one signal, so it fires when any of them changes and not
    // otherwise.
    if (sentence == missingParts_ && repairable == repairable_ && usesAudio == repairUsesAudio_)
        return;
    missingParts_ = sentence;
    repairable_ = repairable;
    repairUsesAudio_ = usesAudio;
    emit missingPartsChanged();
}

QString LauncherModel::restingStatus() const
{
    // The phase picks the resting sentence; Install and Progress fall through to the lines about
    // the chosen source and audio.
    switch (decidePhase()) {
    case Phase::Play:
        return installed;
    case Phase::Repair:
        return repairable_ ? repairPrompt : setUpAgainPrompt;
    case Phase::Install:
    case Phase::Progress:
        break;
    }
    if (gameURL_.isEmpty())
        return choosePrompt;
    return audioURL_.isEmpty() ? readyToSetUp : readyToSetUpWithAudio;
}

void LauncherModel::updatePhase()
{
    if (assign(phase_, decidePhase()))
        emit phaseChanged();
}

void LauncherModel::selectGame()
{
    const auto chosen = services_.choose({
        .title = QStringLiteral("Choose your Halo 2 installer folder"),
        .message = QStringLiteral("Choose h2pc_installer_2.1. You can also select its ZIP, h2pc_data.bin, or a "
                                  "complete game folder. Audio support is set up automatically."),
        .folders = true,
    });
    // Cancelling the panel leaves the choice, the error and the status as they were.
    if (!chosen)
        return;
    setGameURL(*chosen);
    setError({});
    // A new choice clears any old failure and turns the status to the matching ready line.
    setStatus(restingStatus());
}

void LauncherModel::selectAudio()
{
    const auto chosen = services_.choose({
        .title = QStringLiteral("Choose your Microsoft audio package"),
        .message = QStringLiteral("Select the supported MPSetup.exe package or WMADMOD.DLL from your licensed files. "
                                  "See Setup Guide for details."),
        .folders = false,
    });
    if (!chosen)
        return;
    setAudioURL(*chosen);
    setError({});
    showAudioChoice();
}

void LauncherModel::useAutomaticAudio()
{
    // An empty audio URL means setup configures audio support by itself.
    setAudioURL({});
    showAudioChoice();
}

void LauncherModel::showAudioChoice()
{
    // Only the line that speaks of the audio changes; a failure's status stays until the next setup.
    if (status_ == readyToSetUp || status_ == readyToSetUpWithAudio)
        setStatus(restingStatus());
}

void LauncherModel::install()
{
    // Ignored without a chosen source, or while work already runs.
    if (gameURL_.isEmpty() || busy_)
        return;
    const fs::path game = localPath(gameURL_);
    const std::optional<fs::path> audio = audioURL_.isEmpty() ? std::nullopt : std::optional(localPath(audioURL_));

    // The work lambda holds copies of the setup service, the paths and the cache folder, so it
    // reads no model member while it runs; the status starts at the title of the first setup
    // stage.
    runInBackground([setup = services_.setup, game, audio,
                     cache = cache()](const Installer& installer) { setup(installer, game, audio, cache); },
                    &LauncherModel::setupEnded, text(std::string(stageTitle(setupStages[0]))));
}

void LauncherModel::repair()
{
    // Repair runs only from the Repair phase and never over other work.
    if (busy_ || phase_ != Phase::Repair)
        return;
    const std::optional<fs::path> audio = audioURL_.isEmpty() ? std::nullopt : std::optional(localPath(audioURL_));
    // repairing is set before busy flips, so the progress screen knows from the start that it
    // shows a repair.
    setRepairing(true);
    runInBackground([repair = services_.repair, audio,
                     cache = cache()](const Installer& installer) { repair(installer, audio, cache); },
                    &LauncherModel::repairEnded, repairingNow);
}

void LauncherModel::stop()
{
    // A stop is asked at most once per run, and only after runInBackground has handed out a flag.
    if (!busy_ || stopping_ || !stopRequest_)
        return;
    // The flag is the one given to startInBackground for this run; the model ends nothing itself
    // and waits for the ended callback.
    stopRequest_->store(true);
    setStopping(true);
    setStatus(stoppingWork);
}

void LauncherModel::runInBackground(std::function<void(const Installer&)> work,
                                    void (LauncherModel::*ended)(const QString&), const QString& firstLine)
{
    setError({});
    // Each run gets a fresh flag, shared by the model and the background work, so a stop asked
    // during an earlier run cannot carry over.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stopRequest_ = stop;
    progress_.start();
    // The progress screen speaks of the work from the press on, not of the screen before it.
    setStatus(firstLine);
    // busy_ must be true before updatePhase, which then yields Progress.
    setBusy(true);
    updatePhase();

    // The callbacks capture this and call back into the model; ended reaches setupEnded or
    // repairEnded through the member pointer.
    startInBackground(this, installer_.root(), services_.catalogue, std::move(work), stop,
                      {
                          .progress = [this](const QString& line) { setStatus(line); },
                          .stage =
                              [this](const StageEvent& event) {
                                  // The step list moves before the status line, so both tell the
                                  // same stage.
                                  progress_.stageMoved(event);
                                  showStageLine(event);
                              },
                          .ended = [this, ended](const QString& failure) { (this->*ended)(failure); },
                      });
}

void LauncherModel::showStageLine(const StageEvent& event)
{
    // The status line says what the step list says: a stage that starts or tells what it is
    // doing is the latest news. A request to stop keeps its own sentence.
    if (stopping_)
        return;
    // Other event kinds, and details with no text, leave the status as it is.
    if (event.kind == StageEvent::Kind::Started)
        setStatus(text(std::string(stageTitle(event.stage))));
    else if (event.kind == StageEvent::Kind::Detail && !event.detail.empty())
        setStatus(text(event.detail));
}

/// The end of a setup run: `failure` is its message, or empty after success. The phase
/// changes last, once the texts it shows are in place.
void LauncherModel::setupEnded(const QString& failure)
{
    progress_.finish();
    setBusy(false);
    // stopping_ is read before it is cleared, so a failure caused by a stop is reported as a stop.
    const bool stopped = stopping_;
    setStopping(false);
    if (failure.isEmpty()) {
        // Set up again offers the source of the last setup that finished, not of an attempt.
        remember(&WindowSettings::rememberLastSource, gameURL_.toLocalFile());
        setReady(true);
        // Marks the installation as made by this very run.
        setNewlyInstalled(true);
        setStatus(installed);
    } else if (stopped) {
        // Whatever failure the stop surfaced as, the user's request is what ended the work.
        setStatus(setupStopped);
    } else {
        setError(failure);
        setStatus(needsAttention);
    }
    updatePhase();
}

/// The end of a repair run. A failed repair may have fixed some parts: what is missing is read
/// again, so the sentence shown names only what is still missing.
void LauncherModel::repairEnded(const QString& failure)
{
    progress_.finish();
    setBusy(false);
    setRepairing(false);
    const bool stopped = stopping_;
    setStopping(false);
    // The survey comes before any status, because the resting status and the checks below read its
    // results.
    surveyInstallation();
    if (failure.isEmpty()) {
        // After success the survey decides: Play when nothing is missing, and the repair prompt
        // again otherwise.
        setStatus(restingStatus());
    } else if (stopped) {
        setStatus(repairStopped);
    } else if (decidePhase() == Phase::Repair && !repairable_) {
        // The game files went while the repair ran: the window's own button is the way on.
        setError(setUpAgainPrompt);
        setStatus(repairNeedsAttention);
    } else {
        setError(failure);
        setStatus(repairNeedsAttention);
    }
    updatePhase();
}

void LauncherModel::play()
{
    // A second press while the game runs does nothing.
    if (playing())
        return;
    setError({});
    try {
        game_.start(installer_);
    } catch (const std::exception& failure) {
        setError(text(describe(failure)));
        // The installation may have lost parts since it was last read: offer what fixes them.
        surveyInstallation();
        // Error, status and phase are rewritten only when the survey moved the phase; otherwise
        // the start failure stays as the error.
        if (decidePhase() != phase_) {
            // The repair screen says what to do; a failure that says "complete setup" would contradict it.
            if (decidePhase() == Phase::Repair)
                setError(repairable_ ? launchNeedsRepair : launchNeedsGameFiles);
            setStatus(restingStatus());
            updatePhase();
        }
        return;
    }
    setStatus(starting);
}

void LauncherModel::stopGame()
{
    game_.stop();
}

void LauncherModel::gameEnded(int status, bool stopped, const QString& savesFailure)
{
    // Reading again picks up the time just played, along with the settings.
    gameSettings_.read(installer_.root());
    setStatus(installed);
    // A game ended at the user's request did not exit unexpectedly.
    QString said = status != 0 && !stopped ? unexpectedExit : QString();
    if (!savesFailure.isEmpty())
        said = said.isEmpty() ? savesFailure : said + QLatin1Char(' ') + savesFailure;
    // A clean exit with no saves failure leaves the error as it was.
    if (!said.isEmpty())
        setError(said);
    readKeptSaves();
}

void LauncherModel::readKeptSaves()
{
    QVariantList copies;
    try {
        // Any failure while listing leaves copies empty, and that empty list then replaces the
        // shown one.
        for (const auto& copy : KeptSaves(installer_.root()).list())
            copies.append(QVariantMap{{QStringLiteral("name"), text(copy.name)},
                                      {QStringLiteral("date"), text(shownDate(copy.when.taken))},
                                      {QStringLiteral("size"), text(shownSize(copy.bytes))}});
    } catch (const std::exception&) {
        // What stands in Saves is named when a copy or a restore meets it.
    }
    if (copies == keptSaves_)
        return;
    keptSaves_ = copies;
    emit keptSavesChanged();
}

void LauncherModel::restoreSaves(const QString& name)
{
    if (busy_)
        return;
    // Restoring while the game runs is refused with a sentence, not silently ignored.
    if (playing()) {
        setError(closeGameToRestore);
        return;
    }
    try {
        const std::string chosen = name.toStdString();
        // The name is checked before the lock is taken.
        KeptSaves::requireCopyName(chosen);
        // The install lock is held across the restore and let go when the try block ends.
        const InstallLock lock(installer_.lockFile());
        const auto [restored, taken] = KeptSaves(installer_.root()).restore(chosen);
        std::string said = "Your saves from " + shownDate(restored.when.taken) + " were restored.";
        // taken names the copy made of the saves that were replaced, so the sentence can point to
        // it for undoing.
        if (taken)
            said += " The saves you had before are kept as the copy of " + shownDate(CopyName::parse(*taken)->taken)
                + "; restore it to undo this.";
        setError({});
        setStatus(text(said));
    } catch (const std::exception& failure) {
        setError(text(describe(failure)));
    }
    // The list is read again whether the restore worked or not.
    readKeptSaves();
}

void LauncherModel::showKeptCopy(const QString& name)
{
    const std::string chosen = name.toStdString();
    // A name that does not parse as a copy name, or that holds a '/', opens nothing, so the joined
    // path is a single entry under the saves folder.
    if (!CopyName::parse(chosen) || chosen.find('/') != std::string::npos)
        return;
    openOrShow(localURL(installer_.root() / layout::saves / chosen), openFolderYourself, noFolderOpener);
}

void LauncherModel::uninstall()
{
    if (busy_)
        return;
    if (playing()) {
        setError(closeGameToUninstall);
        return;
    }
    std::vector<std::string> said;
    try {
        // Uninstall returns the sentences to show; they are joined into one status line below.
        said = Uninstall(installer_).run();
    } catch (const std::exception& failure) {
        // After a failure the folder is still surveyed again, so the phase follows whatever the
        // attempt left.
        setError(text(describe(failure)));
        surveyInstallation();
        updatePhase();
        return;
    }
    setError({});
    surveyInstallation();
    updatePhase();
    QStringList sentences;
    for (const auto& sentence : said)
        sentences.append(text(sentence));
    setStatus(sentences.join(QLatin1Char(' ')));
}

void LauncherModel::openOrShow(const QUrl& url, const QString& heading, const QString& advice)
{
    // When nothing opens the URL, the view gets a heading, advice and the text to copy: a path for
    // local files, the address otherwise.
    if (!services_.open(url))
        emit openFailed(heading, advice, url.isLocalFile() ? url.toLocalFile() : url.toString());
}

void LauncherModel::openGuide()
{
    std::error_code ignored;
    // A missing or non-regular guide opens nothing here; showGuide is the one that reports it.
    if (services_.guide && fs::is_regular_file(*services_.guide, ignored))
        openOrShow(localURL(*services_.guide), openPageYourself, noPageOpener);
}

void LauncherModel::openLogs()
{
    try {
        // The logs folder is made only in a folder Corvanel made or may make.
        requireUsableFolder(installer_.root(), services_.catalogue);
    } catch (const std::exception& failure) {
        setError(text(describe(failure)));
        return;
    }
    const fs::path logs = installer_.root() / layout::logs;
    try {
        makeDirectory(logs);
    } catch (const std::exception&) {
        // The folder is opened all the same; the browser shows what is there.
    }
    openOrShow(localURL(logs), openFolderYourself, noFolderOpener);
}

void LauncherModel::openSaves()
{
    // The game's own save folder once it made one; the folder of the prefix's users until then.
    const auto shown = KeptSaves(installer_.root()).shownFolder();
    openOrShow(localURL(shown.value_or(installer_.prefix() / layout::prefixUsers)), openFolderYourself, noFolderOpener);
}

void LauncherModel::openGameFiles()
{
    openOrShow(QUrl(QString::fromLatin1(gameFilesPage)), openPageYourself, noWebOpener);
}

void LauncherModel::showSetupLog()
{
    const fs::path log = installer_.log();
    try {
        // At most logViewLines lines, read from the last logViewBytes bytes: 2000 lines from 1
        // MiB.
        const LogTail tail = readLogTail(log, logViewLines, logViewBytes);
        // An empty log gets the nothing-logged note, a cut last line gets the cut note, and a
        // whole tail gets no note.
        const QString note = tail.lines.empty() ? nothingLogged : tail.cut ? logLineCut : QString();
        emit setupLogShown(QString::fromUtf8(tail.lines), note);
    } catch (const SetupFailure&) {
        std::error_code unreadable;
        // A SetupFailure is explained by what stands there: a linked log folder, or else something
        // other than a plain file at the log's path.
        if (fs::is_symlink(log.parent_path(), unreadable))
            emit setupLogShown({},
                               "The setup log cannot be shown because its folder " + text(shownPath(log.parent_path()))
                                   + " is a link, not a folder of its own. Remove the link; the next setup or "
                                     "repair starts a new log.");
        else
            emit setupLogShown({},
                               "The setup log cannot be shown because something other than a plain file stands at "
                                   + text(shownPath(log)) + ". Remove it; the next setup or repair starts a new log.");
    } catch (const std::exception&) {
        // Any other failure is shown as unreadable, with advice about the account's access.
        emit setupLogShown({},
                           "The setup log at " + text(shownPath(log))
                               + " cannot be read. Check that your account may read it, then try again.");
    }
}

void LauncherModel::showGuide()
{
    std::error_code missing;
    // No guide path, or nothing at it, is reported as not installed.
    if (!services_.guide || !fs::exists(*services_.guide, missing)) {
        emit guideShown({}, guideMissing);
        return;
    }
    try {
        const UniqueFd page = openRegularFile(*services_.guide, FinalLink::follow);
        bool longer = false;
        const std::string bytes = readAtMost(page.get(), *services_.guide, guideSizeLimit, longer);
        // A guide that is too long or not UTF-8 is thrown here and caught below, so it reads as an
        // unreadable guide.
        if (longer || !isValidUtf8(bytes))
            throw SetupFailure("not the guide Corvanel ships");
        emit guideShown(QString::fromStdString(bytes), {});
    } catch (const std::exception&) {
        emit guideShown({},
                        "The setup guide at " + text(shownPath(*services_.guide))
                            + " cannot be read. Reinstall Corvanel to have it back.");
    }
}

QString LauncherModel::remembered(QString (WindowSettings::*read)() const)
{
    try {
        // A failing settings store becomes the error and an empty answer, which callers treat as
        // nothing remembered.
        return (settings_.*read)();
    } catch (const std::exception& failure) {
        setError(text(describe(failure)));
        return {};
    }
}

void LauncherModel::remember(void (WindowSettings::*store)(const QString&) const, const QString& value)
{
    try {
        (settings_.*store)(value);
    } catch (const std::exception& failure) {
        // A failure to remember is shown but does not undo the change already made.
        setError(text(describe(failure)));
    }
}

std::optional<fs::path> LauncherModel::cache() const
{
    // With no downloads folder chosen, no cache folder is passed to setup or repair.
    if (downloadsFolder_.isEmpty())
        return std::nullopt;
    return localPath(QUrl::fromLocalFile(downloadsFolder_));
}

void LauncherModel::switchRoot(const std::optional<fs::path>& root)
{
    // With no root given the injected one is used, and when that is empty too the Installer gets
    // none.
    installer_ = Installer(root ? root : services_.root, {}, services_.catalogue);
    emit rootChanged();
    // The new folder's settings are read and its parts surveyed before the status and phase are
    // set from them.
    gameSettings_.read(installer_.root());
    surveyInstallation();
    setError({});
    setStatus(restingStatus());
    updatePhase();
}

void LauncherModel::chooseInstallationFolder()
{
    if (busy_ || playing())
        return;
    const auto chosen = services_.choose({
        .title = QStringLiteral("Choose the installation folder"),
        .message = QStringLiteral("Choose an empty folder or an existing Corvanel folder. Corvanel keeps the game, its "
                                  "Windows environment and your saves there."),
        .folders = true,
        .foldersOnly = true,
        .newFolder = true,
    });
    if (!chosen)
        return;
    const fs::path folder = localPath(*chosen);
    try {
        // A refused folder leaves the current one in place and shows the reason.
        requireUsableFolder(folder, services_.catalogue);
    } catch (const std::exception& failure) {
        setError(text(describe(failure)));
        return;
    }
    switchRoot(folder);
    // Remembered only after the switch succeeded; the constructor reads it back at the next start.
    remember(&WindowSettings::rememberInstallationFolder, chosen->toLocalFile());
}

void LauncherModel::useDefaultInstallationFolder()
{
    // Nothing to do when the default folder is already in use.
    if (busy_ || playing() || defaultRoot())
        return;
    switchRoot(std::nullopt);
    // An empty remembered folder makes the next start keep the default.
    remember(&WindowSettings::rememberInstallationFolder, {});
}

void LauncherModel::chooseDownloadsFolder()
{
    if (busy_)
        return;
    const auto chosen = services_.choose({
        .title = QStringLiteral("Choose your downloads folder"),
        .message = QStringLiteral("Choose a folder that already holds the files setup downloads. Corvanel checks each "
                                  "file there and downloads only what is missing."),
        .folders = true,
        .foldersOnly = true,
    });
    // Picking the same folder again emits nothing.
    if (!chosen || !assign(downloadsFolder_, chosen->toLocalFile()))
        return;
    emit downloadsFolderChanged();
}

void LauncherModel::forgetDownloadsFolder()
{
    // Not while work runs, because that work took its cache path when it started.
    if (!busy_ && assign(downloadsFolder_, QString()))
        emit downloadsFolderChanged();
}

void LauncherModel::setUpAgain()
{
    // Offered only in the Repair phase when the game files are gone, that is when repairable_ is
    // false.
    if (busy_ || playing() || phase_ != Phase::Repair || repairable_)
        return;
    try {
        if (!removeRecordOfLostGame(installer_)) {
            // The screen was older than the folder: game files put back since then keep their record.
            surveyInstallation();
            setStatus(restingStatus());
            updatePhase();
            return;
        }
    } catch (const std::exception& failure) {
        setError(text(describe(failure)));
        return;
    }
    setError({});
    // The source field is refilled from the current choice, or else from the last remembered setup
    // source, and only while that path still exists.
    const QString source = gameURL_.isEmpty() ? remembered(&WindowSettings::lastSource) : gameURL_.toLocalFile();
    if (!source.isEmpty() && QFileInfo::exists(source))
        setGameURL(QUrl::fromLocalFile(source));
    // With the record removed, the survey finds nothing recorded, so the phase goes to Install.
    surveyInstallation();
    setStatus(restingStatus());
    updatePhase();
}

void LauncherModel::setGameURL(const QUrl& value)
{
    const bool chosenBefore = sourceChosen();
    if (!assign(gameURL_, value))
        return;
    emit gameURLChanged();
    // sourceChosen is read before and after the change, so its signal fires only when its value
    // flips.
    if (sourceChosen() != chosenBefore)
        emit sourceChosenChanged();
}

void LauncherModel::setAudioURL(const QUrl& value)
{
    if (assign(audioURL_, value))
        emit audioURLChanged();
}
void LauncherModel::setBusy(bool value)
{
    if (assign(busy_, value))
        emit busyChanged();
}
void LauncherModel::setReady(bool value)
{
    if (assign(ready_, value))
        emit readyChanged();
}
void LauncherModel::setStatus(const QString& value)
{
    if (assign(status_, value))
        emit statusChanged();
}
void LauncherModel::setError(const QString& value)
{
    // errorInLog_ says whether the setup log's last line is this very error, so the view can point
    // to the log.
    const bool inLog = !value.isEmpty() && logEndsWith(installer_.log(), value.toStdString());
    const bool changed = assign(error_, value);
    // Either change emits: the same text can gain or lose its place at the end of the log.
    if (assign(errorInLog_, inLog) || changed)
        emit errorChanged();
}
void LauncherModel::setRepairing(bool value)
{
    if (assign(repairing_, value))
        emit repairingChanged();
}
void LauncherModel::setStopping(bool value)
{
    if (assign(stopping_, value))
        emit stoppingChanged();
}
void LauncherModel::setNewlyInstalled(bool value)
{
    if (assign(newlyInstalled_, value))
        emit newlyInstalledChanged();
}
} // namespace corvanel
