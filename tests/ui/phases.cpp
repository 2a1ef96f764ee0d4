/*
 * Builds a launcher window inside a temporary data folder and drives it to a named phase through
 * fake launcher services. Their setup and repair report stages as the real pipeline would, then
 * block on a shared future. releaseSetup() or failSetup() fulfils that future once; endGame()
 * writes the file the fake game waits on. The destructor ends the game, releases any waiting setup
 * and lets the model go idle before destroying the delegate. The free functions find items by
 * object name, check whether a click can land, and measure items in window coordinates.
 */
#include "phases.h"

#include "installer/setup_failure.h"
#include "installer/setup_log.h"

#include <QFile>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <vector>

namespace corvanel::test_support {

namespace fs = std::filesystem;

const QStringList PhaseWindow::phases = {"fresh",
                                         "source-chosen",
                                         "setting-up",
                                         "failed",
                                         "ready",
                                         "playing",
                                         "repair",
                                         "repair-game-files",
                                         "setting-up-environment",
                                         "setting-up-continued"};

const QString PhaseWindow::failure = QStringLiteral("The selected folder does not contain h2pc_data.bin or a Halo 2 "
                                                    "game. Choose your h2pc_installer_2.1 folder again.");

const QString PhaseWindow::repairFailure
    = QStringLiteral("The compatibility runtime could not be downloaded. Check your internet connection, then retry.");

namespace {

QString local(const fs::path& path)
{
    // Converts through the path's narrow string, so the text has the path's native separators.
    return QString::fromStdString(path.string());
}

/// Reports `stage` as started, or started and finished, as the real pipeline does.
void stage(const Installer& installer, SetupStage stage, bool finished)
{
    // A stage left only started is the one the window shows as running.
    installer.reportStage({stage, StageEvent::Kind::Started});
    if (finished)
        installer.reportStage({stage, StageEvent::Kind::Finished});
}

/// The stage in which the setup of `phase` waits for releaseSetup() or failSetup().
SetupStage runningStage(const QString& phase)
{
    // Any phase not named here, "failed" included, waits in Import; "setting-up-continued" waits
    // where "setting-up-environment" does.
    if (phase == "setting-up-environment" || phase == "setting-up-continued")
        return SetupStage::WindowsEnvironment;
    if (phase == "setting-up-finishing")
        return SetupStage::Finishing;
    return SetupStage::Import;
}

/// The status line of `phase` once its setup waits, as the setup's last report leaves it.
QString waitingLine(const QString& phase)
{
    // Must equal the status the setup's last report for the same phase leaves, or the
    // constructor's wait for it times out. The environment stage's status comes from its
    // applyingSettings detail; the import's comes from its last report line.
    if (phase == "setting-up-environment" || phase == "setting-up-continued")
        return QString::fromUtf8(applyingSettings.data(), applyingSettings.size());
    if (phase == "setting-up-finishing")
        return QStringLiteral("Finishing");
    return QStringLiteral("Unpacking the game · 1.24 GB · 42s elapsed");
}

/// Ends the running stage and the ones after it, as a setup that went on to the end would.
void finishFrom(const Installer& installer, SetupStage running)
{
    // With running = Import, Import is finished, then every stage ordered after it in setupStages
    // is started and finished in turn.
    installer.reportStage({running, StageEvent::Kind::Finished});
    for (const SetupStage later : setupStages)
        if (later > running)
            stage(installer, later, true);
}

} // namespace

PhaseWindow::PhaseWindow(const QString& phase, PhaseOptions options)
    : home_(std::make_unique<DataHome>())
{
    // Open panels answer with paths under this folder.
    const fs::path downloads = home_->path() / "Downloads";
    // The game and a helper it leaves running in its process group wait for endGame().
    const QString wait = untilReleased(home_->path() / "game-release");
    // The game script prints its arguments, starts the wait in a background subshell, then runs it
    // again in the foreground. Both return only after endGame() writes game-release.
    const QString wine = QStringLiteral("echo \"$@\"\n(%1) &\n%1").arg(wait);
    // A shared future, because setup and repair each keep a copy; get() blocks until the promise
    // is set and may be called more than once.
    auto released = release_.get_future().share();
    // Written because services.guide points at this file.
    writeText(home_->path() / "Setup Guide.html", "<html></html>");

    LauncherServices services{
        .catalogue = fixtureCatalogue(),
        .guide = home_->path() / "Setup Guide.html",
        .settings = home_->path() / "settings.ini",
        .choose = [downloads](const FilePanel& panel) -> std::optional<QUrl> {
            // Always answers, never cancels: a folder panel gets h2pc_installer_2.1, any other
            // panel gets MPSetup.exe.
            return QUrl::fromLocalFile(local(downloads / (panel.folders ? "h2pc_installer_2.1" : "MPSetup.exe")));
        },
        .setup =
            [released, wine, running = runningStage(phase), quiet = options.quietStart,
             continued = phase == "setting-up-continued"](
                const Installer& installer, const fs::path&, const std::optional<fs::path>&,
                const std::optional<fs::path>&) {
                // wait() blocks without reading the value; the get() further down still decides
                // between failure and finishing.
                if (quiet)
                    released.wait(); // nothing reported before the release
                // Every stage ordered before the running one is reported now: as already done when
                // continued, otherwise as started and then finished.
                for (const SetupStage earlier : setupStages) {
                    if (earlier >= running)
                        continue;
                    if (continued) {
                        // An earlier, stopped setup finished these; this one keeps them.
                        installer.reportStage({earlier, StageEvent::Kind::AlreadyDone});
                        continue;
                    }
                    stage(installer, earlier, false);
                    // Only when the running stage comes after WindowsEnvironment, as Finishing
                    // does, is that stage reported in full before its Finished event.
                    if (earlier == SetupStage::WindowsEnvironment) {
                        // As the real stage ends: the decoder installed, then Wine saves its registry.
                        installer.report("Installing your verified audio decoder");
                        installer.reportStage({earlier, StageEvent::Kind::Detail, std::string(registeringDecoder)});
                        installer.reportStage({earlier, StageEvent::Kind::Detail, std::string(savingEnvironment)});
                    }
                    installer.reportStage({earlier, StageEvent::Kind::Finished});
                }
                // The running stage is left started, so the window keeps showing it until the
                // release.
                stage(installer, running, false);
                if (running == SetupStage::WindowsEnvironment) {
                    installer.report("Preparing the game's graphics libraries");
                    installer.report("Creating your private Windows environment");
                    installer.reportStage({running, StageEvent::Kind::Detail, std::string(applyingSettings)});
                } else if (running == SetupStage::Import) {
                    installer.report("Importing your Halo 2 files");
                    installer.report("Unpacking the game · 1.24 GB · 42s elapsed");
                }
                // Blocks here until releaseSetup() (false) or failSetup() (true).
                if (released.get()) {
                    // As setup does, the log ends with the sentence shown.
                    appendLog(failure.toStdString(), installer.log());
                    // Throwing skips finishFrom and writeInstallation, so a failed setup leaves no
                    // installation.
                    throw SetupFailure(failure.toStdString());
                }
                finishFrom(installer, running);
                // The installation's game command is the waiting script, so a launched game runs
                // until endGame().
                writeInstallation(installer.root(), wine);
            },
        .repair =
            [released, wine](const Installer& installer, const std::optional<fs::path>&,
                             const std::optional<fs::path>&) {
                // The runtime and the decoder are missing: the import and the graphics libraries have nothing to do.
                for (const SetupStage skipped : {SetupStage::Import, SetupStage::GraphicsLibraries})
                    installer.reportStage({skipped, StageEvent::Kind::Skipped});
                // The repair phase lacks the decoder DLL, which is put back here in one step; the
                // runtime then waits at the get() below, like setup's running stage.
                stage(installer, SetupStage::AudioDecoder, true);
                stage(installer, SetupStage::Runtime, false);
                installer.report("Repairing your installation");
                installer.report("Unpacking the compatibility runtime · 180 MB · 12s elapsed");
                // True comes from failSetup(): the log ends with the failure sentence, and Runtime
                // is never reported finished.
                if (released.get()) {
                    appendLog(repairFailure.toStdString(), installer.log());
                    throw SetupFailure(repairFailure.toStdString());
                }
                installer.reportStage({SetupStage::Runtime, StageEvent::Kind::Finished});
                stage(installer, SetupStage::WindowsEnvironment, true);
                stage(installer, SetupStage::Finishing, true);
                writeInstallation(installer.root(), wine);
            },
    };
    // Opening anything reports failure, so the window's fallback path can be tested.
    if (options.noOpener)
        services.open = [](const QUrl&) { return false; };
    // clock_ is atomic because the clock may be read while advanceClock() changes it.
    if (options.manualClock)
        services.clock = [this] { return std::chrono::milliseconds(clock_.load()); };
    // "repair" and "repair-game-files" both match startsWith, and the installation exists before
    // the delegate is created.
    if (phase == "ready" || phase == "playing" || phase.startsWith("repair"))
        writeInstallation(home_->root(), wine);
    if (phase == "repair") {
        // With Runtime and wmadmod.dll gone, the repair reports the runtime and the decoder as
        // work to do.
        fs::remove_all(home_->root() / "Runtime");
        fs::remove(home_->root() / "Install" / "prefix" / "drive_c" / "windows" / "syswow64" / "wmadmod.dll");
    }
    if (phase == "repair-game-files")
        fs::remove_all(home_->root() / "Install" / "game");

    // The alert callback records the text before showing it, so tests can compare alerts even when
    // the dialog itself is not inspected.
    delegate_ = std::make_unique<AppDelegate>(std::move(services),
                                              [this](const QString& message, const QString& informative) {
                                                  alerts << message + " / " + informative;
                                                  delegate_->showAlert(message, informative);
                                              });
    // With no window there is nothing to size or drive, and the phase stays at its start.
    if (!window())
        return;
    window()->resize(options.size);
    // A late exposure only warns; the phase is still driven.
    if (!QTest::qWaitForWindowExposed(window()))
        qWarning("the window was not exposed in time");
    window()->setProperty("showAdvanced", options.advanced);
    settle();

    LauncherModel& launcher = model();
    const bool settingUp = phase.startsWith("setting-up");
    // "failed" passes through setup too: it chooses a game, installs, waits for the import line,
    // then fails.
    if (phase == "source-chosen" || settingUp || phase == "failed")
        launcher.selectGame();
    if (phase == "source-chosen")
        launcher.selectAudio();
    if (settingUp || phase == "failed") {
        launcher.install();
        // Setup runs until the future blocks, so waiting for its last status line ensures the
        // window has shown the running stage.
        QTRY_COMPARE_WITH_TIMEOUT(launcher.status(), waitingLine(phase), 10'000);
    }
    if (phase == "failed") {
        failSetup();
        // The failure counts as shown only once the model stops being busy.
        QTRY_VERIFY_WITH_TIMEOUT(!launcher.busy(), 10'000);
    }
    if (phase == "playing")
        launcher.play();
    settle();
}

void PhaseWindow::settle()
{
    // A phase reached between two frames leaves its layout unpolished, so sizes and positions
    // (a wrapped error's lines, the status box's place) would still be the old ones.
    if (!QQuickTest::qWaitForPolish(window()))
        qWarning("the window's layout did not settle in time");
}

// A promise can be set only once, so released_ makes a second call, and any call after
// failSetup(), do nothing.
void PhaseWindow::releaseSetup()
{
    if (!released_)
        release_.set_value(false);
    released_ = true;
}

void PhaseWindow::failSetup()
{
    if (!released_)
        release_.set_value(true);
    released_ = true;
}

void PhaseWindow::endGame()
{
    // Creating the empty file lets both waits in the game script return, so the game exits with
    // status 0.
    writeText(home_->path() / "game-release", "");
}

PhaseWindow::~PhaseWindow()
{
    // Releasing first lets any blocked setup or repair return, so the wait below can see the model
    // idle; a game still running would keep it playing.
    endGame();
    releaseSetup();
    if (delegate_)
        QTRY_VERIFY_WITH_TIMEOUT(!model().busy() && !model().playing(), 10'000);
    delegate_.reset();
}

QQuickItem* findItem(QQuickWindow* window, const char* name)
{
    // findChild searches QObject children only; the visual-tree walk below runs only when it finds
    // nothing.
    auto* found = window->findChild<QQuickItem*>(QString::fromLatin1(name));
    // A repeater's items inside a component of its own file are its visual children only.
    std::vector<QQuickItem*> pending{window->contentItem()};
    // Depth first, taking the most recently added item first; the first match ends the walk.
    while (!found && !pending.empty()) {
        QQuickItem* next = pending.back();
        pending.pop_back();
        if (next->objectName() == QLatin1String(name))
            found = next;
        const auto children = next->childItems();
        pending.insert(pending.end(), children.begin(), children.end());
    }
    if (!found)
        qFatal("no item named %s", name);
    return found;
}

bool click(QQuickWindow* window, const char* name)
{
    QQuickItem* target = findItem(window, name);
    // The centre is taken in window coordinates so it can be compared with the visible rectangle
    // and passed to the mouse click.
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    // There must be a contentScroller in every window clicked this way; findItem aborts otherwise.
    QQuickItem* scroller = findItem(window, "contentScroller");
    const bool scrolled = scroller->isAncestorOf(target);
    // An item inside the scroller must have its centre within the scroller's rectangle; any other
    // item need only lie inside the window, e.g. (0,0)–(940,760) by default.
    const QRectF visible = scrolled ? contentViewport(window) : QRectF(QPointF(0, 0), window->size());
    if (!target->isVisible() || !visible.contains(centre)) {
        qWarning("%s cannot be clicked: hidden or outside the visible part of the window", name);
        return false;
    }
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

QRectF sceneRect(QQuickItem* item)
{
    // Only the top-left corner is mapped; the size is the item's own width and height.
    return QRectF(item->mapToScene(QPointF(0, 0)), item->size());
}

QRectF contentViewport(QQuickWindow* window)
{
    return sceneRect(findItem(window, "contentScroller"));
}

} // namespace corvanel::test_support
