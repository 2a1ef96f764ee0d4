/*
 * Fills HostQueries with this computer's free-space query and x86 probe.
 */
#include "installer/host_queries.h"

namespace corvanel {

HostQueries HostQueries::platform()
{
    return HostQueries{.freeSpace = platform::availableCapacity, .x86Probe = platform::x86Probe()};
}

} // namespace corvanel
