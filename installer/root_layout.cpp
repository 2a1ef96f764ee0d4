/*
 * Decides which names in each folder below the root belong to the program: the fixed names of the
 * layout, plus the temporary names an interrupted run can leave. hasUuidBetween recognises the
 * temporary names, which are a fixed prefix, a 36-character UUID and a fixed suffix. The
 * per-folder tests feed layoutOf's table, where each LayoutFolder pairs its exact names with an
 * optional leftover rule that holds() consults. isStaleDownload applies a stricter rule in
 * Downloads, pairing each partial download with its sidecar.
 */
#include "installer/root_layout.h"

#include "installer/assets/partial_sidecar.h"
#include "installer/file_ops.h"
#include "installer/layout.h"

#include <algorithm>
#include <optional>

namespace corvanel {

namespace fs = std::filesystem;

namespace {

/// Whether `name` is `prefix`, a canonical UUID and `suffix`, the form of every temporary name
/// the program makes.
bool hasUuidBetween(std::string_view name, std::string_view prefix, std::string_view suffix)
{
    // The length test runs first, so the substr always has the 36 characters of a canonical UUID
    // with its hyphens. For a file F with prefix "." + F + "." and suffix ".tmp", a matching name
    // is 42 characters longer than F.
    return name.size() == prefix.size() + 36 + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix)
        && isCanonicalUuid(name.substr(prefix.size(), 36));
}

/// The root's files that are written aside and renamed into place.
constexpr const char* writtenAtomically[] = {layout::record, layout::gameSettings, layout::playTime};

} // namespace

bool isRootLeftover(std::string_view name)
{
    // A staging folder is a staging prefix followed directly by a UUID. The aside file of one of
    // the atomically written files is ".", the file's name, ".", a UUID and ".tmp".
    return std::any_of(std::begin(layout::stagingPrefixes), std::end(layout::stagingPrefixes),
                       [name](std::string_view prefix) { return hasUuidBetween(name, prefix, ""); })
        || std::any_of(std::begin(writtenAtomically), std::end(writtenAtomically), [name](const char* file) {
               return hasUuidBetween(name, "." + std::string(file) + ".", ".tmp");
           });
}

namespace {

/// What an unfinished download of an asset leaves in Downloads.
struct DownloadLeftover {
    const RuntimeAsset* asset = nullptr;
    std::string_view suffix; ///< partialSuffix, sidecarSuffix or headersSuffix; empty for an aside file
};

// Checks the engine, libraries and audio assets in that order and returns the first match: an
// asset name followed by exactly one suffix, or that asset's sidecar aside file. A bare asset name
// matches nothing here, so a finished download is never taken for a leftover.
std::optional<DownloadLeftover> downloadLeftover(std::string_view name, const Catalogue& catalogue)
{
    for (const RuntimeAsset* asset : {&catalogue.engine, &catalogue.libraries, &catalogue.audio}) {
        for (const std::string_view suffix : {partialSuffix, sidecarSuffix, headersSuffix})
            if (name.size() == asset->name.size() + suffix.size() && name.starts_with(asset->name)
                && name.ends_with(suffix))
                return DownloadLeftover{asset, suffix};
        // The sidecar's aside file, left when a write of it was cut short.
        if (hasUuidBetween(name, "." + asset->name + std::string(sidecarSuffix) + ".", ".tmp"))
            return DownloadLeftover{asset, {}};
    }
    return std::nullopt;
}

bool isDownloadLeftover(std::string_view name, const Catalogue& catalogue)
{
    return downloadLeftover(name, catalogue).has_value();
}

} // namespace

// Whether the two still belong together is for that download to judge.
bool isStaleDownload(const fs::path& downloads, std::string_view name, const Catalogue& catalogue)
{
    const auto leftover = downloadLeftover(name, catalogue);
    // Names that are no leftover, the finished assets among them, are never swept.
    if (!leftover)
        return false;
    // A partial download and its sidecar are kept only as a pair: each one becomes stale once the
    // other is gone.
    if (leftover->suffix == partialSuffix)
        return !entryExists(downloads / (leftover->asset->name + std::string(sidecarSuffix)));
    if (leftover->suffix == sidecarSuffix)
        return !entryExists(downloads / (leftover->asset->name + std::string(partialSuffix)));
    // A headers file and a sidecar's aside file are always stale.
    return true;
}

bool isLogLeftover(std::string_view name)
{
    return hasUuidBetween(name, layout::captureStart, layout::captureEnd);
}

bool isInstallLeftover(std::string_view name)
{
    return hasUuidBetween(name, "." + std::string(layout::importSource) + ".", ".tmp");
}

std::vector<LayoutFolder> layoutOf(const Catalogue& catalogue)
{
    // The runtime and audio import folders have no leftover rule, so holds() there accepts only
    // the listed names; the names in Downloads come from the catalogue's assets.
    return {
        {"",
         {std::begin(layout::rootEntries), std::end(layout::rootEntries)},
         [](std::string_view name, const Catalogue&) { return isRootLeftover(name); }},
        {layout::install,
         {layout::gameFolder, layout::prefixFolder, layout::importSource},
         [](std::string_view name, const Catalogue&) { return isInstallLeftover(name); }},
        {layout::runtime, {layout::runtimeBundle, layout::runtimeLibraries}, nullptr},
        {layout::logs,
         {layout::setupLog, layout::gameLog},
         [](std::string_view name, const Catalogue&) { return isLogLeftover(name); }},
        {layout::downloads,
         {catalogue.engine.name, catalogue.libraries.name, catalogue.audio.name},
         [](std::string_view name, const Catalogue& assets) { return isDownloadLeftover(name, assets); }},
        {layout::audioImport, {layout::keptDecoder, layout::packagedDecoder}, nullptr},
    };
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    // Throws std::filesystem::filesystem_error if the folder cannot be opened or read; the result
    // is sorted in std::string byte order.
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool LayoutFolder::holds(std::string_view name, const Catalogue& catalogue) const
{
    // An exact name matches first; otherwise the folder's leftover rule decides, when the folder
    // has one.
    return std::find(names.begin(), names.end(), name) != names.end() || (leftover && leftover(name, catalogue));
}

} // namespace corvanel
