#include "installer/assets/system_wine.h"

#include <charconv>
#include <initializer_list>

#include <unistd.h>

namespace corvanel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view engineSeparator = " at /";

bool isProgram(const fs::path& file)
{
    std::error_code error;
    return fs::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
}

/// The folder Wine was installed into: /usr for /usr/bin/wine64 and /usr/lib/wine/wine64.
fs::path installationPrefix(const fs::path& loader)
{
    const fs::path folder = loader.parent_path();
    if (folder.filename() == "wine" && folder.parent_path().filename() == "lib")
        return folder.parent_path().parent_path();
    return folder.parent_path();
}

/// The folders below an installation prefix where Wine builds keep their Windows libraries,
/// one subfolder per architecture: Wine's own layout, and Debian's multiarch one.
constexpr const char* libraryFolders[]
    = {"lib/wine", "lib32/wine", "lib64/wine", "lib/i386-linux-gnu/wine", "lib/x86_64-linux-gnu/wine"};

/// Whether `folder` holds the Windows libraries of `architecture` ("i386" or "x86_64"). A
/// package may bring a single helper library into another architecture's folder (Debian's
/// 64-bit package does into i386-windows), so ntdll.dll is what counts.
bool holdsWindowsLibraries(const fs::path& folder, std::string_view architecture)
{
    std::error_code error;
    return fs::is_regular_file(folder / (std::string(architecture) + "-windows") / "ntdll.dll", error);
}

/// Whether one of the library folders below `prefix` holds the libraries of every one of `architectures`.
bool hasLibraryFolderWith(const fs::path& prefix, std::initializer_list<std::string_view> architectures)
{
    for (const char* folder : libraryFolders) {
        bool complete = true;
        for (const auto architecture : architectures)
            complete = complete && holdsWindowsLibraries(prefix / folder, architecture);
        if (complete)
            return true;
    }
    return false;
}

int number(std::string_view text, std::size_t& at)
{
    int value = -1;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc())
        return -1;
    at = static_cast<std::size_t>(end - text.data());
    return value;
}

} // namespace

std::string SystemWine::engine() const
{
    return versionLine + " at " + loader.string();
}

std::optional<fs::path> SystemWine::recordedLoader(std::string_view engine)
{
    const auto at = engine.rfind(engineSeparator);
    if (at == std::string_view::npos || engine.find('\0', at) != std::string_view::npos)
        return std::nullopt;
    return fs::path(engine.substr(at + engineSeparator.size() - 1));
}

std::optional<fs::path> SystemWine::recordedLoader(const InstallationRecord& record)
{
    if (!record.wineLoader)
        return recordedLoader(record.engine);
    const std::string& loader = *record.wineLoader;
    if (!loader.starts_with('/') || loader.find('\0') != std::string::npos)
        return std::nullopt;
    return fs::path(loader);
}

std::optional<std::pair<int, int>> wineVersion(std::string_view versionLine)
{
    if (!versionLine.starts_with("wine-"))
        return std::nullopt;
    std::size_t at = 5;
    const int major = number(versionLine, at);
    if (major < 0 || at >= versionLine.size() || versionLine[at] != '.')
        return std::nullopt;
    ++at;
    const int minor = number(versionLine, at);
    if (minor < 0)
        return std::nullopt;
    return std::pair{major, minor};
}

bool isSupportedWine(std::string_view versionLine)
{
    const auto version = wineVersion(versionLine);
    return version && version->first >= 8;
}

fs::path preferredLoader(const fs::path& loader)
{
    if (loader.filename() == "wine" && isProgram(loader.parent_path() / "wine64"))
        return loader.parent_path() / "wine64";
    return loader;
}

bool runsSixtyFourBitPrograms(const fs::path& loader)
{
    return loader.filename() == "wine64" || hasLibraryFolderWith(installationPrefix(loader), {"x86_64"});
}

bool hasThirtyTwoBitSide(const fs::path& loader)
{
    const fs::path prefix = installationPrefix(loader);
    if (loader.filename() == "wine64")
        return isProgram(loader.parent_path() / "wine") && hasLibraryFolderWith(prefix, {"i386"});
    return hasLibraryFolderWith(prefix, {"i386", "x86_64"});
}

} // namespace corvanel
