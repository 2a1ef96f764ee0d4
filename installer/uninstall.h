#pragma once

#include "installer/installer.h"

#include <string>
#include <vector>

namespace corvanel {

/// Removes an installation and keeps the player's saves: under the install lock, a last copy of
/// the saves first, then the record, then everything else Corvanel made below the root, the lock
/// last. Saves and whatever Corvanel did not make stay. A run stopped at any point leaves a root
/// that counts as not installed, and a second run finishes the work.
class Uninstall {
public:
    explicit Uninstall(const Installer& installer);

    /// Uninstalls, returning what to tell the user, the sentence saying where the saves are last.
    /// Raises SetupFailure, with nothing of Saves touched, when the root is not Corvanel's, the
    /// game plays, the last copy cannot be taken (then nothing changed) or an entry cannot go.
    std::vector<std::string> run() const;

private:
    /// Whether anything besides Saves below the root is Corvanel's.
    bool holdsInstallation() const;
    /// Moves each of Corvanel's entries into one staging folder, the record first, and removes it.
    void removeOwnEntries() const;
    /// The entries below the root that Corvanel did not make, relative to the root.
    std::vector<std::filesystem::path> foreignEntries() const;
    /// The closing sentences: the foreign files left, then where the saves are.
    std::vector<std::string> closingSentences() const;

    const Installer& installer_;
};

} // namespace corvanel
