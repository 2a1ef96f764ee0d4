/*
 * Tests the stage that places three graphics libraries in the game folder, taking each missing or
 * damaged one from the game's bundled redistributable at game/temp/directx.exe. `libraries` and
 * `cabinets` are paired by row: the redistributable is listed and one cabinet extracted, then that
 * cabinet is listed and one library extracted. That makes four started programs per library. The
 * expected bytes are unpacked by the tests with the platform archiver, apart from the installer.
 * `damagedParts` shows the stage replaces what the installed-state test reports and nothing more.
 */
#include "installer/installed_parts.h"
#include "installer/installer.h"
#include "installer/platform.h"
#include "installer/setup_failure.h"
#include "installer/windows/windows_kit.h"
#include "support/archives.h"
#include "support/hostile_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test_support::readText;
using test_support::writeText;

// Row i of `libraries` comes from the cabinet in row i of `cabinets`.
const char* const libraries[] = {"d3dx9_31.dll", "d3dx9_43.dll", "D3DCompiler_43.dll"};
const char* const cabinets[]
    = {"OCT2006_d3dx9_31_x86.cab", "Jun2010_d3dx9_43_x86.cab", "Jun2010_D3DCompiler_43_x86.cab"};

// The message for a redistributable or cabinet that cannot give `library`; it names the first
// library that could not be taken.
std::string damaged(const std::string& library)
{
    return "The game's DirectX installer is damaged or unsafe, so " + library
        + " could not be taken from it. Import the complete installer 2.1 archive again.";
}

class DirectX : public ::testing::Test {
protected:
    fs::path root() const { return temp_ / "root"; }
    fs::path game() const { return installer_.game(); }

    /// What the fixture redistributable holds for `library`, unpacked here independently.
    std::string expectedLibrary(int row) const
    {
        // A separate scratch folder, never a staging folder of the stage.
        const fs::path scratch = temp_ / "expected";
        fs::create_directories(scratch);
        test_support::runTool(
            platform::archiver(),
            {"-xf", test_support::fixture("game/temp/directx.exe").string(), "-C", scratch.string(), cabinets[row]});
        test_support::runTool(platform::archiver(),
                              {"-xf", (scratch / cabinets[row]).string(), "-C", scratch.string(), libraries[row]});
        // Unpacks in two steps, as the stage does: the cabinet from the redistributable, then the
        // library from the cabinet.
        return readText(scratch / libraries[row]);
    }

    void expectNoStagingLeft() const
    {
        // The stage must remove every staging folder it made, whether it succeeds or fails.
        EXPECT_TRUE(test_support::entriesStartingWith(root(), "DirectX-staging-").empty());
    }

    test_support::TempDir temp_;
    std::vector<std::string> reports_;
    // Declared after `temp_` and `reports_`, so both exist before the installer's constructor
    // runs.
    Installer installer_{temp_ / "root", [this](const std::string& line) { reports_.push_back(line); }};
};

TEST_F(DirectX, GameWithAllLibrariesRunsNothingAndNeedsNoInstaller)
{
    for (const char* library : libraries)
        writeText(game() / library, std::string("own ") + library);

    // The game folder holds only the three libraries, with no redistributable, and that is enough.
    installer_.installDirectX();

    EXPECT_EQ(reports_, std::vector<std::string>{"Preparing the game's graphics libraries"});
    // Present libraries with content start no program.
    EXPECT_EQ(test_support::startedPrograms(installer_), 0);
    for (const char* library : libraries)
        EXPECT_EQ(readText(game() / library), std::string("own ") + library);
    expectNoStagingLeft();
}

TEST_F(DirectX, MissingLibraryWithoutInstallerIsNamedAndPresentOnesStay)
{
    writeText(game() / "d3dx9_31.dll", "own 31");
    writeText(game() / "d3dx9_43.dll", "own 43");

    try {
        // The two present libraries are checked first and found acceptable; only the missing third
        // is named.
        installer_.installDirectX();
        FAIL() << "a missing library without its installer was accepted";
    } catch (const SetupFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "The game is missing D3DCompiler_43.dll and its bundled DirectX installer. "
                  "Import the complete installer 2.1 archive.");
    }
    EXPECT_EQ(readText(game() / "d3dx9_31.dll"), "own 31");
    EXPECT_EQ(readText(game() / "d3dx9_43.dll"), "own 43");
    // The failure leaves the absent library absent.
    EXPECT_FALSE(fs::exists(game() / "D3DCompiler_43.dll"));
    expectNoStagingLeft();
}

TEST_F(DirectX, FixtureRedistributableYieldsEachLibraryUnchanged)
{
    test_support::copyFixtureGame(root());

    // The fixture game holds the redistributable and none of the libraries.
    installer_.installDirectX();

    // Each archive is listed once, then its one member extracted.
    EXPECT_EQ(test_support::startedPrograms(installer_), 12);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(libraries[row]);
        EXPECT_EQ(readText(game() / libraries[row]), expectedLibrary(row));
    }
    expectNoStagingLeft();

    installer_.installDirectX();
    // The count is the same after the second run, so it started nothing: every library was already
    // in place.
    EXPECT_EQ(test_support::startedPrograms(installer_), 12) << "a second run extracted again";
}

/// The installed-state test's findings about the graphics libraries alone.
std::vector<std::string> graphicsProblems(const Installer& installer)
{
    // Keeps only the graphics-library findings of the installed-state test, by description.
    std::vector<std::string> problems;
    for (const auto& part : damagedParts(installer))
        if (part.part == InstallationPart::GraphicsLibraries)
            problems.push_back(part.description);
    return problems;
}

// The stage replaces exactly what the installed-state test calls damaged, whatever stands there,
// and only by its name: a link goes, what it led to stays as it was. A filled file is whole.
TEST_F(DirectX, ReplacesWhatTheInstalledStateTestCallsDamagedAndNothingElse)
{
    const fs::path outside = temp_ / "outside";
    const struct {
        const char* name;
        // Puts one kind of entry at the library's path; an empty function leaves it missing.
        std::function<void(const fs::path&)> place;
        std::string found; ///< what the installed-state test said before the stage ran
    } cases[] = {
        {"nothing", [](const fs::path&) {}, "The graphics library d3dx9_43.dll is missing from the game folder."},
        {"an empty file", [](const fs::path& at) { writeText(at, ""); },
         "The graphics library d3dx9_43.dll in the game folder is damaged."},
        {"a dangling link", [](const fs::path& at) { fs::create_symlink("nowhere.dll", at); },
         "The graphics library d3dx9_43.dll in the game folder is damaged."},
        {"a link to a library outside the root",
         [&](const fs::path& at) { fs::create_symlink(outside / "d3dx9_43.dll", at); },
         "The graphics library d3dx9_43.dll in the game folder is damaged."},
        {"a link to a folder outside the root", [&](const fs::path& at) { fs::create_directory_symlink(outside, at); },
         "The graphics library d3dx9_43.dll in the game folder is damaged."},
        {"a named pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "The graphics library d3dx9_43.dll in the game folder is damaged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root());
        fs::remove_all(outside);
        // A file outside the root that a link may lead to; its state before the stage is kept for
        // comparison.
        writeText(outside / "d3dx9_43.dll", "MZ the user's own");
        const std::string outsideBefore = test_support::treeState(outside);
        test_support::copyFixtureGame(root());
        // The other two libraries are the user's and must stay.
        writeText(game() / "d3dx9_31.dll", "own 31");
        writeText(game() / "D3DCompiler_43.dll", "own compiler");
        ASSERT_NO_FATAL_FAILURE(c.place(game() / "d3dx9_43.dll"));
        // Before the stage, the installed-state test reports exactly one finding for d3dx9_43.dll.
        EXPECT_EQ(graphicsProblems(installer_), std::vector<std::string>{c.found});

        installer_.installDirectX();

        // After the stage, the installed-state test finds nothing.
        EXPECT_EQ(graphicsProblems(installer_), std::vector<std::string>{});
        // Checked without following links, so the read below never opens a pipe or goes through a
        // link.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(game() / "d3dx9_43.dll"))) << "read only once it is no pipe";
        EXPECT_EQ(readText(game() / "d3dx9_43.dll"), expectedLibrary(1));
        EXPECT_EQ(readText(game() / "d3dx9_31.dll"), "own 31");
        EXPECT_EQ(readText(game() / "D3DCompiler_43.dll"), "own compiler");
        // Its two archives, each listed once and extracted once.
        EXPECT_EQ(test_support::startedPrograms(installer_), 4);
        // What a link led to outside the root is unchanged.
        EXPECT_EQ(test_support::treeState(outside), outsideBefore);
        expectNoStagingLeft();
    }
}

// A folder where a library belongs came with the chosen game: it is kept with all it holds, and
// nothing is extracted while it is in the way.
TEST_F(DirectX, AFolderWhereALibraryBelongsIsKeptAndNamed)
{
    test_support::copyFixtureGame(root());
    // A folder holding a file of the user's stands where d3dx9_43.dll belongs.
    writeText(game() / "d3dx9_43.dll" / "notes.txt", "mine");
    // d3dx9_31.dll is missing, so it would need extracting if the stage went on.
    fs::remove(game() / "d3dx9_31.dll");

    try {
        installer_.installDirectX();
        FAIL() << "a folder at a library's place was accepted";
    } catch (const SetupFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "The game you chose holds a folder named d3dx9_43.dll where the graphics library of that name "
                  "belongs, so setup cannot place that library. Move that folder out of the game's folder, then "
                  "retry.");
    }
    EXPECT_EQ(readText(game() / "d3dx9_43.dll" / "notes.txt"), "mine");
    // No program ran: the folder is found before any extraction.
    EXPECT_EQ(test_support::startedPrograms(installer_), 0);
    // The missing library stays missing, since nothing was extracted.
    EXPECT_FALSE(fs::exists(game() / "d3dx9_31.dll"));
    expectNoStagingLeft();
}

TEST_F(DirectX, ADamagedLibraryWithoutInstallerIsCalledDamagedNotMissing)
{
    writeText(game() / "d3dx9_31.dll", "own 31");
    // An empty file counts as damaged, and the message says so rather than missing.
    writeText(game() / "d3dx9_43.dll", "");

    try {
        installer_.installDirectX();
        FAIL() << "an empty library without its installer was accepted";
    } catch (const SetupFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "The game's d3dx9_43.dll is damaged, and its bundled DirectX installer is missing. Import the "
                  "complete installer 2.1 archive.");
    }
    EXPECT_EQ(readText(game() / "d3dx9_31.dll"), "own 31");
    // The empty file is left as it was.
    EXPECT_EQ(readText(game() / "d3dx9_43.dll"), "");
}

TEST_F(DirectX, RedistributableWithoutACabinetIsCalledDamagedAndEarlierLibrariesStay)
{
    test_support::copyFixtureGame(root());
    // A redistributable holding only the first cabinet.
    const fs::path parts = temp_ / "parts";
    fs::create_directories(parts);
    // Takes only the first cabinet out of the fixture redistributable.
    test_support::runTool(
        platform::archiver(),
        {"-xf", test_support::fixture("game/temp/directx.exe").string(), "-C", parts.string(), cabinets[0]});
    fs::remove(game() / "temp" / "directx.exe");
    // Rebuilds the redistributable as a cabinet holding that single cabinet.
    test_support::runTool("/usr/bin/gcab",
                          {"-c", "-n", (game() / "temp" / "directx.exe").string(), (parts / cabinets[0]).string()});

    try {
        installer_.installDirectX();
        FAIL() << "a redistributable without the second cabinet was accepted";
    } catch (const SetupFailure& failure) {
        // The message names the first library whose cabinet is absent.
        EXPECT_EQ(failure.message(), damaged("d3dx9_43.dll"));
    }
    // The library taken before the failure stays in place.
    EXPECT_EQ(readText(game() / "d3dx9_31.dll"), expectedLibrary(0));
    EXPECT_FALSE(fs::exists(game() / "d3dx9_43.dll"));
    EXPECT_FALSE(fs::exists(game() / "D3DCompiler_43.dll"));
    // Both archives of the first row listed and extracted, then the second row's listing.
    EXPECT_EQ(test_support::startedPrograms(installer_), 5);
    expectNoStagingLeft();
}

// A redistributable comes with the user's game and may be hostile at either level: as the
// program itself or as the cabinet inside it. Each is refused, and nothing outside the root
// changes: not the content, the permission bits nor the link count of the file it aims at.
TEST_F(DirectX, HostileRedistributableIsRefusedAndChangesNothingOutside)
{
    const fs::path canary = temp_ / "canary";
    // A canary file outside the root, with owner-only mode, whose content, mode and link count are
    // compared after each case.
    writeText(canary / "secret", "secret");
    fs::permissions(canary / "secret", fs::perms::owner_read | fs::perms::owner_write);
    const std::string before = test_support::treeState(canary);

    for (const char* kind :
         {"redistributable-through-link", "redistributable-member-link", "redistributable-member-twice",
          "redistributable-not-an-archive", "cabinet-through-link", "cabinet-member-link", "cabinet-member-twice"}) {
        SCOPED_TRACE(kind);
        fs::remove_all(root());
        writeText(game() / "halo2.exe", "MZ game");
        // Builds a redistributable of the named kind, aimed at the canary.
        test_support::makeHostileArchive(kind, game() / "temp" / "directx.exe", canary);

        try {
            installer_.installDirectX();
            ADD_FAILURE() << "the hostile redistributable was accepted";
        } catch (const SetupFailure& failure) {
            // Every kind is refused at the first library, with the same message.
            EXPECT_EQ(failure.message(), damaged("d3dx9_31.dll"));
        }
        EXPECT_EQ(test_support::treeState(canary), before);
        // Not even a link is left at the first library's path.
        EXPECT_FALSE(fs::exists(fs::symlink_status(game() / "d3dx9_31.dll")));
        expectNoStagingLeft();
    }
}

TEST_F(DirectX, LibrariesAreWrittenWithOwnerOnlyWriteWhateverTheUmask)
{
    test_support::copyFixtureGame(root());
    // A zero umask gives no help, so the mode must come from the stage.
    const test_support::ScopedUmask permissive(0);

    installer_.installDirectX();

    for (const char* library : libraries) {
        SCOPED_TRACE(library);
        // 0644: only the owner may write each library.
        EXPECT_EQ(test_support::permissionsOf(game() / library), 0644u);
    }
}

} // namespace
} // namespace corvanel
