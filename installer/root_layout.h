#pragma once

// Which entries below the root are the program's own: the names each layout folder holds and
// the leftovers an interrupted run can leave there. Setup refuses a root holding anything else;
// uninstall removes only these.

#include "installer/assets/catalogue.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

/// The temporary entries an interrupted run can leave directly below the root: staging
/// folders and the record's aside file.
bool isRootLeftover(std::string_view name);

/// Whether the sweep removes `name` from Downloads: a partial download is kept with its sidecar
/// for the next download to resume, and a sidecar with its partial download.
bool isStaleDownload(const std::filesystem::path& downloads, std::string_view name, const Catalogue& catalogue);

/// Whether `name` in Logs is a capture file left by an interrupted run.
bool isLogLeftover(std::string_view name);

/// Whether `name`, directly in Install, is the aside file of an unfinished write of the
/// import's source record.
bool isInstallLeftover(std::string_view name);

/// One folder of the layout and the names the program gives the entries it puts there.
struct LayoutFolder {
    const char* path; ///< below the root; empty for the root itself
    std::vector<std::string> names;
    bool (*leftover)(std::string_view name, const Catalogue& catalogue);

    /// Whether `name`, directly in this folder, is an entry the program makes there.
    bool holds(std::string_view name, const Catalogue& catalogue) const;
};

/// The root, then each layout folder the program writes into.
std::vector<LayoutFolder> layoutOf(const Catalogue& catalogue);

/// The sorted names in `folder`; raises std::filesystem::filesystem_error.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

} // namespace corvanel
