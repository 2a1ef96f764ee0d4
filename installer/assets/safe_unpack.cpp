/*
 * Parses the verbose listings an archiver prints and judges whether an archive's entries may be
 * extracted. listingLines splits the output into non-empty lines, and verboseFields cuts each line
 * into eight space-separated fields plus the name text after them. verboseLine types every line,
 * while plainListedName yields a name only when archiverFields confirms the shape of the fields.
 * firstUnwantedEntry and onlyRegularMember pair the parsed entries with a separately obtained name
 * list, position by position. safeArchiveEntry rejects absolute, drive-prefixed and ".." paths,
 * and isSplitZipPart inspects the raw head and tail bytes of a zip.
 */
#include "installer/assets/safe_unpack.h"

#include <algorithm>
#include <array>

namespace corvanel {

namespace {

// Reads the first character of the mode field. '?' is a known unknown type, while any other
// unmatched character marks the line unreadable.
EntryType typeOf(char mode)
{
    switch (mode) {
    case '-':
        return EntryType::file;
    case 'd':
        return EntryType::folder;
    case 'l':
        return EntryType::symlink;
    case 'h':
        return EntryType::hardlink;
    case 'c':
        return EntryType::character;
    case 'b':
        return EntryType::block;
    case 'p':
        return EntryType::fifo;
    case 's':
        return EntryType::socket;
    case '?':
        return EntryType::unknown;
    default:
        return EntryType::unreadable;
    }
}

/// The fields of a verbose listing line before the name, and the text after them.
struct VerboseFields {
    /// Mode, link count, owner, group, size (or major,minor), month, day, time or year.
    std::array<std::string_view, 8> fields;
    std::string_view rest;
};

// Fields are separated by runs of spaces, and a line that ends before the eighth field gives
// nullopt. Example: for "-rw-r--r-- 1 0 0 12 Mar 5 10:00 a b", the fields end at "10:00" and the
// rest is "a b".
std::optional<VerboseFields> verboseFields(std::string_view line)
{
    VerboseFields split;
    size_t at = 0;
    for (auto& field : split.fields) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        if (at == line.size())
            return std::nullopt;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ')
            ++at;
        field = line.substr(start, at - start);
    }
    // Exactly one space separates the date from the name, which may itself begin with spaces.
    if (at + 1 >= line.size() || line[at] != ' ')
        return std::nullopt;
    split.rest = line.substr(at + 1);
    return split;
}

ListedEntry verboseLine(std::string_view line)
{
    // Starts as unreadable and holds the whole line as its name, so a line that fails to parse
    // keeps its text.
    ListedEntry entry{EntryType::unreadable, std::string(line)};
    const auto split = verboseFields(line);
    if (!split)
        return entry;
    std::string_view name = split->rest;
    const EntryType type = typeOf(line[0]);
    // Link lines carry a marker and a target after the name. The name is cut at the first marker,
    // and a marker that is absent or at the very start leaves the entry unreadable.
    const std::string_view marker = type == EntryType::symlink ? " -> "
        : type == EntryType::hardlink                          ? " link to "
                                                               : "";
    if (!marker.empty()) {
        const auto end = name.find(marker);
        if (end == std::string_view::npos || end == 0)
            return entry;
        name = name.substr(0, end);
    }
    entry.type = type;
    entry.name = std::string(name);
    return entry;
}

// With the defaults, the text needs at least one character and has no upper bound; an empty text
// is never digits.
bool digits(std::string_view text, size_t least = 1, size_t most = std::string_view::npos)
{
    return text.size() >= least && text.size() <= most
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// Whether the fields before a name are what the archiver prints with numeric owners, so that
/// no word of the name can have been taken for one of them.
bool archiverFields(const VerboseFields& split)
{
    const auto& [mode, links, owner, group, size, first, second, last] = split.fields;
    const auto pair = [](std::string_view text, char separator, size_t most) {
        const auto at = text.find(separator);
        return at != std::string_view::npos && digits(text.substr(0, at), 1, most)
            && digits(text.substr(at + 1), 1, most);
    };
    // The month and the day come in the order of the archiver's locale.
    const bool date = (digits(first, 1, 2) && !second.empty() && !digits(second))
        || (digits(second, 1, 2) && !first.empty() && !digits(first));
    // The last field is either a time such as "10:00", with one or two digits on each side, or a
    // year, optionally with a leading '-'.
    const bool timeOrYear = pair(last, ':', 2) || digits(last.starts_with('-') ? last.substr(1) : last);
    // The mode may be 10 or 11 characters, which allows one trailing attribute character. The size
    // is either a number or a device's "major,minor" such as "8,1".
    return (mode.size() == 10 || mode.size() == 11) && digits(links) && digits(owner) && digits(group)
        && (digits(size) || pair(size, ',', std::string_view::npos)) && date && timeOrYear;
}

} // namespace

std::vector<std::string> listingLines(std::string_view output)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // The condition start <= size lets the last unterminated line through, and end > start drops
    // empty lines, so "a\n\nb\n" gives "a" and "b".
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string_view::npos)
            end = output.size();
        if (end > start)
            lines.emplace_back(output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

ListedEntry parseVerboseLine(std::string_view line)
{
    return verboseLine(line);
}

std::vector<ListedEntry> parseVerboseListing(std::string_view output)
{
    std::vector<ListedEntry> entries;
    for (const auto& line : listingLines(output))
        entries.push_back(verboseLine(line));
    return entries;
}

std::optional<std::string> plainListedName(std::string_view line)
{
    const auto split = verboseFields(line);
    // Lines whose fields do not match the archiver's shape give no name. Link types and any link
    // marker in the name are refused too, so an ambiguous line never yields a name.
    if (!split || !archiverFields(*split))
        return std::nullopt;
    const EntryType type = typeOf(line[0]);
    if (type == EntryType::unreadable || type == EntryType::symlink || type == EntryType::hardlink)
        return std::nullopt;
    const std::string_view name = split->rest;
    if (name.find(" -> ") != std::string_view::npos || name.find(" link to ") != std::string_view::npos)
        return std::nullopt;
    return std::string(name);
}

bool onlyFilesAndFolders(const std::vector<std::string>& names, const std::vector<ListedEntry>& entries)
{
    return !firstUnwantedEntry(names, entries);
}

std::optional<EntryType> firstUnwantedEntry(const std::vector<std::string>& names,
                                            const std::vector<ListedEntry>& entries)
{
    // Lists of different lengths cannot be paired, so the mismatch is reported as unreadable.
    if (names.size() != entries.size())
        return EntryType::unreadable;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto& entry = entries[i];
        if (entry.type != EntryType::file && entry.type != EntryType::folder)
            return entry.type;
        // A line typed as a file whose name is the expected name followed by " link to " is
        // reported as a hardlink; any other difference is unreadable.
        if (entry.name != names[i])
            return entry.name.starts_with(names[i] + " link to ") ? EntryType::hardlink : EntryType::unreadable;
    }
    return std::nullopt;
}

bool isSplitZipPart(std::string_view head, std::string_view tail)
{
    // A head starting with the four-byte signature shown is taken as a split part outright.
    if (head.starts_with(std::string_view("PK\x07\x08", 4)))
        return true;
    // The end-of-directory record: its signature, this disk's number and the number of the disk
    // where the directory starts, then sizes, offsets and a comment that ends the file.
    constexpr std::string_view signature("PK\x05\x06", 4);
    constexpr size_t recordSize = 22;
    // Reads a little-endian 16-bit number at the given offset of tail.
    const auto number = [&](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(tail[at]))
            | static_cast<unsigned>(static_cast<unsigned char>(tail[at + 1])) << 8;
    };
    if (tail.size() < recordSize)
        return false;
    // Searches backward from the last offset where a whole record fits. A signature counts only
    // when the record plus its comment length, read at offset 20, reaches exactly the end: with a
    // tail of 100 bytes and a comment of 10, the record sits at 68, and 68+22+10=100.
    for (size_t at = tail.size() - recordSize + 1; at-- > 0;) {
        if (tail.substr(at, signature.size()) != signature || at + recordSize + number(at + 20) != tail.size())
            continue;
        // A nonzero number for this disk, or for the disk where the directory starts, marks the
        // file as one part of a set.
        return number(at + 4) != 0 || number(at + 6) != 0;
    }
    return false;
}

// Undoes the listing's escapes. A trailing backslash, or one followed by a character that is not
// an escape, is kept as it is, and the next character is then copied normally.
std::string decodeListedName(std::string_view listed)
{
    std::string name;
    name.reserve(listed.size());
    for (size_t at = 0; at < listed.size(); ++at) {
        const char character = listed[at];
        if (character != '\\' || at + 1 == listed.size()) {
            name += character;
            continue;
        }
        const char next = listed[at + 1];
        const auto octal = [&](size_t i) { return i < listed.size() && listed[i] >= '0' && listed[i] <= '7'; };
        // Requiring a first digit of at most 3 keeps the value within a byte: 377 gives
        // 3*64+7*8+7=255, and 101 gives 64+0+1=65.
        if (octal(at + 1) && octal(at + 2) && octal(at + 3) && listed[at + 1] <= '3') {
            name
                += static_cast<char>((listed[at + 1] - '0') * 64 + (listed[at + 2] - '0') * 8 + (listed[at + 3] - '0'));
            at += 3;
            continue;
        }
        const std::string_view letters = "\\abfnrtv";
        // letters[i] decodes to controls[i]. The explicit length of 8 keeps every control
        // character in the table.
        const std::string_view controls("\\\a\b\f\n\r\t\v", 8);
        const auto escape = letters.find(next);
        if (escape == std::string_view::npos) {
            name += character;
            continue;
        }
        name += controls[escape];
        ++at;
    }
    return name;
}

bool onlyRegularMember(const std::vector<std::string>& names, const std::vector<ListedEntry>& entries,
                       std::string_view member)
{
    // The names and entries must first pair up as plain files and folders before any member is
    // looked at.
    if (!onlyFilesAndFolders(names, entries))
        return false;
    // An entry below the member's path would make the member a folder, so any such entry refuses
    // the archive.
    const std::string below = std::string(member) + "/";
    int found = 0;
    for (const auto& entry : entries) {
        std::string name = decodeListedName(entry.name);
        if (!safeArchiveEntry(name))
            return false;
        // The archiver matches a member with or without a leading "./" or "/".
        std::string_view path(name);
        // Strips any mix of leading "./" and "/", so ".//./x" compares as "x".
        while (path.starts_with("./") || path.starts_with("/"))
            path.remove_prefix(path.starts_with("/") ? 1 : 2);
        if (path.starts_with(below))
            return false;
        if (path == member) {
            if (entry.type != EntryType::file)
                return false;
            ++found;
        }
    }
    // Exactly one match is required: a member that is absent or listed twice both fail.
    return found == 1;
}

bool safeArchiveEntry(std::string_view name)
{
    std::string path(name);
    // Backslashes count as separators, so "..\x" is caught as a ".." component.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.starts_with('/'))
        return false;
    if (path.find('\0') != std::string::npos)
        return false;
    std::vector<std::string_view> components;
    const std::string_view text(path);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            components.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (std::find(components.begin(), components.end(), "..") != components.end())
        return false;
    // An empty name, or one made only of slashes after the leading-slash check, has no components
    // and passes.
    if (components.empty())
        return true;
    // A first component containing ':' is refused, so a drive prefix such as "C:" cannot make the
    // path absolute.
    return components.front().find(':') == std::string_view::npos;
}

} // namespace corvanel
