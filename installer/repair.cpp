#include "installer/assets/sha256.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/installation_record.h"
#include "installer/installed_parts.h"
#include "installer/installer.h"
#include "installer/layout.h"
#include "installer/runner.h"
#include "installer/setup_failure.h"
#include "installer/stopping.h"
#include "installer/windows/graphics_libraries.h"

#include <algorithm>
#include <cctype>
#include <map>

#include <unistd.h>

namespace corvanel {

namespace {

enum class RecordState { Absent, Folder, Oversized, Unreadable, OtherFormat, Valid };

struct RecordCheck {
    RecordState state;
    std::int64_t format = 0;
};

/// What installed.json holds, judged as the installed-state test judges it.
RecordCheck checkRecord(const fs::path& record)
{
    if (!entryExists(record))
        return {RecordState::Absent};
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(record, error)))
        return {RecordState::Folder};
    if (fs::is_regular_file(record, error) && fs::file_size(record, error) > InstallationRecord::sizeLimit && !error)
        return {RecordState::Oversized};
    // Read as status and launch read it: a device, a pipe or an endless file is never read whole.
    const auto decoded = InstallationRecord::read(record);
    if (!decoded)
        return {RecordState::Unreadable};
    if (decoded->format != layout::recordFormat)
        return {RecordState::OtherFormat, decoded->format};
    return {RecordState::Valid, decoded->format};
}

std::optional<MissingPart> recordProblem(const RecordCheck& check)
{
    const std::string item = "the installation record";
    switch (check.state) {
    case RecordState::Absent:
        return MissingPart{InstallationPart::Record, item, "The installation record installed.json is missing."};
    case RecordState::Folder:
        return MissingPart{InstallationPart::Record, item,
                           "The installation record installed.json is a folder, not a file."};
    case RecordState::Oversized:
    case RecordState::Unreadable:
        return MissingPart{InstallationPart::Record, item, "The installation record installed.json cannot be read."};
    case RecordState::OtherFormat:
        return MissingPart{InstallationPart::Record, item,
                           "The installation record has format " + std::to_string(check.format)
                               + ", which this version of Corvanel does not know."};
    case RecordState::Valid:
        break;
    }
    return std::nullopt;
}

/// A regular file (not a link, not a pipe) whose content has the SHA-256 `digest`.
bool holdsVerified(const fs::path& file, const std::string& digest)
{
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error)))
        return false;
    try {
        return sha256(file) == digest;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> uniqueItems(const std::vector<MissingPart>& parts)
{
    std::vector<std::string> items;
    for (const auto& part : parts)
        if (std::find(items.begin(), items.end(), part.item) == items.end())
            items.push_back(part.item);
    return items;
}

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

} // namespace

std::string itemsWithVerb(const std::vector<MissingPart>& parts)
{
    const auto items = uniqueItems(parts);
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text + (items.size() > 1 ? " are" : " is");
}

std::string describeMissingParts(const std::vector<MissingPart>& parts)
{
    if (parts.empty())
        return "";
    std::string text = itemsWithVerb(parts) + " missing or damaged.";
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    std::vector<std::string> advice;
    for (const auto& part : parts)
        if (!part.advice.empty() && std::find(advice.begin(), advice.end(), part.advice) == advice.end())
            advice.push_back(part.advice);
    for (const auto& sentence : advice)
        text += " " + sentence;
    return text;
}

std::vector<MissingPart> Installer::missingParts() const
{
    std::vector<MissingPart> parts;
    if (const auto problem = recordProblem(checkRecord(record())))
        parts.push_back(*problem);

    for (const auto& file : missingGameFiles(game()))
        parts.push_back({InstallationPart::GameFiles, "the game file " + file,
                         "The game file " + file + " is missing from the game folder."});

    const auto damaged = damagedParts(*this);
    parts.insert(parts.end(), damaged.begin(), damaged.end());

    const fs::path decoder = prefix() / layout::prefixDecoder;
    if (isWindowsBinary(decoder) && !holdsVerified(decoder, catalogue_.codecHash))
        parts.push_back({InstallationPart::AudioDecoder, "the audio decoder",
                         "The audio decoder in the private Windows environment is not the verified one."});
    return parts;
}

fs::path Installer::repairAudio(const std::optional<fs::path>& audio, const std::optional<fs::path>& cache) const
{
    if (audio)
        return prepareCodec(*audio);
    const fs::path kept = installation_.keptDecoder();
    if (holdsVerified(kept, catalogue_.codecHash)) {
        report("Found the verified audio decoder kept from setup");
        return kept;
    }
    const fs::path installed = prefix() / layout::prefixDecoder;
    if (holdsVerified(installed, catalogue_.codecHash)) {
        report("Found the verified audio decoder in your Windows environment");
        return prepareCodec(installed);
    }
    // The imported game folder, then the kept or cached download, then the network.
    return prepareAudio(game(), std::nullopt, cache);
}

RepairOutcome Installer::repair(const std::optional<fs::path>& audio, const std::optional<fs::path>& cache) const
{
    requireSupportedRoot();
    if (!entryExists(record()))
        throw SetupFailure(noInstallationIn(root()));
    requireOwnLayout(root());
    const InstallLock lock(lockFile());
    sweepLeftovers();

    const RecordCheck recorded = checkRecord(record());
    switch (recorded.state) {
    case RecordState::Absent:
        throw SetupFailure(noInstallationIn(root()));
    case RecordState::Folder:
        throw SetupFailure("The installation record installed.json is a folder, so nothing was changed. Move it out of "
                           + quotedRoot(root()) + ", then set up Halo 2 again.");
    case RecordState::Oversized:
        throw SetupFailure("The installation record installed.json is far larger than any record Corvanel writes, so "
                           "nothing was changed. Move it out of "
                           + quotedRoot(root()) + ", then set up Halo 2 again.");
    case RecordState::OtherFormat:
        throw SetupFailure(
            "This installation was recorded in format " + std::to_string(recorded.format)
            + ", which this version of Corvanel cannot repair, so nothing was changed. Update Corvanel, then retry.");
    case RecordState::Unreadable:
    case RecordState::Valid:
        break;
    }
    if (const auto missing = missingGameFiles(game()); !missing.empty())
        throw SetupFailure("The game file " + missing.front()
                           + " is missing, so the game files need to be set up again; nothing was changed. Delete "
                             "installed.json in "
                           + quotedRoot(root())
                           + ", then set up again from your h2pc_installer_2.1 folder; your saves are kept.");

    const auto parts = missingParts();
    if (parts.empty())
        return RepairOutcome::AlreadyComplete;
    for (const auto& graphics : graphicsLibraries)
        if (graphicsLibraryState(game() / graphics.library) == LibraryState::Folder)
            throw SetupFailure("The game folder holds a folder named " + std::string(graphics.library)
                               + " where the graphics library of that name belongs, so nothing was changed. Move "
                                 "that folder out of "
                               + quotedRoot(game()) + ", then repair again.");
    // The graphics libraries come from the game's own DirectX installer and from nowhere else.
    std::error_code unreadable;
    if (needs(parts, InstallationPart::GraphicsLibraries) && !fs::exists(game() / layout::directxInstaller, unreadable))
        throw SetupFailure(
            "The game's DirectX installer " + std::string(layout::directxInstaller)
            + " is missing, and the graphics libraries cannot be restored without it, so nothing was changed. Delete "
              "installed.json in "
            + quotedRoot(root()) + ", then set up again from your h2pc_installer_2.1 folder; your saves are kept.");

    // A copy of the saves that cannot be made refuses the repair too, changing nothing.
    keepSavesBefore("Nothing was repaired.");
    // Refused above, nothing was changed; from here on the log explains any failure.
    try {
        rebuildParts(parts, audio, cache);
    } catch (const std::exception& error) {
        logFailure(error, repairStoppedMessage);
        throw;
    }
    report("Ready to play");
    return RepairOutcome::Repaired;
}

void Installer::rebuildParts(const std::vector<MissingPart>& parts, const std::optional<fs::path>& audio,
                             const std::optional<fs::path>& cache) const
{
    const WineEndedOnStop endWine(runner_, [this] { endPrefixWine(); });
    report("Repairing your installation");
    for (const auto& part : parts)
        report(part.description);

    PartSet missing = 0;
    for (const auto& part : parts)
        missing |= partsOf({part.part});
    std::optional<fs::path> codec;
    runPlan(
        {
            {SetupStage::AudioDecoder, [&] { codec = repairAudio(audio, cache); }},
            {SetupStage::Runtime, [&] { installRuntime(cache); }},
            {SetupStage::GraphicsLibraries, [&] { installDirectX(); }},
            {SetupStage::WindowsEnvironment,
             [&] {
                 configurePrefix(*codec);
                 // A prefix made afresh gets the newest kept saves, as at setup.
                 restoreKeptSaves();
             }},
            {SetupStage::Finishing,
             [&] {
                 auto remaining = missingParts();
                 std::erase_if(remaining,
                               [](const MissingPart& part) { return part.part == InstallationPart::Record; });
                 if (!remaining.empty())
                     throw SetupFailure("Repair finished, but " + itemsWithVerb(remaining)
                                        + " still missing or damaged. Open the setup log for details.");
                 writeRecord();
             }},
        },
        missing);
}

} // namespace corvanel
