#pragma once

// The import stage: the user's game, from its archive or its folder, checked and moved into the
// installation's game folder, with the game's configuration file written afresh.

#include "installer/installation.h"
#include "installer/runner.h"

#include <cstdint>
#include <filesystem>

namespace corvanel {

class GameImport {
public:
    /// `report` hears each progress line; the runner unpacks archives and answers the stop request.
    GameImport(const Installation& installation, const ProgramRunner& runner, Report report);

    /// Replaces the installation's game with the game found in `source`, as chosen by the user.
    void importGame(const std::filesystem::path& source) const;
    /// Unpacks the user's archive `archive` into `destination` after checking its listings.
    void unpackUserArchive(const std::filesystem::path& archive, const std::filesystem::path& destination) const;
    /// Refuses a folder holding anything that is neither a regular file nor a folder.
    void rejectSymlinks(const std::filesystem::path& folder) const;

private:
    Installation installation_;
    const ProgramRunner& runner_;
    Report report_;
};

} // namespace corvanel
