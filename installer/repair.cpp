#include "installer/repair.h"

#include "installer/assets/game_source.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/install_lock.h"
#include "installer/installation_record.h"
#include "installer/installed_parts.h"
#include "installer/layout.h"
#include "installer/pipeline.h"
#include "installer/preflight.h"
#include "installer/runner.h"
#include "installer/saves.h"
#include "installer/setup_failure.h"
#include "installer/setup_log.h"
#include "installer/stopping.h"
#include "installer/windows/audio.h"
#include "installer/windows/directx.h"
#include "installer/windows/graphics_libraries.h"
#include "installer/windows/prefix.h"

#include <algorithm>
#include <cctype>
#include <map>

#include <unistd.h>

namespace corvanel {

namespace {

bool needs(const std::vector<MissingPart>& parts, InstallationPart part)
{
    return std::any_of(parts.begin(), parts.end(), [part](const MissingPart& missing) { return missing.part == part; });
}

std::string quotedRoot(const fs::path& root)
{
    return printable(shownPath(root));
}

std::string noInstallationIn(const fs::path& root)
{
    return "There is no installation to repair in " + quotedRoot(root) + ". Set up Halo 2 first.";
}

/// The verified decoder library for a repair of the prefix.
fs::path repairAudio(const StageContext& context, const std::optional<fs::path>& audio,
                     const std::optional<fs::path>& cache)
{
    const AudioDecoder decoder(context.installation, context.runner, context.report, context.catalogue);
    if (audio)
        return decoder.prepareCodec(*audio);
    const fs::path kept = context.installation.keptDecoder();
    if (holdsVerified(kept, context.catalogue.codecHash)) {
        context.report("Found the verified audio decoder kept from setup");
        return kept;
    }
    const fs::path installed = context.installation.prefixDecoder();
    if (holdsVerified(installed, context.catalogue.codecHash)) {
        context.report("Found the verified audio decoder in your Windows environment");
        return decoder.prepareCodec(installed);
    }
    // The imported game folder, then the kept or cached download, then the network.
    return decoder.prepareAudio(context.installation.game(), std::nullopt, cache);
}

/// Keeps a copy of the saves, when they changed, before a repair; a copy that cannot be made
/// stops it, `outcome` saying that nothing changed. A save folder reached through a link is
/// not copied and does not stop it: the repair makes the link a folder of the prefix again.
void keepSavesBefore(const Installation& installation, const std::string& outcome)
{
    try {
        KeptSaves(installation.root()).keepIfChanged();
    } catch (const SaveFolderLinked& linked) {
        // Repair replaces such a link with a folder of the prefix and leaves what it led to as it is.
        appendLog("No copy of the saves was taken: " + linked.reason(), installation.setupLog());
    } catch (const SavesNotCopied& failure) {
        throw SetupFailure(failure.message() + " " + outcome);
    }
}

/// The stages of a repair that rebuild `parts`, under the install lock.
void rebuildParts(const StageContext& context, const std::vector<MissingPart>& parts,
                  const std::optional<fs::path>& audio, const std::optional<fs::path>& cache)
{
    const Installation& installation = context.installation;
    const WineEndedOnStop endWine(context.runner,
                                  [&] { endPrefixWine(installation, context.host, context.wine().loader); });
    context.report("Repairing your installation");
    for (const auto& part : parts)
        context.report(part.description);

    PartSet missing = 0;
    for (const auto& part : parts)
        missing |= partsOf({part.part});
    std::optional<fs::path> codec;
    context.runPlan(
        {
            {SetupStage::AudioDecoder, [&] { codec = repairAudio(context, audio, cache); }},
            {SetupStage::Runtime, [&] { context.installRuntime(cache); }},
            {SetupStage::GraphicsLibraries,
             [&] { installGraphicsLibraries(installation, context.runner, context.report); }},
            {SetupStage::WindowsEnvironment,
             [&] {
                 Prefix(installation, context.host, context.runner, context.wine(), context.report, context.stages)
                     .configure(*codec);
                 // A prefix made afresh gets the newest kept saves, as at setup.
                 restoreKeptSaves(installation, context.report);
             }},
            {SetupStage::Finishing,
             [&] {
                 auto remaining = missingParts(installation, context.wine(), context.catalogue.codecHash);
                 std::erase_if(remaining,
                               [](const MissingPart& part) { return part.part == InstallationPart::Record; });
                 if (!remaining.empty())
                     throw SetupFailure("Repair finished, but " + itemsWithVerb(remaining)
                                        + " still missing or damaged. Open the setup log for details.");
                 writeRecord(context);
             }},
        },
        missing);
}

} // namespace

RepairOutcome repair(const StageContext& context, const std::optional<fs::path>& audio,
                     const std::optional<fs::path>& cache)
{
    const Installation& installation = context.installation;
    const fs::path& root = installation.root();
    const fs::path game = installation.game();
    requireSupportedRoot(root);
    if (!entryExists(installation.record()))
        throw SetupFailure(noInstallationIn(root));
    requireOwnLayout(root);
    const InstallLock lock(installation.lockFile());
    sweepLeftovers(installation, context.catalogue);

    const RecordCheck recorded = checkRecord(installation.record());
    switch (recorded.state) {
    case RecordState::Absent:
        throw SetupFailure(noInstallationIn(root));
    case RecordState::Folder:
        throw SetupFailure("The installation record installed.json is a folder, so nothing was changed. Move it out of "
                           + quotedRoot(root) + ", then set up Halo 2 again.");
    case RecordState::Oversized:
        throw SetupFailure("The installation record installed.json is far larger than any record Corvanel writes, so "
                           "nothing was changed. Move it out of "
                           + quotedRoot(root) + ", then set up Halo 2 again.");
    case RecordState::OtherFormat:
        throw SetupFailure(
            "This installation was recorded in format " + std::to_string(recorded.format)
            + ", which this version of Corvanel cannot repair, so nothing was changed. Update Corvanel, then retry.");
    case RecordState::Unreadable:
    case RecordState::Valid:
        break;
    }
    if (const auto missing = missingGameFiles(game); !missing.empty())
        throw SetupFailure("The game file " + missing.front()
                           + " is missing, so the game files need to be set up again; nothing was changed. Delete "
                             "installed.json in "
                           + quotedRoot(root)
                           + ", then set up again from your h2pc_installer_2.1 folder; your saves are kept.");

    const auto parts = missingParts(installation, context.wine(), context.catalogue.codecHash);
    if (parts.empty())
        return RepairOutcome::AlreadyComplete;
    for (const auto& graphics : graphicsLibraries)
        if (graphicsLibraryState(game / graphics.library) == LibraryState::Folder)
            throw SetupFailure("The game folder holds a folder named " + std::string(graphics.library)
                               + " where the graphics library of that name belongs, so nothing was changed. Move "
                                 "that folder out of "
                               + quotedRoot(game) + ", then repair again.");
    // The graphics libraries come from the game's own DirectX installer and from nowhere else.
    std::error_code unreadable;
    if (needs(parts, InstallationPart::GraphicsLibraries) && !fs::exists(installation.directxInstaller(), unreadable))
        throw SetupFailure(
            "The game's DirectX installer " + std::string(layout::directxInstaller)
            + " is missing, and the graphics libraries cannot be restored without it, so nothing was changed. Delete "
              "installed.json in "
            + quotedRoot(root) + ", then set up again from your h2pc_installer_2.1 folder; your saves are kept.");

    // A copy of the saves that cannot be made refuses the repair too, changing nothing.
    keepSavesBefore(installation, "Nothing was repaired.");
    // Refused above, nothing was changed; from here on the log explains any failure.
    try {
        rebuildParts(context, parts, audio, cache);
    } catch (const std::exception& error) {
        logFailure(context.runner, error, repairStoppedMessage);
        throw;
    }
    context.report("Ready to play");
    return RepairOutcome::Repaired;
}

} // namespace corvanel
