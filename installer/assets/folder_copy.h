#pragma once

// Copying a game folder the user chose into the root, in one walk of the folder.

#include <filesystem>
#include <functional>
#include <string_view>

namespace corvanel {

/// Copies the content of the folder `source` into `target`, which it creates. Files keep their
/// permission bits and modification times, and their bytes are copied in the kernel where the
/// file systems allow it. Folders, `target` included, keep their times, get full owner access
/// and lose write access for group and others, as settled game folders have them. Never follows
/// a link: anything that is neither a regular file nor a folder (a link swapped in after an
/// earlier check included) raises SetupFailure. `stopCheck`, when given, is asked before each
/// entry and between the pieces of each file. Returns whether an entry named `watched` was
/// among those copied, at any depth.
bool copyFolderTree(const std::filesystem::path& source, const std::filesystem::path& target, std::string_view watched,
                    const std::function<void()>& stopCheck = {});

} // namespace corvanel
