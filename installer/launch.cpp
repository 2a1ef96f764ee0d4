#include "installer/launch.h"

#include "installer/applied_settings.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/installed_parts.h"
#include "installer/layout.h"
#include "installer/runner.h"
#include "installer/saves.h"
#include "installer/setup_failure.h"
#include "installer/setup_log.h"
#include "installer/unique_fd.h"
#include "installer/wine_environment.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>

namespace corvanel {

LaunchedGame launch(const Installation& installation, const HostQueries& host, const WineInUse& wine, bool debug)
{
    if (!isInstalled(installation, wine))
        throw SetupFailure("Setup is incomplete. Complete setup before launching Halo 2.");
    InstallLock lock(installation.lockFile());
    const ProgramRunner runner(installation.root(), host.freeSpace);
    bool prefixChanged = false;
    const GameSettings settings = applySettingsBeforeLaunch(installation, [&](const auto& arguments) {
        prefixChanged = true;
        runner.run(wine.loader.string(), arguments,
                   {.environment = wineEnvironment(installation, host), .capture = true, .timeout = 900});
    });
    // The game starts a Wine session of its own, whose desktop it opens itself, once the one
    // that changed the registry has saved it and ended.
    if (prefixChanged)
        runner.run((wine.loader.parent_path() / layout::wineServer).string(), {"-w"},
                   {.environment = wineEnvironment(installation, host), .timeout = 120});

    Environment variables = wineEnvironment(installation, host);
    if (debug)
        variables["WINEDEBUG"] = "+loaddll";

    // Setup left Logs in place; a user may have cleared it since.
    makeDirectory(installation.logs());
    const fs::path gameLog = installation.gameLog();
    UniqueFd output;
    try {
        output = openOwnFile(gameLog, O_WRONLY | O_APPEND | O_CREAT);
    } catch (const fs::filesystem_error& error) {
        throw fs::filesystem_error("Unable to open the game log", gameLog, error.code());
    }

    ChildProcess game = ChildProcess::spawn({
        .executable = wine.loader.string(),
        .arguments = launchArguments(settings),
        .environment = std::move(variables),
        .directory = installation.game(),
        .output = output.get(),
        // The game holds the lock too, so a launcher killed outright leaves no room for a
        // second game until this one and everything it started have ended.
        .inherited = lock.fd(),
        .restrictedUmask = true,
    });
    if (output.reset() != 0) {
        // The game already runs; it keeps running, without the lock.
        const int error = errno;
        game.detach();
        throw std::system_error(error, std::generic_category(), "Unable to close the game log");
    }
    return LaunchedGame{std::move(game), std::move(lock)};
}

std::optional<std::string> keepSavesAfterPlay(const Installation& installation) noexcept
{
    try {
        KeptSaves(installation.root()).keepIfChanged();
        return std::nullopt;
    } catch (const std::exception& error) {
        const auto* notCopied = dynamic_cast<const SavesNotCopied*>(&error);
        std::string reason = describe(error);
        if (reason.ends_with('.'))
            reason.pop_back();
        const std::string sentence = notCopied ? notCopied->message() : SavesNotCopied(reason).message();
        appendLog(sentence, installation.gameLog());
        return sentence;
    }
}

} // namespace corvanel
