#pragma once

// Carrying the saved game settings out, under the install lock: into the game's configuration
// file and the prefix's registry, before a launch and at the end of setting up the prefix.

#include "installer/game_settings.h"
#include "installer/installation.h"

#include <functional>
#include <string>
#include <vector>

namespace corvanel {

/// Runs one command in the prefix: the arguments after the Wine loader.
using WineCommand = std::function<void(const std::vector<std::string>& arguments)>;

/// Before a launch, with the lock held: rewrites the game's configuration file when it differs
/// from the settings and, when the prefix is behind them, gives it their registry part. Returns
/// the settings the game starts with.
GameSettings applySettingsBeforeLaunch(const Installation& installation, const WineCommand& wine);

/// Gives a prefix that setup or a repair has just configured the settings' registry part; it is
/// then no longer behind.
void applySettingsToPrefix(const Installation& installation, const WineCommand& wine);

/// The game's configuration file's text for the saved settings, for the import.
std::string savedGameConfiguration(const Installation& installation);

} // namespace corvanel
