/*
 * Tests parsing, display and storage of the game settings. withSetting folds one "name=value" pair
 * into a GameSettings value and throws SettingRefused with a sentence naming the allowed values.
 * The resulting value feeds listedSettings, launchArguments, gameConfigurationText and
 * prefixCommands, which turn it into what the game and the Wine prefix read. readGameSettings and
 * saveGameSettings keep it in settings.json: a save is given the earlier read, so it can carry
 * forward whether the prefix still lags behind. A file that cannot be used is read as the usual
 * settings together with a single note.
 */
#include "installer/game_settings.h"
#include "installer/setup_failure.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test_support::readText;
using test_support::TempDir;
using test_support::writeText;

// Refusal for a name no setting has; withName puts the name in place of %s exactly as given,
// whatever its case.
constexpr const char* unknownName
    = "There is no setting named %s. The settings are display, fps_limit, skip_intro, vsync, sound, xbox_pads.";

// Replaces the first %s only, so withName(unknownName, "volume") gives "There is no setting named
// volume. The settings are ..."; an empty name leaves "named ." as the "=window" case expects.
std::string withName(const char* sentence, const std::string& name)
{
    std::string text = sentence;
    return text.replace(text.find("%s"), 2, name);
}

TEST(GameSettings, UsualSettingsAreListedInTheirOrder)
{
    // An empty GameSettings holds the usual values, printed one name=value line each in a fixed
    // order that is not alphabetical.
    EXPECT_EQ(listedSettings({}), "display=window\nfps_limit=60\nskip_intro=on\nvsync=on\nsound=on\nxbox_pads=on\n");
}

TEST(GameSettings, EachPairSetsItsSettingAndPrintsBackAsGiven)
{
    const struct {
        const char* pair;
        const char* name;
        const char* shown;
    } cases[] = {
        {"display=window", "display", "window"},
        {"display=fullscreen", "display", "fullscreen"},
        {"display=desktop:1280x720", "display", "desktop:1280x720"},
        {"display=desktop:640x480", "display", "desktop:640x480"},
        {"fps_limit=30", "fps_limit", "30"},
        {"fps_limit=120", "fps_limit", "120"},
        {"fps_limit=144", "fps_limit", "144"},
        {"fps_limit=none", "fps_limit", "none"},
        {"skip_intro=off", "skip_intro", "off"},
        {"vsync=off", "vsync", "off"},
        {"sound=off", "sound", "off"},
        {"xbox_pads=off", "xbox_pads", "off"},
        {"xbox_pads=on", "xbox_pads", "on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pair);
        // The 1920x1080 screen bounds the desktop sizes; settingValue prints the value in the same
        // text the pair gave it.
        EXPECT_EQ(settingValue(withSetting({}, c.pair, ScreenSize{1920, 1080}), c.name), c.shown);
    }
}

TEST(GameSettings, RefusesWhatNoSettingTakesWithTheAllowedValues)
{
    // Shared tail of every display refusal; the size limits add a further sentence after it.
    const std::string display = "it takes window|fullscreen|desktop:WIDTHxHEIGHT.";
    // Names are case sensitive and values must match exactly: leading zeros, signs, a trailing
    // space and capitals are refused. A pair without "=" reads as an empty value ("cannot be ;").
    // 639x480 and 800x479 each fall one short in one dimension, and 1921x1080 is one too wide. An
    // escape character is printed as \e, so it never reaches the terminal raw.
    const struct {
        const char* pair;
        std::string sentence;
    } cases[] = {
        {"volume=3", withName(unknownName, "volume")},
        {"Display=window", withName(unknownName, "Display")},
        {"=window", withName(unknownName, "")},
        {"fps_limit", "The setting fps_limit cannot be ; it takes 30|60|120|144|none."},
        {"fps_limit=75", "The setting fps_limit cannot be 75; it takes 30|60|120|144|none."},
        {"fps_limit=060", "The setting fps_limit cannot be 060; it takes 30|60|120|144|none."},
        {"fps_limit=0", "The setting fps_limit cannot be 0; it takes 30|60|120|144|none."},
        {"fps_limit=-60", "The setting fps_limit cannot be -60; it takes 30|60|120|144|none."},
        {"skip_intro=true", "The setting skip_intro cannot be true; it takes on|off."},
        {"vsync=ON", "The setting vsync cannot be ON; it takes on|off."},
        {"sound=", "The setting sound cannot be ; it takes on|off."},
        {"xbox_pads=on ", "The setting xbox_pads cannot be on ; it takes on|off."},
        {"display=windowed", "The setting display cannot be windowed; " + display},
        {"display=desktop:", "The setting display cannot be desktop:; " + display},
        {"display=desktop:1280", "The setting display cannot be desktop:1280; " + display},
        {"display=desktop:1280x", "The setting display cannot be desktop:1280x; " + display},
        {"display=desktop:1280X720", "The setting display cannot be desktop:1280X720; " + display},
        {"display=desktop:+1280x720", "The setting display cannot be desktop:+1280x720; " + display},
        {"display=desktop:999999x720", "The setting display cannot be desktop:999999x720; " + display},
        {"display=desktop:639x480",
         "The setting display cannot be desktop:639x480; " + display + " A desktop is at least 640x480."},
        {"display=desktop:800x479",
         "The setting display cannot be desktop:800x479; " + display + " A desktop is at least 640x480."},
        {"display=desktop:1921x1080",
         "The setting display cannot be desktop:1921x1080; " + display
             + " A desktop is at most the size of the screen, 1920x1080."},
        {"display=desktop:1920x1200",
         "The setting display cannot be desktop:1920x1200; " + display
             + " A desktop is at most the size of the screen, 1920x1080."},
        {"sound=o\x1b[2Jn", "The setting sound cannot be o\\e[2Jn; it takes on|off."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pair);
        try {
            // An accepted pair reaches ADD_FAILURE, and a refusal must be SettingRefused with
            // exactly the expected sentence.
            withSetting({}, c.pair, ScreenSize{1920, 1080});
            ADD_FAILURE() << "taken";
        } catch (const SettingRefused& refused) {
            EXPECT_EQ(refused.what(), c.sentence);
        }
    }
}

TEST(GameSettings, DesktopLargerThanAnUnknownScreenIsTaken)
{
    // With no screen size given there is no upper bound, so 7680x4320 is taken.
    EXPECT_EQ(settingValue(withSetting({}, "display=desktop:7680x4320"), "display"), "desktop:7680x4320");
}

TEST(GameSettings, OffersTheScreensSizeThenCommonSizesThatFit)
{
    // The screen's own size comes first, then the common sizes that fit within it, largest first.
    // For 1366x768 that keeps 1280x720, 1024x768, 800x600 and 640x480. A screen smaller than
    // 640x480 is offered nothing.
    const auto sizes = offeredDesktopSizes({1366, 768});
    const std::vector<ScreenSize> expected = {{1366, 768}, {1280, 720}, {1024, 768}, {800, 600}, {640, 480}};
    EXPECT_EQ(sizes, expected);
    EXPECT_EQ(offeredDesktopSizes({1920, 1080}).front(), (ScreenSize{1920, 1080}));
    EXPECT_EQ(offeredDesktopSizes({1920, 1080}).at(1), (ScreenSize{1680, 1050}));
    EXPECT_TRUE(offeredDesktopSizes({600, 400}).empty());
}

TEST(GameSettings, EachSettingReachesTheGameWhereItReadsIt)
{
    // The configuration written for the usual settings: skip_intro on is written as true and the
    // 60 limit as 60.
    const std::string usualConfiguration = "[H2ConfigurationVersion:1]\nskip_intro = true\nfps_limit = 60\n";
    // "-hiresfix" is always passed, and "-windowed" only for display=window. vsync=off adds
    // "-novsync" and sound=off adds "-nosound" after it, whatever order the pairs come in.
    // fps_limit and skip_intro reach only the configuration, with none written as 0 and off as
    // false. xbox_pads changes neither output.
    const struct {
        std::vector<const char*> pairs;
        std::vector<std::string> arguments;
        std::string configuration;
    } cases[] = {
        {{}, {"halo2.exe", "-windowed", "-hiresfix"}, usualConfiguration},
        {{"display=fullscreen"}, {"halo2.exe", "-hiresfix"}, usualConfiguration},
        {{"display=desktop:1024x768"}, {"halo2.exe", "-hiresfix"}, usualConfiguration},
        {{"vsync=off"}, {"halo2.exe", "-windowed", "-hiresfix", "-novsync"}, usualConfiguration},
        {{"sound=off", "vsync=off"},
         {"halo2.exe", "-windowed", "-hiresfix", "-novsync", "-nosound"},
         usualConfiguration},
        {{"fps_limit=144"},
         {"halo2.exe", "-windowed", "-hiresfix"},
         "[H2ConfigurationVersion:1]\nskip_intro = true\nfps_limit = 144\n"},
        {{"fps_limit=none", "skip_intro=off"},
         {"halo2.exe", "-windowed", "-hiresfix"},
         "[H2ConfigurationVersion:1]\nskip_intro = false\nfps_limit = 0\n"},
        {{"xbox_pads=off"}, {"halo2.exe", "-windowed", "-hiresfix"}, usualConfiguration},
    };
    for (const auto& c : cases) {
        GameSettings settings;
        for (const char* pair : c.pairs)
            settings = withSetting(settings, pair);
        // The trace lists the folded settings, so a failing case shows its whole state.
        SCOPED_TRACE(listedSettings(settings));
        EXPECT_EQ(launchArguments(settings), c.arguments);
        EXPECT_EQ(gameConfigurationText(settings), c.configuration);
    }
}

TEST(GameSettings, PrefixCommandsSetDisplayModeDesktopAndPads)
{
    using Command = std::vector<std::string>;
    // Window mode stores DisplayMode as the text "1"; fullscreen and desktop store it as the
    // number 0.
    const Command textMode
        = {"reg", "add", R"(HKCU\SOFTWARE\Microsoft\Halo 2\Video Settings)", "/v", "DisplayMode", "/t", "REG_SZ", "/d",
           "1",   "/f"};
    const Command numberMode = {
        "reg", "add", R"(HKCU\SOFTWARE\Microsoft\Halo 2\Video Settings)", "/v", "DisplayMode", "/t", "REG_DWORD", "/d",
        "0",   "/f"};
    const char* desktop = R"(HKCU\Software\Wine\Explorer)";
    // Outside desktop mode, the Explorer Desktop value is deleted.
    const PrefixCommand noDesktop = {{"reg", "delete", desktop, "/v", "Desktop", "/f"}, true};
    // DisableHidraw is written as "1" when pads are on and "0" when they are off.
    const auto pads = [](const char* on) {
        return PrefixCommand{{"reg", "add", R"(HKLM\System\CurrentControlSet\Services\winebus)", "/v", "DisableHidraw",
                              "/t", "REG_DWORD", "/d", on, "/f"}};
    };
    // The commands come in a fixed order: display mode, pads, then desktop. Desktop mode first
    // records its size under a named desktop, then points Explorer's Desktop value at that name.
    const struct {
        const char* pair;
        std::vector<PrefixCommand> commands;
    } cases[] = {
        {"display=window", {{textMode}, pads("1"), noDesktop}},
        {"xbox_pads=off", {{textMode}, pads("0"), noDesktop}},
        {"display=fullscreen", {{numberMode}, pads("1"), noDesktop}},
        {"display=desktop:1280x720",
         {{numberMode},
          pads("1"),
          {{"reg", "add", R"(HKCU\Software\Wine\Explorer\Desktops)", "/v", "Halo 2", "/t", "REG_SZ", "/d", "1280x720",
            "/f"}},
          {{"reg", "add", desktop, "/v", "Desktop", "/t", "REG_SZ", "/d", "Halo 2", "/f"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pair);
        EXPECT_EQ(prefixCommands(withSetting({}, c.pair)), c.commands);
    }
}

TEST(GameSettingsFile, SavedSettingsReadBackWithWhetherThePrefixIsBehind)
{
    TempDir dir;
    const fs::path file = dir / "settings.json";
    // A missing file reads as the usual settings, with nothing pending and no note.
    const StoredSettings missing = readGameSettings(file);
    EXPECT_EQ(missing.settings, GameSettings{});
    EXPECT_FALSE(missing.prefixPending);
    EXPECT_FALSE(missing.note);

    // fps_limit touches only the configuration file, so the prefix is not behind. A display change
    // marks it behind, and a later sound change keeps that mark.
    const struct {
        const char* pair;
        bool pending;
    } steps[] = {
        {"fps_limit=none", false}, // only the configuration file
        {"display=fullscreen", true},
        {"sound=off", true}, // still behind until a launch gives it to the prefix
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pair);
        const StoredSettings before = readGameSettings(file);
        // The earlier read is passed along, so the save knows the pending state it carries
        // forward.
        saveGameSettings(file, withSetting(before.settings, step.pair), before);
        const StoredSettings after = readGameSettings(file);
        EXPECT_EQ(after.settings, withSetting(before.settings, step.pair));
        EXPECT_EQ(after.prefixPending, step.pending);
        EXPECT_FALSE(after.note);
    }
    // The stored form is one JSON line: format 1, all six settings as text, then prefixPending,
    // ending in a newline.
    EXPECT_EQ(readText(file),
              "{\"format\":1,\"display\":\"fullscreen\",\"fps_limit\":\"none\",\"skip_intro\":\"on\","
              "\"vsync\":\"on\",\"sound\":\"off\",\"xbox_pads\":\"on\",\"prefixPending\":true}\n");
}

TEST(GameSettingsFile, AFileThatIsNotOursIsIgnoredWithOneNote)
{
    TempDir dir;
    const fs::path file = dir / "settings.json";
    // A valid encoding with a non-default display, used as the base for the damaged and linked
    // files.
    const std::string valid = encodeGameSettings(withSetting({}, "display=fullscreen"), false);
    const auto note = [&](const std::string& reason) {
        return "The game settings file " + file.string() + " " + reason
            + ", so Corvanel ignores it and uses the usual settings until you change one.";
    };
    const struct {
        const char* name;
        // plant puts the unusable object at the settings path; each case then removes it.
        std::function<void()> plant;
        std::string reason;
    } cases[] = {
        {"link to valid settings",
         [&] {
             writeText(dir / "elsewhere.json", valid);
             fs::create_symlink(dir / "elsewhere.json", file);
         },
         "is a link"},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is a pipe"},
        {"folder", [&] { fs::create_directory(file); }, "is a folder"},
        {"too large", [&] { writeText(file, valid + std::string(20000, ' ')); }, "is larger than any Corvanel writes"},
        {"not JSON", [&] { writeText(file, "display=fullscreen\n"); }, "is damaged"},
        {"a value out of range",
         [&] { writeText(file, std::string(valid).replace(valid.find("fullscreen"), 10, "tiny")); }, "is damaged"},
        {"a member missing", [&] { writeText(file, R"({"format":1,"display":"window"})"); }, "is damaged"},
        {"another version", [&] { writeText(file, R"({"format":2,"display":"window"})"); },
         "was written by another version of Corvanel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever the reason, the usual settings come back and the note names the path and the
        // reason.
        c.plant();
        const StoredSettings read = readGameSettings(file);
        EXPECT_EQ(read.settings, GameSettings{});
        EXPECT_EQ(read.note, note(c.reason));
        // remove_all deletes a folder with its contents and removes a link without touching its
        // target.
        fs::remove_all(file);
    }
    // Every cut of a valid file is damaged, never half read.
    for (std::size_t length = 0; length < valid.size() - 1; ++length) {
        writeText(file, valid.substr(0, length));
        EXPECT_EQ(readGameSettings(file).note, note("is damaged")) << length;
    }
}

TEST(GameSettingsFile, AChangeAfterAnIgnoredFileReplacesItAndMarksThePrefixBehind)
{
    TempDir dir;
    const fs::path file = dir / "settings.json";
    // A file cut short inside its JSON is damaged, so the read carries a note.
    writeText(file, "{\"format\":1");
    const StoredSettings before = readGameSettings(file);
    ASSERT_TRUE(before.note);
    // Saving over an ignored file replaces it, even though the prefix's state is unknown.
    saveGameSettings(file, withSetting(before.settings, "vsync=off"), before);
    const StoredSettings after = readGameSettings(file);
    EXPECT_FALSE(after.note);
    EXPECT_FALSE(after.settings.vsync);
    // What the prefix held while the file was ignored is not known.
    EXPECT_TRUE(after.prefixPending);
}

TEST(GameSettingsFile, ASaveThatCannotBeWrittenSaysWhyAndChangesNothing)
{
    TempDir dir;
    const fs::path file = dir / "settings.json";
    // A folder with a child stands at the file's name, so it can neither be replaced nor removed.
    fs::create_directories(file / "inside");
    try {
        // The failure carries the system's reason ("Is a directory") along with advice.
        saveGameSettings(file, withSetting({}, "vsync=off"), readGameSettings(file));
        ADD_FAILURE() << "saved";
    } catch (const SetupFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "The game settings could not be saved in " + file.string()
                      + ": Is a directory. Nothing was changed. Free some space or move what "
                        "stands at that name, then retry.");
    }
    // The tree is unchanged, and no temporary file is left beside the folder.
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_EQ(test_support::treeOf(dir.path()), (std::vector<std::string>{"settings.json", "settings.json/inside"}));
}

} // namespace
} // namespace corvanel
