#include "installer/stopping.h"

#include "installer/child_process.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/layout.h"
#include "installer/runner.h"
#include "installer/setup_log.h"
#include "installer/wine_environment.h"

#include <utility>

#include <unistd.h>

namespace corvanel {

namespace {

/// How long the Wine server gets to end the prefix's programs and itself. `wineserver -k` asks
/// the server to end and waits for it, killing it after about ten seconds; this bounds the rest.
constexpr double serverEndLimit = 30;
constexpr double serverEndGrace = 3;

} // namespace

void endPrefixWine(const Installation& installation, const HostQueries& host, const fs::path& loader) noexcept
{
    const fs::path log = installation.setupLog();
    try {
        // Without a prefix no server can run for it; without a loader nothing of ours started one.
        if (!isOwnFolder(installation.prefix()))
            return;
        if (loader.empty())
            return;
        const fs::path server = loader.parent_path() / layout::wineServer;
        if (::access(server.c_str(), X_OK) != 0)
            return;
        appendLog("Ending the Wine server of the private Windows environment: " + printable(server.string()), log);
        ChildProcess ending = ChildProcess::spawn({
            .executable = server.string(),
            .arguments = {"-k"},
            .environment = wineEnvironment(installation, host),
            .endsWithLauncher = true,
            .restrictedUmask = true,
        });
        const int status = ending.waitFor(serverEndLimit) ? ending.wait() : ending.terminate(serverEndGrace);
        // 1 says that no server was running.
        appendLog("Finished " + printable(server.string()) + ", exit " + std::to_string(status), log);
    } catch (const std::exception& error) {
        appendLog("Unable to end the Wine server of the private Windows environment: " + printable(error.what()), log);
    }
}

WineEndedOnStop::WineEndedOnStop(const ProgramRunner& runner, std::function<void()> endWine)
    : runner_(runner)
    , endWine_(std::move(endWine))
{
}

WineEndedOnStop::~WineEndedOnStop()
{
    if (std::uncaught_exceptions() > pending_ && runner_.stopRequested())
        endWine_();
}

} // namespace corvanel
