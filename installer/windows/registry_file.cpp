#include "installer/windows/registry_file.h"

#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/layout.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view registryHeader = "WINE REGISTRY Version 2";

/// The names Wine gives the registry's keys as its files write them: `HKCU\A\B` is `a\b` in user.reg.
std::string keyFromHive(std::string_view key, std::string_view& hive)
{
    const auto slash = key.find('\\');
    hive = key.substr(0, slash);
    return lowerCased(std::string(key.substr(slash + 1)));
}

/// Reads a quoted string starting at `text[at]` (the opening quote), undoing Wine's escapes;
/// `at` ends after the closing quote. nullopt when the text ends first.
std::optional<std::string> quoted(std::string_view text, std::size_t& at)
{
    if (at >= text.size() || text[at] != '"')
        return std::nullopt;
    std::string result;
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            ++at;
            return result;
        }
        if (c == '\\' && at + 1 < text.size())
            ++at;
        result += text[at];
    }
    return std::nullopt;
}

/// The key of a section line `[a\\b] 1234`, with single backslashes; nullopt for another line.
std::optional<std::string> sectionKey(std::string_view line)
{
    const auto close = line.rfind(']');
    if (line.empty() || line.front() != '[' || close == std::string_view::npos)
        return std::nullopt;
    std::string key;
    for (std::size_t i = 1; i < close; ++i) {
        if (line[i] == '\\' && i + 1 < close)
            ++i;
        key += line[i];
    }
    return lowerCased(key);
}

/// A string value line `"name"="text"` or `@="text"`; nullopt for anything else.
std::optional<std::pair<std::string, std::string>> stringValue(std::string_view line)
{
    std::size_t at = 0;
    std::string name;
    if (line.starts_with('@')) {
        name = "@";
        at = 1;
    } else if (auto read = quoted(line, at)) {
        name = std::move(*read);
    } else {
        return std::nullopt;
    }
    if (at >= line.size() || line[at] != '=')
        return std::nullopt;
    ++at;
    auto data = quoted(line, at);
    if (!data)
        return std::nullopt;
    return std::pair{lowerCased(name), std::move(*data)};
}

} // namespace

std::optional<RegistryFile> RegistryFile::parse(std::string_view text)
{
    if (!text.starts_with(registryHeader))
        return std::nullopt;
    RegistryFile registry;
    std::map<std::string, std::string>* current = nullptr;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (auto key = sectionKey(line)) {
            current = &registry.keys_[std::move(*key)];
        } else if (current) {
            if (auto value = stringValue(line))
                (*current)[std::move(value->first)] = std::move(value->second);
        }
    }
    return registry;
}

std::optional<RegistryFile> RegistryFile::read(const fs::path& file) noexcept
{
    return readAndParse(file, sizeLimit, FinalLink::refuse, parse);
}

std::optional<std::string> RegistryFile::value(std::string_view key, std::string_view name) const
{
    const auto found = keys_.find(lowerCased(std::string(key)));
    if (found == keys_.end())
        return std::nullopt;
    const auto named = found->second.find(lowerCased(std::string(name)));
    if (named == found->second.end())
        return std::nullopt;
    return named->second;
}

std::vector<std::string> RegistryFile::keysEndingWith(std::string_view suffix) const
{
    const std::string lower = lowerCased(std::string(suffix));
    std::vector<std::string> keys;
    for (const auto& [key, values] : keys_)
        if (key.ends_with(lower))
            keys.push_back(key);
    return keys;
}

bool holdsDecoderRegistration(const RegistryFile& system)
{
    // The 32-bit classes live below a Wow6432Node key; Wine saves them under the key that
    // name leads to, so only the class's own path is matched exactly.
    std::string_view hive;
    const std::string registration = keyFromHive(decoderRegistration, hive);
    const std::string classPath = registration.substr(registration.find("\\clsid\\"));
    for (const auto& key : system.keysEndingWith(classPath)) {
        const auto library = system.value(key, "@");
        if (key.find("wow6432node") != std::string::npos && library
            && lowerCased(*library).find(layout::keptDecoder) != std::string::npos)
            return true;
    }
    return false;
}

bool holdsSettings(const RegistryFile& registry, std::string_view hive)
{
    for (const auto& setting : registrySettings) {
        std::string_view settingHive;
        const std::string key = keyFromHive(setting.key, settingHive);
        if (settingHive == hive && registry.value(key, setting.name) != setting.data)
            return false;
    }
    return true;
}

} // namespace corvanel
