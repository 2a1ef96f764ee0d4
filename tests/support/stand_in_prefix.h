#pragma once

#include <filesystem>

namespace corvanel::test_support {

/// Makes `prefix` hold what the installed-state test asks of a configured prefix, without Wine:
/// both registry files with our settings and the decoder's registration, the core library on
/// both sides, the two drive links and a profile folder of its own. The decoder itself and the
/// game link are left to the caller.
void writeStandInPrefix(const std::filesystem::path& prefix);

/// A Wine of this computer made of shell scripts below `base`, in Debian's layout (loaders in
/// usr/lib/wine, the 32-bit side's libraries beside them), that does no more than a setup
/// needs: its version line for --version, a decoder registration for "reg query", nothing for
/// any other command, except that wineboot copies what `prefixTemplate` holds into the prefix.
/// Every command exits 0. Returns the 64-bit loader.
std::filesystem::path writeScriptedWine(const std::filesystem::path& base, const std::filesystem::path& prefixTemplate);

/// Gives the stand-in Wine whose loader is `loader`, a single `wine` in a bin folder, both sides
/// as a new-WoW64 build keeps them: the core Windows library of each, in one library folder.
/// The loader and its server are left to the caller.
void writeStandInWineSides(const std::filesystem::path& loader);

} // namespace corvanel::test_support
