/*
 * Keeps a play-time total as one line of JSON holding format 1, the seconds played and an optional
 * end time. Decoding rejects anything that does not match exactly, and reading turns every failure
 * into a zero total. addPlayTime reads, adds with saturation and rewrites the file atomically.
 * recordPlayTime wraps it and swallows errors, and playTimeLine formats the result for display.
 */
#include "installer/play_time.h"

#include "installer/file_ops.h"
#include "installer/saves.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace corvanel {

namespace {

// Written into every file and required exactly on read.
constexpr int playTimeFormat = 1;

/// A whole, non-negative number that fits.
std::optional<std::int64_t> count(const nlohmann::json& object, const char* name)
{
    const auto value = object.find(name);
    if (value == object.end() || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned())
        return value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            ? std::optional(static_cast<std::int64_t>(value->get<std::uint64_t>()))
            : std::nullopt;
    const auto number = value->get<std::int64_t>();
    // Negative integers are refused.
    return number >= 0 ? std::optional(number) : std::nullopt;
}

} // namespace

std::string encodePlayTime(const PlayTime& time)
{
    // ordered_json keeps the keys in the order written.
    nlohmann::ordered_json json;
    json["format"] = playTimeFormat;
    json["seconds"] = time.seconds;
    if (time.lastPlayed)
        json["lastPlayed"] = static_cast<std::int64_t>(*time.lastPlayed);
    return json.dump() + "\n";
}

std::optional<PlayTime> decodePlayTime(std::string_view text)
{
    // With exceptions off, bad text parses to a discarded value, which is not an object and so is
    // rejected.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    // A missing format gives nothing, which never equals 1, so the file is rejected.
    if (!json.is_object() || count(json, "format") != playTimeFormat)
        return std::nullopt;
    const auto seconds = count(json, "seconds");
    if (!seconds)
        return std::nullopt;
    PlayTime time{*seconds, std::nullopt};
    // lastPlayed may be absent, but if it is present and invalid the whole file is rejected.
    if (json.contains("lastPlayed")) {
        const auto ended = count(json, "lastPlayed");
        if (!ended)
            return std::nullopt;
        time.lastPlayed = static_cast<std::time_t>(*ended);
    }
    return time;
}

PlayTime readPlayTime(const std::filesystem::path& file) noexcept
{
    // A missing, linked, oversized or damaged file gives PlayTime{}: zero seconds and no end time.
    return readAndParse(file, playTimeSizeLimit, FinalLink::refuse, decodePlayTime).value_or(PlayTime{});
}

void addPlayTime(const std::filesystem::path& file, std::chrono::seconds played, std::time_t ended)
{
    PlayTime time = readPlayTime(file);
    // A negative duration adds nothing.
    const std::int64_t added = std::max<std::int64_t>(played.count(), 0);
    // Saturates instead of overflowing: a total of max-10 plus 20 stays at max.
    time.seconds = added > std::numeric_limits<std::int64_t>::max() - time.seconds
        ? std::numeric_limits<std::int64_t>::max()
        : time.seconds + added;
    time.lastPlayed = ended;
    writeFileAtomically(file, encodePlayTime(time));
}

void recordPlayTime(const std::filesystem::path& file, std::chrono::steady_clock::time_point started) noexcept
{
    try {
        // The steady clock measures the duration, unaffected by wall-clock changes; the system
        // clock gives the end time that is stored.
        const auto played
            = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        addPlayTime(file, played, std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    } catch (const std::exception&) {
        // The game ran; only its time is not counted.
    }
}

std::string playTimeLine(const PlayTime& time)
{
    // With no end time the line is empty, even when seconds is nonzero.
    if (!time.lastPlayed)
        return {};
    // Integer division: 3599 s gives "less than an hour", and 7199 s gives "1 hour".
    const std::int64_t hours = time.seconds / 3600;
    const std::string played = hours == 0 ? "less than an hour"
        : hours == 1                      ? "1 hour"
                                          : std::to_string(hours) + " hours";
    return "Played for " + played + " \u00B7 last played " + shownDate(*time.lastPlayed);
}

} // namespace corvanel
