#include "support/shared_setup.h"

#include "support/archives.h"
#include "support/install_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

#include <sys/stat.h>

namespace corvanel::test_support {
namespace {

namespace fs = std::filesystem;

const fs::path kit = CORVANEL_FIXTURES_DIR;
const fs::path program = CORVANEL_DEMO_BINARY;
constexpr const char* folderVariable = "CORVANEL_SHARED_SETUP";

/// The folder the ctest fixture works in, or nothing when this program runs by hand.
std::optional<fs::path> fixtureFolder()
{
    const char* folder = std::getenv(folderVariable);
    if (!folder || !*folder)
        return std::nullopt;
    return fs::path(folder);
}

SharedSetup made()
{
    if (const auto folder = fixtureFolder()) {
        SharedSetup shared{*folder / "root", {}};
        if (fs::is_regular_file(shared.root / "installed.json"))
            shared.outcome.status = 0;
        else
            shared.outcome.err = "There is no shared setup at " + shared.root.string()
                + ": its fixture test SharedSetup.Make failed or did not run.";
        return shared;
    }
    // Kept until the program ends, then removed with whatever Wine still runs in it.
    static std::unique_ptr<TempDir> own;
    static struct Ender {
        ~Ender()
        {
            if (own)
                waitForWine(own->path() / "root");
        }
    } ender;
    own = std::make_unique<TempDir>();
    return {*own / "root", setUpFixtureKit(*own / "root", own->path())};
}

} // namespace

const SharedSetup& sharedSetup()
{
    static const SharedSetup shared = made();
    return shared;
}

void copySharedSetup(const fs::path& root)
{
    const auto& shared = sharedSetup();
    if (shared.outcome.status != 0)
        throw std::runtime_error("the shared setup failed: " + shared.outcome.err);
    if (runProgram({"/bin/cp", "-a", shared.root.string(), root.string()}) != 0)
        throw std::runtime_error("the shared setup could not be copied to " + root.string());
    const fs::path link = root / "Install/prefix/drive_c/Games/Halo 2";
    fs::remove(link);
    fs::create_directory_symlink(root / "Install/game", link);
}

ProgramOutcome setUpFixtureKit(const fs::path& root, const fs::path& scratch)
{
    const mode_t callers = ::umask(0);
    auto outcome = runCommandLine(program,
                                  {"--install", "--game", (kit / "h2pc_installer_2.1").string(), "--cache",
                                   (kit / "cache").string(), "--home", root.string()},
                                  scratch);
    ::umask(callers);
    waitForWine(root);
    return outcome;
}

/// Empties the fixture's folder, ending whatever Wine still runs in its setup first; the folder,
/// or nothing when this program runs by hand.
std::optional<fs::path> emptiedFixtureFolder()
{
    const auto folder = fixtureFolder();
    if (!folder)
        return std::nullopt;
    if (fs::exists(*folder / "root"))
        waitForWine(*folder / "root");
    fs::remove_all(*folder);
    return folder;
}

// The ctest fixture's two ends. By hand, without the variable, both have nothing to do.
TEST(SharedSetup, Make)
{
    const auto folder = emptiedFixtureFolder();
    if (!folder)
        GTEST_SKIP() << folderVariable << " is not set";
    fs::create_directories(*folder / "scratch");
    const auto outcome = setUpFixtureKit(*folder / "root", *folder / "scratch");
    ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
}

TEST(SharedSetup, Remove)
{
    if (!emptiedFixtureFolder())
        GTEST_SKIP() << folderVariable << " is not set";
}

} // namespace corvanel::test_support
