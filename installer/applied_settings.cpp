#include "installer/applied_settings.h"

#include "installer/file_ops.h"
#include "installer/runner.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

/// Gives the prefix the registry part of `stored` and records that it is no longer behind. A
/// file that was ignored stays as it is: it is rewritten only when the user changes a setting.
void giveToPrefix(const Installation& installation, const StoredSettings& stored, const WineCommand& wine)
{
    for (const auto& command : prefixCommands(stored.settings)) {
        try {
            wine(command.arguments);
        } catch (const ProgramFailure& failure) {
            if (!command.mayFindNothing || failure.signalled() || failure.status() != 1)
                throw;
        }
    }
    if (stored.prefixPending && !stored.note)
        writeFileAtomically(installation.gameSettings(), encodeGameSettings(stored.settings, false));
}

} // namespace

GameSettings applySettingsBeforeLaunch(const Installation& installation, const WineCommand& wine)
{
    const StoredSettings stored = readGameSettings(installation.gameSettings());
    const std::string configuration = gameConfigurationText(stored.settings);
    const fs::path file = installation.gameConfiguration();
    std::optional<std::string> current;
    try {
        current = readWithin(file, configuration.size() + 1, FinalLink::refuse);
    } catch (const std::exception&) {
        // Written afresh below.
    }
    if (current != configuration)
        writeFileAtomically(file, configuration);
    // An ignored file leaves the prefix's state unknown: the usual settings are given again.
    if (stored.prefixPending || stored.note)
        giveToPrefix(installation, stored, wine);
    return stored.settings;
}

void applySettingsToPrefix(const Installation& installation, const WineCommand& wine)
{
    giveToPrefix(installation, readGameSettings(installation.gameSettings()), wine);
}

std::string savedGameConfiguration(const Installation& installation)
{
    return gameConfigurationText(readGameSettings(installation.gameSettings()).settings);
}

} // namespace corvanel
