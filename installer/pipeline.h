#pragma once

// Setup: the checks of the root and of the chosen game, then the whole stage plan under the
// install lock, and the pieces of that work a repair shares.

#include "installer/assets/catalogue.h"
#include "installer/installation.h"
#include "installer/runner.h"
#include "installer/stage_context.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace corvanel {

/// Refuses, with the sentence setup would give, a root that setup could not use: a file, a path
/// with control characters, a folder holding anything Corvanel did not create, or an
/// installed.json that is not a record Corvanel can read. Reads only.
void requireUsableRoot(const std::filesystem::path& root, const Catalogue& catalogue);

/// Like requireUsableRoot, but a root that also holds files of the user's passes: refuses a path
/// with control characters, a layout folder that is a link and an installed.json that is not a
/// record Corvanel can read. Reads only.
void requireOwnLayoutAndRecord(const std::filesystem::path& root);

/// Sets up the game from `game` into a root without an installation, under the install lock.
void runSetup(const StageContext& context, const std::filesystem::path& game,
              const std::optional<std::filesystem::path>& audio, const std::optional<std::filesystem::path>& cache);

/// Removes what an interrupted setup left behind: staging folders, partial downloads without
/// their sidecar, capture files and half-written records. Only ever called under the install lock.
void sweepLeftovers(const Installation& installation, const Catalogue& catalogue);

/// Ends the setup log with what the user is told of `error`, the technical cause on the line
/// before; `stoppedMessage` alone when the user stopped the work. Never fails.
void logFailure(const ProgramRunner& runner, const std::exception& error, const std::string& stoppedMessage) noexcept;

/// Puts the newest kept copy of the saves into a prefix made afresh and says so.
void restoreKeptSaves(const Installation& installation, const Report& report);

/// Writes a fresh installed.json in one atomic step.
void writeRecord(const StageContext& context);

} // namespace corvanel
