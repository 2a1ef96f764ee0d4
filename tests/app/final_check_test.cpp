// Setup and repair each end with the installed-state test's own checks: a stage that reports
// success but leaves a part out must not end in "Ready to play" nor in a record. A scripted Wine
// of this computer plays such a stage: every command exits 0, but its wineboot never makes the
// user registry.
#include "app/cli.h"
#include "installer/assets/system_wine.h"
#include "installer/installation_record.h"
#include "installer/installer.h"
#include "support/digest.h"
#include "support/program.h"
#include "support/runtime_choice.h"
#include "support/stand_in_prefix.h"
#include "support/temp_dir.h"

#include "demo_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::writeText;

const fs::path kit = CORVANEL_FIXTURES_DIR;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class FinalCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // What the scripted wineboot leaves: a whole prefix but for its user registry.
        const fs::path prefix = folder / "prefix-template";
        test_support::writeStandInPrefix(prefix);
        fs::remove_all(prefix / "dosdevices"); // Wine makes the drive links itself
        fs::remove(prefix / "user.reg");
        for (const char* program : {"regsvr32.exe", "rundll32.exe"})
            writeText(prefix / "drive_c/windows/syswow64" / program, "MZ");
        loader = test_support::writeScriptedWine(folder / "wine", prefix);
    }

    Outcome cli(const std::vector<std::string>& arguments, const Catalogue& catalogue) const
    {
        std::vector<std::string> all{"corvanel", "--cli"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::ostringstream out, err;
        const int status = runCLI(all, out, err, catalogue, test_support::wineAt({loader}));
        return {status, out.str(), err.str()};
    }

    TempDir folder;
    fs::path root = folder / "root";
    fs::path loader;
};

TEST_F(FinalCheck, ASetupWhoseStagesLeaveAPartOutFailsAndWritesNoRecord)
{
    const Outcome outcome = cli({"--install", "--game", (kit / "h2pc_installer_2.1").string(), "--cache",
                                 (kit / "cache").string(), "--home", root.string()},
                                demoCatalogue());

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "Setup could not finish: the private Windows environment is still missing or damaged. Retry setup; "
              "details are in the setup log.\n");
    const auto printed = test_support::linesOf(outcome.out);
    EXPECT_NE(std::find(printed.begin(), printed.end(), "Installing your verified audio decoder"), printed.end())
        << "every stage ran: " << outcome.out;
    EXPECT_EQ(std::find(printed.begin(), printed.end(), "Ready to play"), printed.end()) << outcome.out;
    EXPECT_FALSE(fs::exists(root / "installed.json"));
    EXPECT_NE(test_support::readText(root / "Logs/setup.log")
                  .find("] Still missing or damaged after setup: The private Windows environment is missing its "
                        "user registry.\n"),
              std::string::npos);
    EXPECT_FALSE(Installer(root, {}, demoCatalogue(), test_support::wineAt({loader})).isInstalled());
}

TEST_F(FinalCheck, ARepairWhoseStagesLeaveAPartOutFailsAndKeepsTheRecord)
{
    test_support::makeInstalledState(root);
    // The record names the scripted Wine; the installed decoder is the verified one.
    auto record = InstallationRecord::read(root / "installed.json");
    ASSERT_TRUE(record);
    record->engine = SystemWine{loader, "wine-8.0 (stand-in)"}.engine();
    writeText(root / "installed.json", record->encode());
    Catalogue catalogue = releaseCatalogue();
    catalogue.codecHash
        = test_support::digestOf(test_support::readText(root / "Install/prefix/drive_c/windows/syswow64/wmadmod.dll"));
    fs::remove(root / "Install/prefix/user.reg");
    const std::string recordBefore = test_support::readText(root / "installed.json");

    const Outcome outcome = cli({"--repair", "--home", root.string()}, catalogue);

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "Repair finished, but the private Windows environment is still missing or damaged. Open the setup log "
              "for details.\n");
    const auto printed = test_support::linesOf(outcome.out);
    EXPECT_NE(std::find(printed.begin(), printed.end(), "Installing your verified audio decoder"), printed.end())
        << "the environment's stage ran to its end: " << outcome.out;
    EXPECT_EQ(std::find(printed.begin(), printed.end(), "Ready to play"), printed.end()) << outcome.out;
    EXPECT_EQ(test_support::readText(root / "installed.json"), recordBefore) << "no record is written";
    EXPECT_FALSE(Installer(root, {}, catalogue, test_support::wineAt({loader})).isInstalled());
}

} // namespace
} // namespace corvanel
