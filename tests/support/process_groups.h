#pragma once

#include <vector>

#include <sys/types.h>

namespace corvanel::test_support {

/// The process groups that living children of `parent` lead (the programs a launcher runs),
/// smallest first.
std::vector<pid_t> groupsLedByChildrenOf(pid_t parent);

/// Waits until no process is left in the process group `group` (a zombie counts as gone); false
/// when one still is after `seconds`.
bool groupGone(pid_t group, double seconds);

} // namespace corvanel::test_support
