/*
 * Keeps time-stamped copies of the prefix's save folder below the root and puts them back. To keep
 * a copy, the code walks the save folder without following links, refuses any link or special
 * entry, builds the tree in a staging folder and renames it into Saves under a UTC stamp name.
 * keepIfChanged skips the copy when the newest one already holds the same tree, then prunes old
 * copies. restore and restoreNewest check a copy, keep the current saves first, and swap the copy
 * into the save folder. Filesystem errors reach the user as SavesNotCopied or SetupFailure
 * sentences.
 */
#include "installer/saves.h"

#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/layout.h"
#include "installer/staging_folder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t stampLength = 20; // "2026-12-11T10-42-07Z"
constexpr std::time_t secondsPerDay = 24 * 60 * 60;

// The kind of an entry as lstat sees it: Link is a symbolic link itself, and Other is anything
// that is neither a folder, a regular file nor a link, such as a pipe.
enum class Kind { Folder, File, Link, Other };

/// Something in Saves that Corvanel did not put there: its sentence, and the reason a copy
/// cannot be made beside it.
struct PlantedEntry : SetupFailure {
    // `sentence` is the whole message for the user; `why` states the same fault as a phrase, which
    // keepIfChanged puts into a SavesNotCopied sentence.
    PlantedEntry(const std::string& sentence, std::string why)
        : SetupFailure(sentence)
        , reason(std::move(why))
    {
    }
    std::string reason;
};

/// One entry of a tree, below its top folder; links are seen, never followed.
struct Entry {
    fs::path relative;
    Kind kind;
    // The size lstat reports for the entry; list() sums it over regular files to give a copy's
    // size.
    std::uintmax_t bytes = 0;
};

Kind kindAt(const fs::path& path, std::uintmax_t* bytes = nullptr)
{
    // Uses lstat, so a link is reported as Link and never followed. `bytes`, when given, gets
    // st_size whatever the kind. The "Unable to read" message is what failureReason reads as a
    // read failure.
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0)
        throw fs::filesystem_error("Unable to read", path, std::error_code(errno, std::generic_category()));
    if (bytes)
        *bytes = static_cast<std::uintmax_t>(status.st_size);
    if (S_ISDIR(status.st_mode))
        return Kind::Folder;
    if (S_ISREG(status.st_mode))
        return Kind::File;
    return S_ISLNK(status.st_mode) ? Kind::Link : Kind::Other;
}

/// Every entry below `top`, parents before their contents, in sorted order. Raises
/// std::filesystem::filesystem_error when a folder cannot be read.
std::vector<Entry> walk(const fs::path& top)
{
    std::vector<Entry> entries;
    // A stack of folders still to read, relative to `top`, starting with `top` itself as the empty
    // path.
    std::vector<fs::path> pending{fs::path()};
    while (!pending.empty()) {
        const fs::path below = pending.back();
        pending.pop_back();
        std::vector<Entry> found;
        for (const auto& item : fs::directory_iterator(top / below)) {
            Entry entry{below / item.path().filename(), Kind::Other};
            entry.kind = kindAt(item.path(), &entry.bytes);
            found.push_back(entry);
        }
        // Each folder's entries are sorted in descending order before its subfolders are pushed,
        // so the subfolder with the smallest name is popped first.
        std::sort(found.begin(), found.end(),
                  [](const Entry& a, const Entry& b) { return a.relative.native() > b.relative.native(); });
        for (const auto& entry : found)
            if (entry.kind == Kind::Folder)
                pending.push_back(entry.relative);
        entries.insert(entries.end(), found.rbegin(), found.rend());
    }
    // Sorting by native string puts every parent before its contents, because a parent's path is a
    // prefix of every path below it. copyTree relies on this order to make each folder before what
    // it holds.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.relative.native() < b.relative.native(); });
    return entries;
}

/// The first entry that is neither a folder nor a regular file, if any.
std::optional<Entry> firstUnusual(const std::vector<Entry>& entries)
{
    // Links and special entries are what copying and restoring refuse; the first one in sorted
    // order is the one named to the user.
    const auto found = std::find_if(entries.begin(), entries.end(), [](const Entry& entry) {
        return entry.kind == Kind::Link || entry.kind == Kind::Other;
    });
    return found == entries.end() ? std::nullopt : std::optional(*found);
}

/// "holds a link, Saved Games/x, which Corvanel does not follow": what is wrong with `entry`.
std::string unusualEntry(const Entry& entry, std::string_view linkVerb)
{
    const std::string name = entry.relative.string();
    if (entry.kind == Kind::Link)
        return "holds a link, " + name + ", which Corvanel does not " + std::string(linkVerb);
    return "holds " + name + ", which is neither a file nor a folder";
}

bool sameContent(const fs::path& a, const fs::path& b)
{
    // Both files are opened refusing a final link. Each round reads up to 64 KiB from `a`, then
    // reads exactly as many bytes from `b`, looping because a read may return fewer; if `b` ends
    // first, the contents differ.
    const UniqueFd first = openRegularFile(a, FinalLink::refuse);
    const UniqueFd second = openRegularFile(b, FinalLink::refuse);
    std::array<char, 1 << 16> left{};
    std::array<char, 1 << 16> right{};
    for (;;) {
        const ssize_t count = readRetrying(first.get(), left.data(), left.size());
        if (count < 0)
            throw fs::filesystem_error("Unable to read", a, std::error_code(errno, std::generic_category()));
        std::size_t filled = 0;
        while (filled < static_cast<std::size_t>(count)) {
            const ssize_t more
                = readRetrying(second.get(), right.data() + filled, static_cast<std::size_t>(count) - filled);
            if (more < 0)
                throw fs::filesystem_error("Unable to read", b, std::error_code(errno, std::generic_category()));
            if (more == 0)
                return false;
            filled += static_cast<std::size_t>(more);
        }
        if (std::memcmp(left.data(), right.data(), filled) != 0)
            return false;
        // When `a` is at its end, the block just compared was empty, so the files match only if
        // `b` is at its end too, which a one-byte read checks.
        if (count == 0) {
            char extra = 0;
            return readRetrying(second.get(), &extra, 1) == 0;
        }
    }
}

/// Whether two trees hold the same names, kinds and file contents. Raises on a read error.
bool sameTree(const fs::path& a, const fs::path& b)
{
    // Both walks come back in the same sorted order, so equal trees line up entry by entry.
    const auto left = walk(a);
    const auto right = walk(b);
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i].relative != right[i].relative || left[i].kind != right[i].kind)
            return false;
        // A link or special entry is never compared; it counts as a difference.
        if (left[i].kind == Kind::Link || left[i].kind == Kind::Other)
            return false;
        // Sizes are compared first, so files of different lengths are never read.
        if (left[i].kind == Kind::File
            && (left[i].bytes != right[i].bytes || !sameContent(a / left[i].relative, b / right[i].relative)))
            return false;
    }
    return true;
}

/// Copies the tree `from`, which holds only folders and regular files, into the new folder `to`.
void copyTree(const fs::path& from, const std::vector<Entry>& entries, const fs::path& to)
{
    // `entries` must come from walk(from), parents first. A folder that already exists below `to`
    // makes mkdir fail, and the copy throws.
    makeDirectory(to);
    for (const auto& entry : entries) {
        const fs::path target = to / entry.relative;
        if (entry.kind == Kind::Folder) {
            if (::mkdir(target.c_str(), 0755) != 0)
                throw fs::filesystem_error("Unable to write", target, std::error_code(errno, std::generic_category()));
            continue;
        }
        const UniqueFd source = openRegularFile(from / entry.relative, FinalLink::refuse);
        struct stat status { };
        if (::fstat(source.get(), &status) != 0)
            throw fs::filesystem_error("Unable to read", from / entry.relative,
                                       std::error_code(errno, std::generic_category()));
        // Keeps the source file's permission bits but adds owner read and write, so the owner can
        // always read and write the copy; for example, mode 0444 becomes 0644.
        writeNewFile(source.get(), from / entry.relative, target, (status.st_mode & 0777) | 0600);
    }
}

bool isSpaceError(const std::error_code& code)
{
    // ENOSPC and EDQUOT are both reported as a full disk.
    return code == std::errc::no_space_on_device || code.value() == EDQUOT;
}

/// Why a copy failed, as a phrase: the full disk, or the file that could not be read or written.
std::string failureReason(const fs::filesystem_error& error)
{
    if (isSpaceError(error.code()))
        return "the disk is full";
    const std::string what = error.what();
    // Reading and writing are told apart only by the "Unable to write" text that this file's own
    // throws put in the message; any other message is reported as a read.
    const bool writing = what.find("Unable to write") != std::string::npos;
    return std::string(writing ? "Corvanel could not write " : "Corvanel could not read ") + shownPath(error.path1())
        + " (" + error.code().message() + ")";
}

std::string kindName(const fs::path& path)
{
    struct stat status { };
    // Any lstat failure is reported as missing.
    if (::lstat(path.c_str(), &status) != 0)
        return "missing";
    if (S_ISLNK(status.st_mode))
        return "a link";
    if (S_ISREG(status.st_mode))
        return "a file";
    if (S_ISFIFO(status.st_mode))
        return "a named pipe";
    return "neither a file nor a folder";
}

/// The prefix's profile folder of its Windows user: the one folder in drive_c/users besides
/// Public, or, when there are several, the one named after this computer's account.
std::optional<fs::path> userFolder(const fs::path& prefix)
{
    // Without a users folder of the prefix's own, there is no profile folder.
    const fs::path users = prefix / layout::prefixUsers;
    if (!isOwnFolder(users))
        return std::nullopt;
    std::vector<fs::path> candidates;
    std::error_code error;
    // An error while listing or checking an entry ends the search with the candidates found so
    // far.
    for (fs::directory_iterator entry(users, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name != "Public" && entry->is_directory(error))
            candidates.push_back(entry->path());
    }
    if (candidates.size() == 1)
        return candidates.front();
    // With several candidates, or none, only a folder named after the current account's login name
    // is taken; otherwise there is no profile folder.
    if (const passwd* account = ::getpwuid(::getuid()))
        for (const auto& candidate : candidates)
            if (candidate.filename() == account->pw_name)
                return candidate;
    return std::nullopt;
}

/// The part of the save folder's path below the user's profile folder.
const fs::path saveFolderBelowUser = fs::path("AppData") / "Local" / "Microsoft" / "Halo 2";

// Expects a value from 0 to 99, as every std::tm field used here is; 7 gives "07".
std::string twoDigits(int value)
{
    return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

} // namespace

// Writes the time in UTC, with "-" instead of ":" between hour, minute and second. A sequence
// above 1 is appended as "-N", so the first copy in a second has no suffix and the next one ends
// in "-2".
std::string CopyName::text() const
{
    std::tm parts{};
    ::gmtime_r(&taken, &parts);
    std::string name = std::to_string(parts.tm_year + 1900) + "-" + twoDigits(parts.tm_mon + 1) + "-"
        + twoDigits(parts.tm_mday) + "T" + twoDigits(parts.tm_hour) + "-" + twoDigits(parts.tm_min) + "-"
        + twoDigits(parts.tm_sec) + "Z";
    if (sequence > 1)
        name += "-" + std::to_string(sequence);
    return name;
}

std::optional<CopyName> CopyName::parse(std::string_view name)
{
    if (name.size() < stampLength)
        return std::nullopt;
    const std::string_view stamp = name.substr(0, stampLength);
    const auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (stamp[i] < '0' || stamp[i] > '9')
                return std::nullopt;
            value = value * 10 + (stamp[i] - '0');
        }
        return value;
    };
    // Checks the fixed positions of the six separators in the 20-character stamp before any digit
    // is read.
    for (const auto& [at, separator] :
         {std::pair<std::size_t, char>{4, '-'}, {7, '-'}, {10, 'T'}, {13, '-'}, {16, '-'}, {19, 'Z'}})
        if (stamp[at] != separator)
            return std::nullopt;
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // Years before 1970 are refused here, as are negative time values below.
    if (!year || !month || !day || !hour || !minute || !second || *year < 1970)
        return std::nullopt;

    CopyName parsed;
    const std::string_view rest = name.substr(stampLength);
    if (!rest.empty()) {
        // "-N", N from 2 on, without leading zeros.
        if (rest.size() < 2 || rest.size() > 7 || rest[0] != '-' || rest[1] == '0')
            return std::nullopt;
        const auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), parsed.sequence);
        if (error != std::errc() || end != rest.data() + rest.size() || parsed.sequence < 2)
            return std::nullopt;
    }
    std::tm parts{};
    parts.tm_year = *year - 1900;
    parts.tm_mon = *month - 1;
    parts.tm_mday = *day;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    // timegm reads the fields as UTC and carries out-of-range values into the next field; the
    // rebuilt stamp then differs from the input, which the check below catches. Only the stamp is
    // compared, because the suffix was checked above.
    parsed.taken = ::timegm(&parts);
    // Only the one spelling of a real moment: no 31 November, no second 60.
    if (parsed.taken < 0 || CopyName{parsed.taken}.text() != stamp)
        return std::nullopt;
    return parsed;
}

std::string shownDate(std::time_t taken)
{
    static constexpr const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
    std::tm parts{};
    ::gmtime_r(&taken, &parts);
    // Gives the day without a leading zero, the month by its English name and the time to the
    // minute, all in UTC.
    return std::to_string(parts.tm_mday) + " " + months[parts.tm_mon] + " " + std::to_string(parts.tm_year + 1900)
        + " at " + twoDigits(parts.tm_hour) + ":" + twoDigits(parts.tm_min) + " UTC";
}

// Sizes below 1024 bytes are exact. Below 1 MiB they round to whole KB, so 1536 bytes gives "2
// KB". Above that they round to tenths of an MB, so 1,572,864 bytes gives "1.5 MB".
std::string shownSize(std::uintmax_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    if (bytes < 1024 * 1024)
        return std::to_string((bytes + 512) / 1024) + " KB";
    // Adding half a MiB to ten times the bytes before dividing rounds to the nearest tenth instead
    // of down.
    const std::uintmax_t tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// `reason` is a phrase; the sentence adds that the saves were left in place.
SavesNotCopied::SavesNotCopied(const std::string& reason)
    : SetupFailure("Your saves could not be copied: " + reason + ". They are still in place.")
    , reason_(reason)
{
}

KeptSaves::KeptSaves(fs::path root, Clock clock)
    : root_(std::move(root))
    , clock_(std::move(clock))
{
}

fs::path KeptSaves::folder() const
{
    return root_ / layout::saves;
}

std::optional<fs::path> KeptSaves::saveFolder() const
{
    // When the prefix's profile folder is missing or cannot be chosen, there is no save folder at
    // all.
    const auto user = userFolder(root_ / layout::install / layout::prefixFolder);
    if (!user)
        return std::nullopt;
    return *user / saveFolderBelowUser;
}

// For showing to the user: the save folder when it exists as a folder of the program's own, else
// the prefix's users folder, else nothing.
std::optional<fs::path> KeptSaves::shownFolder() const
{
    const auto saves = saveFolder();
    if (saves && isOwnFolder(*saves))
        return saves;
    const fs::path users = root_ / layout::install / layout::prefixFolder / layout::prefixUsers;
    if (isOwnFolder(users))
        return users;
    return std::nullopt;
}

std::vector<KeptCopy> KeptSaves::list() const
{
    const fs::path kept = folder();
    // With no kept saves folder yet there are no copies.
    if (!entryExists(kept))
        return {};
    // A Saves entry that is not a folder of the program's own stops the listing, and with it
    // keeping, pruning and restoring.
    if (!isOwnFolder(kept))
        throw PlantedEntry("The kept saves folder " + shownPath(kept) + " is " + kindName(kept)
                               + ", not a folder Corvanel made, so nothing was changed. Move it out of "
                               + shownPath(root_) + ", then retry.",
                           "the kept saves folder " + shownPath(kept) + " is " + kindName(kept) + ", not a folder");
    std::vector<KeptCopy> copies;
    for (const auto& entry : fs::directory_iterator(kept)) {
        const std::string name = entry.path().filename().string();
        // Every entry must be a folder of the program's own; only after that is its name looked
        // at.
        if (!isOwnFolder(entry.path())) {
            const std::string what
                = " holds " + name + ", which is " + kindName(entry.path()) + " and not a copy Corvanel made";
            throw PlantedEntry("The kept saves folder " + shownPath(kept) + what
                                   + ", so nothing was changed. Move it out of that folder, then retry.",
                               "the kept saves folder " + shownPath(kept) + what);
        }
        const auto when = CopyName::parse(entry.path().filename().string());
        if (!when)
            continue; // a folder of the user's own: left alone
        // A copy's size is the sum of its regular files' sizes; folders add nothing.
        KeptCopy copy{entry.path().filename().string(), *when};
        for (const auto& item : walk(entry.path()))
            if (item.kind == Kind::File)
                copy.bytes += item.bytes;
        copies.push_back(copy);
    }
    // Newest first: every caller here treats front() as the newest copy.
    std::sort(copies.begin(), copies.end(), [](const KeptCopy& a, const KeptCopy& b) { return a.when > b.when; });
    return copies;
}

void KeptSaves::refuseLinkedSaveFolder(const fs::path& saves) const
{
    // Every folder from the prefix down to the save folder must be the prefix's own.
    const fs::path prefix = root_ / layout::install / layout::prefixFolder;
    fs::path at = prefix;
    // Each component from the prefix down is checked with symlink_status, so a link anywhere on
    // the way is found without being followed. A component that cannot be checked is not treated
    // as a link.
    for (const auto& part : saves.lexically_relative(prefix)) {
        at /= part;
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(at, error)))
            throw SaveFolderLinked("the save folder is reached through the link " + shownPath(at)
                                 + ", which Corvanel does not follow");
    }
    // A missing save folder passes; one that exists must be a folder of the program's own.
    if (entryExists(saves) && !isOwnFolder(saves))
        throw SavesNotCopied("the save folder " + shownPath(saves) + " is " + kindName(saves) + ", not a folder");
}

CopyName KeptSaves::freshName() const
{
    CopyName name{std::chrono::system_clock::to_time_t(clock_())};
    const auto copies = list();
    // A clock set back still gives a name that sorts after the newest copy.
    if (!copies.empty() && name <= copies.front().when)
        name = {copies.front().when.taken, copies.front().when.sequence + 1};
    // A name is also skipped while any entry of that name exists in Saves, including a folder that
    // list() ignored. For example, with a newest copy stamped T and a clock not past T, the name
    // becomes T-2.
    while (entryExists(folder() / name.text()))
        ++name.sequence;
    return name;
}

std::string KeptSaves::keep(const fs::path& saves) const
{
    try {
        // The save folder is walked and checked before anything is written, so a refused save
        // folder leaves Saves unchanged.
        const auto entries = walk(saves);
        if (const auto unusual = firstUnusual(entries))
            throw SavesNotCopied("the save folder " + unusualEntry(*unusual, "follow"));
        makeDirectory(folder());
        const std::string name = freshName().text();
        const StagingFolder staging(root_, layout::savesStaging);
        // The tree is built in full in a staging folder and only then renamed into Saves, so a
        // copy that was cut short never appears under a stamp name.
        copyTree(saves, entries, staging / name);
        fs::rename(staging / name, folder() / name);
        return name;
    } catch (const fs::filesystem_error& error) {
        throw SavesNotCopied(failureReason(error));
    }
}

std::optional<std::string> KeptSaves::keepIfChanged(std::string_view spared) const
{
    const auto saves = saveFolder();
    if (!saves)
        return std::nullopt;
    // Throws when the save folder is reached through a link or exists but is not a folder.
    refuseLinkedSaveFolder(*saves);
    if (!entryExists(*saves))
        return std::nullopt;
    std::vector<KeptCopy> copies;
    try {
        copies = list();
    } catch (const PlantedEntry& planted) {
        throw SavesNotCopied(planted.reason);
    }
    // If the newest copy is identical, there is nothing new to keep. A read error during the
    // comparison falls through to keep(), which reports it.
    if (!copies.empty()) {
        try {
            if (sameTree(*saves, folder() / copies.front().name))
                return std::nullopt;
        } catch (const std::exception&) {
            // Whatever could not be read is named by the copy that follows.
        }
    }
    std::string name = keep(*saves);
    // Pruning runs only after a new copy was made, and it never removes `spared`.
    prune(spared);
    return name;
}

void KeptSaves::prune(std::string_view spared) const
{
    const auto copies = list();
    const std::time_t now = std::chrono::system_clock::to_time_t(clock_());
    std::set<std::time_t> daysSeen;
    // Copies are newest first, so the first insert for a day marks that day's newest copy. The
    // insert runs for every copy, so a day's newest copy stays its newest even when the count
    // already keeps it.
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const std::time_t taken = copies[i].when.taken;
        const std::time_t day = taken / secondsPerDay;
        // Day numbers are whole UTC days since the epoch. With today as day D, days D - daysKept +
        // 1 through D count as recent, which is daysKept days including today.
        const bool recentDay = day > now / secondsPerDay - daysKept;
        const bool newestOfDay = daysSeen.insert(day).second;
        if (i < newestKept || (recentDay && newestOfDay) || copies[i].name == spared)
            continue;
        // Removes any copy that is not kept by its place in the newest-first list, by being the
        // newest copy of a recent day, or by being spared.
        removeTreeQuietly(folder() / copies[i].name);
    }
}

CopyName KeptSaves::requireCopyName(std::string_view name)
{
    // These text checks run before parsing, so names that could point outside Saves get their own
    // message.
    const bool unsafe = name.empty() || name.find('/') != std::string_view::npos
        || name.find("..") != std::string_view::npos
        || std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
    if (unsafe)
        throw SetupFailure("\"" + std::string(name)
                           + "\" cannot be the name of a kept copy of your saves: such names hold no slash, no "
                             "\"..\" and no control characters. List the kept copies and use one of their names.");
    const auto parsed = CopyName::parse(name);
    if (!parsed)
        throw SetupFailure("\"" + std::string(name)
                           + "\" is not the name of a kept copy of your saves. List the kept copies and use one of "
                             "their names.");
    return *parsed;
}

void KeptSaves::putInPlace(const fs::path& copy, const fs::path& saves) const
{
    // A read error here escapes as filesystem_error, outside the conversion to the restore
    // sentence below.
    const auto entries = walk(copy);
    refuseLinkedSaveFolder(saves);
    try {
        makeDirectory(saves.parent_path());
        const StagingFolder staging(root_, layout::savesStaging);
        // The copy is made in full in staging first, so a failed copy leaves the save folder
        // untouched.
        copyTree(copy, entries, staging / "restored");
        const bool present = entryExists(saves);
        // The current save folder is moved aside rather than removed, so the rename back below can
        // undo a failed swap.
        if (present)
            fs::rename(saves, staging / "replaced");
        try {
            fs::rename(staging / "restored", saves);
        } catch (...) {
            if (present)
                fs::rename(staging / "replaced", saves);
            throw;
        }
    } catch (const fs::filesystem_error& error) {
        throw SetupFailure("Your saves could not be restored: " + failureReason(error)
                           + ". The save folder was left as it was.");
    }
}

std::pair<KeptCopy, std::optional<std::string>> KeptSaves::restore(std::string_view name) const
{
    // Only checks the name; the copy itself is then found by that name among the listed copies.
    requireCopyName(name);
    const auto copies = list();
    const auto chosen
        = std::find_if(copies.begin(), copies.end(), [name](const KeptCopy& copy) { return copy.name == name; });
    if (chosen == copies.end())
        throw SetupFailure("There is no kept copy of your saves named " + std::string(name)
                           + ". List the kept copies and use one of their names.");
    const fs::path copy = folder() / name;
    if (const auto unusual = firstUnusual(walk(copy)))
        throw SetupFailure("The kept copy " + std::string(name) + " " + unusualEntry(*unusual, "restore")
                           + ", so nothing was restored. Choose another copy.");
    const auto saves = saveFolder();
    if (!saves)
        throw SetupFailure("The private Windows environment has no profile folder to restore your saves into. "
                           "Set up Halo 2 again, then retry.");
    // The current saves are kept first if they differ from the newest copy. The chosen copy is
    // spared from the pruning that follows, so it still exists for putInPlace.
    const auto taken = keepIfChanged(name);
    putInPlace(copy, *saves);
    // Returns the restored copy and, when the current saves were kept first, the name of that new
    // copy.
    return {*chosen, taken};
}

std::optional<KeptCopy> KeptSaves::restoreNewest() const
{
    const auto copies = list();
    const auto saves = saveFolder();
    // There is nothing to restore without a copy, and nowhere to restore it without a profile
    // folder.
    if (copies.empty() || !saves)
        return std::nullopt;
    refuseLinkedSaveFolder(*saves);
    // Saves already in the prefix are kept, and being the newest state, stay in place.
    if (entryExists(*saves)) {
        keepIfChanged();
        return std::nullopt;
    }
    const fs::path copy = folder() / copies.front().name;
    if (const auto unusual = firstUnusual(walk(copy)))
        throw SetupFailure("The kept copy " + copies.front().name + " " + unusualEntry(*unusual, "restore")
                           + ", so it was not restored. Move it out of " + shownPath(folder()) + ", then retry.");
    // Only reached when the save folder does not exist, so nothing is moved aside.
    putInPlace(copy, *saves);
    return copies.front();
}

} // namespace corvanel
