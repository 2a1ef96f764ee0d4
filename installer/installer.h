#pragma once

#include "installer/assets/catalogue.h"
#include "installer/assets/runtime.h"
#include "installer/assets/system_wine.h"
#include "installer/child_process.h"
#include "installer/host_queries.h"
#include "installer/install_lock.h"
#include "installer/installation.h"
#include "installer/installed_parts.h"
#include "installer/launch.h"
#include "installer/layout.h"
#include "installer/platform.h"
#include "installer/repair.h"
#include "installer/runner.h"
#include "installer/setup_steps.h"
#include "installer/stage_context.h"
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

/// The façade the command line and the window call: setup, repair and launch of one root, each
/// handed to its own unit. It owns nothing but its root and its seams: the installed state is
/// always read fresh from disk.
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
    /// wine() and whether it is the Wine of this computer, as the stages take them.
    WineInUse wineInUse() const { return {wine(), usesSystemWine()}; }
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
    /// reportStage() as a callable, for the stages.
    StageReport stageReporter() const
    {
        return [this](const StageEvent& event) { reportStage(event); };
    }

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
    /// What setup and repair hand their stages, referring to this façade's members.
    StageContext context() const;

    Installation installation_;
    Report report_;
    Catalogue catalogue_;
    HostQueries host_;
    ProgramRunner runner_;
    /// The Wine of this computer found by this setup or repair, before the record names it.
    mutable std::optional<SystemWine> foundWine_;
    StageReport stageReport_;
};

/// damagedParts() of the installer's root and Wine.
std::vector<MissingPart> damagedParts(const Installer& installer);

/// systemWineAdvice() of the installer's root and Wine.
std::string systemWineAdvice(const Installer& installer);

} // namespace corvanel
