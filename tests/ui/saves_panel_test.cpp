// The window's side of the saves: the model lists the kept copies, restores one, refuses while the
// game plays, says once when a copy after a game failed, and uninstalls keeping the saves.
#include "fixture_installation.h"
#include "opener.h"

#include "installer/install_lock.h"
#include "installer/saves.h"
#include "ui/launcher_model.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace corvanel;
using corvanel::test_support::DataHome;
using corvanel::test_support::fixtureCatalogue;
using corvanel::test_support::Opener;
using corvanel::test_support::readAll;
using corvanel::test_support::untilReleased;
using corvanel::test_support::writeInstallation;
using corvanel::test_support::writeText;

namespace {

// The save folder inside the Windows environment, relative to the data root; the game script, the
// profile checks and the expected opened folder are all built from it, so it must match where the
// model looks for saves.
const fs::path saveFolderBelowRoot = "Install/prefix/drive_c/users/player/AppData/Local/Microsoft/Halo 2";

/// A stand-in game that appends a line to its profile, then plays until `release` exists.
QString gameThatSaves(const fs::path& root, const fs::path& release)
{
    // Made absolute so the script writes into the same folder whatever folder it runs from.
    const fs::path saves = fs::absolute(root / saveFolderBelowRoot / "Saved Games/S0000000");
    // Each game appends "played" and a newline, 7 bytes, to the profile; the untilReleased text
    // then keeps it running, and exit 0 ends it without an error.
    return QStringLiteral("mkdir -p '%1' && echo played >> '%1/profile'\n%2\nexit 0")
        .arg(QString::fromStdString(saves.string()), untilReleased(release));
}

} // namespace

// Each slot makes its own DataHome and writes an installation whose game is the script above, so
// the tests share no files.
class SavesPanelTest : public QObject {
    Q_OBJECT

private:
    /// Plays one game to its end; `during` runs while it plays.
    static void playOnce(LauncherModel& model, const fs::path& release, const std::function<void()>& during = {})
    {
        // The previous game left the release file behind; removing it first keeps this game from
        // ending at once.
        fs::remove(release);
        QSignalSpy playing(&model, &LauncherModel::playingChanged);
        model.play();
        // play must report no error and playing must already be true on return, so during runs
        // while the game is known to be running.
        QVERIFY2(model.error().isEmpty(), qPrintable(model.error()));
        QVERIFY(model.playing());
        if (during)
            during();
        // Writing the empty release file ends the game; the spy then waits up to ten seconds for
        // playingChanged as it exits.
        writeText(release, "");
        QVERIFY(playing.wait(10'000));
        QCOMPARE(model.playing(), false);
    }

private slots:
    void eachGameThatChangedTheSavesIsListedAndOneCanBeRestored()
    {
        DataHome home;
        const fs::path release = home.path() / "release";
        writeInstallation(home.root(), gameThatSaves(home.root(), release));
        LauncherModel model({.catalogue = fixtureCatalogue()});
        QSignalSpy listed(&model, &LauncherModel::keptSavesChanged);
        QCOMPARE(model.keptSaves().size(), 0);

        // Each game changes the profile, so each game adds one kept copy, announced by one
        // keptSavesChanged signal.
        playOnce(model, release);
        QCOMPARE(listed.count(), 1);
        QCOMPARE(model.keptSaves().size(), 1);
        // The clock's second may not have moved between two games: the second copy's name says so.
        playOnce(model, release);
        QCOMPARE(listed.count(), 2);
        QCOMPARE(model.keptSaves().size(), 2);
        const QVariantMap newest = model.keptSaves().at(0).toMap();
        const QVariantMap older = model.keptSaves().at(1).toMap();
        QVERIFY(newest.value("name").toString() > older.value("name").toString());
        // The sizes trace the profile: the older copy holds one line, 7 bytes, the newer two
        // lines, 14 bytes.
        QCOMPARE(older.value("size").toString(), QStringLiteral("7 bytes"));
        QCOMPARE(newest.value("size").toString(), QStringLiteral("14 bytes"));

        // Refused while the game plays, whatever the view shows.
        playOnce(model, release, [&] {
            // Both calls run while the game plays and each must refuse with its own sentence; the
            // profile check after the game shows neither touched the files.
            model.restoreSaves(older.value("name").toString());
            QCOMPARE(model.error(), QStringLiteral("Halo 2 is running. Close the game, then restore your saves."));
            model.uninstall();
            QCOMPARE(model.error(), QStringLiteral("Halo 2 is running. Close the game, then uninstall it."));
        });
        const fs::path profile = home.root() / saveFolderBelowRoot / "Saved Games/S0000000/profile";
        // Three games wrote three lines, so the refused restore left the live profile alone, and
        // the third game still added a third kept copy.
        QCOMPARE(readAll(profile), std::string("played\nplayed\nplayed\n"));
        QCOMPARE(model.keptSaves().size(), 3);

        // Restoring the older copy puts back the single-line profile of the first game.
        model.restoreSaves(older.value("name").toString());
        QVERIFY2(model.error().isEmpty(), qPrintable(model.error()));
        QCOMPARE(readAll(profile), std::string("played\n"));
        // The saves it replaced were the newest copy already: nothing more to keep.
        QCOMPARE(model.status(),
                 QStringLiteral("Your saves from ") + older.value("date").toString()
                     + QStringLiteral(" were restored."));
        QCOMPARE(model.keptSaves().size(), 3);

        // Opener collects the URLs the model opens, in call order, in its opened list.
        Opener opener;
        model.showKeptCopy(older.value("name").toString());
        // A name that climbs out of the Saves folder opens nothing: three calls record only two
        // URLs, the kept copy and the live save folder.
        model.showKeptCopy(QStringLiteral("../Install"));
        model.openSaves();
        QCOMPARE(
            opener.opened,
            (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(
                             (home.root() / "Saves" / older.value("name").toString().toStdString()).string())),
                         QUrl::fromLocalFile(QString::fromStdString((home.root() / saveFolderBelowRoot).string()))}));
    }

    void aCopyThatFailsAfterAGameIsSaidOnceAndLogged()
    {
        DataHome home;
        const fs::path release = home.path() / "release";
        writeInstallation(home.root(), gameThatSaves(home.root(), release));
        LauncherModel model({.catalogue = fixtureCatalogue()});
        const fs::path saves = home.root() / saveFolderBelowRoot;
        playOnce(model, release, [&] {
            // Polled until the game has written its profile, so the link lands in a folder that
            // already exists and the copy after the game meets it.
            QTRY_VERIFY(fs::exists(saves / "Saved Games/S0000000/profile"));
            fs::create_symlink("/etc/hostname", saves / "Saved Games/leak");
        });
        const QString said = QStringLiteral("Your saves could not be copied: the save folder holds a link, Saved "
                                            "Games/leak, which Corvanel does not follow. They are still in place.");
        QCOMPARE(model.error(), said);
        // The failed copy adds no entry to the kept list.
        QCOMPARE(model.keptSaves().size(), 0);
        // The same sentence is written to the game's log under Logs, found by substring search.
        QVERIFY(readAll(home.root() / "Logs/halo2.log").find(said.toStdString()) != std::string::npos);
        QVERIFY(readAll(saves / "Saved Games/S0000000/profile") == "played\n");
        model.openSaves();
        QCOMPARE(model.error(), said); // said once, and left until something else is said
    }

    void uninstallKeepsTheSavesAndShowsTheSetUpScreen()
    {
        DataHome home;
        const fs::path release = home.path() / "release";
        writeInstallation(home.root(), gameThatSaves(home.root(), release));
        LauncherModel model({.catalogue = fixtureCatalogue()});
        // One game leaves one kept copy, so finding one after the uninstall shows the kept copies
        // outlive the removal.
        playOnce(model, release);
        QCOMPARE(model.phase(), LauncherModel::Phase::Play);

        // The spy shows uninstall moves from Play to Install in a single phase change.
        QSignalSpy phase(&model, &LauncherModel::phaseChanged);
        model.uninstall();
        QVERIFY2(model.error().isEmpty(), qPrintable(model.error()));
        QCOMPARE(model.phase(), LauncherModel::Phase::Install);
        QCOMPARE(phase.count(), 1);
        QCOMPARE(model.status(),
                 QStringLiteral("Halo 2 was uninstalled. Your saves are kept in ")
                     + QString::fromStdString((home.root() / "Saves").string())
                     + QStringLiteral("; setting Halo 2 up again in this folder brings them back."));
        QCOMPARE(model.keptSaves().size(), 1);
        // The whole Install folder, save folder included, is gone, while the copy under Saves
        // remains.
        QVERIFY(!fs::exists(home.root() / "Install"));
    }
};

// This test drives LauncherModel alone, with no window, under the plain Qt test main.
QTEST_MAIN(SavesPanelTest)
#include "saves_panel_test.moc"
