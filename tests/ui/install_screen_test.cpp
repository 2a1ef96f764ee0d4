// The install screen: its first look, choosing the game and the folders, and the way to set up.
#include "view_helpers.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

using namespace corvanel;
using namespace corvanel::test_support;

// Drives the install screen through its controls and checks the texts, visibility and model state
// that follow.
class InstallScreenTest : public QObject {
    Q_OBJECT

private slots:
    void freshStart()
    {
        auto window = open("fresh");
        PhaseWindow& w = *window;
        QCOMPARE(w.window()->title(), QStringLiteral("Corvanel"));
        // 860×690 is also the minimum size that `titleShrinksWhenRoomIsShort` resizes to.
        QCOMPARE(w.window()->minimumSize(), QSize(860, 690));
        QCOMPARE(text(w, "headerVersion"), QStringLiteral("UNOFFICIAL BETA / 0.2.1"));
        QCOMPARE(item(w, "navCurrent")->property("title").toString(), QStringLiteral("Install Halo 2"));
        QCOMPARE(text(w, "titleEyebrow"), QStringLiteral("HALO 2 FOR WINDOWS VISTA / LINUX SETUP"));
        QCOMPARE(text(w, "headline"), QStringLiteral("Bring your game.\nPlay it on your computer."));
        QCOMPARE(text(w, "subtitle"), QStringLiteral("One folder. We’ll take care of the rest."));
        QVERIFY(shown(w, "installScreen"));
        QVERIFY(!shown(w, "progressScreen"));
        QVERIFY(!shown(w, "playScreen"));
        QVERIFY(shown(w, "statusBox"));
        QCOMPARE(glyph(w, "statusIcon"), infoGlyph);
        QVERIFY(!shown(w, "statusSpinner"));
        QCOMPARE(text(w, "statusText"), QStringLiteral("Choose your h2pc_installer_2.1 folder to get started."));
        QVERIFY(!shown(w, "errorText"));
        QCOMPARE(glyph(w, "sourceIcon"), folderGlyph);
        QCOMPARE(text(w, "sourceDetail"), QStringLiteral("h2pc_installer_2.1 or its downloaded ZIP"));
        QCOMPARE(text(w, "chooseSource"), QStringLiteral("Choose folder…"));
        // Set up stays disabled until a source has been chosen.
        QCOMPARE(item(w, "setUp")->isEnabled(), false);
        QVERIFY(!shown(w, "advancedContent"));
    }

    /// Choose, the advanced options, set up and play, all through the controls.
    void clickThrough()
    {
        auto window = open("fresh");
        PhaseWindow& w = *window;
        LauncherModel& model = w.model();

        // The click reaches a disabled control, so no run starts and the model stays idle.
        CLICK(w, "setUp"); // disabled: nothing happens
        QCOMPARE(model.busy(), false);

        // After a choice, the detail shows only the folder's last name and the tooltip shows its
        // full path.
        CLICK(w, "chooseSource");
        QCOMPARE(glyph(w, "sourceIcon"), folderFillGlyph);
        QCOMPARE(text(w, "sourceDetail"), QStringLiteral("h2pc_installer_2.1"));
        QCOMPARE(tooltip(w, "sourceDetail"), QStringLiteral("/Downloads/h2pc_installer_2.1"));
        QCOMPARE(text(w, "chooseSource"), QStringLiteral("Change…"));
        QCOMPARE(text(w, "statusText"),
                 QStringLiteral("Ready to set up. Audio support will be configured automatically."));
        QVERIFY(item(w, "setUp")->isEnabled());

        CLICK(w, "advancedToggle");
        QVERIFY(shown(w, "advancedContent"));
        QCOMPARE(text(w, "audioDetail"), QStringLiteral("Optional local audio package"));
        QCOMPARE(tooltip(w, "audioDetail"), QStringLiteral("Otherwise downloaded automatically"));
        QVERIFY(!shown(w, "automaticAudio"));
        // On this system the runtime is the computer's own Wine: only the audio package is fetched.
        QCOMPARE(text(w, "downloadNote"),
                 QStringLiteral("Only the audio package to download\nUnless your installer folder holds it"));
        // Choosing a package makes the `automaticAudio` control appear as the way back to the
        // automatic audio download.
        CLICK(w, "chooseAudio");
        QCOMPARE(text(w, "audioDetail"), QStringLiteral("MPSetup.exe"));
        QCOMPARE(tooltip(w, "audioDetail"), QStringLiteral("/Downloads/MPSetup.exe"));
        QVERIFY(shown(w, "automaticAudio"));
        // Nothing still promises automatic audio or a download once a package is chosen.
        QCOMPARE(text(w, "statusText"), QStringLiteral("Ready to set up with the audio package you chose."));
        QCOMPARE(text(w, "automaticNote"),
                 QStringLiteral("Graphics are configured automatically; audio uses the package you chose."));
        QCOMPARE(text(w, "downloadNote"), QStringLiteral("Nothing to download\nUses the audio package you chose"));
        // Going back clears `audioURL` and restores the status and notes shown before the package
        // was chosen.
        CLICK(w, "automaticAudio");
        QVERIFY(!shown(w, "automaticAudio"));
        QVERIFY(model.audioURL().isEmpty());
        QCOMPARE(text(w, "audioDetail"), QStringLiteral("Optional local audio package"));
        QCOMPARE(text(w, "statusText"),
                 QStringLiteral("Ready to set up. Audio support will be configured automatically."));
        QCOMPARE(text(w, "automaticNote"), QStringLiteral("Graphics and audio are configured automatically."));

        // The spy exists before the press so that it counts the run's own status changes; the loop
        // waits up to 5 s for each one until two have arrived.
        QSignalSpy status(&model, &LauncherModel::statusChanged);
        CLICK(w, "setUp");
        QVERIFY(model.busy());
        QVERIFY(shown(w, "progressScreen"));
        QVERIFY(!shown(w, "installScreen"));
        QVERIFY(!shown(w, "statusBox"));
        // The clock reads 0s at the moment of the press, before any progress line arrives.
        QCOMPARE(text(w, "elapsed"), QStringLiteral("0s"));
        while (status.count() < 2)
            QVERIFY(status.wait(5000));
        QCOMPARE(text(w, "progressLine"), QStringLiteral("Unpacking the game · 1.24 GB · 42s elapsed"));
        // The clock runs on its own, counted from the press.
        QTRY_COMPARE_WITH_TIMEOUT(text(w, "elapsed"), QStringLiteral("2s"), 4000);

        // The run is held until this release; readiness is then awaited for up to 10 s.
        w.releaseSetup();
        QTRY_VERIFY_WITH_TIMEOUT(model.ready(), 10'000);
        QVERIFY(shown(w, "playScreen"));
        QCOMPARE(item(w, "navCurrent")->property("title").toString(), QStringLiteral("Play Halo 2"));
        QCOMPARE(text(w, "statusText"), QStringLiteral("Your installation is ready."));
        QCOMPARE(text(w, "headline"),
                 QStringLiteral("You’re all set.")); // not "Welcome back." right after the first setup

        CLICK(w, "play");
        QVERIFY(model.playing());
        QCOMPARE(text(w, "play"), QStringLiteral("Game running"));
        // Play stays disabled while the game runs, so a second launch cannot be started from the
        // screen.
        QVERIFY(!item(w, "play")->isEnabled());
        w.endGame();
        QTRY_VERIFY_WITH_TIMEOUT(!model.playing(), 10'000);
        QCOMPARE(text(w, "play"), QStringLiteral("Play Halo 2"));
        QVERIFY(item(w, "play")->isEnabled());
        QVERIFY(!shown(w, "errorText"));
    }

    /// The advanced options show both folders; a chosen one can be cleared, and their paths
    /// break after a separator rather than running past the column.
    void advancedOptionsChooseTheFolders()
    {
        // The window is tall enough, with the advanced options already open, that both folder rows
        // are laid out.
        auto window = open("fresh", {.size = {940, 1100}, .advanced = true});
        PhaseWindow& w = *window;
        QCOMPARE(text(w, "installationFolderPath"), w.model().shownRoot());
        QCOMPARE(text(w, "downloadsFolderPath"), QStringLiteral("None chosen. Corvanel downloads what it needs."));
        QVERIFY(!shown(w, "installationFolderReset"));
        QVERIFY(!shown(w, "downloadsFolderReset"));

        CLICK(w, "downloadsFolderChoose");
        QVERIFY(w.model().downloadsFolder().endsWith("/Downloads/h2pc_installer_2.1"));
        // The reset control appears after the model's change reaches the view, so the test waits
        // for it instead of checking at once.
        QTRY_VERIFY(shown(w, "downloadsFolderReset"));
        QCOMPARE(text(w, "downloadsFolderReset"), QStringLiteral("Clear"));
        CLICK(w, "installationFolderChoose");
        QVERIFY(w.model().root().endsWith("/Downloads/h2pc_installer_2.1"));
        QTRY_COMPARE(text(w, "installationFolderPath"), w.model().shownRoot());
        QTRY_VERIFY(shown(w, "installationFolderReset"));
        QCOMPARE(text(w, "installationFolderReset"), QStringLiteral("Use default"));
        // The layout settles before the text widths are measured.
        w.settle();
        for (const char* name : {"installationFolderPath", "downloadsFolderPath"}) {
            QQuickItem* path = item(w, name);
            QCOMPARE(path->property("wrapMode").toInt(), 4); // Text.Wrap: within a name only when it must
            // The 0.5 px allows for rounding between the text's content width and the item's
            // width.
            QVERIFY(path->property("contentWidth").toReal() <= path->width() + 0.5);
            // A zero-width space after each slash gives the wrap its break points between names.
            QVERIFY(text(w, name).contains(QStringLiteral("/\u200B")));
        }
        // At the narrowest window width, the installation path must still fit its column.
        w.window()->resize(860, 1100);
        w.settle();
        QQuickItem* path = item(w, "installationFolderPath");
        QVERIFY(path->property("contentWidth").toReal() <= path->width() + 0.5);

        // Clearing empties the downloads folder; Use default returns the installation folder to
        // the default root.
        CLICK(w, "downloadsFolderReset");
        QVERIFY(w.model().downloadsFolder().isEmpty());
        CLICK(w, "installationFolderReset");
        QVERIFY(w.model().defaultRoot());
    }

    /// The title block gives up room at the minimum size and with the advanced options open.
    void titleShrinksWhenRoomIsShort()
    {
        auto window = open("source-chosen", {.size = {940, 760}});
        PhaseWindow& w = *window;
        // The height at 940×760 with the advanced options closed is the reference that both later
        // checks compare against.
        const qreal full = item(w, "titleBlock")->height();
        resize(w, {860, 690});
        QTRY_VERIFY(item(w, "titleBlock")->height() < full);
        // The window returns to full size first, so the second shrink comes from the advanced
        // options alone.
        resize(w, {940, 760});
        w.window()->setProperty("showAdvanced", true);
        w.settle();
        QTRY_VERIFY(item(w, "titleBlock")->height() < full);
    }
};

CORVANEL_VIEW_TEST_MAIN(InstallScreenTest)
#include "install_screen_test.moc"
