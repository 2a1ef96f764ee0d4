#include "installer/installed_parts.h"

#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/installation_record.h"
#include "installer/layout.h"
#include "installer/windows/graphics_libraries.h"
#include "installer/windows/registry_file.h"

#include <algorithm>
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
    const std::optional<RegistryFile>& get()
    {
        if (!registry_)
            registry_ = RegistryFile::read(file_, installedStateInterest(hive_));
        return *registry_;
    }

private:
    fs::path file_;
    std::string hive_;
    std::optional<std::optional<RegistryFile>> registry_;
};

/// Whether the runtime can start programs: its loader is a non-empty executable regular file,
/// with the computer's Wine server beside it, or with the unpacked runtime's libraries.
bool runtimeIsWhole(const Installer& installer)
{
    struct stat status { };
    const fs::path wine = installer.wine();
    if (wine.empty() || ::stat(wine.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 4
        || ::access(wine.c_str(), X_OK) != 0 || !installer.wineIsPresent())
        return false;
    return installer.usesSystemWine() || entryExists(installer.runtime() / layout::runtimeLibraries / layout::runtimeMarkerLibrary);
}

/// One check of the table: the part it belongs to, how a message names it, and the test, which
/// gives the sentence saying what is wrong, or nothing for a part that is whole.
struct PartCheck {
    InstallationPart part;
    std::string item;
    std::function<std::optional<std::string>()> problem;
    std::string advice = {}; ///< what the user does before a repair, when repair cannot do it
};

/// A test that knows a single way of being wrong.
std::function<std::optional<std::string>()> unless(std::function<bool()> whole, std::string description)
{
    return [whole = std::move(whole), description = std::move(description)]() -> std::optional<std::string> {
        if (whole())
            return std::nullopt;
        return description;
    };
}

/// The checks of the runtime: the Wine of this computer that the record names, or the runtime
/// unpacked below the root.
std::vector<PartCheck> runtimeChecks(const Installer& installer)
{
    if (!installer.usesSystemWine())
        return {{InstallationPart::Runtime, "the compatibility runtime",
                 unless([&installer] { return runtimeIsWhole(installer); },
                        "The compatibility runtime is missing or incomplete.")}};
    return {
        {InstallationPart::Runtime, "Wine",
         [&installer]() -> std::optional<std::string> {
             if (runtimeIsWhole(installer))
                 return std::nullopt;
             if (installer.wine().empty())
                 return "The installation record names no Wine.";
             return "Wine is no longer at " + printable(installer.wine().string()) + ".";
         },
         "Install your distribution's Wine 8.0 or later (on Debian: sudo apt install wine wine64 wine32:i386) before "
         "repairing."},
        // Without its 32-bit side the game does not start, and a repair cannot install it; a Wine
        // that is gone is the check above.
        {InstallationPart::Runtime, "Wine",
         unless([&installer] { return !runtimeIsWhole(installer) || hasThirtyTwoBitSide(installer.wine()); },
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
        try {
            problem = check.problem();
        } catch (const std::exception&) {
            problem
                = "The " + (check.item.starts_with("the ") ? check.item.substr(4) : check.item) + " cannot be checked.";
        }
        if (problem)
            parts.push_back({check.part, check.item, std::move(*problem), check.advice});
    }
    return parts;
}

std::vector<PartCheck> partChecks(const Installer& installer)
{
    const fs::path prefix = installer.prefix();
    const fs::path game = installer.game();
    std::vector<PartCheck> checks = runtimeChecks(installer);

    for (const auto& graphics : graphicsLibraries) {
        const std::string library = graphics.library;
        const std::string item = "the graphics library " + library;
        checks.push_back({InstallationPart::GraphicsLibraries, item, [game, library]() -> std::optional<std::string> {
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

    const auto environment = [&](std::function<bool()> whole, std::string description) {
        checks.push_back({InstallationPart::WindowsEnvironment, "the private Windows environment",
                          unless(std::move(whole), std::move(description))});
    };
    const auto system = std::make_shared<CheckedRegistry>(prefix / layout::systemRegistry, "HKLM");
    const auto user = std::make_shared<CheckedRegistry>(prefix / layout::userRegistry, "HKCU");
    environment(
        [system] {
            const auto& registry = system->get();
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
            const fs::path drives = prefix / layout::prefixDevices;
            return linksTo(drives / layout::driveC, prefix / layout::prefixDrive)
                && linksTo(drives / layout::driveZ, layout::driveZTarget);
        },
        "The private Windows environment is missing its drive C: or Z:.");
    environment([prefix, game] { return linksTo(prefix / layout::prefixGameLink, game); },
                "The private Windows environment no longer leads to the game folder.");
    environment([prefix] { return linkedUserFolders(prefix).empty(); },
                "The private Windows environment's user folders lead outside it.");

    const fs::path decoder = prefix / layout::prefixDecoder;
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
                              return !registry || holdsDecoderRegistration(*registry);
                          },
                          "The audio decoder is not registered in the private Windows environment.")});
    return checks;
}

} // namespace

std::vector<MissingPart> damagedParts(const Installer& installer)
{
    return problemsOf(partChecks(installer));
}

std::string systemWineAdvice(const Installer& installer)
{
    if (!installer.usesSystemWine())
        return "";
    const auto record = InstallationRecord::read(installer.record());
    if (!record || record->format != layout::recordFormat || installer.wine().empty())
        return "";
    return describeMissingParts(problemsOf(runtimeChecks(installer)));
}

} // namespace corvanel
