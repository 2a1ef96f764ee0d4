// Any bytes given to the import source decoder yield a source or nothing, never a crash; a
// source it accepts survives encoding and decoding again unchanged.
#include "installer/assets/import_source.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto source = corvanel::ImportSource::decode(text);
    if (!source)
        return 0;
    if (source->fingerprint.size() != 64 || source->path.empty())
        std::abort();
    const auto again = corvanel::ImportSource::decode(source->encode());
    if (!again || *again != *source)
        std::abort();
    return 0;
}
