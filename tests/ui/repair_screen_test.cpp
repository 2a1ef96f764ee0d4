// The repair screen: what a damaged installation offers, and the way back to setup for lost game files.
#include "view_helpers.h"

#include <QTest>

#include <filesystem>

using namespace corvanel;
using namespace corvanel::test_support;
namespace fs = std::filesystem;

// Each slot opens its own window through open with a phase name: the "repair" phase lacks Wine and
// the audio decoder, while "repair-game-files" lacks the game folder, and the screen answers the
// two differently.
class RepairScreenTest : public QObject {
    Q_OBJECT

private slots:
    /// A recorded installation that lost parts opens on the repair screen; Repair runs through
    /// the progress screen to the play screen, or back with the failure's message in view.
    void repairScreen_data()
    {
        // The one boolean column makes Qt run repairScreen twice, so the same path through the
        // progress screen is checked ending in success and in failure.
        QTest::addColumn<bool>("fails");
        QTest::newRow("success") << false;
        QTest::newRow("failure") << true;
    }

    // The order of checks matters: the repair screen's texts come before the click, the progress
    // screen while the work is still busy, and the end screens only after busy clears and the
    // window has settled.
    void repairScreen()
    {
        QFETCH(bool, fails);
        auto window = open("repair");
        PhaseWindow& w = *window;
        QCOMPARE(item(w, "navCurrent")->property("title").toString(), QStringLiteral("Repair Halo 2"));
        QCOMPARE(text(w, "titleEyebrow"), QStringLiteral("YOUR INSTALLATION / NEEDS REPAIR"));
        QCOMPARE(text(w, "headline"), QStringLiteral("Welcome back."));
        QCOMPARE(text(w, "subtitle"), QStringLiteral("A few parts of your installation need to be put back first."));
        QVERIFY(shown(w, "repairScreen"));
        QVERIFY(!shown(w, "installScreen"));
        QVERIFY(!shown(w, "playScreen"));
        QCOMPARE(text(w, "repairHeading"), QStringLiteral("Your installation needs repair"));
        // The sentence names both missing parts and the Wine requirement at once, so a change to
        // the model's wording or to what the "repair" phase lacks breaks this exact comparison.
        QCOMPARE(
            text(w, "missingParts"),
            QStringLiteral("Wine and the audio decoder are missing or damaged. Install your distribution's Wine 8.0 or "
                           "later (on Debian: sudo apt install wine wine64 wine32:i386) before repairing."));
        QCOMPARE(
            text(w, "repairAdvice"),
            QStringLiteral(
                "Repair downloads and rebuilds only what is missing. Your game files and saves stay as they are."));
        QVERIFY(shown(w, "repairAdvanced")); // the decoder is rebuilt: a local audio package helps
        QCOMPARE(text(w, "repair"), QStringLiteral("Repair"));
        QCOMPARE(glyph(w, "statusIcon"), infoGlyph);
        QCOMPARE(text(w, "statusText"),
                 QStringLiteral("Parts of your installation are missing. Press Repair to restore them; your game and "
                                "saves stay as they are."));

        // The progress screen is checked with a plain QVERIFY right after the click, so the switch
        // away from the repair screen must happen within the click itself; the status box stays
        // hidden while the work runs.
        CLICK(w, "repair");
        QVERIFY(shown(w, "progressScreen"));
        QVERIFY(!shown(w, "repairScreen"));
        QVERIFY(!shown(w, "statusBox"));
        QCOMPARE(text(w, "progressTitle"), QStringLiteral("Repairing Halo 2"));
        QCOMPARE(item(w, "navCurrent")->property("title").toString(), QStringLiteral("Repair Halo 2"));
        // The progress line is polled for up to ten seconds because the work reports progress on
        // its own; the expected line joins step, size and elapsed time with middle dots.
        QTRY_COMPARE_WITH_TIMEOUT(text(w, "progressLine"),
                                  QStringLiteral("Unpacking the compatibility runtime · 180 MB · 12s elapsed"), 10'000);

        // The test chooses how the work ends: failSetup makes it end in failure, releaseSetup lets
        // it finish.
        if (fails)
            w.failSetup();
        else
            w.releaseSetup();
        // busy turning false marks the end of the work; settle runs before any screen, text or
        // view position is read.
        QTRY_VERIFY_WITH_TIMEOUT(!w.model().busy(), 10'000);
        w.settle();
        if (fails) {
            QVERIFY(shown(w, "repairScreen"));
            QCOMPARE(text(w, "statusText"),
                     QStringLiteral("Repair needs attention. Your game and saves are unchanged."));
            QCOMPARE(glyph(w, "statusIcon"), warningGlyph);
            QCOMPARE(text(w, "errorText"), PhaseWindow::repairFailure);
            // Showing the message is not enough: the error text must also be within the visible
            // area, polled because the scroll may follow the phase change.
            QTRY_VERIFY(inView(w, "errorText"));
        } else {
            // A successful repair lands on the play screen with the same headline as the repair
            // screen, and the navigation title moves from Repair to Play.
            QVERIFY(shown(w, "playScreen"));
            QCOMPARE(text(w, "headline"), QStringLiteral("Welcome back."));
            QCOMPARE(text(w, "statusText"), QStringLiteral("Your installation is ready."));
            QCOMPARE(item(w, "navCurrent")->property("title").toString(), QStringLiteral("Play Halo 2"));
        }
    }

    /// Lost game files cannot be repaired: no Repair button, and the way to set them up again.
    void lostGameFilesAreNotOfferedARepair()
    {
        auto window = open("repair-game-files");
        PhaseWindow& w = *window;
        QVERIFY(shown(w, "repairScreen"));
        QCOMPARE(text(w, "repairHeading"), QStringLiteral("Your game files need setting up again"));
        // One folder went, and with it the Windows environment's link to it: the folder is named once.
        const QString game
            = QString::fromStdString(Installer(fs::path(w.model().root().toStdString())).game().string());
        // The expected folder comes from Installer's game() path under the model's root, so the
        // sentence follows wherever the installation keeps its game files, named once.
        QCOMPARE(text(w, "missingParts"), "Your game files are gone from " + game + ".");
        QCOMPARE(text(w, "titleEyebrow"), QStringLiteral("YOUR INSTALLATION / SET UP AGAIN"));
        QCOMPARE(item(w, "navCurrent")->property("title").toString(), QStringLiteral("Set up again"));
        QCOMPARE(
            text(w, "repairAdvice"),
            QStringLiteral("Repair cannot restore game files. Press Set up again to choose your h2pc_installer_2.1 "
                           "folder and set the game up afresh; your saves are kept."));
        // For lost game files neither the Repair button nor the advanced options are shown; Set up
        // again is the only way on.
        QVERIFY(!shown(w, "repair"));
        QVERIFY(!shown(w, "repairAdvanced"));
        QCOMPARE(text(w, "statusText"),
                 QStringLiteral("Your game files need to be set up again. Press Set up again; your saves are kept."));

        // Set up again asks once; keeping things as they are changes nothing.
        const fs::path record = fs::path(w.model().root().toStdString()) / "installed.json";
        // The dialog handle is taken before the click so the same question can be checked on both
        // presses of Set up again.
        const Dialog question = dialog(w, "setUpAgainQuestion");
        CLICK(w, "setUpAgain");
        QTRY_VERIFY(question.visible());
        QCOMPARE(question.text("dialogHeading"), QStringLiteral("Set up Halo 2 again?"));
        QCOMPARE(question.paragraphs(),
                 QStringList{"Corvanel forgets this installation and shows the setup screen. Your saves are kept."});
        QCOMPARE(descendant(question.content(), "dialogOk")->property("text").toString(),
                 QStringLiteral("Set up again"));
        QCOMPARE(descendant(question.content(), "dialogReject")->property("text").toString(), QStringLiteral("Cancel"));
        // Escape rejects the question; installed.json must still exist and the repair screen stay,
        // showing that rejecting changes nothing on disk.
        QTest::keyClick(w.window(), Qt::Key_Escape);
        QTRY_VERIFY(!question.visible());
        QVERIFY(fs::exists(record));
        QVERIFY(shown(w, "repairScreen"));

        CLICK(w, "setUpAgain");
        QTRY_VERIFY(question.visible());
        pressOk(w, question);
        QTRY_VERIFY(!question.visible());
        // Accepting removes installed.json, yet the folder given by prefixOf must still exist,
        // matching the question's promise that the saves are kept.
        QVERIFY(!fs::exists(record));
        // Polled, since the install screen appears only after the record is gone and the model has
        // changed phase.
        QTRY_VERIFY(shown(w, "installScreen"));
        QVERIFY(fs::exists(fs::path(prefixOf(w.model()).toStdString())));
    }
};

CORVANEL_VIEW_TEST_MAIN(RepairScreenTest)
#include "repair_screen_test.moc"
