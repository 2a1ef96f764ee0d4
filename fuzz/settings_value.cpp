// Any bytes given to the reader of the window's settings yield a text or nothing, never a crash;
// a text it accepts is UTF-8.
#include "installer/display_text.h"
#include "installer/settings_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto value = corvanel::settingsValue(bytes, corvanel::installationFolderKey);
    if (value && !corvanel::isValidUtf8(*value))
        std::abort();
    return 0;
}
