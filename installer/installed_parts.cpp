/*
 * Judges whether an installation is whole and what is missing or damaged, for messages and
 * repairs. partChecks builds a table of PartCheck entries covering the runtime, the graphics
 * libraries, the prefix's Windows environment and the audio decoder; problemsOf runs them and
 * turns each failure into a MissingPart. missingParts adds the record, the game files and the
 * decoder's digest to that, and describeMissingParts turns the list into one sentence with
 * deduplicated advice. Checks on the same registry file share one CheckedRegistry, so the file is
 * read at most once per table. isInstalled needs a record of the known format, no missing game
 * files and no damaged part.
 */
#include "installer/installed_parts.h"

#include "installer/assets/game_source.h"
#include "installer/assets/sha256.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/installation_record.h"
#include "installer/layout.h"
#include "installer/windows/graphics_libraries.h"
#include "installer/windows/registry_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {

namespace {

/// Whether `link` is a symbolic link that leads to `target`.
bool linksTo(const fs::path& link, const fs::path& target) noexcept
{
    // With an error_code a missing entry throws nothing and is simply no link; sameEntry then
    // compares where the link leads with `target`.
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(link, error)) && sameEntry(link, target);
}

/// A registry file of the prefix as the installed-state checks read it: once, when a check first
/// asks, keeping only what they ask about and stopping as soon as all of it is found. A
/// complete installation's system.reg holds megabytes the checks never ask about.
class CheckedRegistry {
public:
    CheckedRegistry(fs::path file, std::string hive)
        : file_(std::move(file))
        , hive_(std::move(hive))
    {
    }
    // The first call reads the file, keeping only what installedStateInterest names for the hive;
    // later calls return the stored result, a failed read included, so the file is read at most
    // once.
    const std::optional<RegistryFile>& get()
    {
        if (!registry_)
            registry_ = RegistryFile::read(file_, installedStateInterest(hive_));
        return *registry_;
    }

private:
    fs::path file_;
    std::string hive_;
    // The outer optional says whether the read was tried; the inner one holds its result, empty
    // when the file could not be read.
    std::optional<std::optional<RegistryFile>> registry_;
};

/// Whether the runtime can start programs: its loader is a non-empty executable regular file,
/// with the computer's Wine server beside it, or with the unpacked runtime's libraries.
bool runtimeIsWhole(const Installation& installation, const WineInUse& wine)
{
    struct stat status { };
    const fs::path& loader = wine.loader;
    // stat follows links, so a loader reached through a link counts when its target is an
    // executable regular file of at least 4 bytes.
    if (loader.empty() || ::stat(loader.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 4
        || ::access(loader.c_str(), X_OK) != 0 || !wine.isPresent())
        return false;
    // The computer's own Wine needs nothing more; the unpacked runtime also needs its marker
    // library below the runtime folder.
    return wine.system || entryExists(installation.runtime() / layout::runtimeLibraries / layout::runtimeMarkerLibrary);
}

/// One check of the table: the part it belongs to, how a message names it, and the test, which
/// gives the sentence saying what is wrong, or nothing for a part that is whole.
struct PartCheck {
    // Decides which repair the problem calls for.
    InstallationPart part;
    // Names the part in the list of missing items; checks sharing an item are named once.
    std::string item;
    // Returns the sentence describing the fault, or nothing when the part is whole; it may throw,
    // which problemsOf counts as a problem.
    std::function<std::optional<std::string>()> problem;
    std::string advice = {}; ///< what the user does before a repair, when repair cannot do it
};

/// A test that knows a single way of being wrong.
std::function<std::optional<std::string>()> unless(std::function<bool()> whole, std::string description)
{
    // The closure owns moved copies of the test and the sentence, so it outlives the caller's
    // values.
    return [whole = std::move(whole), description = std::move(description)]() -> std::optional<std::string> {
        if (whole())
            return std::nullopt;
        return description;
    };
}

/// The checks of the runtime: the Wine of this computer that the record names, or the runtime
/// unpacked below the root.
std::vector<PartCheck> runtimeChecks(const Installation& installation, const WineInUse& wine)
{
    // The unpacked runtime has one check, and any fault reads the same sentence.
    if (!wine.system)
        return {{InstallationPart::Runtime, "the compatibility runtime",
                 unless([installation, wine] { return runtimeIsWhole(installation, wine); },
                        "The compatibility runtime is missing or incomplete.")}};
    // Both checks carry the item "Wine" and their own advice. The second passes while Wine is not
    // whole, so a Wine that is gone reports only the first problem, not a missing 32-bit side too.
    return {
        {InstallationPart::Runtime, "Wine",
         [installation, wine]() -> std::optional<std::string> {
             if (runtimeIsWhole(installation, wine))
                 return std::nullopt;
             // An empty loader means the record named none, as opposed to a loader that has since
             // gone.
             if (wine.loader.empty())
                 return "The installation record names no Wine.";
             return "Wine is no longer at " + printable(wine.loader.string()) + ".";
         },
         "Install your distribution's Wine 8.0 or later (on Debian: sudo apt install wine wine64 wine32:i386) before "
         "repairing."},
        // Without its 32-bit side the game does not start, and a repair cannot install it; a Wine
        // that is gone is the check above.
        {InstallationPart::Runtime, "Wine",
         unless(
             [installation, wine] { return !runtimeIsWhole(installation, wine) || hasThirtyTwoBitSide(wine.loader); },
             "Wine's 32-bit side is not installed."),
         noThirtyTwoBitSideMessage},
    };
}

/// Each check's problem, as a missing part; a check that fails to run counts as a problem.
std::vector<MissingPart> problemsOf(const std::vector<PartCheck>& checks)
{
    std::vector<MissingPart> parts;
    for (const auto& check : checks) {
        std::optional<std::string> problem;
        // A check that throws is reported, never skipped: the item "the audio decoder" gives "The
        // audio decoder cannot be checked.", the leading "the " dropped and a capital one put in
        // its place.
        try {
            problem = check.problem();
        } catch (const std::exception&) {
            problem
                = "The " + (check.item.starts_with("the ") ? check.item.substr(4) : check.item) + " cannot be checked.";
        }
        // A whole part adds nothing; a problem keeps the check's part, item and advice.
        if (problem)
            parts.push_back({check.part, check.item, std::move(*problem), check.advice});
    }
    return parts;
}

std::vector<PartCheck> partChecks(const Installation& installation, const WineInUse& wine)
{
    const fs::path prefix = installation.prefix();
    const fs::path game = installation.game();
    // Runtime checks come first, so their items lead the list and the message.
    std::vector<PartCheck> checks = runtimeChecks(installation, wine);

    // Each library gets two checks under one item: missing or damaged, and a folder in its place.
    for (const auto& graphics : graphicsLibraries) {
        const std::string library = graphics.library;
        const std::string item = "the graphics library " + library;
        checks.push_back({InstallationPart::GraphicsLibraries, item, [game, library]() -> std::optional<std::string> {
                              // Whole and Folder give nothing here; a folder is reported by the
                              // next check, which carries advice because repair leaves it.
                              switch (graphicsLibraryState(game / library)) {
                              case LibraryState::Missing:
                                  return "The graphics library " + library + " is missing from the game folder.";
                              case LibraryState::Damaged:
                                  return "The graphics library " + library + " in the game folder is damaged.";
                              case LibraryState::Whole:
                              case LibraryState::Folder:
                                  break;
                              }
                              return std::nullopt;
                          }});
        // A folder is the user's: repair leaves it, so the user moves it first.
        checks.push_back(
            {InstallationPart::GraphicsLibraries, item,
             unless([game, library] { return graphicsLibraryState(game / library) != LibraryState::Folder; },
                    "The game folder holds a folder named " + library
                        + " where the graphics library of that name belongs."),
             "Move the folder " + library + " out of " + printable(shownPath(game)) + " before repairing."});
    }

    // Every environment check shares one item, so the message names the private Windows
    // environment once however many of these fail.
    const auto environment = [&](std::function<bool()> whole, std::string description) {
        checks.push_back({InstallationPart::WindowsEnvironment, "the private Windows environment",
                          unless(std::move(whole), std::move(description))});
    };
    // Shared by the lambdas that ask about the system registry, so the file is read once for all
    // of them.
    const auto system = std::make_shared<CheckedRegistry>(prefix / layout::systemRegistry, "HKLM");
    const auto user = std::make_shared<CheckedRegistry>(prefix / layout::userRegistry, "HKCU");
    environment(
        [system] {
            const auto& registry = system->get();
            // An unreadable registry, or one without setup's HKLM settings, counts as missing.
            return registry && holdsSettings(*registry, "HKLM");
        },
        "The private Windows environment is missing its system registry.");
    environment(
        [user] {
            const auto& registry = user->get();
            return registry && holdsSettings(*registry, "HKCU");
        },
        "The private Windows environment is missing its user registry.");
    environment([prefix] { return prefixWasBooted(prefix); },
                "The private Windows environment was not set up completely.");
    environment(
        [prefix] {
            // Both drive links must exist and lead to their targets; either one wrong fails the
            // check.
            const fs::path drives = prefix / layout::prefixDevices;
            return linksTo(drives / layout::driveC, prefix / layout::prefixDrive)
                && linksTo(drives / layout::driveZ, layout::driveZTarget);
        },
        "The private Windows environment is missing its drive C: or Z:.");
    environment([prefix, game] { return linksTo(prefix / layout::prefixGameLink, game); },
                "The private Windows environment no longer leads to the game folder.");
    // Passes only when linkedUserFolders lists no user folder that leads outside the prefix.
    environment([prefix] { return linkedUserFolders(prefix).empty(); },
                "The private Windows environment's user folders lead outside it.");

    const fs::path decoder = prefix / layout::prefixDecoder;
    // A missing decoder and a file that is not a Windows binary give separate sentences.
    checks.push_back({InstallationPart::AudioDecoder, "the audio decoder", [decoder]() -> std::optional<std::string> {
                          if (!entryExists(decoder))
                              return "The audio decoder is missing from the private Windows environment.";
                          if (!isWindowsBinary(decoder))
                              return "The audio decoder in the private Windows environment is not the verified one.";
                          return std::nullopt;
                      }});
    // A registry that cannot be read at all is reported above, as the registry.
    checks.push_back({InstallationPart::AudioDecoder, "the audio decoder",
                      unless(
                          [system] {
                              const auto& registry = system->get();
                              // An unreadable registry passes here, since the registry check above
                              // already reports it.
                              return !registry || holdsDecoderRegistration(*registry);
                          },
                          "The audio decoder is not registered in the private Windows environment.")});
    return checks;
}

std::vector<std::string> uniqueItems(const std::vector<MissingPart>& parts)
{
    // Keeps the first appearance of each item, in order.
    std::vector<std::string> items;
    for (const auto& part : parts)
        if (std::find(items.begin(), items.end(), part.item) == items.end())
            items.push_back(part.item);
    return items;
}

// Oversized and Unreadable share one sentence; OtherFormat names the number the record holds.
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

} // namespace

RecordCheck checkRecord(const fs::path& record)
{
    if (!entryExists(record))
        return {RecordState::Absent};
    std::error_code error;
    // symlink_status judges the entry itself, so only a real folder is Folder; a link to a folder
    // falls through to the read.
    if (fs::is_directory(fs::symlink_status(record, error)))
        return {RecordState::Folder};
    // On error file_size returns the largest uintmax_t, which exceeds the limit, so the !error
    // test keeps a size that could not be told from counting as Oversized.
    if (fs::is_regular_file(record, error) && fs::file_size(record, error) > InstallationRecord::sizeLimit && !error)
        return {RecordState::Oversized};
    // Read as status and launch read it: a device, a pipe or an endless file is never read whole.
    const auto decoded = InstallationRecord::read(record);
    if (!decoded)
        return {RecordState::Unreadable};
    // The format is carried so the message can name it.
    if (decoded->format != layout::recordFormat)
        return {RecordState::OtherFormat, decoded->format};
    return {RecordState::Valid, decoded->format};
}

bool holdsVerified(const fs::path& file, const std::string& digest)
{
    std::error_code error;
    // symlink_status refuses a link, even one leading to a file with the right digest.
    if (!fs::is_regular_file(fs::symlink_status(file, error)))
        return false;
    try {
        // A file that cannot be hashed counts as not holding the verified content.
        return sha256(file) == digest;
    } catch (const std::exception&) {
        return false;
    }
}

std::string itemsWithVerb(const std::vector<MissingPart>& parts)
{
    const auto items = uniqueItems(parts);
    std::string text;
    // Items "Wine", "the game file x" and "the audio decoder" give "Wine, the game file x and the
    // audio decoder are"; a single item gives "Wine is".
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text + (items.size() > 1 ? " are" : " is");
}

std::string describeMissingParts(const std::vector<MissingPart>& parts)
{
    // An empty list gives empty text, with no sentence at all.
    if (parts.empty())
        return "";
    std::string text = itemsWithVerb(parts) + " missing or damaged.";
    // Capitalises the first letter, so "the audio decoder is" starts "The"; the cast to unsigned
    // char keeps toupper defined for any byte.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    std::vector<std::string> advice;
    // Each distinct advice is added once, in the order parts first gave it.
    for (const auto& part : parts)
        if (!part.advice.empty() && std::find(advice.begin(), advice.end(), part.advice) == advice.end())
            advice.push_back(part.advice);
    for (const auto& sentence : advice)
        text += " " + sentence;
    return text;
}

std::vector<MissingPart> damagedParts(const Installation& installation, const WineInUse& wine)
{
    // Runs every check of the table in turn and keeps only the failures.
    return problemsOf(partChecks(installation, wine));
}

std::string systemWineAdvice(const Installation& installation, const WineInUse& wine)
{
    // The unpacked runtime needs no advice about the computer's Wine.
    if (!wine.system)
        return "";
    const auto record = InstallationRecord::read(installation.record());
    // Advice is given only when a record of the known format names a loader; otherwise the
    // record's own problem comes first.
    if (!record || record->format != layout::recordFormat || wine.loader.empty())
        return "";
    return describeMissingParts(problemsOf(runtimeChecks(installation, wine)));
}

std::vector<MissingPart> missingParts(const Installation& installation, const WineInUse& wine,
                                      const std::string& codecHash)
{
    std::vector<MissingPart> parts;
    // The list runs record, game files, then the table's parts, then the decoder's digest.
    if (const auto problem = recordProblem(checkRecord(installation.record())))
        parts.push_back(*problem);

    for (const auto& file : missingGameFiles(installation.game()))
        parts.push_back({InstallationPart::GameFiles, "the game file " + file,
                         "The game file " + file + " is missing from the game folder."});

    const auto damaged = damagedParts(installation, wine);
    parts.insert(parts.end(), damaged.begin(), damaged.end());

    const fs::path decoder = installation.prefixDecoder();
    // Only a decoder that is a Windows binary is hashed; a missing or non-binary one is already
    // reported by the table, so this adds only the fault of a wrong digest.
    if (isWindowsBinary(decoder) && !holdsVerified(decoder, codecHash))
        parts.push_back({InstallationPart::AudioDecoder, "the audio decoder",
                         "The audio decoder in the private Windows environment is not the verified one."});
    return parts;
}

bool isInstalled(const Installation& installation, const WineInUse& wine)
{
    const auto record = InstallationRecord::read(installation.record());
    // Only the record's reading and format are required, without the finer states of checkRecord.
    if (!record || record->format != layout::recordFormat)
        return false;
    // The game files are checked first; when any is missing, the table of checks is not run.
    return missingGameFiles(installation.game()).empty() && damagedParts(installation, wine).empty();
}

} // namespace corvanel
