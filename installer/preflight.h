#pragma once

// The checks before setup changes anything: a root path the game can use, the free space, and a
// computer that runs 32-bit x86 programs.

#include "installer/host_queries.h"
#include "installer/installation.h"
#include "installer/runner.h"

#include <filesystem>

namespace corvanel {

/// Refuses a root whose path holds a line feed or another control character, before the path is
/// used for anything.
void requireSupportedRoot(const std::filesystem::path& root);

/// Checks the root's path, creates the root, then checks its free space and the x86 probe.
void preflight(const Installation& installation, const HostQueries& host, const ProgramRunner& runner);

} // namespace corvanel
