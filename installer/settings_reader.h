#pragma once

// The window keeps its choices in a settings file in the INI form of its toolkit. The command
// line reads the one choice it shares with the window (the installation folder) here, without
// that toolkit; the window reads the file's bytes through the same guarded reader.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

/// The key under which the window remembers the installation folder chosen in it.
inline constexpr std::string_view installationFolderKey = "installationFolder";

/// The bytes of the settings file `file`; empty when there is no file yet. Only a plain file
/// standing at the file's own name is read, and at most a size far above what the window
/// writes: a pipe, a device, a folder, a link or a larger file raises SetupFailure saying why
/// nothing is read, as does a file that cannot be read.
std::string readSettingsFile(const std::filesystem::path& file);

/// The text kept under `key` in the general section of INI `bytes`, decoded as the window's
/// toolkit writes it (quotes, backslash escapes, a doubled leading '@'); nullopt when the key is
/// missing or its value is not one plain text (a list, a typed value, text that is not UTF-8).
std::optional<std::string> settingsValue(std::string_view bytes, std::string_view key);

/// The installation folder the window remembers in the settings file `file`; nullopt when none
/// is remembered or what is kept is not an absolute path. Raises as readSettingsFile does.
std::optional<std::filesystem::path> rememberedInstallationFolder(const std::filesystem::path& file);

} // namespace corvanel
