// A setup stopped at the start of each stage in turn, each followed by the next setup on the
// same root: every stage an earlier run finished is kept ("Already done"), nothing it made is
// copied or booted again, and the last run ends with a whole installation.
#include "installer/file_ops.h"
#include "installer/installer.h"
#include "installer/runner.h"
#include "support/install_process.h"
#include "support/temp_dir.h"

#include "demo_catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;

const fs::path kit = CORVANEL_FIXTURES_DIR;

/// How each stage of one setup went: started (and so did work), or kept as already done.
using StageOutcomes = std::map<SetupStage, StageEvent::Kind>;

struct SetupRun {
    StageOutcomes stages;
    bool stopped = false;
    std::string log; ///< what this run added to the setup log
};

/// One setup of the fixture installer folder on `root`, stopped as `stopAt` starts when given.
SetupRun setUp(const fs::path& root, std::optional<SetupStage> stopAt)
{
    const fs::path log = root / "Logs" / "setup.log";
    std::error_code none;
    const auto logged = fs::exists(log) ? fs::file_size(log) : 0;
    SetupRun run;
    bool stop = false;
    Installer installer(root, {}, demoCatalogue());
    installer.setStageReport([&](const StageEvent& event) {
        if (event.kind == StageEvent::Kind::Started || event.kind == StageEvent::Kind::AlreadyDone)
            run.stages[event.stage] = event.kind;
        if (event.kind == StageEvent::Kind::Started && event.stage == stopAt)
            stop = true;
    });
    installer.setStopRequest([&] { return stop; });
    try {
        installer.install(kit / "h2pc_installer_2.1", std::nullopt, kit / "cache");
    } catch (const SetupStopped&) {
        run.stopped = true;
    }
    run.log = test_support::readText(log).substr(logged);
    return run;
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

ino_t inodeOf(const fs::path& file)
{
    struct stat status { };
    return ::lstat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(RecoveryAfterStop, EachStageFinishedBeforeAStopIsKeptByTheNextSetup)
{
    const test_support::TempDir folder;
    const fs::path root = folder / "root";
    const Installer installer(root, {}, demoCatalogue());
    using Kind = StageEvent::Kind;
    constexpr auto started = Kind::Started;
    constexpr auto kept = Kind::AlreadyDone;

    struct Case {
        const char* run;
        std::optional<SetupStage> stopAt;
        StageOutcomes expected;
        bool imports = false; ///< copies the game files
        bool configures = false; ///< boots and configures the prefix
    };
    // Each run stops as the stage after the last one run before starts. The decoder is made
    // for the prefix, so it is kept once the prefix is; the computer's Wine is always checked.
    // The last run follows a finished setup whose record was lost: it keeps everything.
    const std::vector<Case> cases = {
        {"stopped as the decoder starts",
         SetupStage::AudioDecoder,
         {{SetupStage::Import, started}, {SetupStage::AudioDecoder, started}},
         true},
        {"stopped as the runtime starts",
         SetupStage::Runtime,
         {{SetupStage::Import, kept}, {SetupStage::AudioDecoder, started}, {SetupStage::Runtime, started}}},
        {"stopped as the graphics libraries start",
         SetupStage::GraphicsLibraries,
         {{SetupStage::Import, kept},
          {SetupStage::AudioDecoder, started},
          {SetupStage::Runtime, started},
          {SetupStage::GraphicsLibraries, started}}},
        {"stopped as the prefix starts",
         SetupStage::WindowsEnvironment,
         {{SetupStage::Import, kept},
          {SetupStage::AudioDecoder, started},
          {SetupStage::Runtime, started},
          {SetupStage::GraphicsLibraries, started},
          {SetupStage::WindowsEnvironment, started}}},
        {"finished",
         std::nullopt,
         {{SetupStage::Import, kept},
          {SetupStage::AudioDecoder, started},
          {SetupStage::Runtime, started},
          {SetupStage::GraphicsLibraries, kept},
          {SetupStage::WindowsEnvironment, started},
          {SetupStage::Finishing, started}},
         false,
         true},
        {"after the record was lost",
         std::nullopt,
         {{SetupStage::Import, kept},
          {SetupStage::AudioDecoder, kept},
          {SetupStage::Runtime, started},
          {SetupStage::GraphicsLibraries, kept},
          {SetupStage::WindowsEnvironment, kept},
          {SetupStage::Finishing, started}}},
    };
    ino_t game = 0;
    ino_t decoder = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.run);
        if (!test.stopAt && installer.isInstalled())
            fs::remove(root / "installed.json");
        const SetupRun run = setUp(root, test.stopAt);
        EXPECT_EQ(run.stopped, test.stopAt.has_value()) << run.log;
        EXPECT_EQ(run.stages, test.expected) << run.log;
        EXPECT_EQ(installer.isInstalled(), !test.stopAt);

        // The game is copied once; the prefix is booted and configured once.
        EXPECT_EQ(occurrences(run.log, "] Importing your Halo 2 files\n"), test.imports ? 1u : 0u) << run.log;
        if (game == 0)
            game = inodeOf(installer.game() / "halo2.exe");
        EXPECT_EQ(inodeOf(installer.game() / "halo2.exe"), game) << "the game files were copied again";
        EXPECT_EQ(occurrences(run.log, R"(["wineboot", "-u"])"), test.configures ? 1u : 0u);
        EXPECT_EQ(occurrences(run.log, R"(["reg", "add")") > 0, test.configures);
        EXPECT_EQ(occurrences(run.log, "regsvr32"), test.configures ? 1u : 0u);
        if (decoder == 0)
            decoder = inodeOf(installer.prefix() / "drive_c/windows/syswow64/wmadmod.dll");
        else
            EXPECT_EQ(inodeOf(installer.prefix() / "drive_c/windows/syswow64/wmadmod.dll"), decoder);
    }
    EXPECT_TRUE(installer.isInstalled());
    test_support::waitForWine(root);
}

} // namespace
} // namespace corvanel
