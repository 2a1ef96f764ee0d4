/*
 * Helpers for installer tests that build a scratch install tree from fixtures and inspect what an
 * install left behind. The game fixture is copied under Install, and the runtime archive is
 * unpacked under Runtime by the platform archiver, which runs as a child process whose nonzero
 * exit becomes an exception. Other helpers count "] Starting " lines in an installer's log, hash a
 * file's text, and list a folder's entry names with a given prefix in sorted order.
 */
#include "installer/windows/windows_kit.h"

#include "installer/child_process.h"
#include "installer/platform.h"
#include "support/digest.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>

#include <stdexcept>

namespace corvanel::test_support {

namespace fs = std::filesystem;

fs::path fixture(const fs::path& relative)
{
    // Fixtures resolve against a directory fixed at build time, so the result does not depend on
    // the working directory.
    return fs::path(CORVANEL_FIXTURES_DIR) / relative;
}

void runTool(const std::string& executable, const std::vector<std::string>& arguments)
{
    ChildProcess tool = ChildProcess::spawn({.executable = executable, .arguments = arguments});
    // Only a zero status counts as success, and the status number goes into the message.
    if (const int status = tool.wait(); status != 0)
        throw std::runtime_error(executable + " exited with " + std::to_string(status));
}

void copyFixtureGame(const fs::path& root)
{
    fs::create_directories(root / "Install");
    // Without overwrite options, fs::copy throws if a file already exists at the destination, so
    // the root is expected to be fresh.
    fs::copy(fixture("game"), root / "Install" / "game", fs::copy_options::recursive);
}

void unpackFixtureEngine(const fs::path& root)
{
    fs::create_directories(root / "Runtime");
    runTool(platform::archiver(),
            {"-xf", fixture("runtime/WS12WineCX24.0.7_7.tar.xz").string(), "-C", (root / "Runtime").string()});
}

int startedPrograms(const Installer& installer)
{
    const std::string log = readText(installer.log());
    int count = 0;
    // Each search resumes one past the last match, so every occurrence is counted: two start lines
    // give 2 and an empty log gives 0.
    for (size_t at = log.find("] Starting "); at != std::string::npos; at = log.find("] Starting ", at + 1))
        ++count;
    return count;
}

std::string digestOf(const fs::path& file)
{
    return test_support::digestOf(readText(file));
}

std::vector<std::string> entriesStartingWith(const fs::path& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix))
            names.push_back(entry.path().filename().string());
    // Sorting makes the result independent of the unspecified order of directory iteration.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace corvanel::test_support
