/*
 * Copies a chosen folder tree through open folder descriptors, with each entry opened relative to
 * its parent and never through a link. copyFolderTree opens both roots and hands them to a
 * TreeCopy, whose copy recurses through copyFolder and copies regular files with copyFile; any
 * other kind of entry ends the copy with SetupFailure. The TreeCopy carries the stop check and
 * records whether the watched name was seen. The top folder's mode is settled only after the walk.
 */
#include "installer/assets/folder_copy.h"

#include "installer/file_ops.h"
#include "installer/setup_failure.h"
#include "installer/unique_fd.h"

#include <cerrno>
#include <memory>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {

namespace fs = std::filesystem;

namespace {

constexpr const char* onlyRegularItems = "Game imports must contain regular files and folders, without symbolic links.";

/// A folder's mode in the copy: open to its owner, so that the copy can be moved into place and
/// a later import can replace it, and closed to writes by anyone else.
mode_t settledFolderMode(mode_t mode)
{
    // Keeps the read and execute bits of group and others, clears their write bits, and sets all
    // owner bits: 0775 becomes 0755, and 0500 becomes 0700.
    return (mode & 0755) | S_IRWXU;
}

class TreeCopy {
public:
    // Both are kept by reference, so the name and the stop check must outlive the walk.
    TreeCopy(std::string_view watched, const std::function<void()>& stopCheck)
        : watched_(watched)
        , stopCheck_(stopCheck)
    {
    }

    bool sawWatched() const { return sawWatched_; }

    /// Copies the content of the open folder `from` into the open, empty folder `to`.
    void copy(int from, const fs::path& source, int to, const fs::path& target)
    {
        // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate
        // is used and `from` stays with its owner.
        DIR* stream = ::fdopendir(::dup(from));
        if (!stream)
            fail("Unable to read", source);
        std::unique_ptr<DIR, int (*)(DIR*)> closer(stream, ::closedir);
        for (;;) {
            // readdir returns null both at the end and on error; only errno, cleared first, tells
            // them apart.
            errno = 0;
            const dirent* item = ::readdir(stream);
            if (!item) {
                if (errno)
                    fail("Unable to read", source);
                return;
            }
            const std::string name = item->d_name;
            if (name == "." || name == "..")
                continue;
            if (stopCheck_)
                stopCheck_();
            sawWatched_ = sawWatched_ || name == watched_;
            struct stat status { };
            // Not following links makes a link show up as a link, so it falls into the rejecting
            // branch below.
            if (::fstatat(from, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                fail("Unable to read", source / name);
            if (S_ISDIR(status.st_mode))
                copyFolder(from, source, to, target, name, status);
            else if (S_ISREG(status.st_mode))
                copyFile(from, source, to, target, name, status);
            else
                throw SetupFailure(onlyRegularItems);
        }
    }

private:
    void copyFolder(int from, const fs::path& source, int to, const fs::path& target, const std::string& name,
                    const struct stat& status)
    {
        // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry became a link or something
        // else since fstatat.
        UniqueFd child(::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child.get() < 0)
            fail("Unable to read", source / name);
        if (::mkdirat(to, name.c_str(), 0700) != 0)
            fail("Unable to create the folder", target / name);
        UniqueFd copied(::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (copied.get() < 0)
            fail("Unable to create the folder", target / name);
        copy(child.get(), source / name, copied.get(), target / name);
        // Mode and times are applied only after the contents, since creating entries inside the
        // copy changes its modification time.
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        if (::fchmod(copied.get(), settledFolderMode(status.st_mode)) != 0 || ::futimens(copied.get(), times) != 0)
            fail("Unable to copy", target / name);
    }

    void copyFile(int from, const fs::path& source, int to, const fs::path& target, const std::string& name,
                  const struct stat& status)
    {
        // O_NONBLOCK keeps an entry swapped for a pipe from blocking the open; the type is then
        // checked again on the open descriptor rather than by name.
        UniqueFd file(::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened { };
        if (file.get() < 0 || ::fstat(file.get(), &opened) != 0)
            fail("Unable to read", source / name);
        if (!S_ISREG(opened.st_mode))
            throw SetupFailure(onlyRegularItems);
        // O_EXCL fails on any name already present, and 0600 keeps the file to its owner until its
        // bytes and mode are in place.
        UniqueFd copied(::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (copied.get() < 0)
            fail("Unable to copy", target / name);
        copyBytes(file.get(), copied.get(), source / name, stopCheck_);
        const struct timespec times[2] = {status.st_atim, status.st_mtim};
        // Masking with 0777 drops the set-user, set-group and sticky bits; times come last because
        // writing the bytes moves the modification time.
        if (::fchmod(copied.get(), status.st_mode & 0777) != 0 || ::futimens(copied.get(), times) != 0)
            fail("Unable to copy", target / name);
    }

    std::string_view watched_;
    const std::function<void()>& stopCheck_;
    bool sawWatched_ = false;
};

} // namespace

bool copyFolderTree(const fs::path& source, const fs::path& target, std::string_view watched,
                    const std::function<void()>& stopCheck)
{
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (from.get() < 0)
        fail("Unable to read", source);
    makeDirectory(target);
    UniqueFd to(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (to.get() < 0)
        fail("Unable to create the folder", target);
    TreeCopy copy(watched, stopCheck);
    copy.copy(from.get(), source, to.get(), target);
    if (stopCheck)
        stopCheck();
    struct stat status { };
    if (::fstat(to.get(), &status) != 0)
        fail("Unable to read", target);
    if (::fchmod(to.get(), settledFolderMode(status.st_mode)) != 0)
        fail("Unable to change the permissions of", target);
    return copy.sawWatched();
}

} // namespace corvanel
