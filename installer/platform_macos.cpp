/*
 * Answers the platform queries for macOS: fixed tool paths, folders under the user's home, free
 * space through statvfs, the variables a Wine run needs, and helpers for pipes, resource limits
 * and the executable's path. Several queries return a fixed "not available" answer (nothing,
 * false, -1 or ENOSYS), so callers must handle that case. The functions share no state and may be
 * called in any order.
 */
#include "installer/platform.h"

#include "installer/layout.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <mach-o/dyld.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corvanel::platform {

namespace fs = std::filesystem;

std::string archiver()
{
    return "/usr/bin/tar";
}

std::vector<std::string> x86Probe()
{
    // Runs true under arch -x86_64, which succeeds only when the Mac can run x86_64 code;
    // preflight treats any failure as the missing translation layer.
    return {"/usr/bin/arch", "-x86_64", "/usr/bin/true"};
}

std::string x86Missing()
{
    return "This Mac needs Rosetta before it can run the compatibility engine. Install Rosetta through macOS, then "
           "retry. The setup guide includes instructions.";
}

std::map<std::string, std::string> utf8Locale()
{
    return {{"LC_ALL", "en_US.UTF-8"}};
}

fs::path defaultRoot()
{
    const char* home = std::getenv("HOME");
    // With HOME unset the root falls back to "/", giving /Library/Application Support/Corvanel.
    return fs::path(home ? home : "/") / "Library" / "Application Support" / "Corvanel";
}

fs::path settingsFile()
{
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / "Library" / "Preferences" / "Corvanel" / "Corvanel.conf";
}

std::optional<std::pair<int, int>> screenSize()
{
    // No screen size is queried here, so callers always get nothing.
    return std::nullopt;
}

std::optional<std::uintmax_t> availableCapacity(const fs::path& path)
{
    struct statvfs volume { };
    if (statvfs(path.c_str(), &volume) != 0)
        throw std::system_error(errno, std::generic_category(), "Unable to read the free space of " + path.string());
    // f_bavail counts the blocks free to unprivileged users, times the fragment size: 1000 blocks
    // of 4096 bytes give 4,096,000 bytes. A failed statvfs throws rather than returning nothing.
    return static_cast<std::uintmax_t>(volume.f_bavail) * volume.f_frsize;
}

std::optional<std::vector<fs::path>> systemWineSearch()
{
    return std::nullopt;
}

bool emulatesThirtyTwoBit()
{
    return false;
}

std::map<std::string, std::string> wineVariables(const fs::path& runtime)
{
    return {
        {"DYLD_FALLBACK_LIBRARY_PATH", fs::absolute(runtime / layout::runtimeLibraries).string() + ":/usr/lib"},
        {"MVK_CONFIG_LOG_LEVEL", "1"},
    };
}

bool isForeignWineVariable(std::string_view name)
{
    // Any DYLD_ variable counts as foreign.
    return name.starts_with("DYLD_");
}

bool closeOnExecPipe(int ends[2])
{
    if (::pipe(ends) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        // FD_CLOEXEC is set after pipe() in a separate step; if it fails, both ends are closed and
        // errno is restored, because close may overwrite it.
        if (::fcntl(ends[i], F_SETFD, FD_CLOEXEC) != 0) {
            const int error = errno;
            ::close(ends[0]);
            ::close(ends[1]);
            errno = error;
            return false;
        }
    }
    return true;
}

int processHandle(pid_t)
{
    return -1;
}

bool endWithParent()
{
    return false;
}

bool limitAddressSpace(std::uint64_t bytes)
{
    // The soft and hard limits are both set to `bytes`, so the process cannot raise the limit
    // again without privilege.
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

std::string systemSearchPath()
{
    return "/usr/bin:/bin:/usr/sbin:/sbin";
}

ssize_t copyInKernel(int, int, std::size_t)
{
    // ENOSYS tells callers that this copy is not supported here.
    errno = ENOSYS;
    return -1;
}

fs::path executablePath()
{
    char path[4096];
    std::uint32_t size = sizeof path;
    // Fails when the path needs more than 4096 bytes; the result is then an empty path.
    if (_NSGetExecutablePath(path, &size) != 0)
        return {};
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    // Symbolic links are resolved when possible; otherwise the raw path is returned.
    return error ? fs::path(path) : resolved;
}

std::vector<fs::path> iconFontFiles()
{
    return {};
}

std::string computerNoun()
{
    return "Mac";
}

std::string systemName()
{
    return "Mac";
}

std::string requirements()
{
    return "macOS 14 or later\n12 GB available space\nRosetta on Apple silicon";
}

} // namespace corvanel::platform
