// Any bytes given to the reader of the play time yield a total or nothing, never a crash; a
// total it accepts encodes to a text that decodes to the same total.
#include "installer/play_time.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto time = corvanel::decodePlayTime(bytes);
    if (time && (time->seconds < 0 || corvanel::decodePlayTime(corvanel::encodePlayTime(*time)) != time))
        std::abort();
    if (time)
        (void)corvanel::playTimeLine(*time);
    return 0;
}
