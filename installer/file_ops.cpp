/*
 * Wraps POSIX calls that create, read, write and remove files and folders below an installation
 * root. Plain failures raise std::filesystem::filesystem_error, and an entry of the wrong kind
 * where the program expects its own raises SetupFailure. Folder helpers lstat before creating, so
 * a symbolic link is refused. File helpers open with O_NOFOLLOW and O_NONBLOCK, check the type
 * again with fstat on the descriptor, and then clear non-blocking mode. readRetrying and writeAll
 * are the loops the reads and writes here go through, and fail turns errno into the exception.
 */
#include "installer/file_ops.h"

#include "installer/display_text.h"
#include "installer/layout.h"
#include "installer/platform.h"
#include "installer/setup_failure.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {

namespace fs = std::filesystem;

namespace {

/// The most one call copies in the kernel before the stop request is asked again: a few
/// milliseconds from the page cache and some tens while the disk holds writes back, with no
/// cost in speed measured against one call per file.
constexpr std::size_t kernelCopyChunk = 4 << 20;

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

} // namespace

std::string newUuid()
{
    static thread_local std::random_device device;
    unsigned char bytes[16];
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(device());
    // Sets the version nibble to 4 and the two variant bits to 10, which marks a random UUID.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[37];
    // Upper-case hexadecimal in the 8-4-4-4-12 grouping: 36 characters plus the terminating NUL
    // fills text[37].
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

bool isCanonicalUuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Lower-case digits are refused; the version and variant bits are not checked.
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

void createFolders(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), 0755) != 0) {
        int error = errno;
        // A missing parent shows up as ENOENT, so the parents are made first and then this folder
        // is tried again. The has_relative_path and parent_path guards stop the recursion at "/"
        // or at an empty relative parent.
        if (error == ENOENT && folder.has_relative_path() && folder.parent_path() != folder) {
            createFolders(folder.parent_path());
            error = ::mkdir(folder.c_str(), 0755) == 0 ? 0 : errno;
        }
        // EEXIST is accepted here because the stat below decides whether what exists is a folder.
        if (error != 0 && error != EEXIST)
            throw fs::filesystem_error("Unable to create the folder", folder,
                                       std::error_code(error, std::generic_category()));
    }
    struct stat status { };
    // stat follows links, so a link to a folder passes this check; makeDirectory refuses such
    // links first.
    if (::stat(folder.c_str(), &status) != 0)
        throw fs::filesystem_error("Unable to create the folder", folder, lastError());
    if (!S_ISDIR(status.st_mode))
        throw fs::filesystem_error("Unable to create the folder", folder,
                                   std::make_error_code(std::errc::not_a_directory));
}

void makeDirectory(const fs::path& folder)
{
    // The refusal must come first, because createFolders alone would accept a link to a folder.
    refuseLinkedFolder(folder);
    createFolders(folder);
}

void refuseLinkedFolder(const fs::path& folder)
{
    struct stat status { };
    // A missing path, or any failed lstat, is no refusal.
    if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        throw SetupFailure("Corvanel cannot write into " + shownPath(folder)
                           + ": it is a symbolic link, not a folder of its own. Remove the link, then retry.");
}

void createRootFolder(const fs::path& root)
{
    // The root itself is the user's choice and may be a link to a folder; a link whose target
    // is gone would otherwise read as "File exists".
    struct stat status { };
    if (::lstat(root.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && ::stat(root.c_str(), &status) != 0
        && errno == ENOENT) {
        std::error_code unreadable;
        // If the link itself cannot be read, target is left empty and the message names an empty
        // target.
        const fs::path target = fs::read_symlink(root, unreadable);
        throw SetupFailure("The installation folder " + shownPath(root) + " is a symbolic link to " + shownPath(target)
                           + ", which does not exist. Create that folder or choose another "
                             "installation folder, then retry.");
    }
    createFolders(root);
}

void writeFileAtomically(const fs::path& file, std::string_view content)
{
    // The hidden name sits in the same folder so the rename stays on one file system, and the UUID
    // keeps concurrent writers apart.
    const fs::path aside = file.parent_path() / ("." + file.filename().string() + "." + newUuid() + ".tmp");
    // O_EXCL and O_NOFOLLOW make the open fail on any existing file or planted link at that name,
    // rather than writing through it.
    int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw fs::filesystem_error("Unable to write", aside, std::error_code(errno, std::generic_category()));
    if (!writeAll(fd, content)) {
        std::error_code error(errno, std::generic_category());
        ::close(fd);
        ::unlink(aside.c_str());
        throw fs::filesystem_error("Unable to write", aside, error);
    }
    // The data reaches the disk before the rename publishes it under the real name.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::error_code error(errno, std::generic_category());
        ::unlink(aside.c_str());
        throw fs::filesystem_error("Unable to write", aside, error);
    }
    std::error_code error;
    // rename replaces the target in one step. On failure the aside file is unlinked so no stray
    // temporary file stays behind.
    fs::rename(aside, file, error);
    if (error) {
        ::unlink(aside.c_str());
        throw fs::filesystem_error("Unable to replace", file, error);
    }
}

void requireOwnLayout(const fs::path& root)
{
    using namespace layout;
    // Every layout folder is checked with lstat, and missing ones pass, so this can run before the
    // layout exists.
    for (const fs::path& folder :
         {fs::path(install), fs::path(runtime), fs::path(logs), fs::path(downloads), fs::path(audioImport),
          fs::path(saves), install / fs::path(gameFolder), install / fs::path(prefixFolder)})
        refuseLinkedFolder(root / folder);
    for (const fs::path& file : {fs::path(lock), logs / fs::path(setupLog), logs / fs::path(gameLog)})
        refusePlantedFile(root / file);
}

std::string readFile(const fs::path& file)
{
    // O_NONBLOCK keeps the open from waiting when a pipe stands at the path.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw fs::filesystem_error("Unable to read", file, std::error_code(errno, std::generic_category()));
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = readRetrying(fd, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            const std::error_code error(errno, std::generic_category());
            ::close(fd);
            throw fs::filesystem_error("Unable to read", file, error);
        }
        content.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return content;
}

namespace {

/// Gives the folder at `path` and every folder below it owner permission, as far as it can.
void openToOwner(const fs::path& path) noexcept
{
    std::error_code error;
    // symlink_status does not follow a final link, so a link to a folder outside is never changed.
    if (fs::symlink_status(path, error).type() != fs::file_type::directory)
        return;
    // The top folder is opened to its owner first so the walk can list it.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::recursive_directory_iterator walk(path, fs::directory_options::skip_permission_denied, error), end;
         !error && walk != end; walk.increment(error)) {
        std::error_code ignored;
        // Each folder is changed before the next increment enters it, so a mode-000 folder can
        // still be walked into. Links are never made writable, and any walk error ends the walk
        // quietly.
        if (walk->symlink_status(ignored).type() == fs::file_type::directory)
            fs::permissions(walk->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

} // namespace

void removeTree(const fs::path& path)
{
    openToOwner(path);
    // Unlike removeTreeQuietly, this raises the first error of remove_all.
    fs::remove_all(path);
}

void removeTreeQuietly(const fs::path& path) noexcept
{
    openToOwner(path);
    std::error_code error;
    fs::remove_all(path, error);
}

ssize_t readRetrying(int fd, void* buffer, std::size_t size)
{
    ssize_t count;
    // Only EINTR is retried; any other error comes back as -1 with errno untouched.
    while ((count = ::read(fd, buffer, size)) < 0 && errno == EINTR) { }
    return count;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        // A short write removes just the bytes written, and the loop sends the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool entryExists(const fs::path& path) noexcept
{
    std::error_code error;
    // A dangling link still counts as existing, while any status error counts as nothing there.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool isOwnFolder(const fs::path& path) noexcept
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

namespace {

/// What stands at a path, as a message names it.
std::string kindOf(const struct stat& status)
{
    const mode_t mode = status.st_mode;
    // Links are tested first, so the kind of the link is named, not its target. A regular file
    // with several names is named as a hard link.
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISREG(mode) && status.st_nlink > 1)
        return "a second name of another file (a hard link)";
    return "not a regular file";
}

std::string kindOf(mode_t mode)
{
    struct stat status { };
    status.st_mode = mode;
    // A link count of 1 keeps a bare mode from ever reading as a hard link.
    status.st_nlink = 1;
    return kindOf(status);
}

[[noreturn]] void refuse(const fs::path& file, mode_t mode)
{
    throw SetupFailure("Only regular files can be used, but " + shownPath(file) + " is " + kindOf(mode)
                       + ". Choose a regular file and try again.");
}

[[noreturn]] void refuseFile(const fs::path& file, const std::string& kind)
{
    throw SetupFailure("Corvanel cannot write to " + shownPath(file) + ": it is " + kind
                       + ", not a regular file of its own. Remove it, then retry.");
}

/// Errors of an open that mean the entry is of the wrong kind rather than out of reach.
bool wrongKind(int error)
{
    // ELOOP comes from O_NOFOLLOW on a link, EISDIR from opening a folder for writing, and ENXIO
    // from a pipe with no reader or a socket.
    return error == ELOOP || error == ENXIO || error == EISDIR || error == ENODEV || error == EOPNOTSUPP;
}

} // namespace

UniqueFd openRegularFile(const fs::path& file, FinalLink finalLink)
{
    // Judged before opening too: opening a device or a pipe can itself have effects.
    struct stat status { };
    // FinalLink::follow uses stat, so a link to a regular file is judged by its target.
    const int found = finalLink == FinalLink::follow ? ::stat(file.c_str(), &status) : ::lstat(file.c_str(), &status);
    if (found != 0)
        fail("Unable to open", file);
    if (!S_ISREG(status.st_mode))
        refuse(file, status.st_mode);

    const int noFollow = finalLink == FinalLink::refuse ? O_NOFOLLOW : 0;
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | noFollow));
    if (!fd) {
        // With refuse, ELOOP can only mean that a link was put in place after the lstat above.
        if (errno == ELOOP && noFollow)
            refuse(file, S_IFLNK);
        fail("Unable to open", file);
    }
    // Whatever was swapped in since the first look, the descriptor tells what was opened.
    if (::fstat(fd.get(), &status) != 0)
        fail("Unable to read", file);
    if (!S_ISREG(status.st_mode))
        refuse(file, status.st_mode);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    // Clearing O_NONBLOCK makes later reads block normally.
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail("Unable to read", file);
    return fd;
}

std::string readAtMost(int fd, const fs::path& file, std::size_t limit, bool& truncated)
{
    std::string content;
    char buffer[16384];
    truncated = false;
    for (;;) {
        const ssize_t count = readRetrying(fd, buffer, sizeof buffer);
        if (count < 0)
            fail("Unable to read", file);
        if (count == 0)
            return content;
        // With limit 10, 8 bytes held and 5 more read, 2 are appended and truncated is set. A file
        // of exactly limit bytes reaches end of file first and is not truncated.
        if (content.size() + static_cast<std::size_t>(count) > limit) {
            content.append(buffer, limit - content.size());
            truncated = true;
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

void writeNewFile(int from, const fs::path& source, const fs::path& target, mode_t mode,
                  const std::function<void()>& stopCheck)
{
    // Mode 0600 at creation, combined with O_EXCL, means no one else can open the new file before
    // fchmod sets the final mode.
    UniqueFd to(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to)
        fail("Unable to write", target);
    try {
        char buffer[1 << 16];
        for (;;) {
            if (stopCheck)
                stopCheck();
            const ssize_t count = readRetrying(from, buffer, sizeof buffer);
            if (count < 0)
                fail("Unable to read", source);
            if (count == 0)
                break;
            if (!writeAll(to.get(), std::string_view(buffer, static_cast<std::size_t>(count))))
                fail("Unable to write", target);
        }
        // fchmod ignores the umask, so mode is exact. reset closes the descriptor, so a failed
        // close also counts as a failed write.
        if (::fchmod(to.get(), mode) != 0 || to.reset() != 0)
            fail("Unable to write", target);
    } catch (...) {
        // Any exception, including one raised by stopCheck, closes the file and unlinks it.
        // Because of O_EXCL, that file was created by this call.
        to.reset();
        ::unlink(target.c_str());
        throw;
    }
}

UniqueFd openOwnFile(const fs::path& file, int flags)
{
    UniqueFd fd(::open(file.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd) {
        const int error = errno;
        struct stat status { };
        // The kind is named only when the error points to the wrong kind of entry and lstat still
        // finds it; otherwise the open error is raised.
        if (wrongKind(error) && ::lstat(file.c_str(), &status) == 0)
            refuseFile(file, kindOf(status));
        throw fs::filesystem_error("Unable to open", file, std::error_code(error, std::generic_category()));
    }
    struct stat status { };
    if (::fstat(fd.get(), &status) != 0)
        fail("Unable to open", file);
    // A second name would let a write here change a file somewhere else, so hard links are refused
    // too.
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1)
        refuseFile(file, kindOf(status));
    // Blocking again from here on: writes to a regular file never wait long.
    if (::fcntl(fd.get(), F_SETFL, flags & O_APPEND) != 0)
        fail("Unable to open", file);
    // A file of another owner keeps its mode; it is that owner's to choose.
    if ((status.st_mode & 0777) != 0600) {
        [[maybe_unused]] const int ignored = ::fchmod(fd.get(), 0600);
    }
    return fd;
}

void refusePlantedFile(const fs::path& file)
{
    struct stat status { };
    if (::lstat(file.c_str(), &status) == 0 && (!S_ISREG(status.st_mode) || status.st_nlink > 1))
        refuseFile(file, kindOf(status));
}

void fail(const char* what, const fs::path& path, int code)
{
    // The default code is errno as it stands at the call, so fail must be called before anything
    // else can change errno.
    throw fs::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

void copyBytes(int from, int to, const fs::path& source, const std::function<void()>& stopCheck)
{
    bool inKernel = true;
    char buffer[1 << 16];
    for (;;) {
        if (stopCheck)
            stopCheck();
        ssize_t done;
        if (inKernel) {
            done = platform::copyInKernel(from, to, kernelCopyChunk);
            // These errors mean the two files cannot share a kernel copy. The loop switches to
            // reads and writes for good and asks again without counting a piece.
            if (done < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
        } else {
            done = readRetrying(from, buffer, sizeof buffer);
            // A failed write is reported under the source's name, like every failure in this
            // function.
            if (done > 0 && !writeAll(to, std::string_view(buffer, static_cast<std::size_t>(done))))
                fail("Unable to copy", source);
        }
        // EINTR from either path repeats the piece; 0 marks the end of the source.
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            fail("Unable to copy", source);
        if (done == 0)
            return;
    }
}

std::optional<std::string> readWithin(const fs::path& file, std::size_t limit, FinalLink finalLink)
{
    const UniqueFd fd = openRegularFile(file, finalLink);
    bool longer = false;
    std::string text = readAtMost(fd.get(), file, limit, longer);
    // Only a longer file gives nothing. A file of exactly limit bytes is returned whole, because
    // readAtMost reaches end of file first.
    if (longer)
        return std::nullopt;
    return text;
}

bool sameEntry(const fs::path& a, const fs::path& b) noexcept
{
    struct stat first {
    }, second{};
    // stat follows links, so a link and its target compare equal. If either path cannot be read,
    // the answer is false.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

} // namespace corvanel
