#pragma once

// What setup and repair hand out to their stages: the installation, the host's answers, the
// program runner, the catalogue, the progress and stage reports, and the Wine of this computer
// that the operation found. Each stage takes only the pieces it needs.

#include "installer/assets/catalogue.h"
#include "installer/assets/runtime.h"
#include "installer/assets/system_wine.h"
#include "installer/host_queries.h"
#include "installer/installation.h"
#include "installer/runner.h"
#include "installer/setup_steps.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

namespace corvanel {

/// Refers to the pieces of the one who made it, and lives for one operation.
struct StageContext {
    const Installation& installation;
    const HostQueries& host;
    const ProgramRunner& runner;
    const Catalogue& catalogue;
    Report report;
    StageReport stages; ///< may be empty
    /// The Wine of this computer found by this setup or repair, before the record names it.
    std::optional<SystemWine>& foundWine;

    /// The Wine the stages run: the runtime unpacked below the root, or the Wine of this
    /// computer found now or named by the record.
    WineInUse wine() const;
    /// Hands `event` to the stage report, when there is one.
    void reportStage(const StageEvent& event) const;
    /// Runs `work` as `stage`: reported as started, then as finished once `work` returns.
    void runStage(SetupStage stage, const std::function<void()>& work) const;
    /// Runs the stage plan with each stage's `work`: every row for a setup (no `missing`), and
    /// for a repair the rows that restore one of the `missing` parts, the others reported as
    /// skipped first.
    void runPlan(const std::map<SetupStage, std::function<void()>>& work, std::optional<PartSet> missing) const;
    /// Makes the runtime ready: finds this computer's Wine, or downloads and unpacks the verified one.
    void installRuntime(const std::optional<std::filesystem::path>& cache) const;
};

} // namespace corvanel
