#pragma once

// Play: the installed game started under the install lock, its output in the game log, and the
// saves kept once it ended.

#include "installer/assets/runtime.h"
#include "installer/child_process.h"
#include "installer/host_queries.h"
#include "installer/install_lock.h"
#include "installer/installation.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvanel {

/// A started game and the install lock held for its lifetime.
struct LaunchedGame {
    ChildProcess process;
    InstallLock lock;
};

/// Starts the game of a complete installation with `wine`, its output appended to the game log;
/// `debug` has Wine log each library it loads there. An incomplete installation is refused.
LaunchedGame launch(const Installation& installation, const HostQueries& host, const WineInUse& wine, bool debug);

/// After a game started by launch() ended, with its lock still held: keeps a copy of the saves
/// when they changed. A copy that cannot be made is written to the game log and its sentence
/// returned, for the window to show once. Never fails.
std::optional<std::string> keepSavesAfterPlay(const Installation& installation) noexcept;

} // namespace corvanel
