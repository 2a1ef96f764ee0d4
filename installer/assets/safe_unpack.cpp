#include "installer/assets/safe_unpack.h"

#include "installer/assets/byte_count.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/installer.h"
#include "installer/platform.h"
#include "installer/runner.h"
#include "installer/setup_failure.h"
#include "installer/setup_log.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {

namespace {

constexpr double listingTimeLimit = 900;
constexpr double extractionTimeLimit = 3600;
/// A listing that prints no entry for this long has stopped: the game's archives list in seconds.
constexpr double listingIdleLimit = 60;
/// An extraction that writes nothing for this long has stopped.
constexpr double extractionIdleLimit = 120;
constexpr const char* unsafePaths = "The selected archive contains unsafe file paths.";
constexpr const char* onlyRegularItems = "Game imports must contain regular files and folders, without symbolic links.";
constexpr const char* dot = " \u00B7 ";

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

ListedEntry verboseLine(std::string_view line)
{
    ListedEntry entry{EntryType::unreadable, std::string(line)};
    // Mode, link count, owner, group, size (or major,minor), month, day, time or year.
    constexpr int fieldsBeforeName = 8;
    size_t at = 0;
    for (int field = 0; field < fieldsBeforeName; ++field) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        if (at == line.size())
            return entry;
        while (at < line.size() && line[at] != ' ')
            ++at;
    }
    // Exactly one space separates the date from the name, which may itself begin with spaces.
    if (at + 1 >= line.size() || line[at] != ' ')
        return entry;
    std::string_view name = line.substr(at + 1);
    const EntryType type = typeOf(line[0]);
    const std::string_view marker = type == EntryType::symlink ? " -> "
        : type == EntryType::hardlink                          ? " link to "
                                                               : "";
    if (!marker.empty()) {
        const auto split = name.find(marker);
        if (split == std::string_view::npos || split == 0)
            return entry;
        name = name.substr(0, split);
    }
    entry.type = type;
    entry.name = std::string(name);
    return entry;
}

/// Sums regular-file sizes below the open folder `folder`, skipping what it cannot read.
std::int64_t bytesBelow(int folder)
{
    DIR* stream = ::fdopendir(folder);
    if (!stream) {
        ::close(folder);
        return 0;
    }
    std::int64_t total = 0;
    while (const dirent* item = ::readdir(stream)) {
        const char* name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        unsigned char type = item->d_type;
        struct stat status { };
        if (type == DT_REG || type == DT_UNKNOWN) {
            if (::fstatat(::dirfd(stream), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISREG(status.st_mode)) {
                total += status.st_size;
                continue;
            }
            if (!S_ISDIR(status.st_mode))
                continue;
            type = DT_DIR;
        }
        if (type == DT_DIR) {
            const int child = ::openat(::dirfd(stream), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += bytesBelow(child);
        }
    }
    ::closedir(stream);
    return total;
}

/// What the archiver said on standard error about a user archive. Every line also goes to the
/// setup log; here only the signs of each cause are kept, read from each line as it comes.
class ArchiverMessages {
public:
    LineHandler handler()
    {
        return [this](std::string_view line) { add(line); };
    }
    bool any() const { return any_; }
    bool encrypted() const { return encrypted_; }
    bool split() const { return split_; }
    bool memory() const { return memory_; }
    /// Whether the archiver could not write where it unpacks, which says nothing of the archive.
    bool writing() const { return writing_; }

private:
    void add(std::string_view line)
    {
        any_ = true;
        const std::string text = lowerCased(std::string(line.substr(0, 4096)));
        const auto says = [&](std::initializer_list<std::string_view> phrases) {
            return std::any_of(phrases.begin(), phrases.end(),
                               [&](std::string_view phrase) { return text.find(phrase) != std::string::npos; });
        };
        encrypted_ = encrypted_ || says({"passphrase", "encrypt", "password"});
        split_ = split_ || says({"multi-volume", "multivolume", "multi volume", "split archive"});
        memory_ = memory_
            || says({"out of memory", "cannot allocate", "can't allocate", "couldn't allocate", "memoryerror",
                     "bad_alloc"});
        writing_ = writing_
            || says({"can't create", "write failed", "no space left", "permission denied", "read-only file system",
                     "disk quota"});
    }

    bool any_ = false;
    bool encrypted_ = false;
    bool split_ = false;
    bool memory_ = false;
    bool writing_ = false;
};

/// What the user is told of an archive setup refuses, and the cause the setup log keeps.
struct Refusal {
    std::string cause;
    std::string sentence;
};

/// Logs the cause, then raises the sentence.
[[noreturn]] void refuse(const fs::path& log, const std::string& name, const Refusal& refusal)
{
    appendLog("Refused " + printable(name) + ": " + refusal.cause, log);
    throw SetupFailure(refusal.sentence);
}

enum class Phase { listing, unpacking };

constexpr const char* chooseAnother = "Choose the h2pc_data.bin from installer 2.1 or the ZIP as downloaded";

std::string damagedArchive(const std::string& name)
{
    return "The file " + name
        + " is not an archive setup can read, or it is empty or damaged. "
          "Choose h2pc_data.bin from installer 2.1, or its ZIP, then retry.";
}

std::string unboundedArchive(const std::string& name, Phase phase, bool memory)
{
    const bool listing = phase == Phase::listing;
    return name
        + (listing ? " could not be read within bounds: its listing "
                   : " could not be unpacked within bounds: its unpacking ")
        + (memory ? "needed more memory than setup allows" : "did not end")
        + ". It is damaged or not an archive setup can read. " + chooseAnother + ".";
}

/// Whether the file at `archive` is one part of a split ZIP archive. Reads its first and last
/// bytes only; a file that cannot be read is no such part.
bool splitZipPart(const fs::path& archive)
{
    try {
        const UniqueFd file = openRegularFile(archive, FinalLink::follow);
        struct stat status { };
        if (::fstat(file.get(), &status) != 0)
            return false;
        const auto size = static_cast<std::size_t>(status.st_size);
        std::string head(std::min<std::size_t>(size, 4), '\0');
        std::string tail(std::min<std::size_t>(size, 65'557), '\0');
        return ::pread(file.get(), head.data(), head.size(), 0) == static_cast<ssize_t>(head.size())
            && ::pread(file.get(), tail.data(), tail.size(), static_cast<off_t>(size - tail.size()))
            == static_cast<ssize_t>(tail.size())
            && isSplitZipPart(head, tail);
    } catch (const std::exception&) {
        return false;
    }
}

/// Why the archiver failed on or warned about the user's archive, from what it said; `what` is
/// the cause the log keeps when nothing it said names another.
Refusal refusalFor(const std::string& name, const fs::path& archive, Phase phase, const ArchiverMessages& messages,
                   const std::string& what)
{
    if (messages.encrypted())
        return {"the archiver asked for a password",
                name + " is protected by a password. " + chooseAnother + ", without a password."};
    if (messages.split() || splitZipPart(archive))
        return {"it is one part of an archive split into several files",
                name + " is one part of an archive split into several files, which setup cannot read. " + chooseAnother
                    + ", in one piece."};
    if (messages.memory())
        return {"the archiver ran out of the " + formatByteCount(static_cast<std::int64_t>(archiverMemoryLimit))
                    + " of memory it may use",
                unboundedArchive(name, phase, true)};
    return {what, damagedArchive(name)};
}

/// The refusal of an archive whose listing or unpacking the runner ended at a bound.
Refusal boundRefusal(const std::string& name, const fs::path& archive, Phase phase, const ArchiverMessages& messages)
{
    Refusal refusal = refusalFor(name, archive, phase, messages, "");
    if (refusal.cause.empty())
        refusal = {std::string(phase == Phase::listing ? "its listing" : "its unpacking")
                       + " went past a bound of the archiver's run, as the line above says",
                   unboundedArchive(name, phase, false)};
    return refusal;
}

/// "exit 1", or "signal 11" for a program a signal ended.
std::string howItEnded(const ProgramFailure& failure)
{
    return (failure.signalled() ? "signal " : "exit ") + std::to_string(failure.status());
}

/// The refusal of an archive holding an entry of `type`, which is neither file nor folder.
Refusal unwantedEntry(const std::string& name, EntryType type)
{
    if (type == EntryType::unreadable)
        return {"its two listings do not match", damagedArchive(name)};
    if (type == EntryType::symlink)
        return {"it holds a symbolic link", onlyRegularItems};
    const char* kind = type == EntryType::hardlink                 ? "a hard link"
        : type == EntryType::character || type == EntryType::block ? "a device"
        : type == EntryType::fifo                                  ? "a named pipe"
        : type == EntryType::socket                                ? "a socket"
                                                                   : "an entry of an unknown kind";
    return {std::string("it holds ") + kind,
            name + " holds " + kind + ", which setup does not take from a game archive. " + chooseAnother + "."};
}

} // namespace

Environment archiverEnvironment()
{
    Environment result = inheritedEnvironment();
    for (const auto& [name, value] : platform::utf8Locale())
        result[name] = value;
    return result;
}

std::vector<std::string> listingLines(std::string_view output)
{
    std::vector<std::string> lines;
    size_t start = 0;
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

bool onlyFilesAndFolders(const std::vector<std::string>& names, const std::vector<ListedEntry>& entries)
{
    return !firstUnwantedEntry(names, entries);
}

std::optional<EntryType> firstUnwantedEntry(const std::vector<std::string>& names,
                                            const std::vector<ListedEntry>& entries)
{
    if (names.size() != entries.size())
        return EntryType::unreadable;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto& entry = entries[i];
        if (entry.type != EntryType::file && entry.type != EntryType::folder)
            return entry.type;
        if (entry.name != names[i])
            return entry.name.starts_with(names[i] + " link to ") ? EntryType::hardlink : EntryType::unreadable;
    }
    return std::nullopt;
}

bool isSplitZipPart(std::string_view head, std::string_view tail)
{
    if (head.starts_with(std::string_view("PK\x07\x08", 4)))
        return true;
    // The end-of-directory record: its signature, this disk's number and the number of the disk
    // where the directory starts, then sizes, offsets and a comment that ends the file.
    constexpr std::string_view signature("PK\x05\x06", 4);
    constexpr size_t recordSize = 22;
    const auto number = [&](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(tail[at]))
            | static_cast<unsigned>(static_cast<unsigned char>(tail[at + 1])) << 8;
    };
    if (tail.size() < recordSize)
        return false;
    for (size_t at = tail.size() - recordSize + 1; at-- > 0;) {
        if (tail.substr(at, signature.size()) != signature || at + recordSize + number(at + 20) != tail.size())
            continue;
        return number(at + 4) != 0 || number(at + 6) != 0;
    }
    return false;
}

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
        if (octal(at + 1) && octal(at + 2) && octal(at + 3) && listed[at + 1] <= '3') {
            name
                += static_cast<char>((listed[at + 1] - '0') * 64 + (listed[at + 2] - '0') * 8 + (listed[at + 3] - '0'));
            at += 3;
            continue;
        }
        const std::string_view letters = "\\abfnrtv";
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
    if (!onlyFilesAndFolders(names, entries))
        return false;
    const std::string below = std::string(member) + "/";
    int found = 0;
    for (const auto& entry : entries) {
        std::string name = decodeListedName(entry.name);
        if (!safeArchiveEntry(name))
            return false;
        // The archiver matches a member with or without a leading "./" or "/".
        std::string_view path(name);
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
    return found == 1;
}

bool safeArchiveEntry(std::string_view name)
{
    std::string path(name);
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
    if (components.empty())
        return true;
    return components.front().find(':') == std::string_view::npos;
}

void Installer::unpackUserArchive(const fs::path& archive, const fs::path& destination) const
{
    const std::string name = archive.filename().string();
    const std::string tool = platform::archiver();
    const Environment environment = archiverEnvironment();

    // A listing that fails, warns or passes a bound refuses the archive with the sentence for
    // its cause; the archiver's own words are in the setup log above it. Each listing hands its
    // entries on line by line, apart from the archiver's warnings.
    const auto list = [&](const std::vector<std::string>& arguments, LineHandler entries) {
        ArchiverMessages messages;
        const RunOptions options{
            .environment = environment,
            .outputLines = std::move(entries),
            .errorLines = messages.handler(),
            .timeout = listingTimeLimit,
            .idleLimit = listingIdleLimit,
            .progress = [&](double seconds) { report("Checking " + name + dot + elapsed(seconds)); },
        };
        try {
            run(tool, arguments, options);
        } catch (const BoundPassed&) {
            refuse(log_, name, boundRefusal(name, archive, Phase::listing, messages));
        } catch (const ProgramFailure& failure) {
            refuse(log_, name,
                   refusalFor(name, archive, Phase::listing, messages,
                              "the archiver could not list it (" + howItEnded(failure) + ")"));
        }
        // A listing the archiver warns about (a damaged header it skipped, a retry) is not trusted.
        if (messages.any())
            refuse(log_, name,
                   refusalFor(name, archive, Phase::listing, messages, "its listing carries the archiver's warnings"));
    };

    report("Checking " + name);
    std::vector<std::string> names;
    list({"-tf", archive.string()}, [&](std::string_view line) {
        if (!line.empty())
            names.emplace_back(line);
    });
    if (names.empty())
        refuse(log_, name, {"its listing is empty", damagedArchive(name)});
    if (!std::all_of(names.begin(), names.end(),
                     [](const std::string& entry) { return safeArchiveEntry(decodeListedName(entry)); }))
        throw SetupFailure(unsafePaths);
    // The extraction must never write through a link or create a device: only regular files
    // and folders get that far. Both listings come from the same reader, one line per entry.
    std::vector<ListedEntry> entries;
    list({"--numeric-owner", "-tvf", archive.string()}, [&](std::string_view line) {
        if (!line.empty())
            entries.push_back(parseVerboseLine(line));
    });
    if (const auto unwanted = firstUnwantedEntry(names, entries))
        refuse(log_, name, unwantedEntry(name, *unwanted));

    makeDirectory(destination);
    report("Extracting " + name + ". Large game archives can take several minutes.");
    ArchiverMessages messages;
    try {
        run(tool, {"-xf", archive.string(), "-C", destination.string(), "--no-same-owner", "--no-same-permissions"},
            RunOptions{
                .environment = environment,
                .errorLines = messages.handler(),
                .timeout = extractionTimeLimit,
                .idleLimit = extractionIdleLimit,
                .work = [&] { return static_cast<std::uintmax_t>(extractedBytes(destination)); },
                .progress =
                    [&](double seconds) {
                        report("Extracting " + name + dot + formatByteCount(extractedBytes(destination)) + " unpacked"
                               + dot + elapsed(seconds) + " elapsed");
                    },
            });
    } catch (const BoundPassed&) {
        refuse(log_, name, boundRefusal(name, archive, Phase::unpacking, messages));
    } catch (const ProgramFailure& failure) {
        if (messages.writing())
            throw; // the archive may be sound: the runner's sentence and the log tell what failed
        refuse(log_, name,
               refusalFor(name, archive, Phase::unpacking, messages,
                          "the archiver could not unpack it (" + howItEnded(failure) + ")"));
    }
    report("Verifying extracted files");
    rejectSymlinks(destination);
}

void Installer::rejectSymlinks(const fs::path& folder) const
{
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, error), end;
    if (error)
        return;
    while (walk != end) {
        stopIfRequested();
        const auto type = walk->symlink_status(error).type();
        if (error)
            throw fs::filesystem_error("Unable to read", walk->path(), error);
        if (type != fs::file_type::regular && type != fs::file_type::directory)
            throw SetupFailure(onlyRegularItems);
        walk.increment(error);
        if (error)
            throw fs::filesystem_error("Unable to read", folder, error);
    }
}

std::int64_t Installer::extractedBytes(const fs::path& folder) const
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return descriptor < 0 ? 0 : bytesBelow(descriptor);
}

} // namespace corvanel
