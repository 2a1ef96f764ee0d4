/*
 * Inspects a Wine prefix without following links: whether a file opens as a regular file that
 * begins with the Windows executable mark, whether both kernel32.dll copies carry it, and which
 * profile entries are links.
 */
#include "installer/windows/prefix_state.h"

#include "installer/file_ops.h"
#include "installer/layout.h"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace corvanel {

namespace fs = std::filesystem;

namespace {

bool startsWith(const fs::path& file, std::string_view magic) noexcept
{
    try {
        // Any exception from opening or reading, a final link among them, gives false.
        const UniqueFd fd = openRegularFile(file, FinalLink::refuse);
        bool longer = false;
        return readAtMost(fd.get(), file, magic.size(), longer) == magic;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool isWindowsBinary(const fs::path& file) noexcept
{
    return startsWith(file, "MZ");
}

bool prefixWasBooted(const fs::path& prefix) noexcept
{
    // Both the 64-bit and the 32-bit copy must be Windows binaries; either one absent or unmarked
    // counts as not booted.
    return isWindowsBinary(prefix / layout::prefixSystem64 / "kernel32.dll")
        && isWindowsBinary(prefix / layout::prefixSystem32 / "kernel32.dll");
}

std::vector<fs::path> linkedUserFolders(const fs::path& prefix)
{
    std::vector<fs::path> links;
    const fs::path users = prefix / layout::prefixUsers;
    std::error_code unreadable;
    // A users folder that is itself a link is returned alone, so nothing is listed through it.
    if (fs::is_symlink(fs::symlink_status(users, unreadable)))
        return {users};
    if (!isOwnFolder(users))
        return links;
    std::error_code error;
    // A listing error ends the scan and keeps the links found so far; only real user folders are
    // searched, one level deep.
    for (fs::directory_iterator user(users, error), end; !error && user != end; user.increment(error)) {
        if (fs::is_symlink(fs::symlink_status(user->path(), unreadable))) {
            links.push_back(user->path());
            continue;
        }
        if (!isOwnFolder(user->path()))
            continue;
        for (fs::directory_iterator entry(user->path(), unreadable), last; !unreadable && entry != last;
             entry.increment(unreadable))
            if (fs::is_symlink(fs::symlink_status(entry->path(), unreadable)))
                links.push_back(entry->path());
    }
    // Sorted, so the order does not depend on the directory listing.
    std::sort(links.begin(), links.end());
    return links;
}

} // namespace corvanel
