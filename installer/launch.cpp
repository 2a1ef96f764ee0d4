#include "installer/applied_settings.h"
#include "installer/file_ops.h"
#include "installer/installer.h"
#include "installer/layout.h"
#include "installer/saves.h"
#include "installer/setup_failure.h"
#include "installer/setup_log.h"
#include "installer/unique_fd.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>

namespace corvanel {

LaunchedGame Installer::launch(bool debug) const
{
    if (!isInstalled())
        throw SetupFailure("Setup is incomplete. Complete setup before launching Halo 2.");
    InstallLock lock(lockFile());
    bool prefixChanged = false;
    const GameSettings settings = applySettingsBeforeLaunch(installation_, [&](const auto& arguments) {
        prefixChanged = true;
        run(wine().string(), arguments, {.environment = environment(), .capture = true, .timeout = 900});
    });
    // The game starts a Wine session of its own, whose desktop it opens itself, once the one
    // that changed the registry has saved it and ended.
    if (prefixChanged)
        run((wine().parent_path() / layout::wineServer).string(), {"-w"},
            {.environment = environment(), .timeout = 120});

    Environment variables = environment();
    if (debug)
        variables["WINEDEBUG"] = "+loaddll";

    // Setup left Logs in place; a user may have cleared it since.
    makeDirectory(installation_.logs());
    const fs::path gameLog = installation_.gameLog();
    UniqueFd output;
    try {
        output = openOwnFile(gameLog, O_WRONLY | O_APPEND | O_CREAT);
    } catch (const fs::filesystem_error& error) {
        throw fs::filesystem_error("Unable to open the game log", gameLog, error.code());
    }

    ChildProcess game = ChildProcess::spawn({
        .executable = wine().string(),
        .arguments = launchArguments(settings),
        .environment = std::move(variables),
        .directory = this->game(),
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

std::optional<std::string> Installer::keepSavesAfterPlay() const noexcept
{
    try {
        KeptSaves(root()).keepIfChanged();
        return std::nullopt;
    } catch (const std::exception& error) {
        const auto* notCopied = dynamic_cast<const SavesNotCopied*>(&error);
        std::string reason = describe(error);
        if (reason.ends_with('.'))
            reason.pop_back();
        const std::string sentence = notCopied ? notCopied->message() : SavesNotCopied(reason).message();
        appendLog(sentence, installation_.gameLog());
        return sentence;
    }
}

} // namespace corvanel
