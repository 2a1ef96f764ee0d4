/*
 * Fingerprints where the game was imported from and stores it as a small JSON record, so a later
 * setup can tell whether the same source is still unchanged. `of` describes the source itself and,
 * for a folder, every entry below it in name order, then hashes that text. `encode` and `decode`
 * turn the record into JSON and back, and `read` loads a record from disk through `decode`.
 */
#include "installer/assets/import_source.h"

#include "installer/assets/sha256.h"
#include "installer/file_ops.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace corvanel {

namespace fs = std::filesystem;

namespace {

/// One line per entry: its kind, size and modification time to the nanosecond, then its name.
std::string describedEntry(const struct stat& status, std::string_view name)
{
    // Pipes, sockets and devices get '?'. `of` refuses them at the top, but below a folder they
    // are described like any other entry.
    const char kind = S_ISREG(status.st_mode) ? 'f' : S_ISDIR(status.st_mode) ? 'd' : S_ISLNK(status.st_mode) ? 'l' : '?';
    return std::string(1, kind) + ' ' + std::to_string(status.st_size) + ' ' + std::to_string(status.st_mtim.tv_sec)
        + '.' + std::to_string(status.st_mtim.tv_nsec) + ' ' + std::string(name) + '\n';
}

/// Every entry below `folder`, links not followed, in name order; nothing when a part cannot be read.
std::optional<std::string> describedTree(const fs::path& folder, const std::function<void()>& stopCheck)
{
    std::vector<std::pair<std::string, std::string>> entries; // name, line
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        // This check runs whenever the entry count is a multiple of 256, including before the
        // first entry. Whatever it raises passes straight out of `of`.
        if (stopCheck && entries.size() % 256 == 0)
            stopCheck();
        struct stat status { };
        // The status comes from lstat, so a link is described as a link and never followed. An
        // entry that vanished after being listed makes the whole tree undescribable.
        if (::lstat(walk->path().c_str(), &status) != 0)
            return std::nullopt;
        // Names are relative with forward slashes, such as "maps/a.map", so the digest does not
        // depend on where the folder sits.
        std::string name = walk->path().lexically_relative(folder).generic_string();
        std::string line = describedEntry(status, name);
        entries.emplace_back(std::move(name), std::move(line));
    }
    if (error)
        return std::nullopt;
    // In name order, so the order the file system lists entries in does not count.
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const auto& entry : entries)
        text += entry.second;
    return text;
}

} // namespace

std::optional<ImportSource> ImportSource::of(const fs::path& input, const std::function<void()>& stopCheck)
{
    // The normalized absolute path is what gets recorded, so "/g/./x" and "/g/x" give the same
    // record.
    const fs::path source = fs::absolute(input).lexically_normal();
    struct stat status { };
    if (::lstat(source.c_str(), &status) != 0)
        return std::nullopt;
    // The source itself is the "." line, so a different size or time on an archive changes the
    // digest.
    std::string described = describedEntry(status, ".");
    if (S_ISDIR(status.st_mode)) {
        const auto tree = describedTree(source, stopCheck);
        if (!tree)
            return std::nullopt;
        described += *tree;
    } else if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return ImportSource{source.string(), sha256Of(described)};
}

std::string ImportSource::encode() const
{
    nlohmann::ordered_json object;
    object["format"] = format;
    object["path"] = path;
    object["fingerprint"] = fingerprint;
    // Invalid UTF-8 in a path is replaced instead of raising, so encoding never fails on an odd
    // name.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<ImportSource> ImportSource::decode(std::string_view json)
{
    // Malformed text parses to a discarded value, not an object, and so decodes to nothing.
    const auto object = nlohmann::json::parse(json, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto member = [&](const char* name) { return object.find(name); };
    const auto version = member("format");
    const auto path = member("path");
    const auto fingerprint = member("fingerprint");
    if (version == object.end() || path == object.end() || fingerprint == object.end()
        || !version->is_number_integer() || version->get<std::int64_t>() != format || !path->is_string()
        || !fingerprint->is_string())
        return std::nullopt;
    ImportSource source{path->get<std::string>(), fingerprint->get<std::string>()};
    // Upper-case digits, any other length, and an empty path are all refused.
    const bool hexadecimal = source.fingerprint.size() == 64
        && std::all_of(source.fingerprint.begin(), source.fingerprint.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    if (!hexadecimal || source.path.empty())
        return std::nullopt;
    return source;
}

std::optional<ImportSource> ImportSource::read(const fs::path& file) noexcept
{
    return readAndParse(file, sizeLimit, FinalLink::refuse, [](std::string_view text) { return decode(text); });
}

} // namespace corvanel
