/*
 * Classifies what stands at a graphics library's place with lstat, so a link is judged as itself
 * and never followed.
 */
#include "installer/windows/graphics_libraries.h"

#include <cerrno>

#include <sys/stat.h>

namespace corvanel {

LibraryState graphicsLibraryState(const std::filesystem::path& file) noexcept
{
    struct stat status { };
    // Any failure other than a missing entry, such as denied access, counts as damaged.
    if (::lstat(file.c_str(), &status) != 0)
        return errno == ENOENT ? LibraryState::Missing : LibraryState::Damaged;
    if (S_ISDIR(status.st_mode))
        return LibraryState::Folder;
    return S_ISREG(status.st_mode) && status.st_size > 0 ? LibraryState::Whole : LibraryState::Damaged;
}

} // namespace corvanel
