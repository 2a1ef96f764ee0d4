#pragma once

#include "installer/platform.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

namespace fs = std::filesystem;

/// What the installer asks of this computer: the free space of a volume, how to test that 32-bit
/// x86 programs run, where its own Wine may be installed and which variables this system's Wine
/// needs. platform() gives this computer's answers.
struct HostQueries {
    /// The bytes free on the volume holding a path, or nothing when that cannot be told.
    std::function<std::optional<std::uintmax_t>(const fs::path&)> freeSpace;
    std::vector<std::string> x86Probe; ///< a program that succeeds only where 32-bit x86 runs, then its arguments
    /// The Wine loaders setup tries, in order, when the runtime is the Wine installed on this
    /// computer; nothing when the verified runtime is downloaded and unpacked below the root.
    std::optional<std::vector<fs::path>> systemWine = platform::systemWineSearch();
    /// The variables only this system's Wine needs, for a runtime unpacked into the folder given.
    std::function<std::map<std::string, std::string>(const fs::path&)> wineVariables = platform::wineVariables;
    /// Whether a variable of the caller's environment is one of this system's own that must not reach Wine.
    std::function<bool(std::string_view)> isForeignWineVariable = platform::isForeignWineVariable;
    static HostQueries platform();
};

} // namespace corvanel
