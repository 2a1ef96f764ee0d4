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

#include <fstream>
#include <iterator>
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
    std::vector<std::string> leftRunning; ///< the prefix's processes still there once it returned
};

/// The whole content of `file`, or nothing when it cannot be read (a process that just ended).
std::string readQuietly(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The command lines of the processes that run in `prefix`, read from each process's environment.
std::vector<std::string> processesOf(const fs::path& prefix)
{
    const std::string wanted = "WINEPREFIX=" + prefix.string();
    std::vector<std::string> found;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string environment = readQuietly(entry->path() / "environ");
        for (std::size_t at = 0; at < environment.size(); at = environment.find('\0', at) + 1) {
            if (environment.compare(at, wanted.size() + 1, wanted + '\0') == 0) {
                found.push_back(readQuietly(entry->path() / "cmdline"));
                break;
            }
            if (environment.find('\0', at) == std::string::npos)
                break;
        }
    }
    return found;
}

/// One setup of the fixture installer folder on `root`, stopped as `stopAt` starts when given,
/// or, with `duringBoot`, while Wine creates the prefix.
SetupRun setUp(const fs::path& root, std::optional<SetupStage> stopAt, bool duringBoot)
{
    const fs::path log = root / "Logs" / "setup.log";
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
    installer.setStopRequest([&] {
        // Wine makes drive_c early in its boot and writes the registry at its end.
        const fs::path prefix = root / "Install" / "prefix";
        stop = stop || (duringBoot && fs::exists(prefix / "drive_c" / "windows") && !fs::exists(prefix / "system.reg"));
        return stop;
    });
    try {
        installer.install(kit / "h2pc_installer_2.1", std::nullopt, kit / "cache");
    } catch (const SetupStopped&) {
        run.stopped = true;
        run.leftRunning = processesOf(root / "Install" / "prefix");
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
        bool boots = false; ///< starts Wine's boot of the prefix
        bool configures = false; ///< writes the prefix's settings and registers the decoder
        bool duringBoot = false; ///< stopped while Wine boots the prefix
    };
    const StageOutcomes allButPrefixKept = {{SetupStage::Import, kept},
                                            {SetupStage::AudioDecoder, started},
                                            {SetupStage::Runtime, started},
                                            {SetupStage::GraphicsLibraries, kept},
                                            {SetupStage::WindowsEnvironment, started}};
    // Each run stops as the stage after the last one run before starts, then one stops while
    // Wine boots the prefix. The decoder is made for the prefix, so it is kept once the prefix
    // is; the computer's Wine is always checked. The last run follows a finished setup whose
    // record was lost: it keeps everything.
    auto finished = allButPrefixKept;
    finished[SetupStage::Finishing] = started;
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
        {"stopped while Wine boots the prefix", std::nullopt, allButPrefixKept, false, true, false, true},
        {"finished", std::nullopt, finished, false, true, true},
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
        if (installer.isInstalled())
            fs::remove(root / "installed.json");
        const bool stops = test.stopAt || test.duringBoot;
        const SetupRun run = setUp(root, test.stopAt, test.duringBoot);
        EXPECT_EQ(run.stopped, stops) << run.log;
        EXPECT_EQ(run.stages, test.expected) << run.log;
        EXPECT_EQ(installer.isInstalled(), !stops);
        // By the time the stop is reported, nothing runs on in the prefix.
        EXPECT_EQ(run.leftRunning, std::vector<std::string>{});

        // The game is copied once; the prefix is booted and configured once.
        EXPECT_EQ(occurrences(run.log, "] Importing your Halo 2 files\n"), test.imports ? 1u : 0u) << run.log;
        if (game == 0)
            game = inodeOf(installer.game() / "halo2.exe");
        EXPECT_EQ(inodeOf(installer.game() / "halo2.exe"), game) << "the game files were copied again";
        EXPECT_EQ(occurrences(run.log, R"(["wineboot", "-u"])"), test.boots ? 1u : 0u);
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
