#include "installer/record_removal.h"

#include "installer/display_text.h"
#include "installer/install_lock.h"
#include "installer/saves.h"
#include "installer/setup_failure.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvanel {

namespace {

/// Whether `installer`'s installation has a record and lacks its game files.
bool gameLostBehindRecord(const Installer& installer)
{
    std::error_code error;
    if (!fs::exists(fs::symlink_status(installer.record(), error)))
        return false;
    const auto parts = installer.missingParts();
    return std::any_of(parts.begin(), parts.end(),
                       [](const MissingPart& missing) { return missing.part == InstallationPart::GameFiles; });
}

} // namespace

bool removeRecordOfLostGame(const Installer& installer)
{
    // Only in a folder Corvanel made: before the lock, whose file would be left in any other.
    installer.requireUsableRoot();
    // Another launcher may be setting up or playing from this folder.
    const InstallLock lock(installer.lockFile());
    if (!gameLostBehindRecord(installer))
        return false;
    // Read again under the lock: a record that is not Corvanel's is never removed.
    installer.requireUsableRoot();
    try {
        KeptSaves(installer.root()).keepIfChanged();
    } catch (const SavesNotCopied& failure) {
        throw SetupFailure(failure.message() + " Nothing was changed.");
    }
    // unlink removes a link in the record's place as a link and refuses a folder.
    if (::unlink(installer.record().c_str()) != 0 && errno != ENOENT)
        throw SetupFailure("The installation record " + shownPath(installer.record())
                           + " could not be removed: " + std::strerror(errno)
                           + ". Move it out of the installation folder, then press Set up again.");
    return true;
}

} // namespace corvanel
