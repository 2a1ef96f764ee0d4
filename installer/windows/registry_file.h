#pragma once

// The registry files of a Wine prefix as Wine saves them, read without trusting them, and the
// values setup writes there.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

/// One value the configured prefix holds in its registry, written as REG_SZ.
struct RegistryValue {
    const char* key; ///< from its hive: HKCU\... or HKLM\...
    const char* name;
    const char* data;
};

/// Our settings, in the order they are written.
inline constexpr RegistryValue registrySettings[] = {
    {R"(HKCU\Software\Wine)", "Version", "win7"},
    {R"(HKCU\Software\Wine\Direct3D)", "renderer", "gl"},
    {R"(HKCU\Software\Wine\Direct3D)", "VideoMemorySize", "2048"},
    {R"(HKCU\Software\Wine\Mac Driver)", "RetinaMode", "N"},
    {R"(HKCU\SOFTWARE\Microsoft\Halo 2\Video Settings)", "DisplayMode", "1"},
    {R"(HKLM\Software\WOW6432Node\Microsoft\Microsoft Games\Halo 2\1.0)", "GameInstallDir", R"(C:\Games\Halo 2\)"},
    {R"(HKCU\Software\Wine\DllOverrides)", "wmadmod", "native,builtin"},
};

/// The row of the game's display mode. The game settings write it again, as a number for a full
/// screen, so a configured prefix may hold it in either form.
inline constexpr std::size_t displayModeRow = 4;

/// Where the 32-bit decoder's class is registered, as the 32-bit side sees it.
inline constexpr const char* decoderRegistration
    = R"(HKLM\Software\Classes\Wow6432Node\CLSID\{2EEB4ADF-4578-4D10-BCA7-BB955F56320A}\InprocServer32)";

/// The values of one registry file as Wine saves it (system.reg or user.reg): key paths from
/// the hive, with single backslashes; string values only. Keys and names compare without case.
class RegistryFile {
public:
    /// What a reader keeps of a file, when it needs only part of it: the keys it wants and the
    /// endings of keys it wants (lower-cased, with single backslashes), and when it has read
    /// enough, asked after each key kept. No keys and no endings keep every key; no `enough`
    /// reads to the end.
    struct Interest {
        std::vector<std::string> keys;
        std::vector<std::string> endings;
        std::function<bool(const RegistryFile& kept)> enough;
    };

    /// The registry in `text`, or nullopt when it does not start with Wine's header. Lines it
    /// cannot read are skipped. Never fails.
    static std::optional<RegistryFile> parse(std::string_view text, const Interest& interest = {});
    /// The file at `file` when it is a regular file of at most `sizeLimit` bytes (a pipe or a
    /// device is never waited on, a link is not followed) that parses; nullopt otherwise. Read
    /// in pieces, up to where `interest` has read enough.
    static std::optional<RegistryFile> read(const std::filesystem::path& file, const Interest& interest = {}) noexcept;

    /// The text of a string value; `name` "@" is the key's default value.
    std::optional<std::string> value(std::string_view key, std::string_view name) const;
    /// The keys that end with `suffix`, compared without case.
    std::vector<std::string> keysEndingWith(std::string_view suffix) const;

    /// Far above what a configured prefix holds (a few megabytes); a longer file is damaged.
    static constexpr std::size_t sizeLimit = 256 * 1024 * 1024;

private:
    struct Reader; ///< takes a file's lines as they are read

    std::map<std::string, std::map<std::string, std::string>> keys_; ///< lower-cased key → lower-cased name → text
};

/// Whether the decoder's class registration is in `system`.
bool holdsDecoderRegistration(const RegistryFile& system);

/// What the installed-state check asks of the registry file of `hive` ("HKCU" or "HKLM"): the
/// keys of our settings and, in HKLM, the decoder's registration; enough once they all hold.
RegistryFile::Interest installedStateInterest(std::string_view hive);

/// Whether `registry` holds each of our settings of `hive` ("HKCU" or "HKLM") with its text; the
/// display mode, which the game settings choose, in any form.
bool holdsSettings(const RegistryFile& registry, std::string_view hive);

} // namespace corvanel
