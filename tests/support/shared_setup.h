#pragma once

// One finished setup of the fixture kit on Debian's Wine, made once and copied by every suite
// that only reads it or damages a copy of it. Under ctest, the fixture test `SharedSetup.Make`
// makes it in the folder that CORVANEL_SHARED_SETUP names, before any test that needs it, and
// `SharedSetup.Remove` takes it away after the last; those tests then run in parallel, each on a
// copy. A test program run by hand, without that variable, makes one of its own the first time
// it is asked for and removes it when the program ends.

#include "support/program.h"

#include <filesystem>

namespace corvanel::test_support {

/// The finished setup's root, never to be changed: copy it with copySharedSetup. A setup that
/// failed, or a fixture that did not run, is the outcome's failure.
struct SharedSetup {
    std::filesystem::path root;
    ProgramOutcome outcome;
};
const SharedSetup& sharedSetup();

/// Copies the shared setup to `root`, which must not exist yet, and points the copy's game link
/// at the copy's own game folder (the link is the prefix's one absolute link into the root).
void copySharedSetup(const std::filesystem::path& root);

/// A setup of the fixture kit into `root`, as a user whose umask lets everyone write (the root
/// must not follow it), waiting for the prefix's Wine to end.
ProgramOutcome setUpFixtureKit(const std::filesystem::path& root, const std::filesystem::path& scratch);

} // namespace corvanel::test_support
