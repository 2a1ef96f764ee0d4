// A name taken from one verbose listing line alone is the name the plain listing shows for that
// entry: for any line, a name it yields ends the line, belongs to an entry that is no link and
// holds no link's text; and a line the archiver prints for an entry that is no link yields
// exactly its name, or nothing when the name holds a link's text.
#include "installer/assets/safe_unpack.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void checkAnyLine(std::string_view line)
{
    const auto name = corvanel::plainListedName(line);
    if (!name)
        return;
    const auto entry = corvanel::parseVerboseLine(line);
    if (!line.ends_with(*name) || entry.name != *name || name->find(" -> ") != std::string::npos
        || name->find(" link to ") != std::string::npos || entry.type == corvanel::EntryType::symlink
        || entry.type == corvanel::EntryType::hardlink || entry.type == corvanel::EntryType::unreadable)
        std::abort();
}

/// The first byte picks the kind and the date's form; the rest is the name.
void checkArchiverLine(std::string_view input)
{
    if (input.empty())
        return;
    const unsigned char choice = static_cast<unsigned char>(input[0]);
    const std::string_view name = input.substr(1);
    if (name.find('\n') != std::string_view::npos)
        return;
    constexpr std::string_view kinds = "-dcbps?";
    const char kind = kinds[choice % kinds.size()];
    const bool device = kind == 'c' || kind == 'b';
    const char* dates[] = {"Jan  1  1970", "Dec 10 05:03", "10 Dec 05:03", " 1 Jan  1970"};
    const std::string line = std::string(1, kind) + "rw-r--r--  0 1000   1000  " + (device ? "   1,3" : "123456") + " "
        + dates[(choice / kinds.size()) % 4] + " " + std::string(name);
    const bool linkText
        = name.find(" -> ") != std::string_view::npos || name.find(" link to ") != std::string_view::npos;
    const auto listed = corvanel::plainListedName(line);
    if ((name.empty() || linkText) ? listed.has_value() : listed != std::string(name))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkAnyLine(input);
    checkArchiverLine(input);
    return 0;
}
