#include "app/cli.h"

#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/game_settings.h"
#include "installer/install_lock.h"
#include "installer/installed_parts.h"
#include "installer/installer.h"
#include "installer/platform.h"
#include "installer/play_time.h"
#include "installer/runner.h"
#include "installer/saves.h"
#include "installer/settings_reader.h"
#include "installer/setup_failure.h"
#include "installer/signal_forwarding.h"
#include "installer/uninstall.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

namespace {

const char* const usage = "Usage: --cli --install --game PATH [--audio PATH] [--home PATH] [--cache PATH], "
                          "--cli --repair [--audio PATH] [--cache PATH] [--home PATH], "
                          "--cli --launch/--status/--uninstall/--saves [--home PATH], "
                          "or --cli --restore-saves NAME [--home PATH]";

const char* const settingsUsage
    = "Usage: --cli --settings [display=window|fullscreen|desktop:WIDTHxHEIGHT] [fps_limit=30|60|120|144|none] "
      "[skip_intro=on|off] [vsync=on|off] [sound=on|off] [xbox_pads=on|off] [--home PATH]";

/// What `--help` prints: every form of the command line and what each word means.
std::string help()
{
    return R"(Usage: corvanel [--cli OPERATION [OPTION...]]

Without --cli, Corvanel opens its window. With --cli, it performs one operation and exits:
  corvanel --cli --install --game PATH [--audio PATH] [--home PATH] [--cache PATH]
  corvanel --cli --repair [--audio PATH] [--cache PATH] [--home PATH]
  corvanel --cli --launch [--debug] [--home PATH]
  corvanel --cli --status [--verbose] [--home PATH]
  corvanel --cli --settings [NAME=VALUE...] [--home PATH]
  corvanel --cli --uninstall [--home PATH]
  corvanel --cli --saves [--home PATH]
  corvanel --cli --restore-saves NAME [--home PATH]
  corvanel --help | --version

Operations:
  --install      Import and check the game files, then set up everything Halo 2 needs.
  --repair       Rebuild only the parts of the installation that were lost.
  --launch       Start Halo 2 and exit with its status; --debug writes a detailed game log.
  --status       Print "installed" or "not installed"; --verbose adds the time played.
  --settings     Print the game settings, one NAME=VALUE a line, after setting those given:
                   display=window|fullscreen|desktop:WIDTHxHEIGHT  fps_limit=30|60|120|144|none
                   skip_intro=on|off  vsync=on|off  sound=on|off  xbox_pads=on|off
  --uninstall    Remove the installation, keeping the saves (a last copy is kept in Saves).
  --saves        List the kept copies of the saves, newest first.
  --restore-saves NAME
                 Put the kept copy NAME back in place of the saves (they are kept first).

Options:
  --game PATH    The game's installer folder, its ZIP, its data file, or a complete game folder.
  --audio PATH   A local copy of the audio decoder or of its installer.
  --cache PATH   A folder that may already hold the downloads.
  --home PATH    The installation folder. Without it, the one chosen in the window, else
                 )"
        + printable(platform::defaultRoot().string()) + R"(.
  -h, --help     Print this help and exit.
  -V, --version  Print the version and exit.
)";
}

/// The value right after the first occurrence of `name`, taken verbatim.
std::optional<std::string> option(const std::string& name, const std::vector<std::string>& arguments)
{
    const auto found = std::find(arguments.begin(), arguments.end(), name);
    if (found == arguments.end() || found + 1 == arguments.end())
        return std::nullopt;
    return *(found + 1);
}

bool hasFlag(const std::string& name, const std::vector<std::string>& arguments)
{
    return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
}

std::optional<fs::path> pathOption(const std::string& name, const std::vector<std::string>& arguments)
{
    const auto value = option(name, arguments);
    if (!value)
        return std::nullopt;
    if (value->empty())
        return fs::current_path();
    return fs::absolute(fs::path(*value));
}

int installForm(const Installer& installer, const std::vector<std::string>& arguments)
{
    installer.install(*pathOption("--game", arguments), pathOption("--audio", arguments),
                      pathOption("--cache", arguments));
    return 0;
}

int repairForm(const Installer& installer, const std::vector<std::string>& arguments, std::ostream& out)
{
    if (installer.repair(pathOption("--audio", arguments), pathOption("--cache", arguments))
        == RepairOutcome::AlreadyComplete)
        out << "The installation is already complete, so nothing was changed. Launch Halo 2 to play.\n" << std::flush;
    return 0;
}

/// The launcher's exit status for a game that has ended, in the shell's convention: 128 plus
/// the number of the signal that ended the game, or of the last signal sent on to it when the
/// game then ended cleanly; otherwise the game's own status.
int launchStatus(const ChildProcess& game, int forwarded)
{
    if (const auto signal = game.endingSignal())
        return 128 + *signal;
    if (*game.status() == 0 && forwarded != 0)
        return 128 + forwarded;
    return *game.status();
}

/// Starts the game and waits for its end with the lock held: an interrupt, a hang-up or a
/// polite kill meanwhile goes to the game, never ends the wait early.
int launchForm(const Installer& installer, const std::vector<std::string>& arguments, std::ostream& err)
{
    std::optional<LaunchedGame> launched;
    std::chrono::steady_clock::time_point started;
    int forwarded = 0;
    {
        SignalForwarding forwarding;
        launched.emplace(installer.launch(hasFlag("--debug", arguments)));
        started = std::chrono::steady_clock::now();
        forwarding.forwardTo(launched->process.pid());
        while (!launched->process.waitFor(3600)) { }
        forwarded = forwarding.lastForwarded();
    }
    launched->process.wait();
    recordPlayTime(installer.installation().playTime(), started);
    // With the lock still held: the saves are copied before another launcher may start the game.
    if (const auto failure = installer.keepSavesAfterPlay())
        err << printable(*failure) << '\n' << std::flush;
    return launchStatus(launched->process, forwarded);
}

/// Answers whether the root holds a finished installation, and on the error stream what to install
/// when the recorded Wine lacks a part; an answer that cannot be written (a full device, a closed
/// reader) fails the command.
int statusForm(const Installer& installer, bool verbose, std::ostream& out, std::ostream& err)
{
    const bool installed = installer.isInstalled();
    out << (installed ? "installed" : "not installed") << '\n' << std::flush;
    if (const std::string played = verbose ? playTimeLine(readPlayTime(installer.installation().playTime())) : "";
        !played.empty())
        out << played << '\n' << std::flush;
    if (const std::string advice = installed ? "" : systemWineAdvice(installer); !advice.empty())
        err << printable(advice) << '\n' << std::flush;
    return out ? 0 : 1;
}

/// The NAME=VALUE pairs among the arguments; any other word the settings form does not know
/// raises its usage.
std::vector<std::string> settingPairs(const std::vector<std::string>& arguments)
{
    std::vector<std::string> pairs;
    for (auto word = arguments.begin() + (arguments.empty() ? 0 : 1); word != arguments.end(); ++word) {
        if (*word == "--home" && word + 1 != arguments.end())
            ++word;
        else if (word->starts_with("-") && *word != "--cli" && *word != "--settings")
            throw SettingRefused("There is no option " + printable(*word) + " for the game settings.");
        else if (!word->starts_with("-"))
            pairs.push_back(*word);
    }
    return pairs;
}

/// Prints the game settings after saving those the arguments change; nothing is saved unless
/// every pair is taken. Changes wait for the install lock, so never reach a game that runs.
int settingsForm(const Installer& installer, const std::vector<std::string>& arguments, std::ostream& out,
                 std::ostream& err)
{
    const fs::path file = installer.installation().gameSettings();
    std::vector<std::string> pairs;
    GameSettings changed;
    const StoredSettings stored = readGameSettings(file);
    try {
        pairs = settingPairs(arguments);
        changed = stored.settings;
        std::optional<ScreenSize> screen;
        if (const auto size = platform::screenSize())
            screen = ScreenSize{size->first, size->second};
        for (const auto& pair : pairs)
            changed = withSetting(changed, pair, screen);
    } catch (const SettingRefused& refused) {
        err << refused.what() << '\n' << settingsUsage << '\n' << std::flush;
        return 2;
    }
    if (pairs.empty()) {
        if (stored.note)
            err << printable(*stored.note) << '\n' << std::flush;
    } else {
        createRootFolder(installer.root());
        std::optional<InstallLock> lock;
        try {
            lock.emplace(installer.lockFile());
        } catch (const SetupFailure& held) {
            if (held.message() != competingLauncherMessage)
                throw;
            throw SetupFailure(std::string(settingsWhileBusy));
        }
        saveGameSettings(file, changed, stored);
    }
    out << listedSettings(changed) << std::flush;
    return out ? 0 : 1;
}

int uninstallForm(const Installer& installer, std::ostream& out)
{
    for (const auto& sentence : Uninstall(installer).run())
        out << printable(sentence) << '\n' << std::flush;
    return 0;
}

/// The saves of a root are read only while no game plays there, under the install lock; a
/// root without a lock file has never been played and is not written to.
std::optional<InstallLock> savesLock(const Installer& installer)
{
    installer.requireOwnLayoutAndRecord();
    if (!entryExists(installer.lockFile()))
        return std::nullopt;
    return InstallLock(installer.lockFile());
}

/// Lists the kept copies, newest first: name, date and size on one line each.
int savesForm(const Installer& installer, std::ostream& out)
{
    const auto lock = savesLock(installer);
    const KeptSaves saves(installer.root());
    const auto copies = saves.list();
    if (copies.empty())
        out << printable("There are no kept copies of your saves in " + shownPath(saves.folder()) + ".") << '\n';
    for (const auto& copy : copies)
        out << copy.name << "  " << shownDate(copy.when.taken) << "  " << shownSize(copy.bytes) << '\n';
    out << std::flush;
    return out ? 0 : 1;
}

int restoreSavesForm(const Installer& installer, const std::string& name, std::ostream& out)
{
    KeptSaves::requireCopyName(name);
    const auto lock = savesLock(installer);
    const auto [restored, taken] = KeptSaves(installer.root()).restore(name);
    std::string said = "Your saves from " + shownDate(restored.when.taken) + " were restored.";
    if (taken)
        said += " The saves you had before are kept as " + *taken + "; restore that copy to undo this.";
    out << printable(said) << '\n' << std::flush;
    return 0;
}

/// Runs a setup or repair `form` that Ctrl-C, a polite kill or a closed terminal stops: the
/// running program's whole group is ended and waited for, and what was being built is removed,
/// before the launcher says so in `stoppedMessage` and ends with 128 plus the signal's number,
/// the shell's convention. A second such signal ends the launcher at once.
int stoppable(Installer& installer, const std::function<int()>& form, const std::string& stoppedMessage,
              std::ostream& err)
{
    StopRequest stop;
    installer.setStopRequest([&stop] { return stop.arrived(); });
    // The hook must not outlive the request it reads.
    const std::unique_ptr<Installer, void (*)(Installer*)> unhook(
        &installer, [](Installer* stopped) { stopped->setStopRequest({}); });
    try {
        return form();
    } catch (const std::exception&) {
        // Whatever failure the stop surfaced as, the user's request is what ended the work.
        if (!stop.arrived())
            throw;
        err << stoppedMessage << '\n' << std::flush;
        return 128 + stop.signal();
    }
}

/// Writes one message as a line; control characters in it (from a path, say) are shown, not obeyed.
void printLine(std::ostream& stream, const std::string& text)
{
    stream << printable(text) << '\n' << std::flush;
}

enum class Operation { install, repair, launch, status, uninstall, saves, restoreSaves, settings };

/// The one operation the arguments ask for, the first that they name in this order: install,
/// repair, launch, status, uninstall, saves, restore-saves. Arguments that name none raise the
/// usage.
Operation chosenOperation(const std::vector<std::string>& arguments)
{
    if (hasFlag("--install", arguments) && option("--game", arguments))
        return Operation::install;
    if (hasFlag("--repair", arguments))
        return Operation::repair;
    if (hasFlag("--launch", arguments))
        return Operation::launch;
    if (hasFlag("--status", arguments))
        return Operation::status;
    if (hasFlag("--uninstall", arguments))
        return Operation::uninstall;
    if (hasFlag("--saves", arguments))
        return Operation::saves;
    if (option("--restore-saves", arguments))
        return Operation::restoreSaves;
    if (hasFlag("--settings", arguments))
        return Operation::settings;
    throw SetupFailure(usage);
}

/// The installation root: `--home`, else the folder chosen in the window when it passes the
/// check the window makes of it, else the default (nullopt).
std::optional<fs::path> chosenRoot(const std::vector<std::string>& arguments, const Catalogue& catalogue,
                                   const HostQueries& host)
{
    if (auto home = pathOption("--home", arguments))
        return home;
    const auto remembered = rememberedInstallationFolder(platform::settingsFile());
    if (!remembered)
        return std::nullopt;
    try {
        Installer(*remembered, {}, catalogue, host).requireUsableRoot();
    } catch (const std::exception& failure) {
        throw SetupFailure("The installation folder chosen in the window cannot be used. " + describe(failure)
                           + " To use another folder, choose it in the window or name it with --home.");
    }
    return remembered;
}

bool asksForHelp(const std::string& argument)
{
    return argument == "--help" || argument == "-h";
}

bool asksForVersion(const std::string& argument)
{
    return argument == "--version" || argument == "-V";
}

bool asksForEither(const std::string& argument)
{
    return asksForHelp(argument) || asksForVersion(argument);
}

/// The arguments after the program's own name.
std::vector<std::string>::const_iterator firstArgument(const std::vector<std::string>& arguments)
{
    return arguments.empty() ? arguments.end() : arguments.begin() + 1;
}

/// Prints the usage or the version, whichever of them the arguments name first.
int informationForm(const std::vector<std::string>& arguments, std::ostream& out)
{
    if (asksForHelp(*std::find_if(firstArgument(arguments), arguments.end(), asksForEither)))
        out << help();
    else
        out << "Corvanel " << Installer::version << '\n';
    out << std::flush;
    return out ? 0 : 1;
}

} // namespace

std::optional<int> playWithoutWindow(const std::vector<std::string>& arguments, std::ostream& err,
                                     const Catalogue& catalogue, const HostQueries& host)
{
    try {
        const Installer installer(chosenRoot(arguments, catalogue, host), {}, catalogue, host);
        return launchForm(installer, {}, err);
    } catch (const std::exception&) {
        // Nothing started: the window says why.
        return std::nullopt;
    }
}

bool asksForInformation(const std::vector<std::string>& arguments)
{
    return std::any_of(firstArgument(arguments), arguments.end(), asksForEither);
}

int runCLI(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, const Catalogue& catalogue,
           const HostQueries& host)
{
    if (asksForInformation(arguments))
        return informationForm(arguments, out);
    try {
        const Operation operation = chosenOperation(arguments);
        auto printer = [&out](const std::string& text) { printLine(out, text); };
        Installer installer(chosenRoot(arguments, catalogue, host), printer, catalogue, host);
        switch (operation) {
        case Operation::install:
            return stoppable(
                installer, [&] { return installForm(installer, arguments); }, SetupStopped().message(), err);
        case Operation::repair:
            return stoppable(
                installer, [&] { return repairForm(installer, arguments, out); }, repairStoppedMessage, err);
        case Operation::launch:
            return launchForm(installer, arguments, err);
        case Operation::status:
            return statusForm(installer, hasFlag("--verbose", arguments), out, err);
        case Operation::uninstall:
            return uninstallForm(installer, out);
        case Operation::saves:
            return savesForm(installer, out);
        case Operation::restoreSaves:
            return restoreSavesForm(installer, *option("--restore-saves", arguments), out);
        case Operation::settings:
            return settingsForm(installer, arguments, out, err);
        }
        throw SetupFailure(usage);
    } catch (const std::exception& error) {
        printLine(err, describe(error));
        return 1;
    }
}

} // namespace corvanel
