#include "installer/assets/archive.h"

#include "installer/assets/byte_count.h"
#include "installer/child_process.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/platform.h"
#include "installer/setup_failure.h"
#include "installer/setup_log.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {

namespace fs = std::filesystem;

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

/// The plain listing's names for the lines of a verbose listing, when every line tells its own
/// name (plainListedName); nothing when only the plain listing can tell them.
std::optional<std::vector<std::string>> plainNames(const std::vector<std::string>& lines)
{
    std::vector<std::string> names;
    names.reserve(lines.size());
    for (const auto& line : lines) {
        auto name = plainListedName(line);
        if (!name)
            return std::nullopt;
        names.push_back(std::move(*name));
    }
    return names;
}

std::vector<ListedEntry> parsedLines(const std::vector<std::string>& lines)
{
    std::vector<ListedEntry> entries;
    entries.reserve(lines.size());
    for (const auto& line : lines)
        entries.push_back(parseVerboseLine(line));
    return entries;
}

} // namespace

Environment archiverEnvironment()
{
    Environment result = inheritedEnvironment();
    for (const auto& [name, value] : platform::utf8Locale())
        result[name] = value;
    return result;
}

Archive::Archive(fs::path file, const ProgramRunner& runner)
    : file_(std::move(file))
    , runner_(runner)
{
}

RunOptions Archive::withEnvironment(RunOptions options) const
{
    if (!options.environment)
        options.environment = archiverEnvironment();
    return options;
}

void Archive::listNames(RunOptions options) const
{
    runner_.run(platform::archiver(), {"-tf", file_.string()}, withEnvironment(std::move(options)));
}

void Archive::listEntries(RunOptions options) const
{
    runner_.run(platform::archiver(), {"--numeric-owner", "-tvf", file_.string()}, withEnvironment(std::move(options)));
}

bool Archive::holdsOnlyMember(const std::string& member) const
{
    try {
        // A listing the archiver warns about is damaged, whatever its entries.
        bool warned = false;
        const RunOptions listing{.capture = true, .errorLines = [&](std::string_view) { warned = true; }};
        const auto lines = listingLines(
            runner_.run(platform::archiver(), {"--numeric-owner", "-tvf", file_.string()}, withEnvironment(listing)));
        if (warned)
            return false;
        // The plain listing is read only when a verbose line leaves its name in doubt.
        auto names = plainNames(lines);
        if (!names)
            names = listingLines(runner_.run(platform::archiver(), {"-tf", file_.string()}, withEnvironment(listing)));
        return !warned && onlyRegularMember(*names, parsedLines(lines), member);
    } catch (const SetupStopped&) {
        throw;
    } catch (const SetupFailure&) {
        // An archive the archiver cannot list to its end is damaged.
        return false;
    }
}

void Archive::extractAll(const fs::path& destination, RunOptions options, UnpackedModes modes) const
{
    std::vector<std::string> arguments{"-xf", file_.string(), "-C", destination.string()};
    if (modes == UnpackedModes::ours)
        arguments.insert(arguments.end(), {"--no-same-owner", "--no-same-permissions"});
    runner_.run(platform::archiver(), arguments, withEnvironment(std::move(options)));
}

void Archive::extractMember(const std::string& member, const fs::path& destination, RunOptions options) const
{
    runner_.run(platform::archiver(), {"-xf", file_.string(), "-C", destination.string(), member},
                withEnvironment(std::move(options)));
}

void unpackUserArchive(const Archive& archive, const fs::path& destination,
                       const std::function<void(const std::string&)>& report)
{
    const fs::path& file = archive.file();
    const std::string name = file.filename().string();
    const fs::path& log = archive.runner().log();

    // Runs one listing: its non-empty lines go to `lines` as they come, what the archiver says
    // on standard error to `messages`.
    const auto run
        = [&](void (Archive::*listing)(RunOptions) const, std::vector<std::string>& lines, ArchiverMessages& messages) {
              RunOptions options{
                  .outputLines =
                      [&](std::string_view line) {
                          if (!line.empty())
                              lines.emplace_back(line);
                      },
                  .errorLines = messages.handler(),
                  .timeout = listingTimeLimit,
                  .idleLimit = listingIdleLimit,
                  .progress = [&](double seconds) { report("Checking " + name + dot + elapsed(seconds)); },
              };
              (archive.*listing)(std::move(options));
          };
    // A listing that fails, warns or passes a bound refuses the archive with the sentence for
    // its cause; the archiver's own words are in the setup log above it.
    const auto list = [&](void (Archive::*listing)(RunOptions) const) {
        ArchiverMessages messages;
        std::vector<std::string> lines;
        try {
            run(listing, lines, messages);
        } catch (const BoundPassed&) {
            refuse(log, name, boundRefusal(name, file, Phase::listing, messages));
        } catch (const ProgramFailure& failure) {
            refuse(log, name,
                   refusalFor(name, file, Phase::listing, messages,
                              "the archiver could not list it (" + howItEnded(failure) + ")"));
        }
        // A listing the archiver warns about (a damaged header it skipped, a retry) is not trusted.
        if (messages.any())
            refuse(log, name,
                   refusalFor(name, file, Phase::listing, messages, "its listing carries the archiver's warnings"));
        return lines;
    };

    // One verbose listing tells the names and the kinds of a sound archive's entries. Its lines,
    // or nothing when the listing leaves a doubt: warnings, a failure, or more output than the
    // bound allows (the plain listing is shorter).
    const auto listOnce = [&]() -> std::optional<std::vector<std::string>> {
        ArchiverMessages messages;
        std::vector<std::string> lines;
        try {
            run(&Archive::listEntries, lines, messages);
        } catch (const BoundPassed& passed) {
            if (passed.bound() != Bound::output)
                refuse(log, name, boundRefusal(name, file, Phase::listing, messages));
            return std::nullopt;
        } catch (const ProgramFailure&) {
            return std::nullopt;
        }
        if (messages.any())
            return std::nullopt;
        return lines;
    };

    report("Checking " + name);
    // When a line leaves its name in doubt (a link, a name holding a link's text, a line that
    // does not read), the plain listing is read for the names. When the verbose listing itself
    // leaves a doubt, both are read again in turn, each refusing on its own as it comes.
    const auto verbose = listOnce();
    std::optional<std::vector<std::string>> plain = verbose ? plainNames(*verbose) : std::nullopt;
    const std::vector<std::string> names = plain ? std::move(*plain) : list(&Archive::listNames);
    if (names.empty())
        refuse(log, name, {"its listing is empty", damagedArchive(name)});
    if (!std::all_of(names.begin(), names.end(),
                     [](const std::string& entry) { return safeArchiveEntry(decodeListedName(entry)); }))
        throw SetupFailure(unsafePaths);
    // The extraction must never write through a link or create a device: only regular files
    // and folders get that far. Both listings come from the same reader, one line per entry.
    const auto entries = parsedLines(verbose ? *verbose : list(&Archive::listEntries));
    if (const auto unwanted = firstUnwantedEntry(names, entries))
        refuse(log, name, unwantedEntry(name, *unwanted));

    makeDirectory(destination);
    report("Extracting " + name + ". Large game archives can take several minutes.");
    ArchiverMessages messages;
    try {
        archive.extractAll(destination,
                           RunOptions{
                               .errorLines = messages.handler(),
                               .timeout = extractionTimeLimit,
                               .idleLimit = extractionIdleLimit,
                               .work = [&] { return static_cast<std::uintmax_t>(extractedBytes(destination)); },
                               .progress =
                                   [&](double seconds) {
                                       report("Extracting " + name + dot + formatByteCount(extractedBytes(destination))
                                              + " unpacked" + dot + elapsed(seconds) + " elapsed");
                                   },
                           },
                           UnpackedModes::ours);
    } catch (const BoundPassed&) {
        refuse(log, name, boundRefusal(name, file, Phase::unpacking, messages));
    } catch (const ProgramFailure& failure) {
        if (messages.writing())
            throw; // the archive may be sound: the runner's sentence and the log tell what failed
        refuse(log, name,
               refusalFor(name, file, Phase::unpacking, messages,
                          "the archiver could not unpack it (" + howItEnded(failure) + ")"));
    }
    report("Verifying extracted files");
    rejectSymlinks(destination, archive.runner().stopCheck());
}

void rejectSymlinks(const fs::path& folder, const std::function<void()>& stopCheck)
{
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, error), end;
    if (error)
        return;
    while (walk != end) {
        if (stopCheck)
            stopCheck();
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

std::int64_t extractedBytes(const fs::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return descriptor < 0 ? 0 : bytesBelow(descriptor);
}

} // namespace corvanel
