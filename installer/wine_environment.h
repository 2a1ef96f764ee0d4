#pragma once

// The environment every Wine program of setup, repair and launch runs with.

#include "installer/host_queries.h"
#include "installer/installation.h"
#include "installer/runner.h"

namespace corvanel {

/// Our own environment without any Wine variable of the caller's (nor one of this system's
/// own that must not reach Wine), then the prefix, its architecture, the names and overrides
/// the game needs, and the variables this system's Wine needs.
Environment wineEnvironment(const Installation& installation, const HostQueries& host);

} // namespace corvanel
