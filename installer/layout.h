#pragma once

// Every name the program gives below the installation root, defined once. The checks of what
// each part must be live in installed_parts.h; the places come from here.

#include <cstdint>
#include <string_view>

namespace corvanel::layout {

// The root's own entries.
inline constexpr const char* install = "Install";
inline constexpr const char* runtime = "Runtime";
inline constexpr const char* logs = "Logs";
inline constexpr const char* downloads = "Downloads";
inline constexpr const char* audioImport = "Audio-import";
inline constexpr const char* record = "installed.json";
inline constexpr const char* lock = "launcher.lock";
/// The kept copies of the player's saves, one folder each; uninstall leaves this folder.
inline constexpr const char* saves = "Saves";
/// The player's game settings (how the game is shown, its frame rate, its controllers); the
/// window's own remembered choices live elsewhere.
inline constexpr const char* gameSettings = "settings.json";
/// The total time played in games Corvanel started.
inline constexpr const char* playTime = "playtime.json";

/// Everything setup puts directly below the root, in the order a listing shows it.
inline constexpr std::string_view rootEntries[]
    = {install, runtime, logs, downloads, audioImport, saves, record, lock, gameSettings, playTime};

// Below Install.
inline constexpr const char* gameFolder = "game";
inline constexpr const char* prefixFolder = "prefix";
/// What the last finished import came from, so that a setup run again keeps what it imported.
inline constexpr const char* importSource = "imported-from.json";

// Below Install/game: what the game folder must hold to count as the game, its program first,
// and the game's own DirectX installer, which the graphics libraries are taken from.
inline constexpr const char* gameProgram = "halo2.exe";
inline constexpr const char* gameFiles[] = {
    gameProgram, "xlive.dll", "maps/shared.map", "maps/mainmenu.map", "maps/single_player_shared.map",
};
inline constexpr const char* directxInstaller = "temp/directx.exe";
/// The game's own configuration file, which the import writes from the game settings.
inline constexpr const char* gameConfiguration = "halo2config1.ini";

// Below Install/prefix, Wine's own places that setup makes, mends or checks.
inline constexpr const char* prefixDrive = "drive_c";
inline constexpr const char* prefixDevices = "dosdevices";
/// The drive links in dosdevices, and where each leads; C: leads to drive_c beside it.
inline constexpr const char* driveC = "c:";
inline constexpr const char* driveCTarget = "../drive_c";
inline constexpr const char* driveZ = "z:";
inline constexpr const char* driveZTarget = "/";
inline constexpr const char* prefixGames = "drive_c/Games";
/// The link to the game folder, as the game's registry entry names it (C:\Games\Halo 2).
inline constexpr const char* prefixGameLink = "drive_c/Games/Halo 2";
/// The profile folders of the prefix's Windows users.
inline constexpr const char* prefixUsers = "drive_c/users";
/// Wine's system folders for 64-bit and 32-bit programs.
inline constexpr const char* prefixSystem64 = "drive_c/windows/system32";
inline constexpr const char* prefixSystem32 = "drive_c/windows/syswow64";
inline constexpr const char* systemRegistry = "system.reg";
inline constexpr const char* userRegistry = "user.reg";
inline constexpr const char* userDefaultsRegistry = "userdef.reg";

// Below Runtime (the downloaded runtime; on a system with its own Wine the folder stays empty).
inline constexpr const char* runtimeBundle = "wswine.bundle";
inline constexpr const char* runtimeLibraries = "lib";
/// The Wine loader below the runtime bundle.
inline constexpr const char* bundledWine = "bin/wine";
/// A library every complete runtime holds in its library folder.
inline constexpr const char* runtimeMarkerLibrary = "libinotify.0.dylib";
/// Where the runtime's library package keeps the libraries the loader needs, once unpacked.
inline constexpr const char* packagedRuntimeLibraries = "Wine Stable.app/Contents/Resources/wine/lib";

/// The Wine server program, beside every Wine loader.
inline constexpr const char* wineServer = "wineserver";

// Below Logs.
inline constexpr const char* setupLog = "setup.log";
inline constexpr const char* gameLog = "halo2.log";
/// A program's output is captured in "capture-UUID.txt" until it is copied into the setup log.
inline constexpr std::string_view captureStart = "capture-";
inline constexpr std::string_view captureEnd = ".txt";

/// The verified decoder kept below Audio-import for repairs, and its name inside the package.
inline constexpr const char* keptDecoder = "wmadmod.dll";
inline constexpr const char* packagedDecoder = "WMADMOD.DLL";

/// Where the prefix holds the decoder, below the prefix folder.
inline constexpr const char* prefixDecoder = "drive_c/windows/syswow64/wmadmod.dll";

// A stage fills a folder named by one of these and a UUID, then renames it into place; one left
// by an interrupted stage is swept away by the next run.
inline constexpr std::string_view gameStaging = "Game-staging-";
inline constexpr std::string_view runtimeStaging = "Runtime-staging-";
inline constexpr std::string_view directxStaging = "DirectX-staging-";
/// A copy of the saves, taken or being restored, is made here before it is renamed into place.
inline constexpr std::string_view savesStaging = "Saves-staging-";
/// Uninstall moves each entry it removes in here first, so that nothing is ever left half removed.
inline constexpr std::string_view uninstallStaging = "Uninstall-staging-";
inline constexpr std::string_view stagingPrefixes[]
    = {gameStaging, runtimeStaging, directxStaging, savesStaging, uninstallStaging};

/// The record's format number; a record of another format is not ours to read.
inline constexpr std::int64_t recordFormat = 1;

} // namespace corvanel::layout
