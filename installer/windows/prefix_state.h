#pragma once

// What a Wine prefix's own files say about it: whether Wine finished setting it up, and whether
// its profile folders lead outside it.

#include <filesystem>
#include <vector>

namespace corvanel {

/// Whether `file` is a regular file (not a link) that starts as a Windows program or library does.
bool isWindowsBinary(const std::filesystem::path& file) noexcept;

/// Whether the prefix's Wine set-up finished: its core library is in place on both sides.
bool prefixWasBooted(const std::filesystem::path& prefix) noexcept;

/// The links in the prefix's profile folders, where Wine links Documents, Desktop and the like
/// to the home folder, and a profile folder (or the folder of profiles) that is itself a link:
/// through any of them what the game writes lands outside the prefix. Links are listed, never
/// followed; none in a prefix whose user folders are its own.
std::vector<std::filesystem::path> linkedUserFolders(const std::filesystem::path& prefix);

} // namespace corvanel
