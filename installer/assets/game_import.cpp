#include "installer/assets/game_import.h"

#include "installer/applied_settings.h"
#include "installer/assets/archive.h"
#include "installer/assets/folder_copy.h"
#include "installer/assets/game_source.h"
#include "installer/assets/import_source.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/layout.h"
#include "installer/setup_failure.h"
#include "installer/setup_log.h"
#include "installer/staging_folder.h"
#include "installer/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {

namespace {

/// What the copy and the walks ask between two pieces of work; it raises to stop them.
using Checkpoint = std::function<void()>;

void checkpoint(const Checkpoint& stopCheck)
{
    if (stopCheck)
        stopCheck();
}

/// Gives `folder` and every folder below it full owner access and takes write access from
/// group and others, whatever the archive or the umask gave them: a read-only folder cannot be
/// moved into place or later replaced by its owner, and nobody else may write into the game.
void settleFolderModes(const fs::path& folder, const Checkpoint& stopCheck)
{
    checkpoint(stopCheck);
    struct stat status { };
    if (::lstat(folder.c_str(), &status) != 0)
        fail("Unable to read", folder);
    if (!S_ISDIR(status.st_mode))
        return;
    if (::chmod(folder.c_str(), (status.st_mode & 0755) | S_IRWXU) != 0)
        fail("Unable to change the permissions of", folder);
    for (const auto& item : fs::directory_iterator(folder))
        if (item.symlink_status().type() == fs::file_type::directory)
            settleFolderModes(item.path(), stopCheck);
}

std::optional<fs::path> firstInnerArchive(const fs::path& folder, const Checkpoint& stopCheck)
{
    std::error_code error;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        checkpoint(stopCheck);
        if (walk->path().filename() == "h2pc_data.bin")
            return walk->path();
    }
    return std::nullopt;
}

/// Removes the record of the last import's source, unless a folder stands at its name.
void forgetImportSource(const fs::path& record)
{
    if (::unlink(record.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM)
        fail("Unable to remove", record);
}

/// Records where the import came from. Without it a later setup imports again, so a record that
/// cannot be written is only noted in the log.
void rememberImportSource(const ImportSource& source, const fs::path& record, const fs::path& log) noexcept
{
    try {
        writeFileAtomically(record, source.encode());
    } catch (const std::exception& error) {
        appendLog("The source of the imported game was not recorded: " + printable(error.what()), log);
    }
}

bool leftover(const std::string& original)
{
    const std::string name = lowerCased(original);
    return name.starts_with("halo2config") || name.starts_with("halo2accounts") || name == "imgui.ini"
        || name == "logs";
}

} // namespace

GameImport::GameImport(const Installation& installation, const ProgramRunner& runner, Report report)
    : installation_(installation)
    , runner_(runner)
    , report_(std::move(report))
{
}

void GameImport::unpackUserArchive(const fs::path& archive, const fs::path& destination) const
{
    corvanel::unpackUserArchive(Archive(archive, runner_), destination, report_);
}

void GameImport::rejectSymlinks(const fs::path& folder) const
{
    corvanel::rejectSymlinks(folder, runner_.stopCheck());
}

void GameImport::importGame(const fs::path& source) const
{
    const GameSource gameSource(installation_, runner_);
    const StagingFolder staging(installation_.root(), layout::gameStaging);
    report_("Importing your Halo 2 files");
    const fs::path input = gameSource.gameInput(source);
    // Forgotten before anything is replaced: a game folder half-way between two sources is
    // never taken for either. Taken before the copy, so a source changed meanwhile counts as new.
    forgetImportSource(installation_.importSource());
    const auto importedFrom = ImportSource::of(input, runner_.stopCheck());
    const fs::path imported = staging / "Imported";
    // A copied folder says as it is copied whether it holds an inner archive, and its folders
    // come out settled; an unpacked one is walked for both.
    bool mayHoldInnerArchive = true;
    bool settled = false;
    if (!fs::is_directory(input)) {
        unpackUserArchive(input, imported);
    } else {
        report_("Copying your game folder. Large installations can take several minutes.");
        const auto found = gameSource.locateGame(input);
        if (!found)
            throw SetupFailure("No Halo 2 game was found in that folder.");
        rejectSymlinks(*found);
        mayHoldInnerArchive = copyFolderTree(*found, imported, "h2pc_data.bin", runner_.stopCheck());
        settled = true;
    }

    fs::path searched = imported;
    if (const auto inner = mayHoldInnerArchive ? firstInnerArchive(imported, runner_.stopCheck()) : std::nullopt) {
        searched = staging / "Expanded";
        unpackUserArchive(*inner, searched);
        settled = false;
    }

    report_("Checking the imported game");
    const auto found = gameSource.locateGame(searched);
    if (!found)
        throw SetupFailure("The archive does not contain Halo 2. Select h2pc_data.bin from installer 2.1.");
    validateGame(*found);

    makeDirectory(installation_.install());
    if (!settled)
        settleFolderModes(*found, runner_.stopCheck());
    if (entryExists(installation_.game()))
        removeTree(installation_.game());
    fs::rename(*found, installation_.game());
    std::vector<fs::path> leftovers;
    for (const auto& item : fs::directory_iterator(installation_.game()))
        if (leftover(item.path().filename().string()))
            leftovers.push_back(item.path());
    for (const auto& item : leftovers)
        removeTree(item);
    writeFileAtomically(installation_.gameConfiguration(), savedGameConfiguration(installation_));
    if (importedFrom)
        rememberImportSource(*importedFrom, installation_.importSource(), installation_.setupLog());
}

} // namespace corvanel
