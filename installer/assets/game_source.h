#pragma once

// What the user chose as the game: the installer folder, its ZIP, its data archive or a game
// folder, and whether a folder holds a complete game.

#include "installer/installation.h"
#include "installer/runner.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

/// The game files of `folder` that the game needs and lacks, in a fixed order.
std::vector<std::string> missingGameFiles(const std::filesystem::path& folder);

/// Refuses a game folder that lacks a file the game needs, naming the first.
void validateGame(const std::filesystem::path& folder);

class GameSource {
public:
    /// The runner answers the stop request during the search through a folder.
    GameSource(const Installation& installation, const ProgramRunner& runner);

    /// What setup imports for the user's choice `chosen`: the data archive, the ZIP, or the
    /// complete game folder found in it.
    std::filesystem::path gameInput(const std::filesystem::path& chosen) const;
    /// The one folder at or below `folder` that holds the game's program, not entering hidden
    /// folders, links or the root; nothing when none does, and a failure when several do.
    std::optional<std::filesystem::path> locateGame(const std::filesystem::path& folder) const;
    /// Refuses a root inside the chosen game folder, which the copy would carry into itself, and
    /// a source inside the root's own layout, which setup replaces or removes.
    void requireSourceApart(const std::filesystem::path& source) const;

private:
    const std::filesystem::path& root() const { return installation_.root(); }

    Installation installation_;
    const ProgramRunner& runner_;
};

} // namespace corvanel
