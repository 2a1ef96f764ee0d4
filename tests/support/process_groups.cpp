/*
 * Scans /proc to find the process groups that a parent's living children lead, and to poll until a
 * group has emptied. eachProcess walks every numeric /proc entry, reads state, parent and group
 * through processStatus, and hands them to a visitor. Both public functions are visitors over that
 * one scan, and each treats a zombie ('Z') as not living.
 */
#include "support/process_groups.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace corvanel::test_support {

namespace fs = std::filesystem;

namespace {

/// A process's state, parent and process group from /proc/PID/stat; false when it is gone.
bool processStatus(const fs::path& process, char& state, pid_t& parent, pid_t& group)
{
    std::ifstream file(process / "stat");
    std::string text;
    std::getline(file, text);
    // The command name in parentheses may itself hold spaces or ')', so fields are read after the
    // last ')'. A process gone before its stat is read leaves text empty, so no ')' is found and
    // false is returned.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 1));
    return static_cast<bool>(fields >> state >> parent >> group);
}

/// Calls `visit(pid, state, parent, group)` for every process there is.
template <typename Visit> void eachProcess(Visit visit)
{
    std::error_code error;
    // The error_code form ends the walk quietly on a /proc read failure instead of throwing.
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // Skips entries such as self that are not all digits.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        char state = '?';
        pid_t parent = 0, group = 0;
        if (processStatus(entry->path(), state, parent, group))
            visit(static_cast<pid_t>(std::stol(name)), state, parent, group);
    }
}

} // namespace

std::vector<pid_t> groupsLedByChildrenOf(pid_t parent)
{
    std::vector<pid_t> groups;
    eachProcess([&](pid_t pid, char state, pid_t itsParent, pid_t group) {
        // A child leads a group when its group id equals its own pid. For example, a child 4321 in
        // group 4321 is counted, but a child still in its parent's group is not.
        if (itsParent == parent && group == pid && state != 'Z')
            groups.push_back(group);
    });
    std::sort(groups.begin(), groups.end());
    return groups;
}

bool groupGone(pid_t group, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        bool left = false;
        eachProcess(
            [&](pid_t, char state, pid_t, pid_t itsGroup) { left = left || (itsGroup == group && state != 'Z'); });
        if (!left)
            return true;
        // The deadline is checked after a full scan, so even zero seconds makes one complete
        // check.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace corvanel::test_support
