#include "installer/windows/registry_file.h"

#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/layout.h"

#include <algorithm>
#include <cstring>

#include <sys/stat.h>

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

/// `c` in lower case, as keys and names compare: ASCII letters only, as lowerCased does.
char lowerCasedLetter(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Whether `line` begins a key's section: `[a\\b] 1234`.
bool isSectionLine(std::string_view line)
{
    return line.starts_with('[') && line.find(']') != std::string_view::npos;
}

/// Reads the key of a section line `[a\\b] 1234` into `key`, lower-cased, with single
/// backslashes. `key` is reused from line to line: a system registry holds thousands of keys.
void readSectionKey(std::string_view line, std::string& key)
{
    const auto close = line.rfind(']');
    // One pass over the line, written straight into the reused buffer.
    key.resize(close);
    char* out = key.data();
    for (std::size_t i = 1; i < close; ++i) {
        char c = line[i];
        if (c == '\\' && i + 1 < close)
            c = line[++i];
        *out++ = lowerCasedLetter(c);
    }
    key.resize(static_cast<std::size_t>(out - key.data()));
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

/// The path below the hive that ends each key registering the decoder's class, lower-cased.
std::string decoderClassPath()
{
    std::string_view hive;
    const std::string registration = keyFromHive(decoderRegistration, hive);
    return registration.substr(registration.find("\\clsid\\"));
}

} // namespace

/// Takes a registry file's text in pieces of whole lines, as it is read, keeping what the
/// interest asks for.
struct RegistryFile::Reader {
    const Interest& interest;
    RegistryFile registry;
    std::map<std::string, std::string>* current = nullptr; ///< the values of the key being read, if kept
    std::string key; ///< the last section's key

    bool keepsAll() const { return interest.keys.empty() && interest.endings.empty(); }

    bool keeps(std::string_view key) const
    {
        return keepsAll() || std::find(interest.keys.begin(), interest.keys.end(), key) != interest.keys.end()
            || std::any_of(interest.endings.begin(), interest.endings.end(),
                           [key](const std::string& ending) { return key.ends_with(ending); });
    }

    /// False only for a section line whose key cannot be kept, told from the end of its text
    /// without reading the key in full: a system registry holds thousands of keys. Each
    /// character other than a backslash stands for itself, escaped or not, so up to the last
    /// backslash the written text's end is the key's end.
    bool mayKeep(std::string_view line) const
    {
        if (keepsAll())
            return true;
        const auto close = line.rfind(']');
        if (close == std::string_view::npos)
            return true;
        const std::string_view written = line.substr(0, close);
        const auto endsAs = [written](std::string_view wanted) {
            for (std::size_t i = 0; i < wanted.size() && i + 1 < written.size(); ++i) {
                const char c = written[written.size() - 1 - i];
                if (c == '\\')
                    return true;
                if (lowerCasedLetter(c) != wanted[wanted.size() - 1 - i])
                    return false;
            }
            return true;
        };
        return std::any_of(interest.keys.begin(), interest.keys.end(), endsAs)
            || std::any_of(interest.endings.begin(), interest.endings.end(), endsAs);
    }

    /// Takes `text`, whole lines; false once the interest has read enough, so the rest is left unread.
    bool take(std::string_view text)
    {
        for (std::size_t start = 0; start < text.size();) {
            // Outside a kept key only section lines matter. They are found by their bracket, rare
            // elsewhere in the file, rather than line by line.
            if (!current && text[start] != '[') {
                auto bracket = text.find('[', start);
                while (bracket != std::string_view::npos && text[bracket - 1] != '\n')
                    bracket = text.find('[', bracket + 1);
                if (bracket == std::string_view::npos)
                    return true;
                start = bracket;
            }
            auto end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(start, end - start);
            start = end + 1;
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            if (isSectionLine(line)) {
                // Values are read only for a key that is kept.
                if (current && interest.enough && interest.enough(registry))
                    return false;
                current = nullptr;
                if (mayKeep(line)) {
                    readSectionKey(line, key);
                    if (keeps(key))
                        current = &registry.keys_[key];
                }
            } else if (current) {
                if (auto value = stringValue(line))
                    (*current)[std::move(value->first)] = std::move(value->second);
            }
        }
        return true;
    }
};

std::optional<RegistryFile> RegistryFile::parse(std::string_view text, const Interest& interest)
{
    if (!text.starts_with(registryHeader))
        return std::nullopt;
    Reader reader{interest, {}};
    reader.take(text);
    return std::move(reader.registry);
}

std::optional<RegistryFile> RegistryFile::read(const fs::path& file, const Interest& interest) noexcept
{
    try {
        const UniqueFd fd = openRegularFile(file, FinalLink::refuse);
        struct stat status { };
        if (::fstat(fd.get(), &status) != 0 || static_cast<std::uintmax_t>(status.st_size) > sizeLimit)
            return std::nullopt;
        // Read in pieces that stay in the processor's cache, never the whole file at once: a
        // configured prefix's system.reg holds megabytes, and an interest may stop early. A line
        // begun at a piece's end moves to the front and is finished by the next piece.
        Reader reader{interest, {}};
        std::string buffer(1 << 16, '\0');
        std::size_t held = 0; ///< bytes at the buffer's front not yet taken: at most a line begun
        std::size_t total = 0;
        bool headerSeen = false;
        for (;;) {
            if (held == buffer.size())
                buffer.resize(std::min(buffer.size() * 2, sizeLimit + 1));
            const ssize_t count = readRetrying(fd.get(), buffer.data() + held, buffer.size() - held);
            if (count < 0)
                return std::nullopt;
            if (count == 0)
                break;
            total += static_cast<std::size_t>(count);
            if (total > sizeLimit)
                return std::nullopt;
            const std::string_view piece(buffer.data() + held, static_cast<std::size_t>(count));
            held += piece.size();
            const std::string_view text(buffer.data(), held);
            if (!headerSeen) {
                if (text.size() < registryHeader.size())
                    continue;
                if (!text.starts_with(registryHeader))
                    return std::nullopt;
                headerSeen = true;
            }
            // Only the new piece can hold a line's end: what was held before holds none.
            const auto breakInPiece = piece.rfind('\n');
            if (breakInPiece == std::string_view::npos)
                continue;
            const std::size_t taken = held - piece.size() + breakInPiece + 1;
            if (!reader.take(text.substr(0, taken)))
                return std::move(reader.registry);
            std::memmove(buffer.data(), buffer.data() + taken, held - taken);
            held -= taken;
        }
        const std::string_view rest(buffer.data(), held);
        if (!headerSeen && !rest.starts_with(registryHeader))
            return std::nullopt;
        reader.take(rest);
        return std::move(reader.registry);
    } catch (const std::exception&) {
        return std::nullopt;
    }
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
    for (const auto& key : system.keysEndingWith(decoderClassPath())) {
        const auto library = system.value(key, "@");
        if (key.find("wow6432node") != std::string::npos && library
            && lowerCased(*library).find(layout::keptDecoder) != std::string::npos)
            return true;
    }
    return false;
}

RegistryFile::Interest installedStateInterest(std::string_view hive)
{
    RegistryFile::Interest interest;
    for (const auto& setting : registrySettings) {
        std::string_view settingHive;
        const std::string key = keyFromHive(setting.key, settingHive);
        if (settingHive == hive)
            interest.keys.push_back(key);
    }
    const bool decoder = hive == "HKLM";
    if (decoder)
        interest.endings.push_back(decoderClassPath());
    interest.enough = [hive = std::string(hive), decoder](const RegistryFile& kept) {
        return holdsSettings(kept, hive) && (!decoder || holdsDecoderRegistration(kept));
    };
    return interest;
}

bool holdsSettings(const RegistryFile& registry, std::string_view hive)
{
    for (const auto& setting : registrySettings) {
        if (&setting == &registrySettings[displayModeRow])
            continue;
        std::string_view settingHive;
        const std::string key = keyFromHive(setting.key, settingHive);
        if (settingHive == hive && registry.value(key, setting.name) != setting.data)
            return false;
    }
    return true;
}

} // namespace corvanel
