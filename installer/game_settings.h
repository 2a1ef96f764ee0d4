#pragma once

// The player's game settings: how the game is shown, how fast it runs, whether it syncs with
// the screen and plays sound, and whether Wine shows every pad as an Xbox pad. Each is kept in
// settings.json below the root and reaches the game through the launch's arguments, the game's
// configuration file or the prefix's registry; what each means there is worked out here, without
// touching the disk, so that the launch, the import and the prefix only carry it out.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

/// A size in pixels.
struct ScreenSize {
    int width = 0;
    int height = 0;
    bool operator==(const ScreenSize&) const = default;
};

/// How the game is shown.
struct Display {
    enum class Kind {
        window, ///< a window on the user's desktop
        fullscreen, ///< the whole screen
        desktop, ///< a Wine desktop of its own, `size` large, which the game fills
    };
    Kind kind = Kind::window;
    ScreenSize size = {}; ///< only for desktop
    bool operator==(const Display&) const = default;
};

struct GameSettings {
    Display display;
    std::optional<int> fpsLimit = 60; ///< frames per second; none for no limit
    bool skipIntro = true;
    bool vsync = true;
    bool sound = true;
    /// Whether Wine reads pads through SDL, which shows every pad as an Xbox pad, rather than
    /// raw through hidraw, under which the game sees no PlayStation or Nintendo pad.
    bool xboxPads = true;
    bool operator==(const GameSettings&) const = default;

    /// What the prefix's registry holds of these settings; a change there needs Wine.
    bool samePrefixPart(const GameSettings& other) const
    {
        return display == other.display && xboxPads == other.xboxPads;
    }
};

/// The names of the settings, in the order they are listed.
inline constexpr std::string_view settingNames[]
    = {"display", "fps_limit", "skip_intro", "vsync", "sound", "xbox_pads"};

/// The frame rates the game can be held to.
inline constexpr int fpsLimits[] = {30, 60, 120, 144};

/// The smallest desktop of its own the game is given.
inline constexpr ScreenSize smallestDesktop = {640, 480};

/// What a change of the settings is told while the game plays or setup works.
inline constexpr std::string_view settingsWhileBusy
    = "The game settings cannot be changed while Halo 2 is running or setup is working. Close the game or let "
      "setup finish, then retry.";

/// A NAME=VALUE the settings do not take; what() is the sentence for the user.
class SettingRefused : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

/// The value of the setting `name` as the command line writes it ("desktop:1280x720", "none",
/// "on"). `name` is one of settingNames.
std::string settingValue(const GameSettings& settings, std::string_view name);

/// One "name=value" line per setting, in the order of settingNames.
std::string listedSettings(const GameSettings& settings);

/// `settings` with the NAME=VALUE `pair` applied. Raises SettingRefused for an unknown name, a
/// value the setting does not take, or a desktop smaller than smallestDesktop or larger than
/// `screen`, when the screen's size is known.
GameSettings withSetting(GameSettings settings, std::string_view pair, std::optional<ScreenSize> screen = std::nullopt);

/// The desktop sizes offered for a screen of `screen`: the screen's own, then the common 16:9,
/// 16:10 and 4:3 sizes that fit in it, largest first.
std::vector<ScreenSize> offeredDesktopSizes(ScreenSize screen);

// What the settings mean for the game.

/// The arguments after the Wine loader that start the game.
std::vector<std::string> launchArguments(const GameSettings& settings);

/// The text of the game's configuration file.
std::string gameConfigurationText(const GameSettings& settings);

/// One command that gives the prefix's registry part of the settings.
struct PrefixCommand {
    std::vector<std::string> arguments; ///< after the Wine loader
    /// A removal, which fails (exit status 1) when there was nothing to remove: that is no failure.
    bool mayFindNothing = false;
    bool operator==(const PrefixCommand&) const = default;
};

/// The commands that give the prefix's registry these settings: the game's display mode, the
/// desktop of its own, and how Wine reads pads. They can be run again, whatever the registry held.
std::vector<PrefixCommand> prefixCommands(const GameSettings& settings);

// settings.json.

/// The settings file's text for `settings`. `prefixPending` says that the prefix does not hold
/// the settings' registry part yet.
std::string encodeGameSettings(const GameSettings& settings, bool prefixPending);

/// What a settings file holds.
struct StoredSettings {
    GameSettings settings;
    /// The prefix's registry still has to be given the settings.
    bool prefixPending = false;
    /// Why the file was ignored, as the sentence the user is shown; none when it was read or is
    /// missing.
    std::optional<std::string> note;
};

/// The settings in `text`; raises std::invalid_argument with the reason ("is damaged", "was
/// written by another version of Corvanel") for anything else.
StoredSettings decodeGameSettings(std::string_view text);

/// Reads the settings file `file`: the usual settings when it is missing, and the usual
/// settings with a note when it is a link, a pipe, a folder, too large, damaged or of another
/// version. Never follows a link or waits on a pipe. Never fails.
StoredSettings readGameSettings(const std::filesystem::path& file) noexcept;

/// Writes `settings` to `file` in one atomic step. `before` is what the file held: the prefix's
/// part is marked pending when it changes or when the file was ignored. Raises SetupFailure
/// with the sentence for the user when the file cannot be written.
void saveGameSettings(const std::filesystem::path& file, const GameSettings& settings, const StoredSettings& before);

/// Far above any settings file written (under 200 bytes); a longer file is not ours.
inline constexpr std::size_t gameSettingsSizeLimit = 16 * 1024;

} // namespace corvanel
