#include "installer/child_process.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/installer.h"
#include "installer/layout.h"
#include "installer/runner.h"
#include "installer/setup_log.h"

#include <unistd.h>

namespace corvanel {

namespace {

/// How long the Wine server gets to end the prefix's programs and itself. `wineserver -k` asks
/// the server to end and waits for it, killing it after about ten seconds; this bounds the rest.
constexpr double serverEndLimit = 30;
constexpr double serverEndGrace = 3;

} // namespace

void Installer::endPrefixWine() const noexcept
{
    try {
        // Without a prefix no server can run for it; without a loader nothing of ours started one.
        if (!isOwnFolder(prefix()))
            return;
        const fs::path loader = wine();
        if (loader.empty())
            return;
        const fs::path server = loader.parent_path() / layout::wineServer;
        if (::access(server.c_str(), X_OK) != 0)
            return;
        appendLog("Ending the Wine server of the private Windows environment: " + printable(server.string()), log());
        ChildProcess ending = ChildProcess::spawn({
            .executable = server.string(),
            .arguments = {"-k"},
            .environment = environment(),
            .endsWithLauncher = true,
            .restrictedUmask = true,
        });
        const int status = ending.waitFor(serverEndLimit) ? ending.wait() : ending.terminate(serverEndGrace);
        // 1 says that no server was running.
        appendLog("Finished " + printable(server.string()) + ", exit " + std::to_string(status), log());
    } catch (const std::exception& error) {
        appendLog("Unable to end the Wine server of the private Windows environment: " + printable(error.what()), log());
    }
}

Installer::WineEndedOnStop::~WineEndedOnStop()
{
    if (std::uncaught_exceptions() > pending && installer.stopRequested())
        installer.endPrefixWine();
}

} // namespace corvanel
