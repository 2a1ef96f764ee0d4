/*
 * Converts the player's settings between the command line's NAME=VALUE text, settings.json and
 * what the game is given. Text enters through withSetting, which checks each value with the
 * parsers below and raises SettingRefused with the user's sentence. settingValue writes each value
 * back in the form withSetting reads, and the JSON encoder and decoder use both, so the file holds
 * the same text the command line takes. launchArguments, gameConfigurationText and prefixCommands
 * work out the game's arguments, configuration text and registry commands without touching the
 * disk. readGameSettings falls back to the usual settings with a note instead of failing, and
 * saveGameSettings marks the registry part pending whenever the prefix may not hold it.
 */
#include "installer/game_settings.h"

#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/layout.h"
#include "installer/setup_failure.h"
#include "installer/windows/registry_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <system_error>

#include <sys/stat.h>

namespace corvanel {

namespace fs = std::filesystem;

namespace {

// Stored as "format" in settings.json; decodeGameSettings treats any other whole number as a file
// of another version.
constexpr int settingsFormat = 1;

/// The name of the Wine desktop the game fills, also its window's title.
constexpr const char* desktopName = "Halo 2";
// Wine keeps one value per named desktop under this key, its size as WIDTHxHEIGHT text;
// prefixCommands stores the chosen size under desktopName.
constexpr const char* desktopSizes = R"(HKCU\Software\Wine\Explorer\Desktops)";
/// Names the desktop every program of the prefix runs in; Wine's own desktop when there is none.
/// Only the game opens windows there.
constexpr const char* desktopChoice = R"(HKCU\Software\Wine\Explorer)";
// prefixCommands sets the DisableHidraw value under this key from xboxPads.
constexpr const char* padDriver = R"(HKLM\System\CurrentControlSet\Services\winebus)";

// The forms shown in refusal sentences; the parsers below decide what is taken, not these strings.
constexpr std::string_view onOff = "on|off";
constexpr std::string_view displayValues = "window|fullscreen|desktop:WIDTHxHEIGHT";
constexpr std::string_view fpsValues = "30|60|120|144|none";

// Every name other than display and fps_limit is one of the four switches, so they share on|off.
std::string_view allowedValues(std::string_view name)
{
    if (name == "display")
        return displayValues;
    if (name == "fps_limit")
        return fpsValues;
    return onOff;
}

// {1280, 720} gives "1280x720", the form parsedSize reads back.
std::string sizeText(ScreenSize size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

/// A whole number of one to five digits, nothing else.
std::optional<int> smallNumber(std::string_view text)
{
    // The five-digit cap keeps the value at most 99999, so from_chars cannot overflow an int and
    // its result needs no check; "+5", "-5" and " 5" fail the digit test.
    if (text.empty() || text.size() > 5
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Splits at the first 'x': "1280x720" gives {1280, 720}, while "x720", "1280x" and "1280x720x2"
// fail because one side is empty or not all digits.
std::optional<ScreenSize> parsedSize(std::string_view text)
{
    const auto cross = text.find('x');
    if (cross == std::string_view::npos)
        return std::nullopt;
    const auto width = smallNumber(text.substr(0, cross));
    const auto height = smallNumber(text.substr(cross + 1));
    if (!width || !height)
        return std::nullopt;
    return ScreenSize{*width, *height};
}

// The sentence names the setting, the rejected value through printable, and the setting's allowed
// forms; `addition`, when given, follows after a space.
[[noreturn]] void refuse(std::string_view name, std::string_view value, std::string_view addition = {})
{
    std::string sentence = "The setting " + std::string(name) + " cannot be " + printable(value) + "; it takes "
        + std::string(allowedValues(name)) + ".";
    if (!addition.empty())
        sentence += " " + std::string(addition);
    throw SettingRefused(sentence);
}

// Only the exact lowercase texts are taken, so "On" or "1" is refused; refuse never returns, so no
// value follows it.
bool parsedSwitch(std::string_view name, std::string_view value)
{
    if (value == "on")
        return true;
    if (value == "off")
        return false;
    refuse(name, value);
}

// "window" gives the default Display, kind window with a zero size. With a known 1920x1080 screen,
// "desktop:800x600" is taken, "desktop:600x400" is refused as below smallestDesktop and
// "desktop:2560x1440" as larger than the screen.
Display parsedDisplay(std::string_view value, std::optional<ScreenSize> screen)
{
    if (value == "window")
        return {};
    if (value == "fullscreen")
        return {Display::Kind::fullscreen};
    constexpr std::string_view desktop = "desktop:";
    // Without the "desktop:" prefix, or with a malformed size, size stays empty and the value is
    // refused.
    const auto size = value.starts_with(desktop) ? parsedSize(value.substr(desktop.size())) : std::nullopt;
    if (!size)
        refuse("display", value);
    if (size->width < smallestDesktop.width || size->height < smallestDesktop.height)
        refuse("display", value, "A desktop is at least " + sizeText(smallestDesktop) + ".");
    // Width and height are checked apart, so a desktop wider but no taller than the screen is
    // refused as well.
    if (screen && (size->width > screen->width || size->height > screen->height))
        refuse("display", value, "A desktop is at most the size of the screen, " + sizeText(*screen) + ".");
    return {Display::Kind::desktop, *size};
}

// "none" is stored as an empty optional, meaning no limit.
std::optional<int> parsedFpsLimit(std::string_view value)
{
    if (value == "none")
        return std::nullopt;
    const auto number = smallNumber(value);
    // The number must be one of fpsLimits and must not start with a zero: "060" reads as 60 but is
    // refused, which leaves only the spelling settingValue writes back.
    if (!number || std::find(std::begin(fpsLimits), std::end(fpsLimits), *number) == std::end(fpsLimits)
        || value.front() == '0')
        refuse("fps_limit", value);
    return number;
}

// Builds a reg add command for Wine; /f replaces an existing value without asking.
std::vector<std::string> regAdd(const char* key, const char* name, const char* type, const std::string& data)
{
    return {"reg", "add", key, "/v", name, "/t", type, "/d", data, "/f"};
}

} // namespace

// Any name not matched above falls through to xbox_pads, so callers pass only names from
// settingNames.
std::string settingValue(const GameSettings& settings, std::string_view name)
{
    const auto onOrOff = [](bool on) { return std::string(on ? "on" : "off"); };
    if (name == "display") {
        switch (settings.display.kind) {
        case Display::Kind::window:
            return "window";
        case Display::Kind::fullscreen:
            return "fullscreen";
        case Display::Kind::desktop:
            return "desktop:" + sizeText(settings.display.size);
        }
    }
    if (name == "fps_limit")
        return settings.fpsLimit ? std::to_string(*settings.fpsLimit) : "none";
    if (name == "skip_intro")
        return onOrOff(settings.skipIntro);
    if (name == "vsync")
        return onOrOff(settings.vsync);
    if (name == "sound")
        return onOrOff(settings.sound);
    return onOrOff(settings.xboxPads);
}

// With the usual settings this gives "display=window", "fps_limit=60", then "on" for skip_intro,
// vsync, sound and xbox_pads, one per line.
std::string listedSettings(const GameSettings& settings)
{
    std::string lines;
    for (const std::string_view name : settingNames)
        lines += std::string(name) + "=" + settingValue(settings, name) + "\n";
    return lines;
}

// The name is the text before the first '=' and the value all the rest, so "vsync=on=x" offers
// "on=x" and is refused; without '=' the whole pair is the name and the value is empty, which no
// parser accepts. `settings` is a copy, so a refusal leaves the caller's settings unchanged.
GameSettings withSetting(GameSettings settings, std::string_view pair, std::optional<ScreenSize> screen)
{
    const auto equals = pair.find('=');
    const std::string_view name = pair.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    // The name is checked before any value, so an unknown name gets its own sentence listing the
    // six settings.
    if (std::find(std::begin(settingNames), std::end(settingNames), name) == std::end(settingNames))
        throw SettingRefused("There is no setting named " + printable(name)
                             + ". The settings are display, fps_limit, skip_intro, vsync, sound, xbox_pads.");
    if (name == "display")
        settings.display = parsedDisplay(value, screen);
    else if (name == "fps_limit")
        settings.fpsLimit = parsedFpsLimit(value);
    else if (name == "skip_intro")
        settings.skipIntro = parsedSwitch(name, value);
    else if (name == "vsync")
        settings.vsync = parsedSwitch(name, value);
    else if (name == "sound")
        settings.sound = parsedSwitch(name, value);
    else
        settings.xboxPads = parsedSwitch(name, value);
    return settings;
}

// For a 1920x1080 screen this gives 1920x1080 first, then 1680x1050 down to 640x480, skipping
// 1920x1200 and 1600x1200, which are too tall.
std::vector<ScreenSize> offeredDesktopSizes(ScreenSize screen)
{
    static constexpr ScreenSize common[] = {
        {3840, 2160}, {2560, 1600}, {2560, 1440}, {1920, 1200}, {1920, 1080}, {1680, 1050},
        {1600, 1200}, {1600, 900},  {1440, 900},  {1366, 768},  {1280, 1024}, {1280, 960},
        {1280, 800},  {1280, 720},  {1024, 768},  {800, 600},   {640, 480},
    };
    std::vector<ScreenSize> sizes;
    // A screen below smallestDesktop is not offered; since 640x480 is also the smallest common
    // size, no common size fits either and the list is empty.
    if (screen.width >= smallestDesktop.width && screen.height >= smallestDesktop.height)
        sizes.push_back(screen);
    for (const ScreenSize size : common)
        if (size.width <= screen.width && size.height <= screen.height && size != screen)
            sizes.push_back(size);
    return sizes;
}

std::vector<std::string> launchArguments(const GameSettings& settings)
{
    // The game's program comes first; "-windowed" is added only for window, so fullscreen and
    // desktop both start the game filling its screen, a desktop's being the Wine desktop.
    std::vector<std::string> arguments{layout::gameProgram};
    if (settings.display.kind == Display::Kind::window)
        arguments.emplace_back("-windowed");
    arguments.emplace_back("-hiresfix");
    if (!settings.vsync)
        arguments.emplace_back("-novsync");
    if (!settings.sound)
        arguments.emplace_back("-nosound");
    return arguments;
}

// skipIntro on with the usual limit of 60 gives the header line, "skip_intro = true" and
// "fps_limit = 60", each ending in a newline.
std::string gameConfigurationText(const GameSettings& settings)
{
    // The game reads 0 as no limit.
    return std::string("[H2ConfigurationVersion:1]\nskip_intro = ") + (settings.skipIntro ? "true" : "false")
        + "\nfps_limit = " + std::to_string(settings.fpsLimit.value_or(0)) + "\n";
}

std::vector<PrefixCommand> prefixCommands(const GameSettings& settings)
{
    // The display-mode row of registrySettings supplies the key, the value name and setup's text
    // used for the window case.
    const RegistryValue& displayMode = registrySettings[displayModeRow];
    std::vector<PrefixCommand> commands;
    // The game reads its display mode as a number: setup's text "1", like any text, leaves it
    // in a window, and only the number 0 fills the screen.
    if (settings.display.kind == Display::Kind::window)
        commands.push_back({regAdd(displayMode.key, displayMode.name, "REG_SZ", displayMode.data)});
    else
        commands.push_back({regAdd(displayMode.key, displayMode.name, "REG_DWORD", "0")});
    // xboxPads on writes 1, so Wine does not read pads through hidraw; off writes 0.
    commands.push_back({regAdd(padDriver, "DisableHidraw", "REG_DWORD", settings.xboxPads ? "1" : "0")});
    // Last: each Wine program started once a desktop is named runs inside it.
    if (settings.display.kind == Display::Kind::desktop) {
        // The size is stored before the desktop is named, keeping the naming last.
        commands.push_back({regAdd(desktopSizes, desktopName, "REG_SZ", sizeText(settings.display.size))});
        commands.push_back({regAdd(desktopChoice, "Desktop", "REG_SZ", desktopName)});
    } else {
        // Window and fullscreen both remove the desktop choice; reg delete fails when the value is
        // already gone, hence mayFindNothing, which lets the list be run again.
        commands.push_back({{"reg", "delete", desktopChoice, "/v", "Desktop", "/f"}, true});
    }
    return commands;
}

std::string encodeGameSettings(const GameSettings& settings, bool prefixPending)
{
    // ordered_json keeps insertion order: format, the six settings in settingNames order, then
    // prefixPending.
    nlohmann::ordered_json json;
    json["format"] = settingsFormat;
    for (const std::string_view name : settingNames)
        json[std::string(name)] = settingValue(settings, name);
    json["prefixPending"] = prefixPending;
    return json.dump() + "\n";
}

StoredSettings decodeGameSettings(std::string_view text)
{
    // With exceptions turned off, bad JSON yields a discarded value, which is no object and is
    // reported as damaged.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object())
        throw std::invalid_argument("is damaged");
    const auto format = json.find("format");
    // A format written as 1.0 is a float, not an integer, and counts as damaged.
    if (format == json.end() || !format->is_number_integer())
        throw std::invalid_argument("is damaged");
    if (*format != settingsFormat)
        throw std::invalid_argument("was written by another version of Corvanel");
    StoredSettings stored;
    // Starting from the usual settings, each member is applied through withSetting without a
    // screen size, so a stored desktop is held only to smallestDesktop. A missing or non-text
    // member makes the file damaged; members outside settingNames are ignored.
    for (const std::string_view name : settingNames) {
        const auto value = json.find(std::string(name));
        if (value == json.end() || !value->is_string())
            throw std::invalid_argument("is damaged");
        try {
            stored.settings = withSetting(stored.settings, std::string(name) + "=" + value->get<std::string>());
        } catch (const SettingRefused&) {
            throw std::invalid_argument("is damaged");
        }
    }
    const auto pending = json.find("prefixPending");
    if (pending == json.end() || !pending->is_boolean())
        throw std::invalid_argument("is damaged");
    stored.prefixPending = pending->get<bool>();
    return stored;
}

namespace {

/// Why a settings file is not read, judged without following or opening it; none for a
/// regular file or when nothing is there.
std::optional<std::string> unreadableKind(const fs::path& file, bool& missing)
{
    // lstat does not follow a link, so a link is reported as a link rather than judged by its
    // target, and a pipe is recognised without being opened.
    struct stat status { };
    if (::lstat(file.c_str(), &status) != 0) {
        // A missing file, or a missing folder on its path, sets `missing` and gives no reason;
        // readGameSettings then returns the usual settings with no note.
        if (errno == ENOENT || errno == ENOTDIR) {
            missing = true;
            return std::nullopt;
        }
        // Any other lstat failure, such as a folder on the path that may not be searched, is
        // reported with errno's message.
        return "cannot be read (" + std::error_code(errno, std::generic_category()).message() + ")";
    }
    if (S_ISLNK(status.st_mode))
        return "is a link";
    if (S_ISFIFO(status.st_mode))
        return "is a pipe";
    if (S_ISDIR(status.st_mode))
        return "is a folder";
    if (!S_ISREG(status.st_mode))
        return "is not a plain file";
    return std::nullopt;
}

/// The usual settings, with the note that `file` was ignored for `reason`.
StoredSettings ignored(const fs::path& file, std::string_view reason)
{
    // Only the note differs from the defaults; prefixPending stays false, and saveGameSettings
    // counts the note itself as a reason to mark the prefix pending.
    StoredSettings usual;
    usual.note = "The game settings file " + shownPath(file) + " " + std::string(reason)
        + ", so Corvanel ignores it and uses the usual settings until you change one.";
    return usual;
}

} // namespace

StoredSettings readGameSettings(const fs::path& file) noexcept
{
    try {
        bool missing = false;
        // A reason is checked before `missing`, since unreadableKind sets `missing` only when it
        // gives no reason.
        if (auto reason = unreadableKind(file, missing))
            return ignored(file, *reason);
        if (missing)
            return {};
        std::optional<std::string> text;
        try {
            // The size limit and the refusal of a final link also guard against a file replaced
            // between the lstat above and this read.
            text = readWithin(file, gameSettingsSizeLimit, FinalLink::refuse);
        } catch (const fs::filesystem_error& error) {
            return ignored(file, "cannot be read (" + error.code().message() + ")");
        } catch (const SetupFailure&) {
            // Something other than a regular file took its place since it was looked at.
            return ignored(file, "is not a plain file");
        }
        // An empty result is taken to mean the file runs past gameSettingsSizeLimit.
        if (!text)
            return ignored(file, "is larger than any Corvanel writes");
        try {
            return decodeGameSettings(*text);
        } catch (const std::invalid_argument& reason) {
            // The decoder's reason completes the sentence, such as "is damaged" or the
            // other-version text.
            return ignored(file, reason.what());
        }
    } catch (const std::exception&) {
        // Any other exception still yields the usual settings with a note.
        return ignored(file, "cannot be read");
    }
}

void saveGameSettings(const fs::path& file, const GameSettings& settings, const StoredSettings& before)
{
    // Starting from a file read with prefixPending false and no note, changing only vsync keeps it
    // false, while changing display or xboxPads sets it true; once true in `before`, every save
    // carries it over.
    const bool pending = before.prefixPending || before.note || !settings.samePrefixPart(before.settings);
    try {
        // A filesystem error becomes SetupFailure with the user's sentence, keeping the library's
        // what() text as its second argument.
        writeFileAtomically(file, encodeGameSettings(settings, pending));
    } catch (const fs::filesystem_error& error) {
        throw SetupFailure("The game settings could not be saved in " + shownPath(file) + ": " + error.code().message()
                               + ". Nothing was changed. Free some space or move what stands at that name, then retry.",
                           error.what());
    }
}

} // namespace corvanel
