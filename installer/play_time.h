#pragma once

// The total time played in the games Corvanel started, kept in playtime.json below the root:
// each game adds its running time once it has ended.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

struct PlayTime {
    std::int64_t seconds = 0;
    std::optional<std::time_t> lastPlayed; ///< when the last game ended
    bool operator==(const PlayTime&) const = default;
};

/// The file's text for `time`.
std::string encodePlayTime(const PlayTime& time);

/// The play time in `text`, or nothing for anything Corvanel did not write.
std::optional<PlayTime> decodePlayTime(std::string_view text);

/// The play time kept in `file`; none played when it is missing, is not a plain file standing at
/// its own name (never followed or waited on), is too large or damaged. Never fails.
PlayTime readPlayTime(const std::filesystem::path& file) noexcept;

/// Adds `played` to the total kept in `file`, the game having ended at `ended`; written in one
/// atomic step. Raises std::filesystem::filesystem_error.
void addPlayTime(const std::filesystem::path& file, std::chrono::seconds played, std::time_t ended);

/// Adds the time since `started` to the total in `file`, for a game that has just ended, with
/// the install lock still held. Best effort: a total that cannot be written is not kept.
void recordPlayTime(const std::filesystem::path& file, std::chrono::steady_clock::time_point started) noexcept;

/// "Played for N hours · last played DATE"; empty when nothing was played yet.
std::string playTimeLine(const PlayTime& time);

/// Far above any file written (under 100 bytes).
inline constexpr std::size_t playTimeSizeLimit = 4096;

} // namespace corvanel
