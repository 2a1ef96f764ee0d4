/*
 * Linux answers to what the rest of the program asks of the platform. It gives fixed system paths
 * for the archiver, the x86-64 probe and the Wine loaders, and XDG-based folders for the root and
 * settings. It reads screen and emulation facts from /sys and /proc. Its process helpers wrap
 * Linux calls so that a caller can fork, limit and watch a child. The functions share no state;
 * environment variables and kernel files are read afresh on each call.
 */
#include "installer/platform.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvanel::platform {

namespace fs = std::filesystem;

std::string archiver()
{
    return "/usr/bin/bsdtar";
}

std::vector<std::string> x86Probe()
{
    return {"/usr/bin/setarch", "x86_64", "/usr/bin/true"};
}

std::string x86Missing()
{
    return "This computer cannot run x86-64 programs, which Wine and Halo 2 need. Set up Halo 2 on an x86-64 "
           "computer instead.";
}

std::map<std::string, std::string> utf8Locale()
{
    return {{"LC_ALL", "C.UTF-8"}};
}

fs::path defaultRoot()
{
    // XDG_DATA_HOME counts only when it starts with '/'. A relative or empty value falls back to
    // HOME, and to "/" when HOME is unset or empty, giving "/.local/share/Corvanel".
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome == '/')
        return fs::path(dataHome) / "Corvanel";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".local" / "share" / "Corvanel";
}

fs::path settingsFile()
{
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // Same fallback for XDG_CONFIG_HOME: with it unset and HOME=/home/a, the file is
    // /home/a/.config/Corvanel/Corvanel.conf.
    const fs::path folder
        = configHome && *configHome == '/' ? fs::path(configHome) : fs::path(home && *home ? home : "/") / ".config";
    return folder / "Corvanel" / "Corvanel.conf";
}

std::optional<std::pair<int, int>> screenSize()
{
    // Each connected output lists its modes, the preferred one first, as WIDTHxHEIGHT.
    std::optional<std::pair<int, int>> largest;
    std::error_code error;
    for (fs::directory_iterator output("/sys/class/drm", error), end; !error && output != end;
         output.increment(error)) {
        std::ifstream status(output->path() / "status");
        std::string connected;
        std::ifstream modes(output->path() / "modes");
        std::string mode;
        int width = 0;
        int height = 0;
        char cross = 0;
        // An output counts only when its status line is exactly "connected" and its first mode
        // parses as two positive numbers split by 'x', such as "1920x1080". Any other output is
        // skipped.
        if (!std::getline(status, connected) || connected != "connected" || !std::getline(modes, mode)
            || !(std::istringstream(mode) >> width >> cross >> height) || cross != 'x' || width <= 0 || height <= 0)
            continue;
        // Pixel counts decide: 2560x1440 (3,686,400) beats 1920x1200 (2,304,000), and on a tie the
        // output listed first stays.
        if (!largest || width * height > largest->first * largest->second)
            largest = std::pair{width, height};
    }
    // nullopt when no output qualifies, including when /sys/class/drm cannot be read.
    return largest;
}

std::optional<std::uintmax_t> availableCapacity(const fs::path& path)
{
    struct statvfs volume { };
    if (statvfs(path.c_str(), &volume) != 0)
        throw std::system_error(errno, std::generic_category(), "Unable to read the free space of " + path.string());
    // f_bavail counts blocks free to unprivileged users, in units of f_frsize; 1,000,000 blocks of
    // 4096 bytes give 4,096,000,000. This version never returns nullopt.
    return static_cast<std::uintmax_t>(volume.f_bavail) * volume.f_frsize;
}

std::optional<std::vector<fs::path>> systemWineSearch()
{
    // Debian and Ubuntu keep the real loaders below /usr/lib/wine; Wine's own packages use /opt.
    return std::vector<fs::path>{"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine",
                                 "/opt/wine-stable/bin/wine64", "/opt/wine-stable/bin/wine"};
}

bool emulatesThirtyTwoBit()
{
    // An enabled binfmt_misc entry for 32-bit x86 ELF programs comes before the kernel's own
    // loader, so every such program runs through its interpreter.
    std::error_code error;
    for (fs::directory_iterator entry("/proc/sys/fs/binfmt_misc", error), end; !error && entry != end;
         entry.increment(error)) {
        std::ifstream file(entry->path());
        std::string line;
        bool enabled = false;
        bool i386 = false;
        while (std::getline(file, line)) {
            if (line == "enabled")
                enabled = true;
            // ELF, 32-bit, little-endian, version 1, an executable for machine 3 (i386).
            if (line.starts_with("magic 7f454c460101010000000000000000000") && line.ends_with("0300"))
                i386 = true;
        }
        // An entry needs both lines, so a disabled i386 handler does not count; an unreadable
        // binfmt_misc folder gives false.
        if (enabled && i386)
            return true;
    }
    return false;
}

std::map<std::string, std::string> wineVariables(const fs::path&)
{
    // Nothing is added here, and no caller variable is held back as foreign.
    return {};
}

bool isForeignWineVariable(std::string_view)
{
    return false;
}

bool closeOnExecPipe(int ends[2])
{
    return ::pipe2(ends, O_CLOEXEC) == 0;
}

int processHandle(pid_t pid)
{
#if defined(SYS_pidfd_open)
    // The raw syscall returns -1 on failure, which callers treat like a system without handles and
    // poll.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); // always close-on-exec
#else
    (void)pid;
    return -1;
#endif
}

bool endWithParent()
{
    // SIGKILL cannot be caught or ignored, so the child ends with its parent whatever it does.
    return ::prctl(PR_SET_PDEATHSIG, SIGKILL) == 0;
}

bool limitAddressSpace(std::uint64_t bytes)
{
    const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    // Soft and hard limits are both set, so the child cannot lift its soft limit above `bytes`.
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

std::string systemSearchPath()
{
    return "/usr/bin:/bin";
}

ssize_t copyInKernel(int from, int to, std::size_t limit)
{
    // Null offsets make the kernel use and advance both descriptors' file positions, as read and
    // write would.
    return ::copy_file_range(from, nullptr, to, nullptr, limit, 0);
}

fs::path executablePath()
{
    std::error_code error;
    // read_symlink gives an empty path when it fails, and the error code is dropped, so callers
    // see only the empty path.
    return fs::read_symlink("/proc/self/exe", error);
}

std::vector<fs::path> iconFontFiles()
{
    return {"/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"};
}

std::string computerNoun()
{
    return "computer";
}

std::string systemName()
{
    return "Linux";
}

std::string requirements()
{
    return "Wine 8.0 or later, with its 32-bit side\n12 GB available space\nAn x86-64 processor";
}

} // namespace corvanel::platform
