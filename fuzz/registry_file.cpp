// Any bytes given to the registry reader yield a registry or nothing, never a crash, and the
// questions the installed-state test asks of it always get an answer. The same bytes, read as
// keys, names and texts, are also written out as Wine writes its registry files: what the
// reader finds in that text must be exactly what was written, so a wrong answer is found too. A
// reader that keeps only some keys must agree with the whole reading on them.
#include "installer/display_text.h"
#include "installer/windows/registry_file.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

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

/// A reader that keeps only some keys holds exactly what the whole reading holds of those keys,
/// and one that stops at its first kept key still answers. The keys asked for are every other
/// key found, and the endings two drawn from the text.
void keepingPart(std::string_view text)
{
    const auto whole = RegistryFile::parse(text);
    if (!whole) {
        check(!RegistryFile::parse(text, {{"a"}, {}, {}}));
        return;
    }
    RegistryFile::Interest interest;
    const auto found = whole->keysEndingWith("");
    for (std::size_t i = 0; i < found.size(); i += 2)
        interest.keys.push_back(found[i]);
    interest.endings = {lowerCased(std::string(text.substr(text.size() / 2, 3))), "\\1.0"};
    const auto kept = [&](const std::string& key) {
        return std::find(interest.keys.begin(), interest.keys.end(), key) != interest.keys.end()
            || std::any_of(interest.endings.begin(), interest.endings.end(),
                           [&](const std::string& ending) { return key.ends_with(ending); });
    };
    const auto part = RegistryFile::parse(text, interest);
    check(part.has_value());
    std::vector<std::string> expected;
    for (const auto& key : found)
        if (kept(key))
            expected.push_back(key);
    check(part->keysEndingWith("") == expected);
    for (const auto& key : expected)
        for (const char* name : {"@", "version", "renderer", ""})
            check(part->value(key, name) == whole->value(key, name));
    interest.enough = [](const RegistryFile&) { return true; };
    const auto first = RegistryFile::parse(text, interest);
    check(first.has_value());
    check(first->keysEndingWith("").size() <= 1);
}

/// The same text read from a file, in the pieces the file reader takes, reads as it parses:
/// repeated past the reader's first piece, so that lines cross from one piece to the next and a
/// line without an end outgrows a piece.
void readFromFile(std::string_view text)
{
    static const std::string file = [] {
        char name[] = "/tmp/fuzz_registry_file.XXXXXX";
        const int fd = ::mkstemp(name);
        check(fd >= 0);
        ::close(fd);
        return std::string(name);
    }();
    std::string content;
    while (!text.empty() && content.size() < 70'000)
        content += text;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << content;
    }
    const auto parsed = RegistryFile::parse(content);
    const auto read = RegistryFile::read(file);
    check(parsed.has_value() == read.has_value());
    if (!parsed)
        return;
    const auto keys = parsed->keysEndingWith("");
    check(read->keysEndingWith("") == keys);
    for (const auto& key : keys)
        for (const char* name : {"@", "version", "renderer", ""})
            check(read->value(key, name) == parsed->value(key, name));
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
    keepingPart(text);
    readFromFile(text);
    roundTrip(data, size);
    return 0;
}
