#pragma once

// Ending the prefix's Wine server when the user stops the work: Wine's services run in sessions
// of their own, outside the process group a stop ends, and would go on writing into the prefix.

#include "installer/host_queries.h"
#include "installer/installation.h"
#include "installer/runner.h"

#include <exception>
#include <filesystem>
#include <functional>

namespace corvanel {

/// Ends the prefix's Wine server with every program it runs, waiting a bounded time; nothing
/// when the prefix or the Wine server beside `wine` is not there. Never fails.
void endPrefixWine(const Installation& installation, const HostQueries& host,
                   const std::filesystem::path& wine) noexcept;

/// While it lives, a stop request that ends the work by an exception also runs `endWine`.
class WineEndedOnStop {
public:
    WineEndedOnStop(const ProgramRunner& runner, std::function<void()> endWine);
    ~WineEndedOnStop();
    WineEndedOnStop(const WineEndedOnStop&) = delete;
    WineEndedOnStop& operator=(const WineEndedOnStop&) = delete;

private:
    const ProgramRunner& runner_;
    std::function<void()> endWine_;
    int pending_ = std::uncaught_exceptions();
};

} // namespace corvanel
