#pragma once

// What each part of a finished installation must be, not only that something stands at its
// name: the installed-state test, repair's survey and repair's own success test all read this
// one table. A part that is damaged counts as missing.

#include "installer/installer.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

/// Whether `file` is a regular file (not a link) that starts as a Windows program or library does.
bool isWindowsBinary(const std::filesystem::path& file) noexcept;

/// Whether the prefix's Wine set-up finished: its core library is in place on both sides.
bool prefixWasBooted(const std::filesystem::path& prefix) noexcept;

/// Whether `a` and `b` lead to one and the same folder or file (device and inode).
bool sameEntry(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

/// What stands at the place of a graphics library in the game folder. The installed-state test
/// counts only `Whole`; the graphics stage replaces what is `Missing` or `Damaged` and leaves a
/// folder, which is the user's.
enum class LibraryState {
    Whole, ///< a regular file of its own (not a link) with content
    Missing, ///< nothing at all
    Damaged, ///< anything else but a folder: an empty file, a link, a pipe, a device
    Folder,
};

LibraryState graphicsLibraryState(const std::filesystem::path& file) noexcept;

/// The links in the prefix's profile folders, where Wine links Documents, Desktop and the like
/// to the home folder, and a profile folder (or the folder of profiles) that is itself a link:
/// through any of them what the game writes lands outside the prefix. Links are listed, never
/// followed; none in a prefix whose user folders are its own.
std::vector<std::filesystem::path> linkedUserFolders(const std::filesystem::path& prefix);

/// Every part besides the record and the game files that is missing or damaged, in repair's
/// order. Never fails.
std::vector<MissingPart> damagedParts(const Installer& installer);

/// For a root whose valid record names a Wine of this computer that is gone or lacks a part:
/// what to install, as the window says it ("Wine is missing or damaged. Install ..."); empty
/// otherwise. Never fails.
std::string systemWineAdvice(const Installer& installer);

} // namespace corvanel
