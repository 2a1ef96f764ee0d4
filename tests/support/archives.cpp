/*
 * Test helpers that write game folders and archives and take snapshots of directory trees.
 * Archives are made by the platform archiver, or by a Python script for hostile kinds, and each is
 * run through runProgram, which turns a command vector into a child process and returns its exit
 * status. treeState describes the folder and every item under it by lstat mode, modification time
 * and link count, and adds a hole-aware content digest for regular files or the target for
 * symlinks. Its output has one line per relative path in sorted order, so two snapshots can be
 * compared as strings to show whether anything changed.
 */
#include "support/archives.h"

#include "installer/child_process.h"
#include "installer/platform.h"
#include "installer/unique_fd.h"
#include "support/digest.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel::test_support {

namespace fs = std::filesystem;

int runProgram(const std::vector<std::string>& command, const fs::path& directory)
{
    // The first element is the program and the rest are its arguments, so command must hold at
    // least one element for front() to be valid.
    SpawnRequest request{.executable = command.front(), .arguments = {command.begin() + 1, command.end()}};
    // An empty directory leaves request.directory unset.
    if (!directory.empty())
        request.directory = directory;
    return ChildProcess::spawn(request).wait();
}

void writeGameFolder(const fs::path& folder)
{
    // Each file gets distinct placeholder content, so copies can be told apart by their bytes.
    writeText(folder / "halo2.exe", "MZ game");
    writeText(folder / "xlive.dll", "MZ xlive");
    writeText(folder / "maps" / "shared.map", "shared");
    writeText(folder / "maps" / "mainmenu.map", "mainmenu");
    writeText(folder / "maps" / "single_player_shared.map", "single player");
}

void makeArchive(const fs::path& archive, const std::string& format, const fs::path& directory,
                 const std::vector<std::string>& members)
{
    fs::create_directories(archive.parent_path());
    // -C makes members relative to directory, so the archive stores them under the names given in
    // members.
    std::vector<std::string> command{platform::archiver(), "--format", format, "-cf", archive.string(), "-C",
                                     directory.string()};
    command.insert(command.end(), members.begin(), members.end());
    if (runProgram(command) != 0)
        throw std::runtime_error("could not write " + archive.string());
}

void makeHostileArchive(const std::string& kind, const fs::path& archive, const fs::path& outside)
{
    const fs::path script = fs::path(CORVANEL_SOURCE_DIR) / "tests" / "support" / "hostile_archives.py";
    fs::create_directories(archive.parent_path());
    // Any nonzero exit of the script becomes an exception that names the kind.
    if (runProgram({"/usr/bin/python3", script.string(), kind, archive.string(), outside.string()}) != 0)
        throw std::runtime_error("could not write the hostile archive " + kind);
}

namespace {

/// A digest of a regular file's content that reads it in pieces of one aligned block and skips
/// its holes: the size, then each block that holds anything but zeros, with its number. Two
/// files with the same bytes get the same digest however their blocks are stored, and a sparse
/// file of gigabytes costs only the blocks written into it.
std::string contentDigest(const fs::path& file)
{
    // Blocks are 64 KiB, and holes are skipped only at this granularity.
    constexpr off_t block = 1 << 16;
    // O_NOFOLLOW refuses a symlink and O_NONBLOCK keeps the open from hanging on a FIFO; failures
    // become an "unreadable: reason" string instead of an exception, so they show up in the tree
    // description.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status { };
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0)
        return std::string("unreadable: ") + std::strerror(errno);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    const auto add = [&](const void* bytes, std::size_t size) { EVP_DigestUpdate(context.get(), bytes, size); };
    const std::int64_t size = status.st_size;
    // The size goes in first, so files that differ only by trailing holes still get different
    // digests.
    add(&size, sizeof size);

    std::string piece(block, '\0');
    off_t next = 0; // the first block not looked at yet
    // SEEK_DATA fails once no data is left, which ends the loop; a file with no data at all
    // contributes only its size.
    for (off_t data = ::lseek(fd.get(), 0, SEEK_DATA); data >= 0 && data < status.st_size;) {
        off_t hole = ::lseek(fd.get(), data, SEEK_HOLE);
        // Without a hole position, the data is taken to run to the end of the file.
        if (hole < 0)
            hole = status.st_size;
        // Hashing starts at the block that holds the data but never revisits a block already
        // hashed, so two data regions inside one block add it once. For example, data at 70000
        // with a hole at 140000 covers blocks 1 and 2, because 196608 is past the hole.
        for (off_t number = std::max(next, data / block); number * block < hole; ++number) {
            const ssize_t got = ::pread(fd.get(), piece.data(), block, number * block);
            if (got < 0)
                return std::string("unreadable: ") + std::strerror(errno);
            const auto end = piece.begin() + got;
            // All-zero blocks are left out even inside data regions, so written zeros digest the
            // same as a hole.
            if (std::find_if(piece.begin(), end, [](char c) { return c != 0; }) != end) {
                // The block number goes in before the bytes, so equal content at different offsets
                // gives different digests.
                const std::int64_t at = number;
                add(&at, sizeof at);
                add(piece.data(), static_cast<std::size_t>(got));
            }
            next = number + 1;
        }
        // Scanning continues from the hole to the next data region.
        data = ::lseek(fd.get(), hole, SEEK_DATA);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return hexadecimal(digest, length);
}

} // namespace

std::string treeState(const fs::path& folder)
{
    std::map<std::string, std::string> lines;
    const auto describe = [&](const fs::path& item) {
        struct stat status { };
        // Items that vanish or cannot be stat'ed are left out without an error.
        if (::lstat(item.c_str(), &status) != 0)
            return;
        // Nanosecond mtime and the link count make a touch or a new hard link visible even when
        // the content is unchanged.
        std::string line = std::to_string(status.st_mode) + " " + std::to_string(status.st_mtim.tv_sec) + "."
            + std::to_string(status.st_mtim.tv_nsec) + " links " + std::to_string(status.st_nlink);
        if (S_ISREG(status.st_mode))
            line += " content " + contentDigest(item);
        else if (S_ISLNK(status.st_mode))
            line += " -> " + fs::read_symlink(item).string();
        // Lines are keyed by the path relative to folder, with "." for the folder itself; the
        // map's ordering makes the text independent of iteration order.
        lines[fs::relative(item, folder).string()] = line;
    };
    describe(folder);
    for (const auto& item : fs::recursive_directory_iterator(folder))
        describe(item.path());
    std::string text;
    for (const auto& [path, line] : lines)
        text += path + ": " + line + "\n";
    return text;
}

} // namespace corvanel::test_support
