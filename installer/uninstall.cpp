/*
 * Removes Halo 2 from the root while keeping saves and anything Corvanel did not make. run checks
 * the layout and record, confirms an installation is there, takes the install lock, ends the
 * prefix's Wine and keeps changed saves. removeOwnEntries then deletes the record, moves owned
 * entries into a staging bin, deletes the bin and unlinks the lock file. closingSentences names
 * foreign entries and where the saves went.
 */
#include "installer/uninstall.h"

#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/install_lock.h"
#include "installer/layout.h"
#include "installer/root_layout.h"
#include "installer/saves.h"
#include "installer/setup_failure.h"
#include "installer/staging_folder.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace corvanel {

namespace {

/// At most this many foreign entries are named; the rest are counted.
constexpr std::size_t foreignNamed = 10;

/// Moves `entry` into `bin`, or removes it where it cannot be moved (another volume).
void discard(const fs::path& entry, const fs::path& bin, const std::string& name)
{
    std::error_code error;
    // Any rename failure, not only another volume, falls back to removing the entry in place.
    fs::rename(entry, bin / name, error);
    if (error)
        removeTree(entry);
}

/// Removes the folder when it is empty; one that still holds the user's files stays.
void removeIfEmpty(const fs::path& folder)
{
    // ENOTEMPTY and EEXIST both mean the folder still holds something; ENOENT means it is already
    // gone.
    if (::rmdir(folder.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
        throw fs::filesystem_error("Unable to remove", folder, std::error_code(errno, std::generic_category()));
}

std::string listed(const std::vector<fs::path>& entries)
{
    std::string text;
    const std::size_t named = std::min(entries.size(), foreignNamed);
    for (std::size_t i = 0; i < named; ++i) {
        // " and " goes before the last name only when every entry is named. For example, a, b, c
        // gives "a, b and c", while 12 entries give ten names joined by commas and then " and 2
        // more".
        if (i > 0)
            text += i + 1 == named && entries.size() == named ? " and " : ", ";
        text += entries[i].string();
    }
    if (entries.size() > named)
        text += " and " + std::to_string(entries.size() - named) + " more";
    return text;
}

} // namespace

Uninstall::Uninstall(const Installer& installer)
    : installer_(installer)
{
}

bool Uninstall::holdsInstallation() const
{
    // The first layout folder is the one whose entries sit directly in the root, and only names
    // other than the saves folder count as an installation.
    const LayoutFolder top = layoutOf(installer_.catalogue()).front();
    const auto names = namesIn(installer_.root());
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return name != layout::saves && top.holds(name, installer_.catalogue());
    });
}

std::vector<std::string> Uninstall::run() const
{
    const fs::path& root = installer_.root();
    installer_.requireOwnLayoutAndRecord();
    std::error_code unreadable;
    const std::string nothing
        = "There is no installation of Halo 2 in " + shownPath(root) + ", so nothing was removed.";
    // The error_code overload keeps an unreadable root from throwing; it then counts as holding no
    // installation.
    if (!fs::is_directory(root, unreadable))
        throw SetupFailure(nothing);
    if (!holdsInstallation()) {
        // An uninstall that already finished says so again; any other folder is refused as setup refuses it.
        if (!KeptSaves(root).list().empty())
            return closingSentences();
        installer_.requireUsableRoot();
        throw SetupFailure(nothing);
    }

    // The lock is held for the rest of the run; removeOwnEntries unlinks its file while this
    // object still lives.
    const InstallLock lock(installer_.lockFile());
    installer_.endPrefixWine();
    try {
        // Saves are copied before anything is removed, so a failed copy leaves the installation
        // whole.
        KeptSaves(root).keepIfChanged();
    } catch (const SavesNotCopied& failure) {
        throw SetupFailure(failure.message() + " Nothing was uninstalled.");
    }
    removeOwnEntries();
    return closingSentences();
}

void Uninstall::removeOwnEntries() const
{
    const fs::path& root = installer_.root();
    const Catalogue& catalogue = installer_.catalogue();
    // Without the record the root counts as not installed, whatever is left.
    if (entryExists(installer_.record()) && ::unlink(installer_.record().c_str()) != 0 && errno != ENOENT)
        throw fs::filesystem_error("Unable to remove", installer_.record(),
                                   std::error_code(errno, std::generic_category()));

    // Should an exception leave this function, the bin's destructor still removes it quietly.
    const StagingFolder bin(root, layout::uninstallStaging);
    const std::string binName = bin.path().filename().string();
    int moved = 0;
    const auto layoutFolders = layoutOf(catalogue);
    // Starting past the first folder skips the root's own entries, which are handled by name
    // below.
    for (auto folder = layoutFolders.begin() + 1; folder != layoutFolders.end(); ++folder) {
        const fs::path path = root / folder->path;
        if (!isOwnFolder(path))
            continue;
        for (const std::string& name : namesIn(path))
            if (folder->holds(name, catalogue))
                discard(path / name, bin.path(), std::to_string(++moved));
        removeIfEmpty(path);
    }
    // The game settings and the time played belong to the installation; a folder planted at
    // either name is not Corvanel's and stays.
    for (const char* name : {layout::gameSettings, layout::playTime}) {
        const fs::path file = root / name;
        // EISDIR and EPERM are what unlink gives for a directory, so a folder planted at either
        // name stays.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM)
            throw fs::filesystem_error("Unable to remove", file, std::error_code(errno, std::generic_category()));
    }
    // Leftovers of interrupted runs, this one's earlier tries included.
    for (const std::string& name : namesIn(root))
        if (name != binName && isRootLeftover(name))
            discard(root / name, bin.path(), std::to_string(++moved));
    // Unlike the destructor's quiet removal, a failure here is reported.
    removeTree(bin.path());
    if (::unlink(installer_.lockFile().c_str()) != 0 && errno != ENOENT)
        throw fs::filesystem_error("Unable to remove", installer_.lockFile(),
                                   std::error_code(errno, std::generic_category()));
}

std::vector<fs::path> Uninstall::foreignEntries() const
{
    std::vector<fs::path> foreign;
    for (const LayoutFolder& folder : layoutOf(installer_.catalogue())) {
        const fs::path path = installer_.root() / folder.path;
        // The root's own entry has an empty path and is always scanned; other folders only when
        // isOwnFolder accepts them.
        if (*folder.path && !isOwnFolder(path))
            continue;
        for (const std::string& name : namesIn(path))
            if (!folder.holds(name, installer_.catalogue()))
                foreign.push_back(fs::path(folder.path) / name);
    }
    return foreign;
}

std::vector<std::string> Uninstall::closingSentences() const
{
    std::vector<std::string> sentences;
    if (const auto foreign = foreignEntries(); !foreign.empty())
        sentences.push_back("These files in " + shownPath(installer_.root())
                            + " were not made by Corvanel and were left in place: " + listed(foreign) + ".");
    const KeptSaves saves(installer_.root());
    // The sentence depends on whether KeptSaves lists any save after the uninstall.
    if (saves.list().empty())
        sentences.push_back("Halo 2 was uninstalled. There were no saves to keep.");
    else
        sentences.push_back("Halo 2 was uninstalled. Your saves are kept in " + shownPath(saves.folder())
                            + "; setting Halo 2 up again in this folder brings them back.");
    return sentences;
}

} // namespace corvanel
