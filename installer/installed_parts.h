#pragma once

// What each part of a finished installation must be, not only that something stands at its
// name: the installed-state test, repair's survey and repair's own success test all read this
// one table. A part that is damaged counts as missing.

#include "installer/installer.h"
#include "installer/windows/graphics_libraries.h"
#include "installer/windows/prefix_state.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

/// Every part besides the record and the game files that is missing or damaged, in repair's
/// order. Never fails.
std::vector<MissingPart> damagedParts(const Installer& installer);

/// For a root whose valid record names a Wine of this computer that is gone or lacks a part:
/// what to install, as the window says it ("Wine is missing or damaged. Install ..."); empty
/// otherwise. Never fails.
std::string systemWineAdvice(const Installer& installer);

} // namespace corvanel
