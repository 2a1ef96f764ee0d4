/*
 * Makes mounts for one test (a tmpfs, a read-only bind of a folder onto itself, a file bound over
 * another), a guard that makes a folder immutable, and host queries that report room only once.
 * Each ScratchMount factory first calls privateMounts, which leaves the shared mount namespace
 * once per process and caches the outcome. On any failure the object keeps a reason and an empty
 * folder_, so mounted() is false. The destructor lazily detaches whatever folder_ names.
 */
#include "support/scratch_mount.h"

#include "installer/platform.h"

#include "support/archives.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <sched.h>
#include <sys/mount.h>

namespace corvanel::test_support {

namespace fs = std::filesystem;

namespace {

std::string errorText(const std::string& what)
{
    // Reads errno at once, so it must run straight after the failing call.
    return what + ": " + std::strerror(errno);
}

/// Moves the test process into a mount namespace of its own, once; empty on success.
std::string privateMounts()
{
    // A static initializer runs once, so every later call returns the first attempt's outcome
    // without unsharing again.
    static const std::string failure = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return errorText("a private mount namespace is not allowed");
        // Without making / recursively private, mounts made here could propagate to the namespace
        // the test process came from.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return errorText("mounts cannot be made private");
        return std::string();
    }();
    return failure;
}

} // namespace

ScratchMount ScratchMount::smallVolume(const fs::path& folder, const std::string& size)
{
    ScratchMount result;
    result.reason_ = privateMounts();
    if (!result.reason_.empty())
        return result;
    // For example, size "8m" gives the options "size=8m,mode=0755".
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        result.reason_ = errorText("mounting a tmpfs is not allowed");
        return result;
    }
    result.folder_ = folder;
    return result;
}

ScratchMount ScratchMount::readOnly(const fs::path& folder)
{
    ScratchMount result;
    result.reason_ = privateMounts();
    if (!result.reason_.empty())
        return result;
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        result.reason_ = errorText("bind mounts are not allowed");
        return result;
    }
    // folder_ is set before the remount, so a failed remount detaches the bind and clears folder_,
    // leaving mounted() false.
    result.folder_ = folder;
    // A bind mount cannot be made read-only in the call that creates it. It needs this second
    // remount with MS_BIND and MS_RDONLY.
    if (::mount("none", folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        result.reason_ = errorText("a bind mount cannot be made read-only");
        ::umount2(folder.c_str(), MNT_DETACH);
        result.folder_.clear();
    }
    return result;
}

ScratchMount ScratchMount::replacedFile(const fs::path& original, const fs::path& replacement)
{
    ScratchMount result;
    result.reason_ = privateMounts();
    if (!result.reason_.empty())
        return result;
    if (::mount(replacement.c_str(), original.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        result.reason_ = errorText("bind mounts are not allowed");
        return result;
    }
    result.folder_ = original;
    return result;
}

ScratchMount::ScratchMount(ScratchMount&& other) noexcept
    : folder_(std::exchange(other.folder_, {}))
    , reason_(std::move(other.reason_))
{
}

ScratchMount::~ScratchMount()
{
    if (!folder_.empty())
        ::umount2(folder_.c_str(), MNT_DETACH);
}

ImmutableFolder::ImmutableFolder(fs::path folder)
    : folder_(std::move(folder))
{
    // applied_ is true only when chattr exists and exits 0. Otherwise the destructor runs nothing.
    applied_ = fs::exists("/usr/bin/chattr") && runProgram({"/usr/bin/chattr", "+i", folder_.string()}) == 0;
}

ImmutableFolder::~ImmutableFolder()
{
    if (applied_)
        runProgram({"/usr/bin/chattr", "-i", folder_.string()});
}

HostQueries roomOnlyAtPreflight()
{
    // The counter is shared by every copy of the returned queries. The first freeSpace call, for
    // any path, reports 20'000'000'000 bytes, and each later call asks the platform.
    auto asked = std::make_shared<int>(0);
    return HostQueries{
        .freeSpace = [asked](const std::filesystem::path& path) -> std::optional<std::uintmax_t> {
            if ((*asked)++ == 0)
                return 20'000'000'000;
            return platform::availableCapacity(path);
        },
        .x86Probe = HostQueries::platform().x86Probe,
    };
}

} // namespace corvanel::test_support
