#pragma once

#include "installer/installation_record.h"
#include "installer/layout.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

/// What the user is told when the Wine of this computer cannot run 32-bit programs.
inline constexpr const char* noThirtyTwoBitSideMessage
    = "Wine's 32-bit side is not installed, and Halo 2 is a 32-bit game. Install it (on Debian: sudo dpkg "
      "--add-architecture i386, sudo apt update, sudo apt install wine32:i386), then retry.";

/// A Wine installed on this computer, as setup found it.
struct SystemWine {
    std::filesystem::path loader; ///< absolute path of the program that runs Windows programs
    std::string versionLine; ///< what `loader --version` printed, e.g. "wine-8.0 (Debian 8.0~repack-4)"

    std::filesystem::path server() const { return loader.parent_path() / layout::wineServer; }

    /// The record's engine: the version line, then " at " and the loader's path.
    std::string engine() const;
    /// The loader named by an engine that `engine()` made: the absolute path after its last
    /// " at " (a version line may hold " at /" itself); nullopt for an engine that names none.
    static std::optional<std::filesystem::path> recordedLoader(std::string_view engine);
    /// The loader `record` names: its own wineLoader member when it has one, else the loader its
    /// engine names; nullopt when that is not an absolute path, or holds a NUL byte.
    static std::optional<std::filesystem::path> recordedLoader(const InstallationRecord& record);
};

/// Major and minor number of a version line that starts "wine-X.Y"; nullopt for anything else.
std::optional<std::pair<int, int>> wineVersion(std::string_view versionLine);

/// Whether `versionLine` names Wine 8.0 or later.
bool isSupportedWine(std::string_view versionLine);

/// The program to try for the candidate `loader`: its 64-bit sibling `wine64` when `loader` is a
/// plain `wine` that has one. (A plain `wine` may be a wrapper that starts the 32-bit loader, under
/// which registry rows meant for 32-bit programs land one WOW6432Node too deep.)
std::filesystem::path preferredLoader(const std::filesystem::path& loader);

/// Whether the Wine whose loader is `loader` runs 64-bit Windows programs: a `wine64`, or a
/// single `wine` with the x86_64 Windows libraries.
bool runsSixtyFourBitPrograms(const std::filesystem::path& loader);

/// Whether the Wine whose loader is `loader` can run 32-bit Windows programs: a 32-bit loader
/// beside a 64-bit one, with the i386 Windows libraries; or, for a single `wine`, a new-WoW64
/// build, which keeps the i386 Windows libraries in one folder with its x86_64 ones. (A `wine`
/// that is a 32-bit loader, or a wrapper that starts one, is no such build.) Looks at files
/// only, never runs Wine.
bool hasThirtyTwoBitSide(const std::filesystem::path& loader);

} // namespace corvanel
