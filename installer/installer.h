#pragma once

#include "installer/assets/catalogue.h"
#include "installer/assets/system_wine.h"
#include "installer/child_process.h"
#include "installer/host_queries.h"
#include "installer/install_lock.h"
#include "installer/installation.h"
#include "installer/layout.h"
#include "installer/platform.h"
#include "installer/runner.h"
#include "installer/setup_steps.h"
#include "installer/version.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

namespace fs = std::filesystem;

/// One thing missing or damaged in an installation.
struct MissingPart {
    InstallationPart part;
    std::string item; ///< what it is, as a phrase: "the compatibility runtime"
    std::string description; ///< one sentence saying what is wrong
    std::string advice = {}; ///< a sentence saying what the user does before a repair; often empty
};

/// How a repair ended when it did not fail.
enum class RepairOutcome { AlreadyComplete, Repaired };

/// One sentence naming every missing item, e.g. "The compatibility runtime and the audio
/// decoder are missing or damaged.", then each part's advice once; empty for none.
std::string describeMissingParts(const std::vector<MissingPart>& parts);

/// "the a is", "the a and the b are", "the a, the b and the c are": each part's item once.
std::string itemsWithVerb(const std::vector<MissingPart>& parts);

/// A started game and the install lock held for its lifetime.
struct LaunchedGame {
    ChildProcess process;
    InstallLock lock;
};

/// Every setup stage and the launch are operations of one Installer, which owns nothing but
/// its root: the installed state is always read fresh from disk.
class Installer {
public:
    static constexpr std::string_view version = programVersion;

    explicit Installer(std::optional<fs::path> root = std::nullopt, Report report = {},
                       Catalogue catalogue = releaseCatalogue(), HostQueries host = HostQueries::platform());

    // Layout below the root.
    const Installation& installation() const { return installation_; }
    const fs::path& root() const { return installation_.root(); }
    fs::path game() const { return installation_.game(); }
    fs::path prefix() const { return installation_.prefix(); }
    fs::path runtime() const { return installation_.runtime(); }
    /// The Wine loader setup, launch and repair use: the one unpacked below the root, or the
    /// Wine of this computer that this setup found or the record names (empty when none does).
    fs::path wine() const;
    /// Whether the runtime is the Wine installed on this computer rather than a download.
    bool usesSystemWine() const { return host_.systemWine.has_value(); }
    fs::path log() const { return installation_.setupLog(); }
    fs::path record() const { return installation_.record(); }
    fs::path lockFile() const { return installation_.lockFile(); }
    const Catalogue& catalogue() const { return catalogue_; }

    /// Logs `text`, stamped, to the setup log, then hands it to the creator's callback.
    void report(const std::string& text) const;

    /// `requested` is asked before each stage and each program starts, several times a second
    /// while a program runs, and at least every 100 ms of work done in this process (a copy, a
    /// digest, a walk through a folder); it must answer at once. Once it answers true, the
    /// running program's whole process group is ended, what was being built is removed, the
    /// prefix's Wine server is ended with every program it runs, and the operation raises
    /// `SetupStopped`. Set before the operation starts.
    void setStopRequest(std::function<bool()> requested) { runner_.setStopRequest(std::move(requested)); }

    /// `stages` hears each stage of a setup or repair start, move between its sub-steps and
    /// finish, and, in a repair, which stages have nothing to do. Set before the operation starts.
    void setStageReport(StageReport stages) { stageReport_ = std::move(stages); }
    /// report() as a callable, for the stages.
    Report reporter() const
    {
        return [this](const std::string& text) { report(text); };
    }
    /// Hands `event` to the stage report, when there is one.
    void reportStage(const StageEvent& event) const;

    /// True only for a valid record whose installed files are all in place. Never fails.
    bool isInstalled() const;

    // Process runner and Wine environment.
    const ProgramRunner& runner() const { return runner_; }
    std::string run(const std::string& executable, const std::vector<std::string>& arguments,
                    const RunOptions& options = {}) const
    {
        return runner_.run(executable, arguments, options);
    }
    Environment environment() const;

    void preflight() const;

    // Downloads and the compatibility runtime.
    fs::path obtain(const RuntimeAsset& asset, const std::optional<fs::path>& cache) const;
    /// Makes the runtime ready: finds this computer's Wine, or downloads and unpacks the verified one.
    void installRuntime(const std::optional<fs::path>& cache) const;

    // The user's game.
    void unpackUserArchive(const fs::path& archive, const fs::path& destination) const;
    void rejectSymlinks(const fs::path& folder) const;
    std::int64_t extractedBytes(const fs::path& folder) const;
    fs::path gameInput(const fs::path& source) const;
    std::optional<fs::path> locateGame(const fs::path& folder) const;
    void validateGame(const fs::path& folder) const;
    void importGame(const fs::path& source) const;

    // The Windows side.
    void installDirectX() const;
    fs::path prepareAudio(const fs::path& gameSource, const std::optional<fs::path>& override,
                          const std::optional<fs::path>& cache) const;
    std::optional<fs::path> localAudio(const fs::path& gameSource) const;
    fs::path prepareCodec(const fs::path& file) const;
    void configurePrefix(const fs::path& codec) const;

    // The whole setup, and play.
    void install(const fs::path& game, const std::optional<fs::path>& audio,
                 const std::optional<fs::path>& cache) const;
    LaunchedGame launch(bool debug = false) const;
    /// After a game started by launch() ended, with its lock still held: keeps a copy of the saves
    /// when they changed. A copy that cannot be made is written to the game log and its sentence
    /// returned, for the window to show once. Never fails.
    std::optional<std::string> keepSavesAfterPlay() const noexcept;

    // Repair of an installation that holds a record but lost parts.
    /// Everything missing or damaged below the root: the installed-state test's checks, in its
    /// order, each with the further checks of its part. Never fails; empty for a complete root.
    std::vector<MissingPart> missingParts() const;
    /// Rebuilds only the missing parts, under the install lock, and rewrites the record.
    RepairOutcome repair(const std::optional<fs::path>& audio, const std::optional<fs::path>& cache) const;
    /// The game files of `folder` that the game needs and lacks, in a fixed order.
    static std::vector<std::string> missingGameFiles(const fs::path& folder);

    /// Whether the Wine `wine()` names is there, with its server.
    bool wineIsPresent() const;

    /// Refuses, with the sentence setup would give, a root that setup could not use: a file, a
    /// path with control characters, a folder holding anything Corvanel did not create, or an
    /// installed.json that is not a record Corvanel can read. Reads only.
    void requireUsableRoot() const;
    /// Like requireUsableRoot, but a root that also holds files of the user's passes: refuses a
    /// path with control characters, a layout folder that is a link and an installed.json that
    /// is not a record Corvanel can read. Reads only.
    void requireOwnLayoutAndRecord() const;

    /// Ends the prefix's Wine server with every program it runs, waiting a bounded time; nothing
    /// when the prefix or the Wine server program is not there. Never fails.
    void endPrefixWine() const noexcept;

private:
    /// Refuses a root whose path holds a line feed or another control character, before the
    /// path is used for anything.
    void requireSupportedRoot() const;
    /// Removes what an interrupted setup left behind: staging folders, partial downloads
    /// without their sidecar, capture files and half-written records. Only ever called under
    /// the install lock.
    void sweepLeftovers() const;
    /// Refuses a root inside the chosen game folder, which the copy would carry into itself, and
    /// a source inside the root's own layout, which setup replaces or removes.
    void requireSourceApart(const fs::path& source) const;
    /// Setup's stages under the install lock, from the sweep of what an earlier run left on.
    void runSetupStages(const fs::path& game, const std::optional<fs::path>& audio,
                        const std::optional<fs::path>& cache) const;
    /// The stages of a repair that rebuild `parts`, under the install lock.
    void rebuildParts(const std::vector<MissingPart>& parts, const std::optional<fs::path>& audio,
                      const std::optional<fs::path>& cache) const;
    /// Ends the setup log with what the user is told of `error`, the technical cause on the line
    /// before; `stoppedMessage` alone when the user stopped the work. Never fails.
    void logFailure(const std::exception& error, const std::string& stoppedMessage) const noexcept;
    /// Runs the stage plan for a setup: each row whose parts an earlier, unfinished setup left
    /// whole is reported as already done, the others run with their `work`.
    void runPlanContinuing(const fs::path& game, const std::map<SetupStage, std::function<void()>>& work) const;
    /// Whether the game folder holds the game, imported by the last finished import from the
    /// source `source` names, unchanged since.
    bool importIsCurrent(const fs::path& source) const;
    /// The parts a setup has still to make, the record always among them.
    PartSet partsStillMissing() const;
    /// Puts the newest kept copy of the saves into a prefix made afresh and says so.
    void restoreKeptSaves() const;
    /// Keeps a copy of the saves, when they changed, before a repair; a copy that cannot be made
    /// stops it, `outcome` saying that nothing changed. A save folder reached through a link is
    /// not copied and does not stop it: the repair makes the link a folder of the prefix again.
    void keepSavesBefore(const std::string& outcome) const;
    /// Raises when any part besides the record is missing or damaged once every stage ran.
    void requireFinishedParts() const;
    /// Writes a fresh installed.json in one atomic step.
    void writeRecord() const;
    /// The record's engine for a record written now.
    std::string engineName() const;
    /// Finds the Wine of this computer that setup uses, checking its version and 32-bit side.
    void locateSystemWine() const;
    /// Why the Wine whose loader is `loader` cannot serve, as the sentence the user is given, or
    /// nothing when it can; `versionLine` receives what the loader printed for --version.
    std::optional<std::string> wineProblem(const fs::path& loader, std::string& versionLine) const;
    /// Downloads, verifies and unpacks the runtime below the root.
    void unpackRuntime(const std::optional<fs::path>& cache) const;
    /// Fails when a system Wine lacks its 32-bit side.
    void requireWineThirtyTwoBitSide() const;
    /// The verified decoder library for a repair of the prefix.
    fs::path repairAudio(const std::optional<fs::path>& audio, const std::optional<fs::path>& cache) const;
    bool volumeIsFull() const noexcept { return runner_.volumeIsFull(); }
    bool stopRequested() const { return runner_.stopRequested(); }
    void stopIfRequested() const { runner_.stopIfRequested(); }
    std::function<void()> stopCheck() const { return runner_.stopCheck(); }
    /// While it lives, a stop request that ends the work also ends the prefix's Wine server:
    /// Wine's services run in sessions of their own, outside the group a stop ends, and would
    /// go on writing into the prefix.
    struct WineEndedOnStop {
        const Installer& installer;
        int pending = std::uncaught_exceptions();
        ~WineEndedOnStop();
    };
    /// Runs `work` as `stage`: reported as started, then as finished once `work` returns.
    void runStage(SetupStage stage, const std::function<void()>& work) const;
    /// Runs the stage plan with each stage's `work`: every row for a setup (no `missing`), and
    /// for a repair the rows that restore one of the `missing` parts, the others reported as
    /// skipped first.
    void runPlan(const std::map<SetupStage, std::function<void()>>& work, std::optional<PartSet> missing) const;

    Installation installation_;
    Report report_;
    Catalogue catalogue_;
    HostQueries host_;
    ProgramRunner runner_;
    /// The Wine of this computer found by this setup or repair, before the record names it.
    mutable std::optional<SystemWine> foundWine_;
    StageReport stageReport_;
};

} // namespace corvanel
