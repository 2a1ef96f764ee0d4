/*
 * Decides which Wine a root's programs use. It either checks the Wine installed on this computer
 * or fetches and installs the bundled runtime below the root. locateSystemWine walks the host's
 * candidates and resolves each to a loader, skipping missing or repeated ones. It runs wineProblem
 * on each until one passes, logs every rejection, and turns the first rejection's sentence into
 * the failure. unpackRuntime obtains two verified archives through Downloads, extracts both into a
 * staging folder, gathers the dylib entries and checks that the result is complete. Only then does
 * it replace the live runtime by removal and renames. The helpers above build the sentences shown
 * to the user.
 */
#include "installer/assets/runtime.h"

#include "installer/assets/archive.h"
#include "installer/assets/obtain.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/installation_record.h"
#include "installer/layout.h"
#include "installer/platform.h"
#include "installer/runner.h"
#include "installer/setup_failure.h"
#include "installer/setup_log.h"
#include "installer/staging_folder.h"
#include "installer/wine_environment.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace corvanel {

namespace {

// Timeouts handed to RunOptions: this one bounds each archive extraction, and
// versionCheckTimeLimit bounds each run of a loader with --version.
constexpr double unpackTimeLimit = 900;
constexpr double versionCheckTimeLimit = 30;

/// What the user runs on Debian to install the whole of Wine, and to mend an installed one.
const std::string installWine
    = "on Debian: sudo dpkg --add-architecture i386, sudo apt update, sudo apt install wine wine64 wine32:i386";
const std::string reinstallWine = "on Debian: sudo apt install --reinstall wine wine64 wine32:i386";

// Raised only when no candidate produced a problem, that is when the candidate list was empty or
// every loader was missing or repeated.
const std::string noWine = "Corvanel needs Wine 8.0 or later, and none was found on this computer. Install your "
                           "distribution's Wine ("
    + installWine + "), then retry.";

// Every path in these sentences goes through shownPath and then printable, so it is shortened and
// made printable before it is shown.
std::string shownLoader(const fs::path& loader)
{
    return printable(shownPath(loader));
}

std::string tooOldWine(std::string_view versionLine)
{
    // Drops as many characters as "wine-" has and keeps up to the first space, so "wine-7.0
    // (Staging)" gives "7.0". It is called only after wineVersion has accepted the line.
    std::string_view version = versionLine.substr(std::string_view("wine-").size());
    version = version.substr(0, version.find(' '));
    return "The Wine on this computer is version " + printable(version)
        + ", but Corvanel needs 8.0 or later. Update Wine, then retry.";
}

std::string wineDoesNotRun(const fs::path& loader)
{
    return "The Wine at " + shownLoader(loader) + " does not run. Reinstall your distribution's Wine (" + reinstallWine
        + "), then retry.";
}

std::string wineHasNoServer(const fs::path& loader)
{
    return "The Wine at " + shownLoader(loader) + " has no wineserver beside it. Reinstall your distribution's Wine ("
        + reinstallWine + "), then retry.";
}

std::string unknownVersionLine(const fs::path& loader, std::string_view versionLine)
{
    // The line is whatever the program printed: shown cut short, as a long path is.
    const std::string shown = versionLine.empty()
        ? "gives no version"
        : "gives its version as \"" + printable(shownPath(fs::path(versionLine), 80)) + "\"";
    return "The Wine at " + shownLoader(loader) + " " + shown
        + ", which Corvanel cannot read as Wine 8.0 or later. Install your distribution's Wine (" + installWine
        + "), then retry.";
}

std::string onlyThirtyTwoBit(const fs::path& loader)
{
    return "The Wine at " + shownLoader(loader)
        + " runs only 32-bit programs, and Corvanel needs its 64-bit side too. Install your distribution's Wine ("
        + installWine + "), then retry.";
}

/// The first line of a program's output, without surrounding white space.
std::string firstLine(const std::string& output)
{
    // Without a newline, find gives npos and substr keeps the whole output. A line of only blanks
    // makes begin npos and yields an empty string; otherwise end is found too. Example: "
    // wine-8.0\r\nmore" gives "wine-8.0".
    std::string line = output.substr(0, output.find('\n'));
    const auto begin = line.find_first_not_of(" \t\r");
    const auto end = line.find_last_not_of(" \t\r");
    return begin == std::string::npos ? std::string() : line.substr(begin, end - begin + 1);
}

bool isExecutableFile(const fs::path& file)
{
    std::error_code error;
    // The error_code overload makes a missing or unreadable path give false instead of throwing.
    // access then checks execute permission.
    return fs::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
}

/// Copies the direct entries of `libraries` whose last extension is exactly "dylib" into
/// `destination`, whatever kind of entry they are.
void gatherLibraries(const fs::path& libraries, const fs::path& destination)
{
    // Throws when the folder is missing or unreadable, and that throw leaves unpackRuntime before
    // the live runtime is touched.
    for (const auto& entry : fs::directory_iterator(libraries)) {
        const fs::path& path = entry.path();
        // extension() looks only at the last dot: "libx.1.dylib" is copied, while "libx.dylib.1"
        // has ".1" and is skipped.
        if (path.extension() != ".dylib")
            continue;
        // copy_symlinks copies a link as a link rather than its target, and recursive brings along
        // the contents of a folder whose name ends in .dylib.
        fs::copy(path, destination / path.filename(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
}

/// Why the Wine whose loader is `loader` cannot serve, as the sentence the user is given, or
/// nothing when it can; `versionLine` receives what the loader printed for --version.
std::optional<std::string> wineProblem(const fs::path& loader, const Environment& environment,
                                       const ProgramRunner& runner, std::string& versionLine)
{
    // The cheap file checks come first, so a loader that is missing, not executable, or without a
    // server is never run.
    if (!isExecutableFile(loader))
        return wineDoesNotRun(loader);
    if (!isExecutableFile(loader.parent_path() / layout::wineServer))
        return wineHasNoServer(loader);
    // A stop request is rethrown so it ends setup rather than being read as a broken Wine. Any
    // other exception from the run is logged and reported as a Wine that does not run.
    try {
        versionLine
            = firstLine(runner.run(loader.string(), {"--version"},
                                   {.environment = environment, .capture = true, .timeout = versionCheckTimeLimit}));
    } catch (const SetupStopped&) {
        throw;
    } catch (const std::exception& error) {
        appendLog(printable(error.what()), runner.log());
        return wineDoesNotRun(loader);
    }
    // The first two checks read only the version line; the last two ask about the loader itself.
    // The first check that fails decides the sentence.
    if (!wineVersion(versionLine))
        return unknownVersionLine(loader, versionLine);
    if (!isSupportedWine(versionLine))
        return tooOldWine(versionLine);
    if (!runsSixtyFourBitPrograms(loader))
        return onlyThirtyTwoBit(loader);
    if (!hasThirtyTwoBitSide(loader))
        return std::string(noThirtyTwoBitSideMessage);
    return std::nullopt;
}

} // namespace

bool WineInUse::isPresent() const
{
    // An empty loader means no Wine is known.
    if (loader.empty() || ::access(loader.c_str(), X_OK) != 0)
        return false;
    // The bundled runtime needs only its loader. A system Wine also needs wineserver beside the
    // loader, the same pairing that wineProblem demands.
    return !system || ::access((loader.parent_path() / layout::wineServer).c_str(), X_OK) == 0;
}

fs::path wineLoader(const Installation& installation, const HostQueries& host, const std::optional<SystemWine>& found)
{
    // An unset host.systemWine means the bundled runtime below the root is used.
    if (!host.systemWine)
        return installation.bundledWine();
    // A Wine found in this run takes precedence over the record. With neither, a missing record or
    // one that names no loader gives an empty path, which WineInUse::isPresent treats as absent.
    if (found)
        return found->loader;
    const auto recorded = InstallationRecord::read(installation.record());
    if (!recorded)
        return {};
    return SystemWine::recordedLoader(*recorded).value_or(fs::path());
}

SystemWine locateSystemWine(const Installation& installation, const HostQueries& host, const ProgramRunner& runner,
                            const Report& report)
{
    report("Checking the Wine installed on this computer");
    const fs::path log = installation.setupLog();
    std::optional<SystemWine> foundWine;
    // Every candidate passes the same checks. The first one installed decides what the user is
    // told: a later one may serve instead, but its failure would name the wrong fault.
    std::optional<std::string> firstProblem;
    std::vector<fs::path> tried;
    // Requires host.systemWine to hold a list, because it is dereferenced without a check.
    for (const fs::path& candidate : *host.systemWine) {
        const fs::path loader = preferredLoader(candidate);
        // Candidates that preferredLoader maps to the same loader are checked once. Missing
        // loaders are skipped without recording a problem, so a list of only missing loaders ends
        // in noWine.
        if (!entryExists(loader) || std::find(tried.begin(), tried.end(), loader) != tried.end())
            continue;
        tried.push_back(loader);
        std::string versionLine;
        const auto problem = wineProblem(loader, wineEnvironment(installation, host), runner, versionLine);
        if (!problem) {
            // Keeps the version line that the checks accepted, alongside the loader.
            foundWine = SystemWine{loader, versionLine};
            break;
        }
        appendLog("Not using " + printable(loader.string()) + ": " + printable(*problem), log);
        if (!firstProblem)
            firstProblem = problem;
    }
    if (!foundWine)
        throw SetupFailure(firstProblem.value_or(noWine));
    appendLog("Using " + printable(foundWine->engine()), log);
    // Only a warning to the user: slow 32-bit emulation does not stop setup.
    if (platform::emulatesThirtyTwoBit())
        report("This computer runs 32-bit programs only through emulation, so setup and the game will be slow here");
    return *foundWine;
}

void requireWineThirtyTwoBitSide(const WineInUse& wine)
{
    // The bundled runtime is never checked here; only a system Wine must have its 32-bit side.
    if (wine.system && !hasThirtyTwoBitSide(wine.loader))
        throw SetupFailure(noThirtyTwoBitSideMessage);
}

void unpackRuntime(const Installation& installation, const HostQueries& host, const ProgramRunner& runner,
                   const Report& report, const Catalogue& catalogue, const std::optional<fs::path>& cache)
{
    report("Downloading and verifying the compatibility runtime \u00B7 about 341 MB");
    const Downloads downloads(installation, runner, report);
    // Both assets are obtained before the staging folder exists, so a failed or unverifiable
    // download stops setup before anything below the root changes.
    const fs::path engine = downloads.obtain(catalogue.engine, cache);
    const fs::path libraries = downloads.obtain(catalogue.libraries, cache);

    const StagingFolder staging(installation.root(), layout::runtimeStaging);
    report("Unpacking the verified runtime");
    const RunOptions unpack{.timeout = unpackTimeLimit};
    // Both archives extract into the same staging root and their trees merge; the layout paths
    // below pick the bundle and the packaged libraries out of that tree.
    Archive(engine, runner).extractAll(staging.path(), unpack);
    Archive(libraries, runner).extractAll(staging.path(), unpack);

    const fs::path stagedLib = staging / layout::runtimeLibraries;
    makeDirectory(stagedLib);
    gatherLibraries(staging / layout::packagedRuntimeLibraries, stagedLib);

    // Any throw up to here, including this check, leaves the existing runtime exactly as it was.
    if (!isExecutableFile(staging / layout::runtimeBundle / layout::bundledWine)
        || !fs::exists(stagedLib / layout::runtimeMarkerLibrary))
        throw SetupFailure("The runtime is incomplete. Check whether antivirus quarantined any files.");

    // The live runtime is replaced only now that the staged one is complete.
    const fs::path runtime = installation.runtime();
    // From here the old runtime is gone. The two renames move the staged bundle and library folder
    // into place, and the rest of staging stays behind.
    fs::remove_all(runtime);
    makeDirectory(runtime);
    fs::rename(staging / layout::runtimeBundle, runtime / layout::runtimeBundle);
    fs::rename(stagedLib, runtime / layout::runtimeLibraries);

    // Runs the newly placed loader once with the Wine environment; its output is neither captured
    // nor read.
    runner.run(installation.bundledWine().string(), {"--version"},
               RunOptions{.environment = wineEnvironment(installation, host), .timeout = versionCheckTimeLimit});
}

} // namespace corvanel
