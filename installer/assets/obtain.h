#pragma once

// The downloads stage: each verified asset fetched into Downloads, resumed where an earlier
// run left off, or copied from a cache folder.

#include "installer/assets/catalogue.h"
#include "installer/installation.h"
#include "installer/runner.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvanel {

class Downloads {
public:
    /// `report` hears each progress line; the runner starts curl and answers the stop request.
    Downloads(const Installation& installation, const ProgramRunner& runner, Report report);

    /// The verified asset in Downloads: the copy already there, the cached copy in `cache`, or
    /// a download (continued from kept bytes when the server allows). Whatever does not verify
    /// against the asset's digest is never returned.
    std::filesystem::path obtain(const RuntimeAsset& asset, const std::optional<std::filesystem::path>& cache) const;

    const ProgramRunner& runner() const { return runner_; }
    void report(const std::string& text) const;

private:
    Installation installation_;
    const ProgramRunner& runner_;
    Report report_;
};

} // namespace corvanel
