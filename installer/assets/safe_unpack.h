#pragma once

// Reading the archiver's listings of a user archive before anything is unpacked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

/// The kind of one archive entry, from the first character of its verbose listing line.
enum class EntryType {
    file, ///< '-'
    folder, ///< 'd'
    symlink, ///< 'l'
    hardlink, ///< 'h' (a hard link to another entry, whatever its mode)
    character, ///< 'c'
    block, ///< 'b'
    fifo, ///< 'p'
    socket, ///< 's'
    unknown, ///< '?': an entry of a kind the archiver itself cannot name
    unreadable, ///< anything else, including a tool warning or a line that does not parse
};

struct ListedEntry {
    EntryType type = EntryType::unreadable;
    /// The entry's path as the plain listing shows it. For links, the text before the first
    /// " -> " or " link to " (a name holding that text splits early; links are refused anyway).
    /// For an unreadable line, the whole line.
    std::string name;
};

/// Splits the archiver's output at line feeds, dropping empty lines.
std::vector<std::string> listingLines(std::string_view output);

/// Parses one line of a verbose listing (`-tvf` with `--numeric-owner`, C or UTF-8 locale):
/// mode, link count, owner, group, size or device numbers, three date fields, one space, then
/// the name. Never fails; what it cannot read is `unreadable`.
ListedEntry parseVerboseLine(std::string_view line);

/// Parses a verbose listing, one entry per non-empty line, as parseVerboseLine does.
std::vector<ListedEntry> parseVerboseListing(std::string_view output);

/// The name on one line of a verbose listing when the line alone tells it, exactly as the plain
/// listing shows it: every field before the name has the form the archiver prints (a mode of a
/// known kind other than a link, numeric link count, owner and group, a size or device numbers,
/// a month and day, a time or year), and the name holds neither " -> " nor " link to ", the texts
/// a link's line adds after its name. Nothing otherwise: only the plain listing can then tell.
std::optional<std::string> plainListedName(std::string_view line);

/// Whether every entry of the plain listing `names` is a regular file or a folder according
/// to the verbose listing `entries` of the same archive, matched line by line by name.
/// Counts that differ, names that differ, and every other entry type make it false. The name
/// match matters: a hard link that carries data is listed with a file's mode and only its
/// " link to ..." suffix tells it apart.
bool onlyFilesAndFolders(const std::vector<std::string>& names, const std::vector<ListedEntry>& entries);

/// The kind of the first entry that makes onlyFilesAndFolders false; none when it is true. A
/// hard link listed with a file's mode counts as a hard link; listings that do not match line by
/// line count as `unreadable`.
std::optional<EntryType> firstUnwantedEntry(const std::vector<std::string>& names,
                                            const std::vector<ListedEntry>& entries);

/// Whether a file whose first bytes are `head` and last bytes (up to 65,557 of them) are `tail`
/// is one part of a ZIP archive split into several files: the first part starts with the
/// marker of a split archive, the last one ends with a directory record that names another
/// disk than the first.
bool isSplitZipPart(std::string_view head, std::string_view tail);

/// The name as stored in the archive: the listing shows a backslash as `\\`, a few control
/// characters as `\n`, `\t` and the like, and every other unprintable byte as three octal
/// digits (`\232`). A backslash that starts no such escape stays as it is.
std::string decodeListedName(std::string_view listed);

/// Whether unpacking an entry of this name stays inside the destination: a relative path (with
/// backslashes read as slashes) that holds no NUL byte, no ".." component and no drive letter.
bool safeArchiveEntry(std::string_view name);

/// Whether extracting just `member` from the archive with these listings writes one regular
/// file of that name and nothing else: every entry passes the name rule and is a file or a
/// folder (as for onlyFilesAndFolders), exactly one entry is `member`, it is a file, and no
/// entry lies below `member` as if it were a folder.
bool onlyRegularMember(const std::vector<std::string>& names, const std::vector<ListedEntry>& entries,
                       std::string_view member);

} // namespace corvanel
