#include "installer/settings_reader.h"

#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/setup_failure.h"

#include <algorithm>
#include <cstdint>

#include <sys/stat.h>

namespace corvanel {

namespace fs = std::filesystem;

namespace {

/// Far above the few lines the window keeps; a longer file is not one it wrote.
constexpr std::size_t sizeLimit = 64 * 1024;

const std::string untouched
    = ", so Corvanel neither reads nor changes it and your choices are not remembered. Move it aside to have them "
      "remembered.";

/// What stands at `file` instead of a plain file, in words.
std::string kindOf(const fs::path& file)
{
    struct stat status { };
    if (::lstat(file.c_str(), &status) != 0)
        return "something else";
    switch (status.st_mode & S_IFMT) {
    case S_IFLNK:
        return "a link";
    case S_IFDIR:
        return "a folder";
    case S_IFIFO:
        return "a pipe";
    case S_IFCHR:
    case S_IFBLK:
        return "a device";
    case S_IFSOCK:
        return "a socket";
    default:
        return "something else";
    }
}

std::string shownFile(const fs::path& file)
{
    return "The settings file " + shownPath(file);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

/// Whether the section header `name` is the general one, where keys outside any group live.
bool isGeneralSection(std::string_view name)
{
    return name.size() == 7 && std::equal(name.begin(), name.end(), "general", [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
           });
}

void appendUtf8(std::string& text, std::uint32_t code)
{
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/// The character one backslash escape stands for, from `value[at]` (the character after the
/// backslash) on; `at` moves past the escape. Hexadecimal and octal escapes name a UTF-16 unit.
std::optional<std::uint32_t> escaped(std::string_view value, std::size_t& at)
{
    const char c = value[at++];
    switch (c) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case 'x': {
        std::uint32_t code = 0;
        while (at < value.size() && hexDigit(value[at]) >= 0)
            code = ((code << 4) | static_cast<std::uint32_t>(hexDigit(value[at++]))) & 0xFFFF;
        return code;
    }
    default:
        if (c >= '0' && c <= '7') {
            std::uint32_t code = static_cast<std::uint32_t>(c - '0');
            while (at < value.size() && value[at] >= '0' && value[at] <= '7')
                code = ((code << 3) | static_cast<std::uint32_t>(value[at++] - '0')) & 0xFFFF;
            return code;
        }
        return static_cast<unsigned char>(c);
    }
}

/// The text of one INI value as written after its '='; nullopt when it is a list (an unquoted
/// comma) or names a UTF-16 surrogate.
std::optional<std::string> unescapedValue(std::string_view value)
{
    std::string text;
    bool quoted = false;
    // Blanks outside quotes at the end are not part of the text; those inside quotes are.
    std::size_t kept = 0;
    for (std::size_t at = 0; at < value.size();) {
        const char c = value[at++];
        if (c == '"') {
            quoted = !quoted;
            kept = text.size();
            continue;
        }
        if (c == ',' && !quoted)
            return std::nullopt;
        if (c == ';' && !quoted)
            break;
        if (c == '\\') {
            if (at == value.size())
                break;
            const auto code = escaped(value, at);
            if (*code >= 0xD800 && *code <= 0xDFFF)
                return std::nullopt;
            appendUtf8(text, *code);
            kept = text.size();
            continue;
        }
        if (isBlank(c) && !quoted) {
            if (!text.empty())
                text += c;
            continue;
        }
        text += c;
        kept = text.size();
    }
    text.resize(kept);
    return text;
}

/// A value as the toolkit reads a text back: "@@" stands for a leading '@', any other leading
/// '@' marks a typed value, which is no text.
std::optional<std::string> plainText(const std::optional<std::string>& value)
{
    if (!value || (value->starts_with('@') && !value->starts_with("@@")))
        return std::nullopt;
    return value->starts_with('@') ? value->substr(1) : *value;
}

} // namespace

std::string readSettingsFile(const fs::path& file)
{
    const auto unreadable = [&file](const std::error_code& code) {
        return SetupFailure(shownFile(file) + " cannot be read (" + code.message()
                            + "), so Corvanel does not change it and your choices are not remembered. Give your "
                              "account access to it to have them remembered.");
    };
    UniqueFd fd;
    try {
        // A pipe, a device, a folder or a link is refused before it is opened or waited on.
        fd = openRegularFile(file, FinalLink::refuse);
    } catch (const SetupFailure&) {
        throw SetupFailure(shownFile(file) + " is " + kindOf(file) + ", not a plain file" + untouched);
    } catch (const fs::filesystem_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory)
            return {};
        throw unreadable(error.code());
    }
    bool longer = false;
    std::string bytes;
    try {
        bytes = readAtMost(fd.get(), file, sizeLimit, longer);
    } catch (const fs::filesystem_error& error) {
        throw unreadable(error.code());
    }
    if (longer)
        throw SetupFailure(shownFile(file) + " is larger than any Corvanel writes" + untouched);
    return bytes;
}

std::optional<std::string> settingsValue(std::string_view bytes, std::string_view key)
{
    std::optional<std::string> found;
    bool general = true;
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find_first_of("\r\n"), bytes.size());
        const std::string_view line = trimmed(bytes.substr(0, end));
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            general = close != std::string_view::npos && isGeneralSection(line.substr(1, close - 1));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!general || equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key)
            continue;
        // The last value for a key is the one that counts.
        found = plainText(unescapedValue(trimmed(line.substr(equals + 1))));
    }
    if (found && !isValidUtf8(*found))
        return std::nullopt;
    return found;
}

std::optional<fs::path> rememberedInstallationFolder(const fs::path& file)
{
    const auto folder = settingsValue(readSettingsFile(file), installationFolderKey);
    if (!folder || folder->empty() || folder->front() != '/')
        return std::nullopt;
    return fs::path(*folder);
}

} // namespace corvanel
