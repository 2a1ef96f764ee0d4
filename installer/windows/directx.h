#pragma once

// The graphics stage: the libraries the game loads natively, taken from its own DirectX installer.

#include "installer/installation.h"
#include "installer/runner.h"

namespace corvanel {

/// Places each graphics library that the game folder lacks or holds damaged, taken from the
/// game's own DirectX installer after its listings show that one regular file comes out; a
/// folder where a library belongs stops the stage before anything is extracted.
void installGraphicsLibraries(const Installation& installation, const ProgramRunner& runner, const Report& report);

} // namespace corvanel
