/*
 * Gives each setup stage the title the progress screen lists.
 */
#include "installer/setup_steps.h"

#include "installer/platform.h"

namespace corvanel {

std::string_view stageTitle(SetupStage stage)
{
    // Each enumerator has its own case; the empty title after the switch is reached only by a
    // value outside the enumeration.
    switch (stage) {
    case SetupStage::Import:
        return "Importing your Halo 2 files";
    case SetupStage::AudioDecoder:
        return "Getting the audio decoder";
    // The title is chosen on each call, from what platform::systemWineSearch() answers then.
    case SetupStage::Runtime:
        // Where the runtime is this computer's own Wine, the step only checks it.
        return platform::systemWineSearch() ? "Checking the Wine on this computer"
                                            : "Getting the compatibility runtime";
    case SetupStage::GraphicsLibraries:
        return "Installing the game's graphics libraries";
    case SetupStage::WindowsEnvironment:
        return "Creating your private Windows environment";
    case SetupStage::Finishing:
        return "Finishing";
    }
    return "";
}

} // namespace corvanel
