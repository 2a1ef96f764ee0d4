// The player's saves end to end, from the command line, on the fixture kit and Debian's real
// Wine: the fixture game appends to its profile on every run and prints the profile's digest.
// Every test works on a copy of the one full setup that the Wine suites share.
#include "installer/install_lock.h"
#include "installer/saves.h"
#include "support/archives.h"
#include "support/install_process.h"
#include "support/program.h"
#include "support/shared_setup.h"
#include "support/temp_dir.h"

#include "demo_catalogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Both paths come from build definitions: the fixture kit and the demo program.
const fs::path kit = CORVANEL_FIXTURES_DIR;
const fs::path program = CORVANEL_DEMO_BINARY;

// Runs the demo program as a separate process, unlike the in-process runCLI of the plain
// command-line tests.
test_support::ProgramOutcome corvanel(const std::vector<std::string>& arguments, const fs::path& scratch)
{
    return test_support::runCommandLine(program, arguments, scratch);
}

/// The digest the fixture game prints for a profile: 64-bit FNV-1a, in hexadecimal.
std::string digestOf(const std::string& bytes)
{
    // The hash starts from the FNV-1a offset basis, so an empty profile prints that value itself.
    // Each byte is xored in, then the value is multiplied by the FNV prime, wrapping modulo 2^64
    // because the type is unsigned.
    unsigned long long digest = 14695981039346656037ULL;
    for (const unsigned char c : bytes)
        digest = (digest ^ c) * 1099511628211ULL;
    // 16 hex digits plus the terminator. The %016llx zero-padding always gives exactly 16 digits,
    // which the log pattern below requires.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", digest);
    return text;
}

/// The digests the game printed, in the order of its runs.
std::vector<std::string> printedDigests(const fs::path& root)
{
    std::vector<std::string> digests;
    // regex_search finds the digest anywhere in a line and skips lines without one, so the result
    // keeps log order, which is run order.
    const std::regex line(R"(halo2\.exe profile digest: ([0-9a-f]{16}))");
    for (const auto& text : test_support::readLines(root / "Logs/halo2.log")) {
        std::smatch match;
        if (std::regex_search(text, match, line))
            digests.push_back(match[1]);
    }
    return digests;
}

// The same relative path is used below the live save folder and below each kept copy's folder.
const fs::path profileBelowSaveFolder = "Saved Games/S0000000/profile";

class SavesOnWine : public ::testing::Test {
protected:
    // One folder for the whole suite serves as the working folder of the installs that install()
    // starts.
    static void SetUpTestSuite() { folder = std::make_unique<TempDir>(); }
    static void TearDownTestSuite() { folder.reset(); }

    static test_support::ProgramOutcome install(const fs::path& root)
    {
        return corvanel({"--install", "--game", (kit / "h2pc_installer_2.1").string(), "--cache",
                         (kit / "cache").string(), "--home", root.string()},
                        folder->path());
    }

    // If the shared setup failed, every test stops here. Otherwise each test gets its own copy, in
    // a fresh TempDir, so tests never share a root.
    void SetUp() override
    {
        ASSERT_EQ(test_support::sharedSetup().outcome.status, 0) << test_support::sharedSetup().outcome.err;
        copy = std::make_unique<TempDir>();
        ASSERT_NO_THROW(test_support::copySharedSetup(root()));
    }
    // Wine is waited for only while the install record exists, that is not after a finished
    // uninstall, and before the copy's folder is deleted.
    void TearDown() override
    {
        if (fs::exists(root() / "installed.json"))
            test_support::waitForWine(root());
        copy.reset();
    }

    fs::path root() const { return *copy / "root"; }
    KeptSaves saves() const { return KeptSaves(root()); }
    // This dereferences saveFolder() unchecked, so it needs an installed root with a save folder.
    fs::path profile() const { return *saves().saveFolder() / profileBelowSaveFolder; }
    std::string profileDigest() const { return digestOf(test_support::readText(profile())); }
    std::string copyDigest(const std::string& name) const
    {
        return digestOf(test_support::readText(root() / "Saves" / name / profileBelowSaveFolder));
    }

    test_support::ProgramOutcome run(const std::vector<std::string>& arguments) const
    {
        auto withHome = arguments;
        withHome.insert(withHome.end(), {"--home", root().string()});
        return corvanel(withHome, copy->path());
    }
    // Waiting for Wine makes the run's profile write and its kept copy complete before the test
    // reads them.
    void play() const
    {
        const auto played = run({"--launch"});
        ASSERT_EQ(played.status, 0) << played.err;
        EXPECT_EQ(played.err, "");
        test_support::waitForWine(root());
    }
    // Names come in list() order, which the tests treat as newest first.
    std::vector<std::string> names() const
    {
        std::vector<std::string> listed;
        for (const auto& kept : saves().list())
            listed.push_back(kept.name);
        return listed;
    }

    static std::unique_ptr<TempDir> folder;
    std::unique_ptr<TempDir> copy;
};

std::unique_ptr<TempDir> SavesOnWine::folder;

TEST_F(SavesOnWine, EachGameThatChangedTheSavesLeavesACopyOfThem)
{
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_NO_FATAL_FAILURE(play());

    const auto digests = printedDigests(root());
    ASSERT_EQ(digests.size(), 2u);
    EXPECT_NE(digests[0], digests[1]);
    const auto kept = names();
    ASSERT_EQ(kept.size(), 2u);
    // kept[1] is the older copy, so it holds what the first run left, and kept[0] holds the
    // second.
    EXPECT_EQ(copyDigest(kept[1]), digests[0]);
    EXPECT_EQ(copyDigest(kept[0]), digests[1]);
    EXPECT_EQ(profileDigest(), digests[1]);
    // Each run of the fixture game appends one "played" line, so two runs leave two.
    EXPECT_EQ(test_support::readText(profile()), "played\nplayed\n");
}

TEST_F(SavesOnWine, ARestoreCanBeUndoneAndTheGameReadsWhatWasRestored)
{
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_NO_FATAL_FAILURE(play());
    const auto [newest, older] = std::pair(names()[0], names()[1]);
    // Progress that no game run of Corvanel's copied.
    test_support::writeText(profile(), test_support::readText(profile()) + "played elsewhere\n");
    const std::string uncopied = profileDigest();

    const auto restored = run({"--restore-saves", older});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(profileDigest(), copyDigest(older));
    const auto taken = names().front();
    // The copy the restore made lists first and holds the uncopied bytes.
    EXPECT_EQ(copyDigest(taken), uncopied);
    EXPECT_EQ(restored.out,
              "Your saves from " + shownDate(CopyName::parse(older)->taken)
                  + " were restored. The saves you had before are kept as " + taken
                  + "; restore that copy to undo this.\n");

    const auto undone = run({"--restore-saves", taken});
    ASSERT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(profileDigest(), uncopied);

    ASSERT_NO_FATAL_FAILURE(play());
    // The game read the undone state: it appended a fourth line after the three the profile held.
    EXPECT_EQ(printedDigests(root()).back(), digestOf("played\nplayed\nplayed elsewhere\nplayed\n"));
    // Kept: the two games, the saves the restore replaced, the state the undo replaced, the last game.
    ASSERT_EQ(names().size(), 5u);
    EXPECT_EQ(names()[3], newest);
    // Newest first: [0] is the last game and [1] is the state the undo replaced, which was the
    // older copy's restored bytes. [2] holds the uncopied bytes, [3] the second game and [4] the
    // first.
    EXPECT_EQ(copyDigest(names()[1]), copyDigest(older));
}

TEST_F(SavesOnWine, UninstallKeepsTheSavesAndSetupBringsTheNewestBack)
{
    ASSERT_NO_FATAL_FAILURE(play());
    ASSERT_NO_FATAL_FAILURE(play());
    const std::string played = profileDigest();
    const auto newest = names().front();

    const auto removed = run({"--uninstall"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out,
              "Halo 2 was uninstalled. Your saves are kept in " + (root() / "Saves").string()
                  + "; setting Halo 2 up again in this folder brings them back.\n");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root()))
        left.push_back(entry.path().filename().string());
    // Only the Saves folder survives the uninstall.
    EXPECT_EQ(left, std::vector<std::string>{"Saves"});

    // Setting up again in the same root finds the kept copies and brings back the newest, as the
    // output line and the digest show.
    const auto again = install(root());
    ASSERT_EQ(again.status, 0) << again.err;
    test_support::waitForWine(root());
    EXPECT_NE(again.out.find("\nYour saves from " + shownDate(CopyName::parse(newest)->taken) + " were restored.\n"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(profileDigest(), played);
    EXPECT_EQ(corvanel({"--status", "--home", root().string()}, copy->path()).out, "installed\n");
}

/// Waits, without a fixed pause, until `reached` holds or the program ended; true when it holds.
bool waitUntil(const std::function<bool()>& reached, pid_t pid)
{
    // The loop polls with yield rather than sleeping and gives up after five minutes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (reached())
            return true;
        // Once the process has ended, the condition is checked once more, since the program may
        // have reached it just before ending.
        if (test_support::processGone(pid, 0))
            return reached();
        std::this_thread::yield();
    }
    return false;
}

TEST_F(SavesOnWine, AnUninstallKilledAtAnyPointIsFinishedByTheNextOne)
{
    // Each entry marks a stage of a running uninstall at which it is killed. The next uninstall
    // must then finish the job.
    const struct {
        const char* point;
        std::function<bool(const fs::path& root)> reached;
    } points[] = {
        // As it starts: taking the lock, copying the saves or ending the Wine server.
        {"at once", [](const fs::path&) { return true; }},
        {"once the record is gone", [](const fs::path& root) { return !fs::exists(root / "installed.json"); }},
        {"once the prefix was moved out to be removed",
         [](const fs::path& root) { return !fs::exists(root / "Install/prefix"); }},
    };
    for (const auto& [point, reached] : points) {
        SCOPED_TRACE(point);
        // The fixture already prepared a copy for the first point. Later points call SetUp again,
        // and replacing copy deletes the previous root. The address comparison spots the first
        // element.
        if (&point != &points[0].point)
            ASSERT_NO_FATAL_FAILURE(SetUp());
        ASSERT_NO_FATAL_FAILURE(play());
        {
            // Started directly rather than through run(), so the test has a pid to kill. "--cli"
            // is passed by hand because this call bypasses corvanel().
            test_support::StartedProgram uninstall(program, {"--cli", "--uninstall", "--home", root().string()},
                                                   copy->path());
            const bool hit = waitUntil([&] { return reached(root()); }, uninstall.pid());
            ::kill(uninstall.pid(), SIGKILL);
            const auto killed = uninstall.finish();
            // hit is false when the program ended, or the deadline passed, before the point was
            // reached.
            EXPECT_TRUE(hit) << killed.out << killed.err;
        }
        const auto finished = run({"--uninstall"});
        EXPECT_EQ(finished.status, 0) << finished.err;
        EXPECT_EQ(finished.out,
                  "Halo 2 was uninstalled. Your saves are kept in " + (root() / "Saves").string()
                      + "; setting Halo 2 up again in this folder brings them back.\n");
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(root()))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"Saves"});
        // One game, so exactly one copy, holding that run's single line.
        ASSERT_EQ(names().size(), 1u);
        EXPECT_EQ(copyDigest(names().front()), digestOf("played\n"));
    }
}

} // namespace
} // namespace corvanel
