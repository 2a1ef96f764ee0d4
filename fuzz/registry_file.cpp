// Any bytes given to the registry reader yield a registry or nothing, never a crash, and the
// questions the installed-state test asks of it always get an answer. The same bytes, read as
// keys, names and texts, are also written out as Wine writes its registry files: what the
// reader finds in that text must be exactly what was written, so a wrong answer is found too.
#include "installer/display_text.h"
#include "installer/windows/registry_file.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using corvanel::lowerCased;
using corvanel::RegistryFile;

/// `text` as Wine's files write it: backslashes and quotes escaped.
std::string escaped(std::string_view text)
{
    std::string result;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            result += '\\';
        result += c;
    }
    return result;
}

/// Wine's files keep one entry a line: a text that holds a line break is written another way.
std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

void check(bool holds)
{
    if (!holds)
        std::abort();
}

/// Writes keys, names and texts drawn from `data` in a registry file's layout, reads the file
/// back, and checks that every value and every key reads back as written (the last of a name
/// written twice), keys and names without regard to case, and that no other key appears.
void roundTrip(const uint8_t* data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    std::map<std::string, std::map<std::string, std::string>> written; ///< lower-cased key → lower-cased name → text
    std::map<std::string, std::string> spelled; ///< lower-cased key → the key as written
    std::string file = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";
    while (provider.remaining_bytes() > 0) {
        const std::string key = oneLine(provider.ConsumeRandomLengthString(64));
        file += "\n[" + escaped(key) + "] 1733900000\n#time=1db4b7c2a5f7e10\n";
        auto& values = written[lowerCased(key)];
        spelled[lowerCased(key)] = key;
        for (int count = provider.ConsumeIntegralInRange(0, 4); count > 0; --count) {
            const std::string name = oneLine(provider.ConsumeRandomLengthString(32));
            const std::string text = oneLine(provider.ConsumeRandomLengthString(64));
            file += (name == "@" ? std::string("@") : "\"" + escaped(name) + "\"") + "=\"" + escaped(text) + "\"\n";
            values[lowerCased(name)] = text;
        }
    }

    const auto registry = RegistryFile::parse(file);
    check(registry.has_value());
    auto keys = registry->keysEndingWith("");
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> expected;
    for (const auto& [key, values] : written)
        expected.push_back(key);
    check(keys == expected);
    for (const auto& [key, values] : written)
        for (const auto& [name, text] : values) {
            check(registry->value(spelled[key], name) == text);
            check(registry->value(key, name) == text);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto registry = RegistryFile::parse(text)) {
        corvanel::holdsDecoderRegistration(*registry);
        corvanel::holdsSettings(*registry, "HKCU");
        corvanel::holdsSettings(*registry, "HKLM");
        registry->value(R"(Software\Wine)", "Version");
        // Each key found is found again by its own name, in whatever case it is asked for.
        for (const auto& key : registry->keysEndingWith("")) {
            const auto again = registry->keysEndingWith(key);
            check(std::find(again.begin(), again.end(), key) != again.end());
            std::string upper = key;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
            check(registry->keysEndingWith(upper) == again);
        }
    }
    roundTrip(data, size);
    return 0;
}
