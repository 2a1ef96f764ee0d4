// Any bytes given to the reader of the game settings file yield settings or a reason, never a
// crash; settings it accepts encode to a text that decodes to the same settings.
#include "installer/game_settings.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto stored = corvanel::decodeGameSettings(bytes);
        const auto again
            = corvanel::decodeGameSettings(corvanel::encodeGameSettings(stored.settings, stored.prefixPending));
        if (!(again.settings == stored.settings) || again.prefixPending != stored.prefixPending)
            std::abort();
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
