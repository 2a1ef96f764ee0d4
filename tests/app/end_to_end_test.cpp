// The demo program from the command line, end to end on the fixture kit and Debian's real Wine.
#include "installer/installation_record.h"
#include "installer/installer.h"
#include "installer/platform.h"
#include "support/install_process.h"
#include "support/program.h"
#include "support/registry_rows.h"
#include "support/temp_dir.h"
#include "support/user_sentences.h"

#include "demo_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <thread>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// The fixture kit folder and the demo binary come from build-time macros. Every test here runs
// that binary as its own process against the kit's installer folder, its zip, its inner archive
// and its cache.
const fs::path kit = CORVANEL_FIXTURES_DIR;
const fs::path program = CORVANEL_DEMO_BINARY;

/// The headlines every setup reports, in this order (live lines come in between).
const std::vector<std::string> headlines = {
    "Importing your Halo 2 files",
    "Extracting h2pc_data.bin. Large game archives can take several minutes.",
    "Verifying extracted files",
    "Checking the imported game",
    "Downloading and verifying the audio support package",
    "Checking the Wine installed on this computer",
    "Preparing the game's graphics libraries",
    "Creating your private Windows environment",
    "Installing your verified audio decoder",
    "Ready to play",
};

// Runs the demo binary with these arguments and hands scratch to runCommandLine. The returned
// outcome holds the exit status and the captured standard output and error that the tests compare.
test_support::ProgramOutcome corvanel(const std::vector<std::string>& arguments, const fs::path& scratch)
{
    return test_support::runCommandLine(program, arguments, scratch);
}

// Runs a full setup of game into root, always passing the kit's cache as --cache. The suite's
// shared install, the refused-setup tests and each source and recovery case all go through here.
test_support::ProgramOutcome install(const fs::path& game, const fs::path& root, const fs::path& scratch)
{
    return corvanel(
        {"--install", "--game", game.string(), "--cache", (kit / "cache").string(), "--home", root.string()}, scratch);
}

/// The setup log's stamped lines, without their stamps.
std::vector<std::string> stampedLines(const fs::path& root)
{
    // Matches a bracketed UTC stamp and one space at the very start of a line, such as
    // "[2026-12-05T08:06:32Z] ". Lines without it are skipped, so only stamped lines come back,
    // with the stamp removed.
    static const std::regex stamp(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] )");
    std::vector<std::string> lines;
    for (const auto& line : test_support::readLines(root / "Logs" / "setup.log"))
        if (std::regex_search(line, stamp))
            lines.push_back(std::regex_replace(line, stamp, ""));
    return lines;
}

// Checks that wanted is a subsequence of lines: each wanted line must be found at or after the
// match of the one before, and other lines may come between. An empty wanted list gives true.
bool appearInOrder(const std::vector<std::string>& wanted, const std::vector<std::string>& lines)
{
    auto position = lines.begin();
    for (const auto& line : wanted) {
        // The search resumes at the previous match, not past it, so two equal wanted lines in a
        // row can match the same line. For example, wanted {"a","a"} against lines {"a"} finds
        // index 0 twice and returns true.
        position = std::find(position, lines.end(), line);
        if (position == lines.end())
            return false;
    }
    return true;
}

/// One installation from the installer folder, shared by the tests that only read or play it.
class EndToEnd : public ::testing::Test {
protected:
    // Runs once, before the suite's first test: a single install from the installer folder into
    // folder/root, whose outcome every test then checks.
    static void SetUpTestSuite()
    {
        folder = std::make_unique<TempDir>();
        installOutcome = install(kit / "h2pc_installer_2.1", *folder / "root", folder->path());
    }
    static void TearDownTestSuite()
    {
        // waitForWine on the root returns before the temporary folder is reset, so the folder is
        // removed only after that wait.
        test_support::waitForWine(*folder / "root");
        folder.reset();
    }
    // If the shared setup failed, each test stops at once and shows setup's standard error,
    // instead of piling up failures about a missing installation.
    void SetUp() override { ASSERT_EQ(installOutcome.status, 0) << installOutcome.err; }

    static fs::path root() { return *folder / "root"; }
    static fs::path scratch() { return folder->path(); }

    // Static, so all EndToEnd tests share one installation. Their changes to it carry over: the
    // game log keeps growing, and files such as exitcode.txt and hold.txt must be removed again by
    // the test that wrote them.
    static std::unique_ptr<TempDir> folder;
    static test_support::ProgramOutcome installOutcome;
};

std::unique_ptr<TempDir> EndToEnd::folder;
test_support::ProgramOutcome EndToEnd::installOutcome;

TEST_F(EndToEnd, SetupReportsEveryStageInOrderAndRecordsTheInstallation)
{
    // Live progress lines sit between the headlines, so the headlines only need to appear as a
    // subsequence, and the output must end with "Ready to play".
    const auto printed = test_support::linesOf(installOutcome.out);
    EXPECT_TRUE(appearInOrder(headlines, printed)) << installOutcome.out;
    EXPECT_EQ(printed.back(), "Ready to play");
    EXPECT_EQ(installOutcome.err, "");
    // The reverse check: the whole printed output, in order, must be a subsequence of the setup
    // log's stamped lines.
    EXPECT_TRUE(appearInOrder(printed, stampedLines(root()))) << "every printed line is logged, stamped, in order";

    const auto record = InstallationRecord::decode(test_support::readText(root() / "installed.json"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->format, 1);
    EXPECT_EQ(record->launcherVersion, "0.2.1");
    // The Wine of this computer that setup used: its version line and its loader.
    EXPECT_TRUE(std::regex_match(record->engine, std::regex(R"(wine-[0-9]+\.[0-9]+.* at /.+)"))) << record->engine;
    // recordedLoader takes the loader path out of the engine string, which looks like
    // "wine-<version> ... at <path>". The path must name a file that exists.
    const auto loader = SystemWine::recordedLoader(record->engine);
    ASSERT_TRUE(loader);
    EXPECT_TRUE(fs::exists(*loader));
    const std::string log = test_support::readText(root() / "Logs" / "setup.log");
    // Neither the catalogue's runtime engine name nor a runtime staging folder may show up in the
    // log, and no Runtime folder may exist, because the computer's own Wine was used.
    EXPECT_EQ(log.find(demoCatalogue().engine.name), std::string::npos) << "nothing is downloaded for the runtime";
    EXPECT_EQ(log.find("Runtime-staging-"), std::string::npos);
    EXPECT_FALSE(fs::exists(root() / "Runtime"));
    const std::string slow
        = "This computer runs 32-bit programs only through emulation, so setup and the game will be slow here";
    // The emulation warning must be printed exactly once where the platform emulates 32-bit, and
    // never otherwise.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), slow), platform::emulatesThirtyTwoBit() ? 1 : 0);
    // installedAt counts seconds since the record's reference date. It must fall within (now -
    // 3600, now + 1], allowing one second of clock skew ahead of now.
    const double now = InstallationRecord::secondsSinceReferenceDate(std::chrono::system_clock::now());
    EXPECT_GT(record->installedAt, now - 3600);
    EXPECT_LE(record->installedAt, now + 1);
}

TEST_F(EndToEnd, TheRootCountsAsInstalledTheMomentSetupReturns)
{
    // Asked straight after the setup process ended, before any Wine server could have saved late.
    const auto status = corvanel({"--status", "--home", root().string()}, scratch());
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, "installed\n");
}

TEST_F(EndToEnd, ThePrefixHoldsTheRegistryRowsDrivesAndGameLink)
{
    const fs::path prefix = root() / "Install" / "prefix";
    // dosdevices must hold exactly the c: and z: entries, no others.
    EXPECT_EQ(test_support::treeOf(prefix / "dosdevices"), (std::vector<std::string>{"c:", "z:"}));
    EXPECT_TRUE(fs::is_symlink(prefix / "drive_c" / "Games" / "Halo 2"));
    // equivalent follows the link, so this checks that the link leads to Install/game itself.
    EXPECT_TRUE(fs::equivalent(prefix / "drive_c" / "Games" / "Halo 2", root() / "Install" / "game"));

    // The registry rows are read back through a fresh Installer on the same root.
    test_support::expectRegistryRowsReadBack(Installer(root()));
}

TEST_F(EndToEnd, LaunchReturnsTheGameStatusAfterItEndsAndAppendsToTheGameLog)
{
    const fs::path game = root() / "Install" / "game";
    const fs::path gameLog = root() / "Logs" / "halo2.log";
    // Counts the log lines already present, because the log persists across tests. Only the lines
    // these three launches add are checked.
    const auto before = test_support::readLines(gameLog).size();

    const auto first = corvanel({"--launch", "--home", root().string()}, scratch());
    EXPECT_EQ(first.status, 0) << first.err;
    // With exitcode.txt holding "3", the next launch is expected to end with status 3. The file is
    // removed right after, so the debug launch and later tests end with 0.
    test_support::writeText(game / "exitcode.txt", "3");
    const auto second = corvanel({"--launch", "--home", root().string()}, scratch());
    fs::remove(game / "exitcode.txt");
    EXPECT_EQ(second.status, 3) << second.err;
    EXPECT_EQ(second.err, "") << "a game's own status is no failure of the launcher";
    // --debug is expected to change the logged WINEDEBUG from -all to +loaddll.
    const auto debug = corvanel({"--launch", "--debug", "--home", root().string()}, scratch());
    EXPECT_EQ(debug.status, 0) << debug.err;

    const auto lines = test_support::readLines(gameLog);
    // before is a line count, cast to the signed type that iterator arithmetic takes.
    const std::vector<std::string> added(lines.begin() + static_cast<long>(before), lines.end());
    EXPECT_TRUE(appearInOrder({"halo2.exe args: -windowed -hiresfix", "WINEDEBUG: -all", "halo2.exe exit code: 0",
                               "halo2.exe args: -windowed -hiresfix", "WINEDEBUG: -all", "halo2.exe exit code: 3",
                               "halo2.exe args: -windowed -hiresfix", "WINEDEBUG: +loaddll", "halo2.exe exit code: 0"},
                              added))
        << test_support::readText(gameLog);
}

TEST_F(EndToEnd, WhileTheGamePlaysTheRootRefusesASecondLaunchAndASetup)
{
    const fs::path game = root() / "Install" / "game";
    const fs::path gameLog = root() / "Logs" / "halo2.log";
    // Here before is a byte size, not a line count. waitForGrowth allows up to 60 seconds for the
    // log to grow past it, which is the sign that the game started.
    const auto before = test_support::readText(gameLog).size();
    // hold.txt keeps the fixture game playing. Removing it below lets the game end, so finish can
    // return its status.
    test_support::writeText(game / "hold.txt", "");
    test_support::StartedProgram playing(program, {"--cli", "--launch", "--home", root().string()}, scratch());

    ASSERT_TRUE(test_support::waitForGrowth(gameLog, before, 60)) << "the game started";

    // The second launch and a new setup both run while the first game still plays. Each must fail
    // with status 1 and the competing-launcher line.
    const auto secondLaunch = corvanel({"--launch", "--home", root().string()}, scratch());
    const auto setup = install(kit / "h2pc_installer_2.1", root(), scratch());
    fs::remove(game / "hold.txt");
    const auto played = playing.finish();

    EXPECT_EQ(secondLaunch.status, 1);
    EXPECT_EQ(secondLaunch.err, test_support::competingLauncherLine);
    EXPECT_EQ(setup.status, 1);
    EXPECT_EQ(setup.err, test_support::competingLauncherLine);
    EXPECT_EQ(played.status, 0) << played.err;
}

TEST_F(EndToEnd, ASecondSetupIsRefusedAndChangesNothing)
{
    const auto before = test_support::treeOf(root() / "Install" / "game");
    const auto recordBefore = test_support::readText(root() / "installed.json");
    // The zip is set up into a root that is already installed. The refusal must print nothing on
    // standard output and leave the game tree and the record byte-identical.
    const auto again = install(kit / "h2pc_installer_2.1.zip", root(), scratch());
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "An installation already exists. Its game files and saves were left untouched.\n");
    EXPECT_EQ(test_support::treeOf(root() / "Install" / "game"), before);
    EXPECT_EQ(test_support::readText(root() / "installed.json"), recordBefore);
}

TEST(EndToEndSources, TheZipAndTheInnerArchiveInstallToo)
{
    // Each source installs into a fresh temporary root. SCOPED_TRACE labels any failure with the
    // source that caused it.
    for (const fs::path& source : {kit / "h2pc_installer_2.1.zip", kit / "h2pc_installer_2.1" / "h2pc_data.bin"}) {
        SCOPED_TRACE(source);
        TempDir folder;
        const auto outcome = install(source, folder / "root", folder.path());
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(test_support::linesOf(outcome.out).back(), "Ready to play");
        EXPECT_EQ(corvanel({"--status", "--home", (folder / "root").string()}, folder.path()).out, "installed\n");
        // waitForWine returns before folder goes out of scope at the end of each iteration.
        test_support::waitForWine(folder / "root");
    }
}

TEST(EndToEndRecovery, AFailureInTheLastStageLeavesNoRecordAndARetrySucceeds)
{
    TempDir folder;
    const fs::path root = folder / "root";
    // A real folder where the prefix stage puts the game link makes that last stage fail.
    const fs::path blocker = root / "Install" / "prefix" / "drive_c" / "Games" / "Halo 2";
    // Created before setup runs, so the folder is already there when the last stage tries to put
    // the game link in its place.
    fs::create_directories(blocker);

    const auto failed = install(kit / "h2pc_installer_2.1", root, folder.path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("Halo 2"), std::string::npos) << failed.err;
    // A failure must leave no record, and --status must then report "not installed".
    EXPECT_FALSE(fs::exists(root / "installed.json"));
    EXPECT_EQ(corvanel({"--status", "--home", root.string()}, folder.path()).out, "not installed\n");

    fs::remove(blocker);
    // Where the computer's own Wine is the runtime, as here, the failed run left no runtime folder
    // behind to replace; where the runtime is downloaded, it did.
    const bool systemWine = HostQueries::platform().systemWine.has_value();
    EXPECT_EQ(fs::exists(root / "Runtime"), !systemWine);
    const auto retried = install(kit / "h2pc_installer_2.1", root, folder.path());
    EXPECT_EQ(retried.status, 0) << retried.err << test_support::readText(root / "Logs" / "setup.log");
    // The retry keeps what the failed run finished from the same, unchanged sources, says so
    // once for each, and replaces nothing.
    const auto retriedLines = test_support::linesOf(retried.out);
    std::vector<std::string> kept = {"Importing your Halo 2 files: already done",
                                     "Installing the game's graphics libraries: already done"};
    if (!systemWine)
        kept.push_back("Getting the compatibility runtime: already done");
    // Each stage the failed run already finished must be reported exactly once in the retry's
    // output.
    for (const auto& line : kept)
        EXPECT_EQ(std::count(retriedLines.begin(), retriedLines.end(), line), 1) << retried.out;
    EXPECT_EQ(retried.out.find("Replacing"), std::string::npos) << retried.out;
    // Neither the failed run nor the retry may print "Replacing".
    EXPECT_EQ(failed.out.find("Replacing"), std::string::npos) << failed.out;
    EXPECT_EQ(corvanel({"--status", "--home", root.string()}, folder.path()).out, "installed\n");
    // No folder whose name contains "-staging-" may remain in the root after the retry.
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_EQ(entry.path().filename().string().find("-staging-"), std::string::npos) << entry.path();
    test_support::waitForWine(root);
}

} // namespace
} // namespace corvanel
