// The check for one part of a split ZIP archive reads any first and last bytes without failing,
// and takes a file that starts with the split marker for such a part whatever follows.
#include "installer/assets/safe_unpack.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view head = bytes.substr(0, 4);
    [[maybe_unused]] const bool part = corvanel::isSplitZipPart(head, bytes);
    if (!corvanel::isSplitZipPart(std::string("PK\x07\x08", 4) + std::string(head), bytes))
        std::abort();
    return 0;
}
