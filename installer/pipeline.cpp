#include "installer/pipeline.h"

#include "installer/assets/game_import.h"
#include "installer/assets/game_source.h"
#include "installer/assets/import_source.h"
#include "installer/assets/partial_sidecar.h"
#include "installer/disk_space.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/install_lock.h"
#include "installer/installation_record.h"
#include "installer/installed_parts.h"
#include "installer/layout.h"
#include "installer/preflight.h"
#include "installer/root_layout.h"
#include "installer/runner.h"
#include "installer/saves.h"
#include "installer/setup_failure.h"
#include "installer/setup_log.h"
#include "installer/stopping.h"
#include "installer/version.h"
#include "installer/windows/audio.h"
#include "installer/windows/directx.h"
#include "installer/windows/prefix.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace corvanel {

namespace {

/// Refuses a root that holds anything the program does not make, at the top or inside the
/// layout folders it writes into, a layout folder that is a link, and a file it writes that is
/// not a plain file. Reads only: it runs before anything is created or changed there.
void requireOwnRoot(const fs::path& root, const Catalogue& catalogue)
{
    struct stat status { };
    if (::stat(root.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return; // nothing there yet, or nothing that could be written into
    requireOwnLayout(root);

    for (const LayoutFolder& layout : layoutOf(catalogue)) {
        const fs::path folder = root / layout.path;
        if (*layout.path && !isOwnFolder(folder))
            continue;
        for (const std::string& name : namesIn(folder)) {
            if (!layout.holds(name, catalogue))
                throw SetupFailure("The folder " + shownPath(root)
                                   + " already holds files that Corvanel did not create, such as "
                                   + shownPath(fs::path(layout.path) / name)
                                   + ". Choose an empty folder or an existing Corvanel folder, then retry.");
        }
    }
}

/// Refuses a root whose installation record, when anything stands at its name, is not one the
/// program can read: a file of that name from anything else is the user's. Reads only.
void requireOwnRecord(const fs::path& root)
{
    const fs::path record = root / layout::record;
    if (entryExists(record) && !InstallationRecord::read(record))
        throw SetupFailure("The folder " + shownPath(root) + " holds an " + layout::record
                           + " that Corvanel cannot read as its installation record. Move that file out of the "
                             "folder, or choose an empty folder or an existing Corvanel folder, then retry.");
}

/// Removes the direct entries of `folder` whose names `matches` accepts; best effort.
template <typename Predicate> void removeEntries(const fs::path& folder, Predicate matches) noexcept
{
    if (!isOwnFolder(folder))
        return;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (matches(name))
            removeTreeQuietly(entry->path());
    }
}

bool isSpaceError(const std::system_error& error)
{
    return error.code() == std::errc::no_space_on_device || error.code().value() == EDQUOT;
}

/// Raises when any part besides the record is missing or damaged once every stage ran.
void requireFinishedParts(const StageContext& context)
{
    // Each stage checks its own result; this is the same test the installed state and repair
    // apply, so setup never says ready about an installation they would call damaged.
    const auto unfinished = damagedParts(context.installation, context.wine());
    for (const auto& part : unfinished)
        appendLog("Still missing or damaged after setup: " + printable(part.description),
                  context.installation.setupLog());
    if (!unfinished.empty() && context.runner.volumeIsFull())
        throw SetupFailure(diskFullMessage);
    if (!unfinished.empty())
        throw SetupFailure("Setup could not finish: " + itemsWithVerb(unfinished)
                           + " still missing or damaged. Retry setup; details are in the setup log.");
}

/// Whether the game folder holds the game, imported by the last finished import from the
/// source `source` names, unchanged since.
bool importIsCurrent(const StageContext& context, const fs::path& source)
{
    if (!missingGameFiles(context.installation.game()).empty())
        return false;
    const auto recorded = ImportSource::read(context.installation.importSource());
    return recorded
        && ImportSource::of(GameSource(context.installation, context.runner).gameInput(source),
                            context.runner.stopCheck())
        == *recorded;
}

/// The parts a setup has still to make, the record always among them.
PartSet partsStillMissing(const StageContext& context)
{
    // The record is what setup writes last, so it is always missing here.
    PartSet missing = partsOf({InstallationPart::Record});
    for (const auto& part : missingParts(context.installation, context.wine(), context.catalogue.codecHash))
        missing |= partsOf({part.part});
    return missing;
}

/// Runs the stage plan for a setup: each row whose parts an earlier, unfinished setup left
/// whole is reported as already done, the others run with their `work`.
void runPlanContinuing(const StageContext& context, const fs::path& game,
                       const std::map<SetupStage, std::function<void()>>& work)
{
    // Judged once the game is in place: the graphics libraries live in the game folder, and the
    // prefix leads to it.
    std::optional<PartSet> missing;
    const auto alreadyDone = [&](const PlannedStage& row) {
        if (row.stage == SetupStage::Import)
            return importIsCurrent(context, game);
        if (!missing)
            missing = partsStillMissing(context);
        return (row.restores & *missing) == 0;
    };
    for (const auto& row : stagePlan) {
        if (!alreadyDone(row)) {
            context.runStage(row.stage, work.at(row.stage));
            continue;
        }
        context.reportStage({row.stage, StageEvent::Kind::AlreadyDone});
        context.report(std::string(stageTitle(row.stage)) + ": already done");
    }
}

/// Setup's stages under the install lock, from the sweep of what an earlier run left on.
void runSetupStages(const StageContext& context, const fs::path& game, const std::optional<fs::path>& audio,
                    const std::optional<fs::path>& cache)
{
    const Installation& installation = context.installation;
    sweepLeftovers(installation, context.catalogue);
    const WineEndedOnStop endWine(context.runner,
                                  [&] { endPrefixWine(installation, context.host, context.wine().loader); });
    try {
        preflight(installation, context.host, context.runner);
        fs::path codec;
        runPlanContinuing(context, game,
                          {
                              {SetupStage::Import,
                               [&] {
                                   if (entryExists(installation.game()))
                                       context.report("Replacing the game files left by an earlier setup");
                                   GameImport(installation, context.runner, context.report).importGame(game);
                               }},
                              {SetupStage::AudioDecoder,
                               [&] {
                                   codec = AudioDecoder(installation, context.runner, context.report, context.catalogue)
                                               .prepareAudio(game, audio, cache);
                               }},
                              {SetupStage::Runtime,
                               [&] {
                                   if (!context.host.systemWine && entryExists(installation.runtime()))
                                       context.report("Replacing the compatibility runtime left by an earlier setup");
                                   context.installRuntime(cache);
                               }},
                              {SetupStage::GraphicsLibraries,
                               [&] { installGraphicsLibraries(installation, context.runner, context.report); }},
                              {SetupStage::WindowsEnvironment,
                               [&] {
                                   Prefix(installation, context.host, context.runner, context.wine(), context.report,
                                          context.stages)
                                       .configure(codec);
                                   restoreKeptSaves(installation, context.report);
                               }},
                              {SetupStage::Finishing,
                               [&] {
                                   requireFinishedParts(context);
                                   writeRecord(context);
                               }},
                          });
    } catch (const std::system_error& error) {
        if (isSpaceError(error))
            throw SetupFailure(diskFullMessage, technicalCause(error));
        throw;
    }
}

/// The record's engine for a record written now.
std::string engineName(const StageContext& context)
{
    if (!context.host.systemWine)
        return context.catalogue.engine.name;
    if (context.foundWine)
        return context.foundWine->engine();
    // A repair that left the runtime alone keeps the Wine the record names.
    const auto recorded = InstallationRecord::read(context.installation.record());
    return recorded ? recorded->engine : std::string();
}

} // namespace

void sweepLeftovers(const Installation& installation, const Catalogue& catalogue)
{
    removeEntries(installation.root(), isRootLeftover);
    removeEntries(installation.install(), isInstallLeftover);
    const fs::path downloads = installation.downloads();
    removeEntries(downloads, [&](std::string_view name) { return isStaleDownload(downloads, name, catalogue); });
    removeEntries(installation.logs(), isLogLeftover);
}

void requireUsableRoot(const fs::path& root, const Catalogue& catalogue)
{
    std::error_code error;
    if (fs::exists(root, error) && !fs::is_directory(root, error))
        throw SetupFailure("The installation folder must be a folder, and " + shownPath(root)
                           + " is a file. Choose an empty folder or an existing Corvanel folder.");
    requireSupportedRoot(root);
    requireOwnRoot(root, catalogue);
    requireOwnRecord(root);
}

void requireOwnLayoutAndRecord(const fs::path& root)
{
    requireSupportedRoot(root);
    requireOwnLayout(root);
    requireOwnRecord(root);
}

void runSetup(const StageContext& context, const fs::path& game, const std::optional<fs::path>& audio,
              const std::optional<fs::path>& cache)
{
    const Installation& installation = context.installation;
    const fs::path& root = installation.root();
    requireSupportedRoot(root);
    requireOwnRoot(root, context.catalogue);
    // Before the root exists: a root inside the game folder must not leave a trace in it, nor
    // may a source that is missing or unusable. A root that holds an installation is refused
    // under the lock, whatever the source.
    const GameSource source(installation, context.runner);
    source.requireSourceApart(fs::absolute(game));
    if (!entryExists(installation.record()))
        source.gameInput(game);
    createRootFolder(root);
    const InstallLock lock(installation.lockFile());
    if (entryExists(installation.record()))
        throw SetupFailure("An installation already exists. Its game files and saves were left untouched.");
    try {
        runSetupStages(context, game, audio, cache);
    } catch (const std::exception& error) {
        logFailure(context.runner, error, setupStoppedMessage);
        throw;
    }
    context.report("Ready to play");
}

void logFailure(const ProgramRunner& runner, const std::exception& error, const std::string& stoppedMessage) noexcept
{
    try {
        const fs::path& log = runner.log();
        // Whatever failure a stop surfaced as, the user's request is what ended the work.
        if (runner.stopRequested()) {
            appendLog(stoppedMessage, log);
            return;
        }
        if (const std::string cause = technicalCause(error); !cause.empty())
            appendLog("Cause: " + printable(cause), log);
        appendLog(printable(describe(error)), log);
    } catch (const std::exception&) {
        // The log is a help, never a reason to fail.
    }
}

void restoreKeptSaves(const Installation& installation, const Report& report)
{
    if (const auto restored = KeptSaves(installation.root()).restoreNewest())
        report("Your saves from " + shownDate(restored->when.taken) + " were restored.");
}

void writeRecord(const StageContext& context)
{
    // The loader has a member of its own: the engine's version line is whatever Wine printed.
    const fs::path loader = context.host.systemWine ? context.wine().loader : fs::path();
    const InstallationRecord finished{
        .format = layout::recordFormat,
        .launcherVersion = std::string(programVersion),
        .engine = engineName(context),
        .installedAt = InstallationRecord::secondsSinceReferenceDate(std::chrono::system_clock::now()),
        .wineLoader = loader.empty() ? std::nullopt : std::optional(loader.string()),
    };
    writeFileAtomically(context.installation.record(), finished.encode());
}

} // namespace corvanel
