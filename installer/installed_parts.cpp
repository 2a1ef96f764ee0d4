#include "installer/installed_parts.h"

#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/installation_record.h"
#include "installer/layout.h"
#include "installer/windows/graphics_libraries.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {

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
        *out++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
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

bool startsWith(const fs::path& file, std::string_view magic) noexcept
{
    try {
        const UniqueFd fd = openRegularFile(file, FinalLink::refuse);
        bool longer = false;
        return readAtMost(fd.get(), file, magic.size(), longer) == magic;
    } catch (const std::exception&) {
        return false;
    }
}

/// Whether `link` is a symbolic link that leads to `target`.
bool linksTo(const fs::path& link, const fs::path& target) noexcept
{
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(link, error)) && sameEntry(link, target);
}

/// The path below the hive that ends each key registering the decoder's class, lower-cased.
std::string decoderClassPath()
{
    std::string_view hive;
    const std::string registration = keyFromHive(decoderRegistration, hive);
    return registration.substr(registration.find("\\clsid\\"));
}

/// A registry file of the prefix as the installed-state checks read it: once, when a check first
/// asks, keeping only the keys of our settings of `hive` and, in system.reg, the decoder's
/// registration, and stopping as soon as all of them are found. A complete installation's
/// system.reg holds megabytes the checks never ask about.
class CheckedRegistry {
public:
    CheckedRegistry(fs::path file, std::string hive)
        : file_(std::move(file))
        , hive_(std::move(hive))
    {
    }
    const std::optional<RegistryFile>& get()
    {
        if (!read_) {
            registry_ = RegistryFile::read(file_, interest());
            read_ = true;
        }
        return *registry_;
    }

private:
    bool withDecoder() const { return hive_ == "HKLM"; }
    RegistryFile::Interest interest() const
    {
        RegistryFile::Interest interest;
        for (const auto& setting : registrySettings) {
            std::string_view settingHive;
            const std::string key = keyFromHive(setting.key, settingHive);
            if (settingHive == hive_)
                interest.keys.push_back(key);
        }
        if (withDecoder())
            interest.endings.push_back(decoderClassPath());
        interest.enough = [hive = hive_, decoder = withDecoder()](const RegistryFile& kept) {
            return holdsSettings(kept, hive) && (!decoder || holdsDecoderRegistration(kept));
        };
        return interest;
    }

    fs::path file_;
    std::string hive_;
    bool read_ = false;
    std::optional<std::optional<RegistryFile>> registry_;
};

/// Whether the runtime can start programs: its loader is a non-empty executable regular file,
/// with the computer's Wine server beside it, or with the unpacked runtime's libraries.
bool runtimeIsWhole(const Installer& installer)
{
    struct stat status { };
    const fs::path wine = installer.wine();
    if (wine.empty() || ::stat(wine.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 4
        || ::access(wine.c_str(), X_OK) != 0 || !installer.wineIsPresent())
        return false;
    return installer.usesSystemWine() || entryExists(installer.runtime() / layout::runtimeLibraries / "libinotify.0.dylib");
}

/// One check of the table: the part it belongs to, how a message names it, and the test, which
/// gives the sentence saying what is wrong, or nothing for a part that is whole.
struct PartCheck {
    InstallationPart part;
    std::string item;
    std::function<std::optional<std::string>()> problem;
    std::string advice = {}; ///< what the user does before a repair, when repair cannot do it
};

/// A test that knows a single way of being wrong.
std::function<std::optional<std::string>()> unless(std::function<bool()> whole, std::string description)
{
    return [whole = std::move(whole), description = std::move(description)]() -> std::optional<std::string> {
        if (whole())
            return std::nullopt;
        return description;
    };
}

/// The checks of the runtime: the Wine of this computer that the record names, or the runtime
/// unpacked below the root.
std::vector<PartCheck> runtimeChecks(const Installer& installer)
{
    if (!installer.usesSystemWine())
        return {{InstallationPart::Runtime, "the compatibility runtime",
                 unless([&installer] { return runtimeIsWhole(installer); },
                        "The compatibility runtime is missing or incomplete.")}};
    return {
        {InstallationPart::Runtime, "Wine",
         [&installer]() -> std::optional<std::string> {
             if (runtimeIsWhole(installer))
                 return std::nullopt;
             if (installer.wine().empty())
                 return "The installation record names no Wine.";
             return "Wine is no longer at " + printable(installer.wine().string()) + ".";
         },
         "Install your distribution's Wine 8.0 or later (on Debian: sudo apt install wine wine64 wine32:i386) before "
         "repairing."},
        // Without its 32-bit side the game does not start, and a repair cannot install it; a Wine
        // that is gone is the check above.
        {InstallationPart::Runtime, "Wine",
         unless([&installer] { return !runtimeIsWhole(installer) || hasThirtyTwoBitSide(installer.wine()); },
                "Wine's 32-bit side is not installed."),
         noThirtyTwoBitSideMessage},
    };
}

/// Each check's problem, as a missing part; a check that fails to run counts as a problem.
std::vector<MissingPart> problemsOf(const std::vector<PartCheck>& checks)
{
    std::vector<MissingPart> parts;
    for (const auto& check : checks) {
        std::optional<std::string> problem;
        try {
            problem = check.problem();
        } catch (const std::exception&) {
            problem
                = "The " + (check.item.starts_with("the ") ? check.item.substr(4) : check.item) + " cannot be checked.";
        }
        if (problem)
            parts.push_back({check.part, check.item, std::move(*problem), check.advice});
    }
    return parts;
}

std::vector<PartCheck> partChecks(const Installer& installer)
{
    const fs::path prefix = installer.prefix();
    const fs::path game = installer.game();
    std::vector<PartCheck> checks = runtimeChecks(installer);

    for (const auto& graphics : graphicsLibraries) {
        const std::string library = graphics.library;
        const std::string item = "the graphics library " + library;
        checks.push_back({InstallationPart::GraphicsLibraries, item, [game, library]() -> std::optional<std::string> {
                              switch (graphicsLibraryState(game / library)) {
                              case LibraryState::Missing:
                                  return "The graphics library " + library + " is missing from the game folder.";
                              case LibraryState::Damaged:
                                  return "The graphics library " + library + " in the game folder is damaged.";
                              case LibraryState::Whole:
                              case LibraryState::Folder:
                                  break;
                              }
                              return std::nullopt;
                          }});
        // A folder is the user's: repair leaves it, so the user moves it first.
        checks.push_back(
            {InstallationPart::GraphicsLibraries, item,
             unless([game, library] { return graphicsLibraryState(game / library) != LibraryState::Folder; },
                    "The game folder holds a folder named " + library
                        + " where the graphics library of that name belongs."),
             "Move the folder " + library + " out of " + printable(shownPath(game)) + " before repairing."});
    }

    const auto environment = [&](std::function<bool()> whole, std::string description) {
        checks.push_back({InstallationPart::WindowsEnvironment, "the private Windows environment",
                          unless(std::move(whole), std::move(description))});
    };
    const auto system = std::make_shared<CheckedRegistry>(prefix / "system.reg", "HKLM");
    const auto user = std::make_shared<CheckedRegistry>(prefix / "user.reg", "HKCU");
    environment(
        [system] {
            const auto& registry = system->get();
            return registry && holdsSettings(*registry, "HKLM");
        },
        "The private Windows environment is missing its system registry.");
    environment(
        [user] {
            const auto& registry = user->get();
            return registry && holdsSettings(*registry, "HKCU");
        },
        "The private Windows environment is missing its user registry.");
    environment([prefix] { return prefixWasBooted(prefix); },
                "The private Windows environment was not set up completely.");
    environment(
        [prefix] {
            return linksTo(prefix / "dosdevices" / "c:", prefix / "drive_c")
                && linksTo(prefix / "dosdevices" / "z:", "/");
        },
        "The private Windows environment is missing its drive C: or Z:.");
    environment([prefix, game] { return linksTo(prefix / "drive_c" / "Games" / "Halo 2", game); },
                "The private Windows environment no longer leads to the game folder.");
    environment([prefix] { return linkedUserFolders(prefix).empty(); },
                "The private Windows environment's user folders lead outside it.");

    const fs::path decoder = prefix / layout::prefixDecoder;
    checks.push_back({InstallationPart::AudioDecoder, "the audio decoder", [decoder]() -> std::optional<std::string> {
                          if (!entryExists(decoder))
                              return "The audio decoder is missing from the private Windows environment.";
                          if (!isWindowsBinary(decoder))
                              return "The audio decoder in the private Windows environment is not the verified one.";
                          return std::nullopt;
                      }});
    // A registry that cannot be read at all is reported above, as the registry.
    checks.push_back({InstallationPart::AudioDecoder, "the audio decoder",
                      unless(
                          [system] {
                              const auto& registry = system->get();
                              return !registry || holdsDecoderRegistration(*registry);
                          },
                          "The audio decoder is not registered in the private Windows environment.")});
    return checks;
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
                if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != wanted[wanted.size() - 1 - i])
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

bool isWindowsBinary(const fs::path& file) noexcept
{
    return startsWith(file, "MZ");
}

bool prefixWasBooted(const fs::path& prefix) noexcept
{
    const fs::path windows = prefix / "drive_c" / "windows";
    return isWindowsBinary(windows / "system32" / "kernel32.dll")
        && isWindowsBinary(windows / "syswow64" / "kernel32.dll");
}

bool sameEntry(const fs::path& a, const fs::path& b) noexcept
{
    struct stat first {
    }, second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

LibraryState graphicsLibraryState(const fs::path& file) noexcept
{
    struct stat status { };
    if (::lstat(file.c_str(), &status) != 0)
        return errno == ENOENT ? LibraryState::Missing : LibraryState::Damaged;
    if (S_ISDIR(status.st_mode))
        return LibraryState::Folder;
    return S_ISREG(status.st_mode) && status.st_size > 0 ? LibraryState::Whole : LibraryState::Damaged;
}

std::vector<fs::path> linkedUserFolders(const fs::path& prefix)
{
    std::vector<fs::path> links;
    const fs::path users = prefix / "drive_c" / "users";
    std::error_code unreadable;
    if (fs::is_symlink(fs::symlink_status(users, unreadable)))
        return {users};
    if (!isOwnFolder(users))
        return links;
    std::error_code error;
    for (fs::directory_iterator user(users, error), end; !error && user != end; user.increment(error)) {
        if (fs::is_symlink(fs::symlink_status(user->path(), unreadable))) {
            links.push_back(user->path());
            continue;
        }
        if (!isOwnFolder(user->path()))
            continue;
        for (fs::directory_iterator entry(user->path(), unreadable), last; !unreadable && entry != last;
             entry.increment(unreadable))
            if (fs::is_symlink(fs::symlink_status(entry->path(), unreadable)))
                links.push_back(entry->path());
    }
    std::sort(links.begin(), links.end());
    return links;
}

std::vector<MissingPart> damagedParts(const Installer& installer)
{
    return problemsOf(partChecks(installer));
}

std::string systemWineAdvice(const Installer& installer)
{
    if (!installer.usesSystemWine())
        return "";
    const auto record = InstallationRecord::read(installer.record());
    if (!record || record->format != layout::recordFormat || installer.wine().empty())
        return "";
    return describeMissingParts(problemsOf(runtimeChecks(installer)));
}

} // namespace corvanel
