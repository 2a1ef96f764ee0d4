#include "installer/assets/import_source.h"
#include "installer/assets/partial_sidecar.h"
#include "installer/disk_space.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/installation_record.h"
#include "installer/installed_parts.h"
#include "installer/installer.h"
#include "installer/layout.h"
#include "installer/root_layout.h"
#include "installer/runner.h"
#include "installer/saves.h"
#include "installer/setup_failure.h"
#include "installer/setup_log.h"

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

} // namespace

void Installer::sweepLeftovers() const
{
    removeEntries(root(), isRootLeftover);
    removeEntries(installation_.install(), isInstallLeftover);
    const fs::path downloads = installation_.downloads();
    removeEntries(downloads, [&](std::string_view name) { return isStaleDownload(downloads, name, catalogue_); });
    removeEntries(installation_.logs(), isLogLeftover);
}

void Installer::requireUsableRoot() const
{
    std::error_code error;
    if (fs::exists(root(), error) && !fs::is_directory(root(), error))
        throw SetupFailure("The installation folder must be a folder, and " + shownPath(root())
                           + " is a file. Choose an empty folder or an existing Corvanel folder.");
    requireSupportedRoot();
    requireOwnRoot(root(), catalogue_);
    requireOwnRecord(root());
}

void Installer::requireOwnLayoutAndRecord() const
{
    requireSupportedRoot();
    requireOwnLayout(root());
    requireOwnRecord(root());
}

void Installer::install(const fs::path& game, const std::optional<fs::path>& audio,
                        const std::optional<fs::path>& cache) const
{
    requireSupportedRoot();
    requireOwnRoot(root(), catalogue_);
    // Before the root exists: a root inside the game folder must not leave a trace in it, nor
    // may a source that is missing or unusable. A root that holds an installation is refused
    // under the lock, whatever the source.
    requireSourceApart(fs::absolute(game));
    if (!entryExists(record()))
        gameInput(game);
    createRootFolder(root());
    const InstallLock lock(lockFile());
    if (entryExists(record()))
        throw SetupFailure("An installation already exists. Its game files and saves were left untouched.");
    try {
        runSetupStages(game, audio, cache);
    } catch (const std::exception& error) {
        logFailure(error, setupStoppedMessage);
        throw;
    }
    report("Ready to play");
}

void Installer::runSetupStages(const fs::path& game, const std::optional<fs::path>& audio,
                               const std::optional<fs::path>& cache) const
{
    sweepLeftovers();
    const WineEndedOnStop endWine{*this};
    try {
        preflight();
        fs::path codec;
        runPlanContinuing(
            game,
            {
                {SetupStage::Import,
                 [&] {
                     if (entryExists(this->game()))
                         report("Replacing the game files left by an earlier setup");
                     importGame(game);
                 }},
                {SetupStage::AudioDecoder, [&] { codec = prepareAudio(game, audio, cache); }},
                {SetupStage::Runtime,
                 [&] {
                     if (!usesSystemWine() && entryExists(runtime()))
                         report("Replacing the compatibility runtime left by an earlier setup");
                     installRuntime(cache);
                 }},
                {SetupStage::GraphicsLibraries, [&] { installDirectX(); }},
                {SetupStage::WindowsEnvironment,
                 [&] {
                     configurePrefix(codec);
                     restoreKeptSaves();
                 }},
                {SetupStage::Finishing,
                 [&] {
                     requireFinishedParts();
                     writeRecord();
                 }},
            });
    } catch (const std::system_error& error) {
        if (isSpaceError(error))
            throw SetupFailure(diskFullMessage, technicalCause(error));
        throw;
    }
}

void Installer::logFailure(const std::exception& error, const std::string& stoppedMessage) const noexcept
{
    try {
        // Whatever failure a stop surfaced as, the user's request is what ended the work.
        if (stopRequested()) {
            appendLog(stoppedMessage, log());
            return;
        }
        if (const std::string cause = technicalCause(error); !cause.empty())
            appendLog("Cause: " + printable(cause), log());
        appendLog(printable(describe(error)), log());
    } catch (const std::exception&) {
        // The log is a help, never a reason to fail.
    }
}

void Installer::restoreKeptSaves() const
{
    if (const auto restored = KeptSaves(root()).restoreNewest())
        report("Your saves from " + shownDate(restored->when.taken) + " were restored.");
}

void Installer::keepSavesBefore(const std::string& outcome) const
{
    try {
        KeptSaves(root()).keepIfChanged();
    } catch (const SaveFolderLinked& linked) {
        // Repair replaces such a link with a folder of the prefix and leaves what it led to as it is.
        appendLog("No copy of the saves was taken: " + linked.reason(), log());
    } catch (const SavesNotCopied& failure) {
        throw SetupFailure(failure.message() + " " + outcome);
    }
}

void Installer::requireFinishedParts() const
{
    // Each stage checks its own result; this is the same test the installed state and repair
    // apply, so setup never says ready about an installation they would call damaged.
    const auto unfinished = damagedParts(*this);
    for (const auto& part : unfinished)
        appendLog("Still missing or damaged after setup: " + printable(part.description), log());
    if (!unfinished.empty() && volumeIsFull())
        throw SetupFailure(diskFullMessage);
    if (!unfinished.empty())
        throw SetupFailure("Setup could not finish: " + itemsWithVerb(unfinished)
                           + " still missing or damaged. Retry setup; details are in the setup log.");
}

void Installer::runPlanContinuing(const fs::path& game, const std::map<SetupStage, std::function<void()>>& work) const
{
    // Judged once the game is in place: the graphics libraries live in the game folder, and the
    // prefix leads to it.
    std::optional<PartSet> missing;
    const auto alreadyDone = [&](const PlannedStage& row) {
        if (row.stage == SetupStage::Import)
            return importIsCurrent(game);
        if (!missing)
            missing = partsStillMissing();
        return (row.restores & *missing) == 0;
    };
    for (const auto& row : stagePlan) {
        if (!alreadyDone(row)) {
            runStage(row.stage, work.at(row.stage));
            continue;
        }
        reportStage({row.stage, StageEvent::Kind::AlreadyDone});
        report(std::string(stageTitle(row.stage)) + ": already done");
    }
}

bool Installer::importIsCurrent(const fs::path& source) const
{
    if (!missingGameFiles(game()).empty())
        return false;
    const auto recorded = ImportSource::read(installation_.importSource());
    return recorded && ImportSource::of(gameInput(source), stopCheck()) == *recorded;
}

PartSet Installer::partsStillMissing() const
{
    // The record is what setup writes last, so it is always missing here.
    PartSet missing = partsOf({InstallationPart::Record});
    for (const auto& part : missingParts())
        missing |= partsOf({part.part});
    return missing;
}

void Installer::writeRecord() const
{
    // The loader has a member of its own: the engine's version line is whatever Wine printed.
    const fs::path loader = usesSystemWine() ? wine() : fs::path();
    const InstallationRecord finished{
        .format = layout::recordFormat,
        .launcherVersion = std::string(version),
        .engine = engineName(),
        .installedAt = InstallationRecord::secondsSinceReferenceDate(std::chrono::system_clock::now()),
        .wineLoader = loader.empty() ? std::nullopt : std::optional(loader.string()),
    };
    writeFileAtomically(record(), finished.encode());
}

std::string Installer::engineName() const
{
    if (!usesSystemWine())
        return catalogue_.engine.name;
    if (foundWine_)
        return foundWine_->engine();
    // A repair that left the runtime alone keeps the Wine the record names.
    const auto recorded = InstallationRecord::read(record());
    return recorded ? recorded->engine : std::string();
}

} // namespace corvanel
