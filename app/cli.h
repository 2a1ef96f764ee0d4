#pragma once

#include "installer/assets/catalogue.h"
#include "installer/installer.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvanel {

/// Whether `arguments` ask for the usage (`--help`, `-h`) or the version (`--version`, `-V`):
/// runCLI answers those alone, and the program then opens no window.
bool asksForInformation(const std::vector<std::string>& arguments);

/// The desktop's Play action: starts the installed game of the installation folder the window
/// uses, with the saved settings, and waits for its end, returning its status; nullopt when the
/// game cannot start, for the window to open and say why.
std::optional<int> playWithoutWindow(const std::vector<std::string>& arguments, std::ostream& err,
                                     const Catalogue& catalogue = releaseCatalogue(),
                                     const HostQueries& host = HostQueries::platform());

/// Command-line mode: performs one operation (install, launch or status) named by
/// `arguments` (the whole argument list, program first) and returns the exit status.
/// Progress goes to `out`, the failure message to `err`; `host` answers what the installer asks
/// of the computer.
int runCLI(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
           const Catalogue& catalogue = releaseCatalogue(), const HostQueries& host = HostQueries::platform());

} // namespace corvanel
