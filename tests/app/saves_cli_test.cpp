// The command line's forms for the player's saves: uninstall, the list of kept copies and a
// restore, each refused while the game plays.
#include "app/cli.h"
#include "installer/install_lock.h"
#include "installer/saves.h"
#include "support/temp_dir.h"
#include "support/user_sentences.h"

#include "demo_catalogue.h"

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

// What one in-process run of the command line produced: the exit status and the text written to
// each of its two streams.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// The live profile, relative to the root. SetUp writes it three times so that the two kept copies
// and the live file all hold different bytes.
const char* const profilePath
    = "Install/prefix/drive_c/users/player/AppData/Local/Microsoft/Halo 2/Saved Games/S0000000/profile";

// Each test starts from an installed root with two kept copies of the saves, taken a day apart,
// and a live profile that differs from both.
class SavesCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::makeInstalledState(root);
        writeText(root / profilePath, "older");
        // The injected clock fixes the copy's name and shown date. The two clocks differ by 86'400
        // seconds, so the copies are one day apart. Each call finds the profile changed ("older",
        // then "newer") and keeps a copy.
        KeptSaves(root, [] { return std::chrono::system_clock::from_time_t(1'796'985'727); }).keepIfChanged();
        writeText(root / profilePath, "newer");
        KeptSaves(root, [] { return std::chrono::system_clock::from_time_t(1'797'072'127); }).keepIfChanged();
        // The live profile now matches neither copy, so a restore or uninstall must keep it as a
        // third copy.
        writeText(root / profilePath, "played since");
    }

    // The arguments are taken by value, so the inserts below never touch the caller's list.
    Outcome cli(std::vector<std::string> arguments) const
    {
        // The program name goes first and "--cli" at index 1, so the form's own arguments follow
        // them. "--home" is appended last.
        arguments.insert(arguments.begin(), "corvanel");
        arguments.insert(arguments.begin() + 1, "--cli");
        arguments.insert(arguments.end(), {"--home", root.string()});
        std::ostringstream out, err;
        // The demo catalogue stands in for the one the real program would use.
        const int status = runCLI(arguments, out, err, demoCatalogue());
        return {status, out.str(), err.str()};
    }

    // Members initialise in declaration order, so dir exists before root is built from it. root
    // itself is only the path of a subfolder, which makeInstalledState fills.
    TempDir dir;
    fs::path root = dir / "Halo 2";
};

TEST_F(SavesCommandLine, ListsTheKeptCopiesNewestFirst)
{
    const auto listed = cli({"--saves"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // The copy from the later clock lists first. Each holds 5 bytes, the length of "older" and of
    // "newer".
    EXPECT_EQ(listed.out,
              "2026-12-12T10-42-07Z  12 December 2026 at 10:42 UTC  5 bytes\n"
              "2026-12-11T10-42-07Z  11 December 2026 at 10:42 UTC  5 bytes\n");

    // With the Saves folder gone, the listing prints a sentence naming that folder instead of an
    // empty list.
    fs::remove_all(root / "Saves");
    EXPECT_EQ(cli({"--saves"}).out, "There are no kept copies of your saves in " + (root / "Saves").string() + ".\n");
}

TEST_F(SavesCommandLine, RestoresACopyByNameAndKeepsWhatItReplaced)
{
    const auto restored = cli({"--restore-saves", "2026-12-11T10-42-07Z"});
    EXPECT_EQ(restored.status, 0) << restored.err;
    const auto copies = KeptSaves(root).list();
    // Three copies: the two from SetUp plus the one the restore made of "played since".
    ASSERT_EQ(copies.size(), 3u);
    // The message names the copy holding what was replaced. The test expects it first in the list.
    EXPECT_EQ(restored.out,
              "Your saves from 11 December 2026 at 10:42 UTC were restored. The saves you had before are "
              "kept as "
                  + copies.front().name + "; restore that copy to undo this.\n");
    EXPECT_EQ(readText(root / profilePath), "older");
    // A kept copy stores the part below the save folder, so its profile sits under Saves/<name>/
    // rather than the prefix path.
    EXPECT_EQ(readText(root / "Saves" / copies.front().name / "Saved Games/S0000000/profile"), "played since");
}

TEST_F(SavesCommandLine, RefusesBadNamesBeforeLookingAtTheFolder)
{
    // This is the shared tail of every refusal. The full message is a quote, the name as shown,
    // then this text.
    const std::string rules = "\" cannot be the name of a kept copy of your saves: such names hold no slash, no "
                              "\"..\" and no control characters. List the kept copies and use one of their names.\n";
    // Each bad name is paired with how the message shows it. A newline prints as \n and an escape
    // byte as \e, so control bytes never reach the terminal raw. Two names start with a real
    // copy's name and still must be refused.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"../Install", "../Install"},
        {"2026-12-11T10-42-07Z/..", "2026-12-11T10-42-07Z/.."},
        {"a/b", "a/b"},
        {"..", ".."},
        {"2026-12-11T10-42-07Z\n", "2026-12-11T10-42-07Z\\n"},
        {std::string("2026-12-11\x1b[2J"), "2026-12-11\\e[2J"},
        {"", ""},
    };
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(shown);
        const auto refused = cli({"--restore-saves", name});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "\"" + shown + rules);
        // A refusal restores nothing: the live profile keeps the bytes SetUp left, even for the
        // empty name.
        EXPECT_EQ(readText(root / profilePath), "played since");
    }
}

TEST_F(SavesCommandLine, EveryFormIsRefusedWhileTheGamePlays)
{
    // Holding the lock stands for a running game. Every form, even a plain listing, fails with the
    // same line.
    const InstallLock playing(root / "launcher.lock");
    for (const auto& form : std::vector<std::vector<std::string>>{
             {"--saves"}, {"--restore-saves", "2026-12-11T10-42-07Z"}, {"--uninstall"}}) {
        SCOPED_TRACE(form.front());
        const auto refused = cli(form);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, test_support::competingLauncherLine);
    }
    EXPECT_EQ(readText(root / profilePath), "played since");
    // Nothing was touched: the profile and the install record are both still there.
    EXPECT_TRUE(fs::exists(root / "installed.json"));
}

TEST_F(SavesCommandLine, UninstallSaysWhereTheSavesAreKept)
{
    const auto removed = cli({"--uninstall"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out,
              "Halo 2 was uninstalled. Your saves are kept in " + (root / "Saves").string()
                  + "; setting Halo 2 up again in this folder brings them back.\n");
    // The uninstall leaves a third copy, because the live profile differed from both earlier ones.
    // It removes the Install folder.
    EXPECT_EQ(KeptSaves(root).list().size(), 3u);
    EXPECT_FALSE(fs::exists(root / "Install"));
}

} // namespace
} // namespace corvanel
