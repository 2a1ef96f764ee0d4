#pragma once

// User sentences that several tests expect, each written out once here as the user reads it, so
// that a wrong sentence in the product fails every test that meets it.

#include <string>

namespace corvanel::test_support {

/// What a launcher is told while another one holds the install lock.
inline const std::string competingLauncher
    = "Another launcher is installing or playing Halo 2. Close it before continuing.";

/// The same sentence as the command line prints it: one line on the error stream.
inline const std::string competingLauncherLine = competingLauncher + "\n";

/// What a setup or a repair stopped on request says.
inline const std::string setupStopped = "Setup was stopped. Your source files are unchanged.";
inline const std::string repairStopped
    = "Repair was stopped. Your game and saves are unchanged; repair again to finish it.";

/// What repair says of each part of the private Windows environment it finds missing.
inline constexpr const char* missingSystemRegistry = "The private Windows environment is missing its system registry.";
inline constexpr const char* missingUserRegistry = "The private Windows environment is missing its user registry.";
inline constexpr const char* missingDrives = "The private Windows environment is missing its drive C: or Z:.";

} // namespace corvanel::test_support
