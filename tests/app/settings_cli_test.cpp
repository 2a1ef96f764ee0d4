/*
 * Tests the settings form and verbose status of the command line by calling runCLI in-process on a
 * temporary root. Each call's status, output and errors are compared at once as one Outcome. The
 * steps table runs in order on one root, so each step sees what the earlier ones set. Bad names,
 * values and options are refused with status 2 and the usage line, and a held lock refuses changes
 * with status 1. A linked settings file is ignored and noted until a change replaces it.
 */
#include "app/cli.h"
#include "installer/install_lock.h"
#include "installer/play_time.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test_support::readText;
using test_support::TempDir;
using test_support::writeText;

struct Outcome {
    int status;
    std::string out;
    std::string err;
    // The defaulted comparison checks all three fields, so one EXPECT_EQ covers status, output and
    // errors. The stream operator below lets gtest print both sides on a mismatch.
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Outcome& outcome)
{
    return stream << outcome.status << "\nout: " << outcome.out << "\nerr: " << outcome.err;
}

// Unlike the saves tests, no "--cli" is inserted, so each call passes it itself. "--home" is
// always appended, so the step that names it earlier passes it twice.
Outcome cli(const fs::path& root, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "corvanel");
    arguments.insert(arguments.end(), {"--home", root.string()});
    std::ostringstream out, err;
    const int status = runCLI(arguments, out, err);
    return {status, out.str(), err.str()};
}

// What reading prints when nothing was ever set: one name=value line per setting, in a fixed
// order.
const std::string usualList = "display=window\nfps_limit=60\nskip_intro=on\nvsync=on\nsound=on\nxbox_pads=on\n";
// Every refusal ends with this line.
const std::string settingsUsage
    = "Usage: --cli --settings [display=window|fullscreen|desktop:WIDTHxHEIGHT] [fps_limit=30|60|120|144|none] "
      "[skip_intro=on|off] [vsync=on|off] [sound=on|off] [xbox_pads=on|off] [--home PATH]\n";

// Each step runs on the root the steps before it left: what is set stays set, and a refused
// list changes nothing, not even the pairs of it that were valid.
TEST(SettingsCommand, SetsPrintsAndRefusesWithTheAllowedValues)
{
    TempDir folder;
    const fs::path root = folder / "Corvanel";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        Outcome outcome;
    } steps[] = {
        {"usual settings, nothing created", {"--cli", "--settings"}, {0, usualList, ""}},
        {"two at once",
         {"--cli", "--settings", "display=desktop:1024x768", "fps_limit=none"},
         {0, "display=desktop:1024x768\nfps_limit=none\nskip_intro=on\nvsync=on\nsound=on\nxbox_pads=on\n", ""}},
        {"home before the pairs",
         {"--cli", "--home", root.string(), "--settings", "vsync=off", "xbox_pads=off"},
         {0, "display=desktop:1024x768\nfps_limit=none\nskip_intro=on\nvsync=off\nsound=on\nxbox_pads=off\n", ""}},
        {"kept",
         {"--cli", "--settings"},
         {0, "display=desktop:1024x768\nfps_limit=none\nskip_intro=on\nvsync=off\nsound=on\nxbox_pads=off\n", ""}},
        {"unknown name",
         {"--cli", "--settings", "sound=off", "brightness=9"},
         {2, "",
          "There is no setting named brightness. The settings are display, fps_limit, skip_intro, vsync, sound, "
          "xbox_pads.\n"
              + settingsUsage}},
        {"value out of range",
         {"--cli", "--settings", "fps_limit=90"},
         {2, "", "The setting fps_limit cannot be 90; it takes 30|60|120|144|none.\n" + settingsUsage}},
        {"desktop too small",
         {"--cli", "--settings", "display=desktop:320x240"},
         {2, "",
          "The setting display cannot be desktop:320x240; it takes window|fullscreen|desktop:WIDTHxHEIGHT. A desktop "
          "is "
          "at least 640x480.\n"
              + settingsUsage}},
        {"unknown option",
         {"--cli", "--settings", "--all"},
         {2, "", "There is no option --all for the game settings.\n" + settingsUsage}},
        {"nothing changed by the refusals",
         {"--cli", "--settings"},
         {0, "display=desktop:1024x768\nfps_limit=none\nskip_intro=on\nvsync=off\nsound=on\nxbox_pads=off\n", ""}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(cli(root, step.arguments), step.outcome);
        // Only the first step has two arguments and prints the usual list. Reading there must not
        // create the root.
        if (step.arguments.size() == 2 && step.outcome.out == usualList) {
            EXPECT_FALSE(fs::exists(root));
        }
    }
    // After every step, the root holds only the lock and the settings file. The refused steps left
    // nothing more.
    EXPECT_EQ(test_support::treeOf(root), (std::vector<std::string>{"launcher.lock", "settings.json"}));
}

TEST(SettingsCommand, AnIgnoredFileIsNotedOnceAndReplacedOnlyByAChange)
{
    TempDir folder;
    const fs::path root = folder.path();
    writeText(root / "elsewhere.json", "{}");
    // The settings file is a link to another file, which Corvanel must neither read nor write
    // through.
    fs::create_symlink(root / "elsewhere.json", root / "settings.json");
    const std::string note = "The game settings file " + (root / "settings.json").string()
        + " is a link, so Corvanel ignores it and uses the usual settings until you change one.\n";
    // Reading notes the link on the error stream and prints the usual settings, leaving the link
    // in place.
    EXPECT_EQ(cli(root, {"--cli", "--settings"}), (Outcome{0, usualList, note}));
    EXPECT_TRUE(fs::is_symlink(root / "settings.json"));
    EXPECT_EQ(cli(root, {"--cli", "--settings", "sound=off"}),
              (Outcome{0, "display=window\nfps_limit=60\nskip_intro=on\nvsync=on\nsound=off\nxbox_pads=on\n", ""}));
    // A change replaces the link with a real file, and the file it pointed to keeps its "{}".
    EXPECT_FALSE(fs::is_symlink(root / "settings.json"));
    EXPECT_EQ(readText(root / "elsewhere.json"), "{}");
}

TEST(SettingsCommand, AChangeWhileTheGameRunsIsRefused)
{
    TempDir folder;
    const fs::path root = folder.path();
    // Holding the lock stands for a running game or a working setup.
    const InstallLock playing(root / "launcher.lock");
    EXPECT_EQ(cli(root, {"--cli", "--settings", "display=fullscreen"}),
              (Outcome{1, "",
                       "The game settings cannot be changed while Halo 2 is running or setup is working. Close the "
                       "game or let setup finish, then retry.\n"}));
    EXPECT_FALSE(fs::exists(root / "settings.json"));
    // Reading them is no change.
    EXPECT_EQ(cli(root, {"--cli", "--settings"}), (Outcome{0, usualList, ""}));
}

TEST(SettingsCommand, VerboseStatusAddsTheTimePlayedOnceThereIsAny)
{
    TempDir folder;
    const fs::path root = folder.path();
    EXPECT_EQ(cli(root, {"--cli", "--status", "--verbose"}), (Outcome{0, "not installed\n", ""}));
    addPlayTime(root / "playtime.json", std::chrono::hours(5), 1797152400);
    // Play time is shown only with "--verbose". A plain status stays one line even when play time
    // is recorded.
    EXPECT_EQ(cli(root, {"--cli", "--status"}), (Outcome{0, "not installed\n", ""}));
    EXPECT_EQ(cli(root, {"--cli", "--status", "--verbose"}),
              (Outcome{0, "not installed\nPlayed for 5 hours \u00B7 last played 13 December 2026 at 09:00 UTC\n", ""}));
}

} // namespace
} // namespace corvanel
