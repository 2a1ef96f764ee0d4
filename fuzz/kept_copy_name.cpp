// Property of the kept copies' names, read back from the folder names found in Saves: a name
// that is accepted is exactly the one its moment and sequence give, and can only name an entry
// directly inside Saves.
#include "installer/saves.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    const auto parsed = corvanel::CopyName::parse(name);
    if (!parsed)
        return 0;
    if (parsed->text() != name || parsed->sequence < 1)
        std::abort();
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos
        || name.find('\0') != std::string::npos)
        std::abort();
    // A name the parser accepts passes the check a restore makes of the name it is given.
    corvanel::KeptSaves::requireCopyName(name);
    return 0;
}
