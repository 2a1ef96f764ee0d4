#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

/// What the last finished import of the game came from: the path of the archive or game folder
/// it read, and a digest of the size and modification time of that archive or of every entry of
/// that folder. A later setup offered the same, unchanged source keeps the imported game.
struct ImportSource {
    std::string path;
    std::string fingerprint; ///< 64 lower-case hexadecimal digits

    bool operator==(const ImportSource&) const = default;

    /// The source `input` (an archive, or a game folder walked without following links) as it
    /// stands now; nothing when any of it cannot be read. `stopCheck` is asked every few hundred
    /// entries and may raise.
    static std::optional<ImportSource> of(const std::filesystem::path& input, const std::function<void()>& stopCheck);

    /// One compact JSON object: format, path, fingerprint.
    std::string encode() const;
    /// The source, or nothing for anything but an object of the known format with both members.
    static std::optional<ImportSource> decode(std::string_view json);
    /// The source recorded in `file`; nothing when it is not a regular file (never followed,
    /// never waited on), is longer than `sizeLimit` or does not decode. Never fails.
    static std::optional<ImportSource> read(const std::filesystem::path& file) noexcept;

    static constexpr std::int64_t format = 1;
    /// Far above any record written (a path and a digest).
    static constexpr std::size_t sizeLimit = 16 * 1024;
};

} // namespace corvanel
