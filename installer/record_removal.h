#pragma once

#include "installer/installer.h"

namespace corvanel {

/// Clears the way for a new setup of an installation whose game files are gone, so that setup
/// runs again where a repair cannot help. Under the install lock: a copy of the saves when they
/// changed, then the installation record alone (a link in its place is removed as a link, never
/// followed). The saves and everything else in the folder stay.
///
/// Returns false, changing nothing, when there is no record or the game files are there (put
/// back since the caller looked, say). Raises SetupFailure, changing nothing, in a folder
/// Corvanel did not make, beside a record it cannot read, while another launcher holds the lock
/// or when the saves cannot be copied; and when the record cannot be removed.
bool removeRecordOfLostGame(const Installer& installer);

} // namespace corvanel
