/*
 * Tests the command-line front end in two ways: in process, through runCLI with captured streams,
 * and as the built executable, started through the shell or by fork and exec. Table-driven cases
 * pin the exit status and the exact bytes of each stream. They cover which of competing operations
 * wins, help and version, --home, and the installation folder remembered by the window. Most tests
 * also check that a refused or read-only operation leaves the file system as it was. The last test
 * interrupts a real setup on Wine and checks the cleanup before a second setup finishes.
 */
#include "app/cli.h"
#include "installer/install_lock.h"
#include "installer/installer.h"
#include "installer/setup_failure.h"
#include "support/archives.h"
#include "support/install_process.h"
#include "support/installation_snapshot.h"
#include "support/process_groups.h"
#include "support/program.h"
#include "support/scoped_variable.h"
#include "support/temp_dir.h"
#include "support/user_sentences.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// The one text every refused argument list writes to standard error; it is compared byte for byte,
// so any change to the parser's message must be made here too.
const std::string usage = "Usage: --cli --install --game PATH [--audio PATH] [--home PATH] [--cache PATH], "
                          "--cli --repair [--audio PATH] [--cache PATH] [--home PATH], "
                          "--cli --launch/--status/--uninstall/--saves [--home PATH], "
                          "or --cli --restore-saves NAME [--home PATH]\n";
// The refusals of a launch in a root that is not installed and of an install into a root that
// holds a record; with usage, these are the only error texts AnyArgumentListEndsInAStatus accepts.
const std::string incomplete = "Setup is incomplete. Complete setup before launching Halo 2.\n";
const std::string existing = "An installation already exists. Its game files and saves were left untouched.\n";

// What one in-process run gives back: the exit status and everything written to each stream.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the command line in this process with string streams, so a case sees the exact output
// without starting a process.
Outcome cli(std::vector<std::string> arguments)
{
    // The program's path goes first, as argv holds it, so the cases list only the real arguments.
    arguments.insert(arguments.begin(), "/usr/local/bin/corvanel");
    std::ostringstream out, err;
    const int status = runCLI(arguments, out, err);
    return {status, out.str(), err.str()};
}

// The install and launch forms are told apart by what they refuse: a launch refuses a root
// that is not installed, an install refuses a root that already holds a record.
TEST(CommandLine, ChoosesOneOperationFromTheArguments)
{
    TempDir folder;
    // Three roots: empty is only named and never created, recorded holds a bare record, and
    // installed is made to look fully installed.
    const std::string empty = (folder / "empty").string();
    const std::string recorded = (folder / "recorded").string();
    const std::string installed = (folder / "installed").string();
    // A record alone is enough for an install to refuse the root, while a status there still
    // answers "not installed".
    test_support::writeText(folder / "recorded/installed.json", test_support::validRecordText());
    test_support::makeInstalledState(folder / "installed");

    // For example, "launch wins over status" names a root below installed that does not exist, so
    // the launch refuses it as incomplete rather than the status answering.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        Outcome expected;
    } cases[] = {
        {"nothing but --cli", {"--cli"}, {1, "", usage}},
        {"no arguments at all", {}, {1, "", usage}},
        {"status", {"--cli", "--status", "--home", empty}, {0, "not installed\n", ""}},
        {"status, --cli last", {"--status", "--home", installed, "--cli"}, {0, "installed\n", ""}},
        {"--cli in the middle", {"--home", installed, "--cli", "--status"}, {0, "installed\n", ""}},
        {"first --home wins", {"--cli", "--status", "--home", installed, "--home", empty}, {0, "installed\n", ""}},
        {"first --home wins, other order",
         {"--cli", "--status", "--home", empty, "--home", installed},
         {0, "not installed\n", ""}},
        {"bare --install", {"--cli", "--install", "--home", recorded}, {1, "", usage}},
        {"--game as the last argument", {"--cli", "--install", "--home", recorded, "--game"}, {1, "", usage}},
        {"--debug alone", {"--cli", "--debug", "--home", empty}, {1, "", usage}},
        {"--home without a value", {"--cli", "--home"}, {1, "", usage}},
        {"unknown argument", {"--cli", "--play", "--home", empty}, {1, "", usage}},
        {"flags are case-sensitive", {"--cli", "--STATUS", "--home", empty}, {1, "", usage}},
        {"install", {"--cli", "--install", "--game", "/nowhere", "--home", recorded}, {1, "", existing}},
        {"a value that begins with --",
         {"--cli", "--install", "--game", "--audio", "x", "--home", recorded},
         {1, "", existing}},
        {"install wins over launch",
         {"--cli", "--launch", "--install", "--game", "/g", "--home", recorded},
         {1, "", existing}},
        {"install wins over status",
         {"--cli", "--status", "--install", "--game", "/g", "--home", recorded},
         {1, "", existing}},
        {"bare --install then launch", {"--cli", "--install", "--launch", "--home", recorded}, {1, "", incomplete}},
        {"bare --install then status",
         {"--cli", "--install", "--status", "--home", recorded},
         {0, "not installed\n", ""}},
        {"launch", {"--cli", "--launch", "--home", empty}, {1, "", incomplete}},
        {"launch with --debug", {"--cli", "--launch", "--debug", "--home", empty}, {1, "", incomplete}},
        {"launch wins over status",
         {"--cli", "--status", "--launch", "--home", installed + "/missing"},
         {1, "", incomplete}},
    };
    // SCOPED_TRACE tags every failed expectation with the case's name, since all cases share one
    // test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = cli(c.arguments);
        EXPECT_EQ(outcome.status, c.expected.status);
        EXPECT_EQ(outcome.out, c.expected.out);
        EXPECT_EQ(outcome.err, c.expected.err);
    }
    // The status and the refused launch must not create the empty root, and the refused installs
    // must leave the record byte for byte as written.
    EXPECT_FALSE(fs::exists(folder / "empty")) << "status and a refused launch create nothing";
    EXPECT_EQ(test_support::readText(folder / "recorded/installed.json"), test_support::validRecordText());
}

TEST(CommandLine, RelativeAndEmptyHomeResolveAgainstTheWorkingFolder)
{
    TempDir folder;
    test_support::makeInstalledState(folder / "root");
    // The working folder belongs to the whole process, so it is put back before any expectation
    // runs; the tests that follow then start from the same folder.
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    const Outcome relative = cli({"--cli", "--status", "--home", "root"});
    const Outcome dotted = cli({"--cli", "--status", "--home", "./root/"});
    fs::current_path(folder / "root");
    // An empty --home stands for the working folder itself, here the installed root.
    const Outcome empty = cli({"--cli", "--status", "--home", ""});
    fs::current_path(before);

    EXPECT_EQ(relative.out, "installed\n");
    EXPECT_EQ(dotted.out, "installed\n");
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "installed\n");
    EXPECT_EQ(empty.err, "");
}

// Without --home the command line works in the installation folder chosen in the window (the
// window's settings file), checked as the window checks it, else in the default one.
TEST(CommandLine, WithoutHomeTheFolderChosenInTheWindowIsTheRoot)
{
    TempDir folder;
    // Both XDG locations point into the temporary folder, so the window's settings file and the
    // default root lie inside it and can be checked afterwards.
    const test_support::ScopedVariable config("XDG_CONFIG_HOME", (folder / "config").c_str());
    const test_support::ScopedVariable data("XDG_DATA_HOME", (folder / "data").c_str());
    const fs::path settings = folder / "config/Corvanel/Corvanel.conf";
    const fs::path chosen = folder / "chosen, with a comma";
    test_support::makeInstalledState(chosen);
    test_support::writeText(folder / "foreign/notes.txt", "mine");
    test_support::writeText(folder / "a file", "mine");
    // Settings text in the file's INI form, with the path quoted, since the path of chosen holds a
    // comma.
    const auto remembering = [](const fs::path& path) {
        return "[General]\nlastSource=/x\ninstallationFolder=\"" + path.string() + "\"\n";
    };
    // Each refusal is the reason of its case, wrapped between these two fixed halves.
    const std::string unusable = "The installation folder chosen in the window cannot be used. ";
    const std::string elsewhere = " To use another folder, choose it in the window or name it with --home.\n";

    const struct {
        const char* name;
        std::optional<std::string> settingsText;
        std::vector<std::string> arguments;
        Outcome expected;
    } cases[] = {
        {"no settings: the default", std::nullopt, {"--status"}, {0, "not installed\n", ""}},
        {"the chosen folder", remembering(chosen), {"--status"}, {0, "installed\n", ""}},
        {"--home wins",
         remembering(chosen),
         {"--status", "--home", (folder / "data").string()},
         {0, "not installed\n", ""}},
        {"none remembered", "[General]\nlastSource=/x\n", {"--status"}, {0, "not installed\n", ""}},
        {"a relative path is no choice",
         "[General]\ninstallationFolder=chosen\n",
         {"--status"},
         {0, "not installed\n", ""}},
        {"a folder that is not there yet", remembering(folder / "later"), {"--status"}, {0, "not installed\n", ""}},
        {"a folder with foreign files",
         remembering(folder / "foreign"),
         {"--status"},
         {1, "",
          unusable + "The folder " + (folder / "foreign").string()
              + " already holds files that Corvanel did not create, such as notes.txt. Choose an empty folder or an "
                "existing Corvanel folder, then retry."
              + elsewhere}},
        {"a file",
         remembering(folder / "a file"),
         {"--launch"},
         {1, "",
          unusable + "The installation folder must be a folder, and " + (folder / "a file").string()
              + " is a file. Choose an empty folder or an existing Corvanel folder." + elsewhere}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts without the settings file, so one case's text never carries over into
        // the next.
        fs::remove_all(folder / "config");
        if (c.settingsText)
            test_support::writeText(settings, *c.settingsText);
        std::vector<std::string> arguments{"--cli"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome outcome = cli(arguments);
        EXPECT_EQ(outcome.status, c.expected.status);
        EXPECT_EQ(outcome.out, c.expected.out);
        EXPECT_EQ(outcome.err, c.expected.err);
    }
    // The default root under data and the remembered folder that did not exist are both still
    // absent, so answering a status created neither.
    EXPECT_FALSE(fs::exists(folder / "data")) << "status creates nothing";
    EXPECT_FALSE(fs::exists(folder / "later"));
    // The refused foreign folder still holds only its own file.
    EXPECT_EQ(test_support::treeOf(folder / "foreign"), std::vector<std::string>{"notes.txt"});

    // A pipe in the settings file's place is refused at once, not waited on.
    fs::remove_all(folder / "config");
    fs::create_directories(settings.parent_path());
    // Opening a FIFO for reading waits for a writer, so this run finishing at all shows the
    // settings file was refused without being opened that way.
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    const Outcome pipe = cli({"--cli", "--status"});
    EXPECT_EQ(pipe.status, 1);
    EXPECT_EQ(pipe.err,
              "The settings file " + settings.string()
                  + " is a pipe, not a plain file, so Corvanel neither reads nor changes it and your choices "
                    "are not remembered. Move it aside to have them remembered.\n");
    // With --home the settings file is never consulted, so the pipe in its place does not matter.
    EXPECT_EQ(cli({"--cli", "--status", "--home", chosen.string()}).out, "installed\n") << "--home needs no settings";
}

// Every combination of up to three option words (with values that are option words
// themselves) ends in a status, a usage message or a refusal, never in a crash.
TEST(CommandLine, AnyArgumentListEndsInAStatus)
{
    TempDir folder;
    // The root holds only a record, so a status answers "not installed" and an install is refused
    // as existing.
    test_support::writeText(folder / "root/installed.json", test_support::validRecordText());
    // The empty word checks an empty argument; --game, --audio and --cache also take the following
    // word as their value.
    const std::array<std::string, 9> words
        = {"--cli", "--install", "--launch", "--status", "--debug", "--game", "--audio", "--cache", ""};
    // Starts from the empty list; each round extends every list of length one less by each word,
    // giving 9, 81 and 729 lists, 819 runs in all. The empty list itself is never run.
    std::vector<std::vector<std::string>> lists = {{}};
    for (int length = 1; length <= 3; ++length) {
        std::vector<std::vector<std::string>> longer;
        for (const auto& list : lists)
            for (const auto& word : words)
                if (list.size() + 1 == static_cast<size_t>(length)) {
                    auto next = list;
                    next.push_back(word);
                    longer.push_back(next);
                }
        for (auto& list : longer) {
            // --home comes first, so every list works in this root, whatever follows it.
            std::vector<std::string> arguments = {"--home", (folder / "root").string()};
            arguments.insert(arguments.end(), list.begin(), list.end());
            SCOPED_TRACE(::testing::PrintToString(arguments));
            const Outcome outcome = cli(arguments);
            if (outcome.status == 0) {
                EXPECT_EQ(outcome.out, "not installed\n");
                EXPECT_EQ(outcome.err, "");
            } else {
                EXPECT_EQ(outcome.status, 1);
                EXPECT_EQ(outcome.out, "");
                EXPECT_TRUE(outcome.err == usage || outcome.err == existing || outcome.err == incomplete)
                    << outcome.err;
            }
        }
        // Kept lists include the empty one, but only those of the current length are extended in
        // the next round.
        lists.insert(lists.end(), longer.begin(), longer.end());
    }
}

// The whole help text, compared exactly; its default root, /data/Corvanel, follows from the
// XDG_DATA_HOME of /data that both tests comparing it set.
const std::string help = R"(Usage: corvanel [--cli OPERATION [OPTION...]]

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
                 /data/Corvanel.
  -h, --help     Print this help and exit.
  -V, --version  Print the version and exit.
)";
// The version comes from the build definition, joined to the literals at compile time.
const std::string version = "Corvanel " CORVANEL_PROJECT_VERSION "\n";

// The usage and the version are answered before anything else, whatever else the arguments ask:
// nothing is read, created or started.
TEST(CommandLine, HelpAndVersionAreAnsweredAloneOnStandardOutput)
{
    TempDir folder;
    const test_support::ScopedVariable data("XDG_DATA_HOME", "/data");
    const std::string missing = (folder / "missing").string();
    const std::string recorded = (folder / "recorded").string();
    test_support::writeText(folder / "recorded/installed.json", test_support::validRecordText());

    // Help and version win wherever they stand, and the first of the two wins; forms with a value,
    // in upper case or with a lower-case v are refused with the usage.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        Outcome expected;
    } cases[] = {
        {"--help", {"--help"}, {0, help, ""}},
        {"-h", {"-h"}, {0, help, ""}},
        {"--version", {"--version"}, {0, version, ""}},
        {"-V", {"-V"}, {0, version, ""}},
        {"with --cli", {"--cli", "--help"}, {0, help, ""}},
        {"help wins over status", {"--cli", "--status", "--home", missing, "-h"}, {0, help, ""}},
        {"version wins over install",
         {"--cli", "--install", "--game", missing, "--home", recorded, "--version"},
         {0, version, ""}},
        {"the first of the two", {"-V", "--help"}, {0, version, ""}},
        {"the first of the two, other order", {"--help", "--version"}, {0, help, ""}},
        {"no value form", {"--cli", "--help=all"}, {1, "", usage}},
        {"case-sensitive", {"--cli", "-H"}, {1, "", usage}},
        {"lower-case v is not version", {"--cli", "-v"}, {1, "", usage}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = cli(c.arguments);
        EXPECT_EQ(outcome.status, c.expected.status);
        EXPECT_EQ(outcome.out, c.expected.out);
        EXPECT_EQ(outcome.err, c.expected.err);
    }
    // The missing root was never created and the record is unchanged, so nothing was read or
    // changed on disk.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(test_support::readText(folder / "recorded/installed.json"), test_support::validRecordText());
}

// Same shape as Outcome, but from a separate process; its status is -1 when the process ended by a
// signal.
struct ProcessOutcome {
    int status;
    std::string out;
    std::string err;
};

/// Runs the executable through the shell, `environment` (such as "env -u DISPLAY ") before it.
ProcessOutcome runBinary(const std::string& arguments, const fs::path& scratch, const std::string& environment = "")
{
    // The arguments reach the shell as written, so callers quote paths themselves. Reading from
    // /dev/null keeps the program from waiting on a terminal, and both streams go to files in
    // scratch that are read back afterwards.
    const std::string command = environment + CORVANEL_BINARY + " " + arguments + " >" + (scratch / "out").string()
        + " 2>" + (scratch / "err").string() + " </dev/null";
    // std::system waits for the shell; the WIFEXITED and WEXITSTATUS macros decode its wait
    // status.
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test_support::readText(scratch / "out"),
            test_support::readText(scratch / "err")};
}

TEST(CommandLine, TheExecutableChoosesItsModeByAnExactCliArgument)
{
    TempDir folder;
    test_support::makeInstalledState(folder / "root");
    // Single quotes keep a temporary path with spaces as one shell word.
    const std::string home = "'" + (folder / "root").string() + "'";

    // --cli counts wherever it stands, here last.
    const ProcessOutcome status = runBinary("--status --home " + home + " --cli", folder.path());
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, "installed\n");
    EXPECT_EQ(status.err, "");

    const ProcessOutcome usageError = runBinary("--cli --debug", folder.path());
    EXPECT_EQ(usageError.status, 1);
    EXPECT_EQ(usageError.out, "");
    EXPECT_EQ(usageError.err, usage);

    // A value on --cli, no --cli at all, and upper case are each taken as the window mode, which
    // here ends with status 1 and a message naming --cli.
    for (const std::string& arguments :
         std::vector<std::string>{"--cli=1 --status --home " + home, "--status --home " + home, "--CLI --status"}) {
        SCOPED_TRACE(arguments);
        const ProcessOutcome window = runBinary(arguments, folder.path());
        EXPECT_EQ(window.status, 1);
        EXPECT_EQ(window.out, "");
        EXPECT_NE(window.err.find("--cli"), std::string::npos) << "says how to run it: " << window.err;
    }
}

// The executable answers the usage and the version without --cli and without a display: the
// window's side (which would fail here for the display that does not answer) is never reached.
TEST(CommandLine, TheExecutableAnswersHelpAndVersionWithoutItsWindow)
{
    TempDir folder;
    const test_support::ScopedVariable data("XDG_DATA_HOME", "/data");
    const struct {
        const char* arguments;
        const std::string& expected;
    } cases[] = {{"--help", help}, {"-h", help}, {"--version", version}, {"-V", version}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Unsetting WAYLAND_DISPLAY and naming an X display leaves the window no display to open,
        // so status 0 shows the window side was skipped.
        const ProcessOutcome outcome
            = runBinary(std::string("--home '") + (folder / "root").string() + "' " + c.arguments, folder.path(),
                        "env -u WAYLAND_DISPLAY DISPLAY=:987 ");
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, c.expected);
        EXPECT_EQ(outcome.err, "");
    }
    // The named root was never created.
    EXPECT_FALSE(fs::exists(folder / "root"));
}

// A reader that has gone away costs the progress lines, not the operation; a status whose
// answer cannot be written says so through its exit status.
TEST(CommandLine, TheExecutableOutlivesAClosedStandardOutput)
{
    TempDir folder;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::execl(CORVANEL_BINARY, CORVANEL_BINARY, "--cli", "--status", "--home", (folder / "root").c_str(), nullptr);
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    // Ending by a signal here would mean a write to the broken pipe killed the program instead of
    // failing.
    EXPECT_TRUE(WIFEXITED(raw)) << "ended by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    // Status 1 is expected because the status answer could not be written.
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
}

/// The processes whose environment names `prefix` as WINEPREFIX, one "PID: COMMAND" line each:
/// Wine's programs for that prefix, its server and services included.
std::vector<std::string> programsOfPrefix(const fs::path& prefix)
{
    // The match is textual and exact, so prefix must be spelled as the programs received it in
    // WINEPREFIX.
    const std::string wanted = "WINEPREFIX=" + prefix.string();
    std::vector<std::string> found;
    std::error_code error;
    // A failed listing of /proc ends the loop; only directories named by digits alone are
    // processes.
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string pid = entry->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that has ended or whose environment cannot be read makes the stream fail, so
        // it is skipped without an error.
        std::ifstream environment(entry->path() / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(environment, variable, '\0')) {
            if (variable != wanted)
                continue;
            std::ifstream command(entry->path() / "cmdline", std::ios::binary);
            std::string line;
            // Only the first NUL-separated word of cmdline, the program's path, is reported.
            std::getline(command, line, '\0');
            found.push_back(pid + ": " + line);
            break;
        }
    }
    return found;
}

// Ctrl-C during setup stops it cleanly: stopped on real Wine in its longest step, the running
// program's group is ended, and so are Wine's services, which run outside it, before setup says
// it stopped; nothing half-built is left, the finished import and the user's source stay as
// they are, the lock is released, and the next setup goes on from there to a finished
// installation.
TEST(CommandLine, CtrlCInTheWindowsEnvironmentStepThenTheNextSetupFinishes)
{
    TempDir folder;
    const fs::path root = folder / "root";
    const fs::path log = root / "Logs" / "setup.log";
    const std::vector<std::string> setup
        = {"--cli",   "--install",
           "--game",  (fs::path(CORVANEL_FIXTURES_DIR) / "h2pc_installer_2.1").string(),
           "--cache", (fs::path(CORVANEL_FIXTURES_DIR) / "cache").string(),
           "--home",  root.string()};
    // The source tree's state is taken before setup, so the interrupted run can be shown to have
    // left it unchanged.
    const std::string sourceBefore = test_support::treeState(fs::path(CORVANEL_FIXTURES_DIR) / "h2pc_installer_2.1");
    {
        test_support::StartedProgram first(CORVANEL_DEMO_BINARY, setup, folder.path());
        const auto start = std::chrono::steady_clock::now();
        bool inWine = false;
        // Polls the setup log every 50 milliseconds for up to 600 seconds. The search for
        // "Starting " begins at the step's own line, so a program started in an earlier step does
        // not count.
        while (!inWine && std::chrono::steady_clock::now() - start < std::chrono::seconds(600)) {
            std::error_code none;
            const std::string text = fs::exists(log, none) ? test_support::readText(log) : std::string();
            const auto step = text.find("Creating your private Windows environment");
            inWine = step != std::string::npos && text.find("Starting ", step) != std::string::npos;
            if (!inWine)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(inWine) << "setup never reached the Windows environment";
        // The program runs in a process group of its own, which the launcher leads it into as it starts it.
        std::vector<pid_t> groups;
        // Waits for exactly one process group led by a child of setup; its id is checked below to
        // be gone.
        while (groups.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(600)) {
            groups = test_support::groupsLedByChildrenOf(first.pid());
            if (groups.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(groups.size(), 1u) << "the running program's group";
        ::kill(first.pid(), SIGINT);
        const auto stopped = first.finish();
        // 130 is 128 plus SIGINT's number 2, the usual status of a program stopped by Ctrl-C.
        EXPECT_EQ(stopped.status, 130) << stopped.err;
        EXPECT_EQ(stopped.err, test_support::setupStopped + "\n");
        EXPECT_TRUE(test_support::groupGone(groups.front(), 10)) << "the running program's whole group ended";
        // An empty list means no process still names the prefix, so Wine's server and services had
        // ended by the time setup exited.
        EXPECT_EQ(programsOfPrefix(root / "Install" / "prefix"), std::vector<std::string>{})
            << "Wine's services were ended before setup said it stopped";
    }
    // Nothing half-built is left, and no record is written for the interrupted setup.
    EXPECT_EQ(test_support::leftoversIn(root), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(root / "installed.json"));
    EXPECT_EQ(test_support::holdersOf(root / "launcher.lock"), "") << "nothing holds the lock or keeps it open";
    // Taking the lock anew must succeed now that the interrupted setup has released it.
    EXPECT_NO_THROW({ InstallLock probe(root / "launcher.lock"); }) << "the lock was kept";
    // The game files imported before the interrupt stay in place for the next setup.
    EXPECT_TRUE(fs::is_regular_file(root / "Install" / "game" / "halo2.exe")) << "the finished import stays";
    EXPECT_EQ(test_support::treeState(fs::path(CORVANEL_FIXTURES_DIR) / "h2pc_installer_2.1"), sourceBefore);

    // The same arguments again must go on from what was left and finish, as the status then
    // confirms.
    const auto second = test_support::runProgram(CORVANEL_DEMO_BINARY, setup, folder.path());
    EXPECT_EQ(second.status, 0) << second.err << test_support::readText(log);
    EXPECT_EQ(
        test_support::runProgram(CORVANEL_DEMO_BINARY, {"--cli", "--status", "--home", root.string()}, folder.path())
            .out,
        "installed\n");

    // Called while folder is still in scope, before the temporary folder is removed when the test
    // ends.
    test_support::waitForWine(root);
}

} // namespace
} // namespace corvanel
