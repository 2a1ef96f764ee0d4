// The play screen: playing, the running game's alert, the saves panel and uninstalling.
#include "installer/install_lock.h"
#include "installer/setup_failure.h"
#include "support/process_groups.h"
#include "view_helpers.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <unistd.h>

using namespace corvanel;
using namespace corvanel::test_support;
namespace fs = std::filesystem;

class PlayScreenTest : public QObject {
    Q_OBJECT

private slots:
    // The inner block destroys the "ready" window, which waits for its model to go idle, before
    // the "playing" window opens in a fresh data folder.
    void readyAndPlaying()
    {
        {
            auto window = open("ready");
            PhaseWindow& w = *window;
            QCOMPARE(text(w, "titleEyebrow"), QStringLiteral("YOUR INSTALLATION / READY"));
            QCOMPARE(text(w, "headline"), QStringLiteral("Welcome back."));
            QCOMPARE(text(w, "subtitle"), QStringLiteral("Your next campaign is a click away."));
            QVERIFY(shown(w, "playScreen"));
            QVERIFY(!shown(w, "installScreen"));
            QCOMPARE(text(w, "play"), QStringLiteral("Play Halo 2"));
            QVERIFY(item(w, "play")->isEnabled());
            QCOMPARE(glyph(w, "statusIcon"), infoGlyph);
        }
        auto window = open("playing");
        PhaseWindow& w = *window;
        QCOMPARE(text(w, "play"), QStringLiteral("Game running"));
        QVERIFY(!item(w, "play")->isEnabled());
        QVERIFY(shown(w, "statusSpinner"));
        QVERIFY(!shown(w, "statusIcon"));
        QCOMPARE(text(w, "statusText"), QStringLiteral("Halo 2 is starting. The first launch can take a few minutes."));
    }

    /// A failed launch on the play screen shows its error in view, even when scrolled away.
    void launchErrorComesIntoView()
    {
        auto window = open("ready", {.size = {860, 690}});
        PhaseWindow& w = *window;
        // Without installed.json the installation counts as incomplete, so Play fails with the
        // error compared below.
        fs::remove(fs::path(w.model().root().toStdString()) / "installed.json");
        CLICK(w, "play");
        QCOMPARE(w.model().error(), QStringLiteral("Setup is incomplete. Complete setup before launching Halo 2."));
        w.settle();
        // whereIs describes the item's place when the check fails, in case the error stays out of
        // view.
        QTRY_VERIFY2(inView(w, "statusBox"), qPrintable(whereIs(w, "statusBox")));
        QTRY_VERIFY2(inView(w, "errorText"), qPrintable(whereIs(w, "errorText")));
    }

    /// The alert that the game still runs goes away by itself once the game has ended.
    void runningGameAlertClosesWhenTheGameEnds()
    {
        auto window = open("playing");
        PhaseWindow& w = *window;
        const Dialog box = dialog(w, "alert");
        // Closing while the game runs raises the alert instead of quitting.
        w.window()->close();
        QTRY_VERIFY(box.visible());
        // Once the game exits, the model stops playing and the alert closes without an answer.
        w.endGame();
        QTRY_VERIFY_WITH_TIMEOUT(!w.model().playing(), 10'000);
        QTRY_VERIFY(!box.visible());
    }

    /// "Stop the game" ends the game's whole process group; the lock goes and no failure shows.
    void runningGameAlertStopsTheGame()
    {
        auto window = open("playing");
        PhaseWindow& w = *window;
        // The game is this launcher's one child, in a process group of its own.
        const std::vector<pid_t> game = test_support::groupsLedByChildrenOf(::getpid());
        QCOMPARE(game.size(), std::size_t{1});
        const Dialog box = dialog(w, "alert");
        w.window()->close();
        QTRY_VERIFY(box.visible());
        // Accepting the alert stops the game; the checks below expect no error, the ready status
        // and the window allowed to close.
        pressOk(w, box);
        QTRY_VERIFY_WITH_TIMEOUT(!w.model().playing(), 10'000);
        QTRY_VERIFY(!box.visible());
        QVERIFY(w.model().error().isEmpty());
        QCOMPARE(w.model().status(), QStringLiteral("Your installation is ready."));
        QVERIFY(w.delegate().shouldTerminate());
        // The whole group must be gone, so the background helper started by the game script is
        // stopped too.
        QVERIFY2(test_support::groupGone(game.front(), 10), "the game's whole process group ended");
        try {
            // Taking the lock throws SetupFailure while another holder keeps it; the lock is
            // released again at the end of the block.
            InstallLock next(fs::path(w.model().root().toStdString()) / "launcher.lock");
        } catch (const SetupFailure& failure) {
            QFAIL(("the lock stayed taken: " + failure.message()).c_str());
        }
    }

    /// The Saves panel lists the copy a game left and restores one after a single question.
    void savesPanelRestoresAfterOneQuestion()
    {
        auto window = open("playing");
        PhaseWindow& w = *window;
        const std::filesystem::path saves = std::filesystem::path(prefixOf(w.model()).toStdString())
            / "drive_c/users/player/AppData/Local/Microsoft/Halo 2";
        // "first" is five bytes, hence the "5 bytes" size shown for the kept copy.
        corvanel::test_support::writeText(saves / "profile", "first");
        QSignalSpy listed(&w.model(), &LauncherModel::keptSavesChanged);
        // The game's exit makes the launcher keep a copy of the saves and emit keptSavesChanged.
        w.endGame();
        QVERIFY(listed.wait(10'000));
        QVERIFY2(w.model().error().isEmpty(), qPrintable(w.model().error()));
        QCOMPARE(w.model().keptSaves().size(), 1);
        w.settle();
        // The copies' rows are made by a repeater: found among the visual children.
        const auto row
            = [&](const char* name) { return descendant(w.window()->contentItem(), QString::fromLatin1(name)); };
        QTRY_VERIFY(row("restoreSaves") && row("restoreSaves")->isEnabled());
        QCOMPARE(row("keptSaveSize")->property("text").toString(), QStringLiteral("5 bytes"));
        // Overwritten after the copy was taken, so the restore can be told apart by the file's
        // contents.
        corvanel::test_support::writeText(saves / "profile", "second");

        const Dialog question = dialog(w, "restoreQuestion");
        QQuickItem* restore = row("restoreSaves");
        QTest::mouseClick(w.window(), Qt::LeftButton, {},
                          restore->mapToScene(QPointF(restore->width() / 2, restore->height() / 2)).toPoint());
        QTRY_VERIFY(question.visible());
        QCOMPARE(question.text("dialogHeading"),
                 QStringLiteral("Restore your saves from ") + row("keptSaveDate")->property("text").toString()
                     + QStringLiteral("?"));
        pressOk(w, question);
        QTRY_VERIFY(!question.visible());
        std::ifstream restored(saves / "profile");
        QCOMPARE(std::string(std::istreambuf_iterator<char>(restored), {}), std::string("first"));
        // The copy from the game's exit plus one of the "second" saves the restore replaced.
        QCOMPARE(w.model().keptSaves().size(), 2); // the saves it replaced were kept
    }

    /// Uninstall is chosen from the menu and asks once, saying what goes and what stays.
    void uninstallFromTheMenuAsksFirst()
    {
        auto window = open("ready");
        PhaseWindow& w = *window;
        QObject* menu = w.window()->findChild<QObject*>("applicationMenu");
        QVERIFY(menu);
        const Dialog question = dialog(w, "uninstallQuestion");
        // The menu is opened by calling its open method rather than by clicking a button.
        QMetaObject::invokeMethod(menu, "open");
        QTRY_VERIFY(menu->property("visible").toBool());
        QQuickItem* entry = nullptr;
        // Among the visible items, the last menu entry with this exact text is clicked.
        for (QQuickItem* candidate : visualItems(w.window()->contentItem()))
            if (candidate->inherits("QQuickMenuItem") && candidate->property("text").toString() == "Uninstall Halo 2…")
                entry = candidate;
        QVERIFY(entry);
        QTest::mouseClick(w.window(), Qt::LeftButton, {},
                          entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint());
        QTRY_VERIFY(question.visible());
        QCOMPARE(question.text("dialogHeading"), QStringLiteral("Uninstall Halo 2?"));
        QCOMPARE(question.paragraphs(),
                 (QStringList{"The game files, the private Windows environment, the compatibility runtime, the "
                              "downloads and the logs are removed from "
                                  + w.model().root() + ".",
                              "Your saves stay: a last copy is kept in its Saves folder, and setting Halo 2 up again "
                              "in this folder brings them back. Files Corvanel did not make stay too."}));
        QCOMPARE(w.model().phase(), LauncherModel::Phase::Play); // nothing happens before the answer
        pressOk(w, question);
        QTRY_COMPARE(w.model().phase(), LauncherModel::Phase::Install);
        QVERIFY(w.model().status().startsWith(QStringLiteral("Halo 2 was uninstalled.")));
        // The check below only looks at the Install folder; the saves and other files named in the
        // question are not checked here.
        QVERIFY(!std::filesystem::exists(w.model().root().toStdString() + "/Install"));
    }
};

CORVANEL_VIEW_TEST_MAIN(PlayScreenTest)
#include "play_screen_test.moc"
