#include "installer/windows/directx.h"

#include "installer/assets/archive.h"
#include "installer/file_ops.h"
#include "installer/layout.h"
#include "installer/setup_failure.h"
#include "installer/staging_folder.h"
#include "installer/windows/graphics_libraries.h"

#include <string>

namespace corvanel {

namespace fs = std::filesystem;

namespace {

/// Installed libraries are readable by everyone and writable by their owner alone.
constexpr mode_t libraryMode = 0644;

std::string damaged(const std::string& library)
{
    return "The game's DirectX installer is damaged or unsafe, so " + library
        + " could not be taken from it. Import the complete installer 2.1 archive again.";
}

/// A folder where a library belongs came with the game the user chose, which setup copies
/// again on every run: it is moved out there.
std::string folderInTheWay(const std::string& library)
{
    return "The game you chose holds a folder named " + library
        + " where the graphics library of that name belongs, so setup cannot place that library. Move that folder "
          "out of the game's folder, then retry.";
}

/// Why a library cannot be placed when the game came without its DirectX installer.
std::string withoutInstaller(const std::string& library, LibraryState state)
{
    if (state == LibraryState::Missing)
        return "The game is missing " + library
            + " and its bundled DirectX installer. Import the complete installer 2.1 archive.";
    return "The game's " + library
        + " is damaged, and its bundled DirectX installer is missing. Import the complete installer 2.1 archive.";
}

} // namespace

void installGraphicsLibraries(const Installation& installation, const ProgramRunner& runner, const Report& report)
{
    report("Preparing the game's graphics libraries");
    const StagingFolder staging(installation.root(), layout::directxStaging);
    const fs::path game = installation.game();
    const fs::path redistributable = installation.directxInstaller();

    // The redistributable comes with the user's game and carries no digest: each archive is
    // listed first, and only one regular file of the member's name may come out of it.
    const auto extractMember = [&](const fs::path& file, const std::string& member, const std::string& library) {
        const Archive archive(file, runner);
        if (!archive.holdsOnlyMember(member))
            throw SetupFailure(damaged(library));
        archive.extractMember(member, staging.path());
    };

    // The installed-state test's own judgement of each library: what it calls damaged is
    // replaced, and a folder of the library's name, which is the user's, stops the stage
    // before anything is extracted.
    for (const auto& graphics : graphicsLibraries)
        if (graphicsLibraryState(game / graphics.library) == LibraryState::Folder)
            throw SetupFailure(folderInTheWay(graphics.library));
    for (const auto& [cabinet, library] : graphicsLibraries) {
        const fs::path target = game / library;
        const LibraryState state = graphicsLibraryState(target);
        if (state == LibraryState::Whole)
            continue;
        std::error_code missing;
        if (!fs::exists(redistributable, missing))
            throw SetupFailure(withoutInstaller(library, state));
        extractMember(redistributable, cabinet, library);
        extractMember(staging / cabinet, library, library);

        // Copied through a descriptor that cannot lead anywhere else, written beside the
        // target and renamed into place, so an interrupted copy never looks installed.
        UniqueFd staged;
        try {
            staged = openRegularFile(staging / library, FinalLink::refuse);
        } catch (const SetupFailure&) {
            throw SetupFailure(damaged(library));
        }
        const fs::path copy = staging / (std::string("installed-") + library);
        writeNewFile(staged.get(), staging / library, copy, libraryMode);
        // The rename replaces a damaged entry by name: a link goes, what it led to stays.
        fs::rename(copy, target);
    }
}

} // namespace corvanel
