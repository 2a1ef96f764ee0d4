// The play screen's game settings: each choice saved at once and shown lit, refused while the
// game runs, a settings file that is not Corvanel's noted, and the time played.
#include "installer/play_time.h"
#include "view_helpers.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

using namespace corvanel;
using namespace corvanel::test_support;
namespace fs = std::filesystem;

namespace {

// The model's root folder as a filesystem path; the settings file and the play-time file sit
// directly under it.
fs::path rootOf(PhaseWindow& w)
{
    return fs::path(w.model().root().toStdString());
}

// The panel marks the chosen option of each setting through the button's QML prominent property.
bool lit(PhaseWindow& w, const char* name)
{
    return item(w, name)->property("prominent").toBool();
}

} // namespace

// The panel is driven through its toggle and buttons, and the file on disk is checked after each
// change.
class SettingsPanelTest : public QObject {
    Q_OBJECT

private slots:
    void usualSettingsAreLitAndEachChoiceIsSavedAtOnce()
    {
        // A tall window keeps the whole settings panel on screen, so every click lands on a
        // visible button.
        auto window = open("ready", {.size = {940, 1900}});
        PhaseWindow& w = *window;
        // The toggle is clicked three times: shown, hidden, then shown again for the rest of the
        // test.
        CLICK(w, "gameSettingsToggle");
        QVERIFY(shown(w, "settingsPanel"));
        CLICK(w, "gameSettingsToggle");
        QVERIFY(!shown(w, "settingsPanel"));
        CLICK(w, "gameSettingsToggle");
        // With no settings file written yet, these are the options the panel marks.
        for (const char* name :
             {"display_window", "fps_limit_60", "skip_intro_on", "vsync_on", "sound_on", "xbox_pads_on"})
            QVERIFY2(lit(w, name), name);
        // The desktop sizes belong to the desktop display choice, the play time to recorded time,
        // and the note to a problem; none applies yet.
        QVERIFY(!shown(w, "desktopSizes"));
        QVERIFY(!shown(w, "playTime"));
        QVERIFY(!shown(w, "settingsNote"));

        // Each entry names the button to click, the button expected lit afterwards and the
        // key=value text expected in the saved file.
        const struct {
            const char* button;
            const char* litAfter;
            const char* setting;
        } clicks[] = {
            {"fps_limit_none", "fps_limit_none", "fps_limit=none"},
            {"vsync_off", "vsync_off", "vsync=off"},
            {"xbox_pads_off", "xbox_pads_off", "xbox_pads=off"},
            {"display_fullscreen", "display_fullscreen", "display=fullscreen"},
        };
        for (const auto& click : clicks) {
            // A new spy for each click proves that each click emits settingsChanged exactly once.
            QSignalSpy changed(w.model().gameSettings(), &GameSettingsPanel::settingsChanged);
            CLICK(w, click.button);
            QCOMPARE(changed.count(), 1);
            QVERIFY2(lit(w, click.litAfter), click.button);
            // The file is reread after every click, so each change must reach the disk at once;
            // the settings are listed as text and searched for the key=value pair.
            const std::string saved = listedSettings(readGameSettings(rootOf(w) / "settings.json").settings);
            QVERIFY2(saved.find(click.setting) != std::string::npos, saved.c_str());
        }
        // Choosing another option unlights the one it replaced.
        QVERIFY(!lit(w, "display_window"));
        QVERIFY(!lit(w, "fps_limit_60"));
    }

    void aDesktopOfItsOwnOffersSizesThatFitTheScreen()
    {
        auto window = open("ready", {.size = {940, 1900}});
        PhaseWindow& w = *window;
        CLICK(w, "gameSettingsToggle");
        CLICK(w, "display_desktop");
        QVERIFY(shown(w, "desktopSizes"));
        const QStringList sizes = w.model().gameSettings()->desktopSizes();
        QVERIFY(sizes.contains(QStringLiteral("640x480")));
        // The first size offered is the screen's own, and a desktop starts with it.
        QCOMPARE(w.model().gameSettings()->desktopSize(), sizes.first());
        // The size buttons are named "desktop_" followed by the size text.
        CLICK(w, "desktop_640x480");
        QVERIFY(lit(w, "desktop_640x480"));
        QVERIFY(lit(w, "display_desktop"));
        // The desktop choice is saved as a single display value joining the mode and the size.
        QCOMPARE(settingValue(readGameSettings(rootOf(w) / "settings.json").settings, "display"),
                 std::string("desktop:640x480"));
    }

    void aChangeWhileTheGameRunsIsRefusedWithTheReason()
    {
        auto window = open("playing", {.size = {940, 1900}});
        PhaseWindow& w = *window;
        CLICK(w, "gameSettingsToggle");
        // The button is disabled while the game runs, so the change is asked of the model directly
        // to test the refusal itself.
        QVERIFY(!item(w, "vsync_off")->isEnabled());
        // Asked all the same, the panel refuses: the game holds the install lock.
        w.model().gameSettings()->change(QStringLiteral("vsync"), QStringLiteral("off"));
        QCOMPARE(text(w, "settingsNote"),
                 QStringLiteral("The game settings cannot be changed while Halo 2 is running or setup is working. "
                                "Close the game or let setup finish, then retry."));
        // The refused change left vsync on and wrote no settings file.
        QVERIFY(w.model().gameSettings()->vsync());
        QVERIFY(!fs::exists(rootOf(w) / "settings.json"));
        w.endGame();
        // The model notices the end of the game later, so the wait allows up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!w.model().playing(), 10'000);
        QTRY_VERIFY(item(w, "vsync_off")->isEnabled());
        CLICK(w, "vsync_off");
        QVERIFY(!w.model().gameSettings()->vsync());
        // A change that succeeds clears the earlier refusal note.
        QCOMPARE(text(w, "settingsNote"), QString());
        // The game that ended counted its time.
        QVERIFY(shown(w, "playTime"));
        QVERIFY(text(w, "playTime").startsWith(QStringLiteral("Played for less than an hour \u00B7 last played ")));
    }

    void aSettingsFileThatIsNotCorvanelsIsNotedAndUsualSettingsShown()
    {
        auto window = open("ready", {.size = {940, 1900}});
        PhaseWindow& w = *window;
        CLICK(w, "gameSettingsToggle");
        const fs::path file = rootOf(w) / "settings.json";
        QTemporaryDir elsewhere;
        const fs::path target = fs::path(elsewhere.path().toStdString()) / "settings.json";
        writeText(target, QString::fromStdString(encodeGameSettings(withSetting({}, "sound=off"), false)));
        // The root's settings.json becomes a symbolic link to a file elsewhere holding sound=off,
        // and the panel is told to reread the root.
        fs::create_symlink(target, file);
        w.model().gameSettings()->read(rootOf(w));
        QCOMPARE(text(w, "settingsNote"),
                 QString::fromStdString("The game settings file " + file.string()
                                        + " is a link, so Corvanel ignores it and uses the usual settings until you "
                                          "change one."));
        // sound_on still lit shows the linked file's sound=off was not taken.
        QVERIFY(lit(w, "sound_on"));
        CLICK(w, "skip_intro_off");
        // Saving a change replaces the link with a plain file holding the usual settings plus the
        // change, and the note goes away.
        QVERIFY(!fs::is_symlink(file));
        QVERIFY(!shown(w, "settingsNote"));
        QVERIFY(lit(w, "skip_intro_off"));
        QVERIFY(lit(w, "sound_on"));
    }

    void playTimeIsShownOnThePlayScreen()
    {
        auto window = open("ready", {.size = {940, 1900}});
        PhaseWindow& w = *window;
        CLICK(w, "gameSettingsToggle");
        // Twelve hours are recorded in playtime.json, then read() makes the panel pick the file
        // up; the text shows whole hours and the last time played in UTC.
        addPlayTime(rootOf(w) / "playtime.json", std::chrono::hours(12), 1797152400);
        w.model().gameSettings()->read(rootOf(w));
        QCOMPARE(text(w, "playTime"),
                 QStringLiteral("Played for 12 hours \u00B7 last played 13 December 2026 at 09:00 UTC"));
    }
};

// The macro supplies main with the application prepared as the program prepares it.
CORVANEL_VIEW_TEST_MAIN(SettingsPanelTest)
#include "settings_panel_test.moc"
