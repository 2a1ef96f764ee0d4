#include "installer/windows/prefix.h"
#include "installer/applied_settings.h"

#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/layout.h"
#include "installer/setup_failure.h"
#include "installer/setup_log.h"
#include "installer/windows/prefix_state.h"
#include "installer/windows/registry_file.h"
#include "installer/wine_environment.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

namespace corvanel {

namespace {

/// Wine keeps the registry in its server and writes it out only when the server exits, a few
/// seconds after the last command; this bounds the wait for that.
constexpr double registrySaveLimit = 60;

/// How long a Wine server left by an earlier run of this prefix gets to finish on its own before
/// it is told to end.
constexpr double earlierSessionLimit = 30;

/// Programs of the prefix's 32-bit side that later steps and the game rely on. `wineboot -u`
/// exits 0 even when it could not start a single 32-bit program, leaving these out.
constexpr const char* thirtyTwoBitPrograms[] = {"regsvr32.exe", "rundll32.exe"};

/// Fails when `prefix` lacks the 32-bit programs, naming each missing one in `log`.
void requireThirtyTwoBitSide(const fs::path& prefix, const fs::path& log)
{
    const fs::path syswow64 = prefix / layout::prefixSystem32;
    bool complete = true;
    for (const char* program : thirtyTwoBitPrograms) {
        std::error_code unreadable;
        if (!fs::is_regular_file(syswow64 / program, unreadable)) {
            appendLog("Missing after wineboot: " + printable((syswow64 / program).string()), log);
            complete = false;
        }
    }
    if (!complete)
        throw SetupFailure("Wine could not set up the 32-bit side of your private Windows environment; this "
                           "computer may be unable to run 32-bit programs. Open the setup log for details.");
}

/// Refuses a drive folder that holds anything besides links: Wine's drives are all links, so
/// a folder or a file there is someone's own, and is never removed.
void refuseForeignDriveEntries(const fs::path& dosdevices)
{
    if (!isOwnFolder(dosdevices))
        return;
    for (const auto& entry : fs::directory_iterator(dosdevices)) {
        if (!fs::is_symlink(entry.symlink_status()))
            throw SetupFailure("The private Windows environment's drive folder holds " + shownPath(entry.path())
                               + ", which is not a drive link, so it was left as it is. Move it out of "
                               + shownPath(dosdevices) + ", then retry.");
    }
}

/// Leaves exactly the C: and Z: links, each leading to its own target: Wine makes them only in
/// the moment it creates `dosdevices`, so a run ended in that moment leaves a prefix without
/// them, and any other drive would show the game the rest of the computer.
void mendDriveLinks(const fs::path& prefix)
{
    const fs::path dosdevices = prefix / layout::prefixDevices;
    refuseForeignDriveEntries(dosdevices);
    makeDirectory(prefix / layout::prefixDrive);
    const std::pair<const char*, fs::path> drives[]
        = {{layout::driveC, prefix / layout::prefixDrive}, {layout::driveZ, layout::driveZTarget}};
    std::vector<fs::path> links;
    for (const auto& entry : fs::directory_iterator(dosdevices))
        links.push_back(entry.path());
    for (const auto& link : links) {
        const auto drive = std::find_if(std::begin(drives), std::end(drives),
                                        [&](const auto& known) { return link.filename() == known.first; });
        if (drive == std::end(drives) || !sameEntry(link, drive->second))
            fs::remove(link);
    }
    for (const auto& [name, target] :
         {std::pair{layout::driveC, layout::driveCTarget}, std::pair{layout::driveZ, layout::driveZTarget}})
        if (!entryExists(dosdevices / name))
            fs::create_symlink(target, dosdevices / name);
}

/// Wine marks a prefix as current before its set-up has copied the core libraries; a set-up
/// stopped in between (by a full disk or a forced quit) would never be finished. Without the
/// mark the next run sets the prefix up again.
void forgetUnfinishedBoot(const fs::path& prefix)
{
    if (!prefixWasBooted(prefix))
        fs::remove(prefix / ".update-timestamp");
}

/// Removes a registry file that Wine could not load or would wait on (empty, cut short, a
/// folder, a pipe): Wine sets up a missing one afresh, and our rows are written again after.
void discardDamagedRegistry(const fs::path& prefix)
{
    for (const char* name : {layout::systemRegistry, layout::userRegistry, layout::userDefaultsRegistry})
        if (entryExists(prefix / name) && !RegistryFile::read(prefix / name))
            removeTreeQuietly(prefix / name);
}

/// Removes the entry at `path` itself: a link is never followed, and a folder is never removed.
void removeEntryItself(const fs::path& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw fs::filesystem_error("Cannot remove", path, std::error_code(errno, std::generic_category()));
}

/// Removes what stands at `dosdevices` when it is not a folder (a file, a pipe, a device): the
/// drive folder is Wine's, which makes it afresh, and with anything else there no Wine program
/// starts. A link there is refused before this, naming it.
void discardDriveFolderThatIsNoFolder(const fs::path& dosdevices)
{
    if (entryExists(dosdevices) && !isOwnFolder(dosdevices))
        removeEntryItself(dosdevices);
}

/// Turns the links in the profile folders (Wine links Documents, Desktop and the like to the home
/// folder), and a profile folder that is itself a link, into empty folders of the prefix, so that
/// what the game writes there stays inside it. Only each link goes: what it led to, the
/// player's saves there included, is left as it is, and a real folder is never removed.
void keepUserFoldersInside(const fs::path& prefix, const fs::path& log)
{
    for (const auto& link : linkedUserFolders(prefix)) {
        std::error_code unreadable;
        const fs::path target = fs::read_symlink(link, unreadable);
        removeEntryItself(link);
        createFolders(link);
        appendLog("Replaced the link " + printable(link.string()) + " to " + printable(target.string())
                      + " with an empty folder; what it led to was left as it is",
                  log);
    }
}

/// A Wine server left by an earlier run of this prefix (a setup that failed a moment ago, or one
/// that was stopped) turns away every program started while it shuts down ("a wine server seems
/// to be running, but I cannot connect to it"). Waits for it to end; one that outlasts the limit
/// is told to end, with whatever it still runs: under the install lock nothing of ours runs
/// there. Returns at once when no server runs.
template <typename RunServer> void endEarlierSession(const RunServer& runServer)
{
    try {
        runServer("-w", earlierSessionLimit);
        return;
    } catch (const SetupFailure&) {
        // Still running at the limit.
    }
    try {
        runServer("-k", earlierSessionLimit);
    } catch (const SetupFailure&) {
        // It ended in the meantime: nothing left to stop.
    }
    runServer("-w", registrySaveLimit);
}

} // namespace

Prefix::Prefix(const Installation& installation, const HostQueries& host, const ProgramRunner& runner, WineInUse wine,
               Report report, StageReport stages)
    : installation_(installation)
    , host_(host)
    , runner_(runner)
    , wine_(std::move(wine))
    , report_(std::move(report))
    , stages_(std::move(stages))
{
}

std::string Prefix::run(const std::string& executable, const std::vector<std::string>& arguments, double timeout,
                        bool capture) const
{
    return runner_.run(executable, arguments,
                       {.environment = wineEnvironment(installation_, host_), .capture = capture, .timeout = timeout});
}

void Prefix::reportStage(std::string_view detail) const
{
    if (stages_)
        stages_({SetupStage::WindowsEnvironment, StageEvent::Kind::Detail, std::string(detail)});
}

void Prefix::configure(const fs::path& codec) const
{
    const auto runWine = [this](const std::vector<std::string>& arguments, double timeout, bool capture = false) {
        return run(wine_.loader.string(), arguments, timeout, capture);
    };

    const std::string wineserver = (wine_.loader.parent_path() / layout::wineServer).string();
    const auto runServer = [&](const char* option, double timeout) { run(wineserver, {option}, timeout); };

    const fs::path prefix = installation_.prefix();
    const fs::path log = installation_.setupLog();

    report_("Creating your private Windows environment");
    // Wine follows these two wherever they lead; everything below them is Wine's own.
    refuseLinkedFolder(prefix / layout::prefixDevices);
    refuseLinkedFolder(prefix / layout::prefixDrive);
    refuseForeignDriveEntries(prefix / layout::prefixDevices);
    if (isOwnFolder(prefix)) {
        endEarlierSession(runServer);
        discardDriveFolderThatIsNoFolder(prefix / layout::prefixDevices);
        // Before any Wine program runs: Wine writes into the profile wherever a link there leads.
        keepUserFoldersInside(prefix, log);
        if (isOwnFolder(prefix / layout::prefixDevices))
            mendDriveLinks(prefix);
        forgetUnfinishedBoot(prefix);
        discardDamagedRegistry(prefix);
    }
    requireWineThirtyTwoBitSide(wine_);
    reportStage(creatingEnvironment);
    runWine({"wineboot", "-u"}, 300);

    mendDriveLinks(prefix);
    keepUserFoldersInside(prefix, log);
    requireThirtyTwoBitSide(prefix, log);

    makeDirectory(prefix / layout::prefixGames);
    const fs::path gameLink = prefix / layout::prefixGameLink;
    std::error_code unreadable;
    const fs::file_type standing = fs::symlink_status(gameLink, unreadable).type();
    if (standing == fs::file_type::symlink)
        fs::remove(gameLink);
    else if (entryExists(gameLink))
        throw SetupFailure("The private Windows environment holds "
                           + std::string(standing == fs::file_type::directory ? "a folder" : "a file") + " at "
                           + shownPath(gameLink) + ", where setup places its link to the game. Move it out of "
                           + shownPath(prefix) + ", then retry.");
    fs::create_directory_symlink(fs::absolute(installation_.game()).lexically_normal(), gameLink);

    reportStage(applyingSettings);
    for (const auto& [key, name, data] : registrySettings)
        runWine({"reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", data, "/f"}, 900);
    applySettingsToPrefix(installation_, [&](const std::vector<std::string>& arguments) { runWine(arguments, 900); });

    report_("Installing your verified audio decoder");
    const fs::path installed = prefix / layout::prefixDecoder;
    if (entryExists(installed))
        fs::remove_all(installed);
    fs::copy_file(codec, installed);
    reportStage(registeringDecoder);
    runWine({R"(C:\windows\syswow64\regsvr32.exe)", "/s", R"(C:\windows\syswow64\wmadmod.dll)"}, 900);

    const std::string readBack = runWine({"reg", "query", decoderRegistration}, 900, true);
    if (lowerCased(readBack).find(layout::keptDecoder) == std::string::npos)
        throw SetupFailure("The audio decoder did not register correctly.");

    reportStage(savingEnvironment);
    // Setup counts as finished only once the registry is on disk, so that the installed-state
    // test and a launch right after setup see the prefix.
    runServer("-w", registrySaveLimit);
    if (!entryExists(prefix / layout::systemRegistry))
        throw SetupFailure("Wine did not save your private Windows environment. Open the setup log for details.");
}

} // namespace corvanel
