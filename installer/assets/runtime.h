#pragma once

// The runtime stage: the verified runtime downloaded and unpacked below the root, or the Wine
// installed on this computer, found and checked. Also which Wine loader a root's programs use.

#include "installer/assets/catalogue.h"
#include "installer/assets/system_wine.h"
#include "installer/host_queries.h"
#include "installer/installation.h"
#include "installer/runner.h"

#include <filesystem>
#include <optional>

namespace corvanel {

/// The Wine a root's programs run with.
struct WineInUse {
    std::filesystem::path loader; ///< empty when no Wine is known
    bool system = false; ///< this computer's own Wine rather than the runtime unpacked below the root

    /// Whether the loader is there, with its server when it is this computer's Wine.
    bool isPresent() const;
};

/// The Wine loader setup, launch and repair use: the one unpacked below the root, or the Wine of
/// this computer that `found` names or else the record names (empty when none does).
std::filesystem::path wineLoader(const Installation& installation, const HostQueries& host,
                                 const std::optional<SystemWine>& found);

/// Finds the Wine of this computer that setup uses among the host's candidates, checking its
/// version and both of its sides; raises the sentence of the first candidate's fault, or the one
/// for no Wine at all.
SystemWine locateSystemWine(const Installation& installation, const HostQueries& host, const ProgramRunner& runner,
                            const Report& report);

/// Downloads, verifies and unpacks the runtime below the root, replacing the live one only once
/// the staged one is complete.
void unpackRuntime(const Installation& installation, const HostQueries& host, const ProgramRunner& runner,
                   const Report& report, const Catalogue& catalogue, const std::optional<std::filesystem::path>& cache);

/// Fails when a Wine of this computer lacks its 32-bit side.
void requireWineThirtyTwoBitSide(const WineInUse& wine);

} // namespace corvanel
