#pragma once

// The Windows environment stage: the private Wine prefix made or mended, the game's settings
// and the verified audio decoder registered in it, and its registry saved to disk.

#include "installer/assets/runtime.h"
#include "installer/host_queries.h"
#include "installer/installation.h"
#include "installer/runner.h"
#include "installer/setup_steps.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

class Prefix {
public:
    /// Wine's programs run with `wine` through `runner`; `report` hears each progress line and
    /// `stages`, when set, each sub-step of the stage.
    Prefix(const Installation& installation, const HostQueries& host, const ProgramRunner& runner, WineInUse wine,
           Report report, StageReport stages);

    /// Makes the prefix, or mends the one an earlier run left, with the decoder library `codec`;
    /// finished only once Wine saved the registry.
    void configure(const std::filesystem::path& codec) const;

private:
    std::string run(const std::string& executable, const std::vector<std::string>& arguments, double timeout,
                    bool capture = false) const;
    void reportStage(std::string_view detail) const;

    Installation installation_;
    const HostQueries& host_;
    const ProgramRunner& runner_;
    WineInUse wine_;
    Report report_;
    StageReport stages_;
};

} // namespace corvanel
