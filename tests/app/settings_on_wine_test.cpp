// The game settings end to end, on the fixture kit and Debian's real Wine under a virtual
// display: set from the command line, they reach the fixture game, which prints its arguments,
// what it reads from its configuration file and the registry, and the size of its screen.
// Every test works on a copy of the one full setup that the Wine suites share.
#include "support/install_process.h"
#include "support/program.h"
#include "support/scoped_variable.h"
#include "support/shared_setup.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

const fs::path program = CORVANEL_DEMO_BINARY;

/// An X server of its own for one test, at a display number it chose: the fixture game asks it
/// for the screen's size. Ended when dropped.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("no pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                    "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        // The server writes its display number once it takes connections.
        char c = 0;
        while (::read(ready[0], &c, 1) == 1 && c != '\n')
            number_ += c;
        ::close(ready[0]);
        if (number_.empty())
            throw std::runtime_error("Xvfb did not start");
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::string name() const { return ":" + number_; }

private:
    pid_t pid_ = -1;
    std::string number_;
};

/// What the fixture game printed in its last run about what it was given, up to its saves.
std::vector<std::string> lastRun(const fs::path& root)
{
    const auto lines = test_support::readLines(root / "Logs/halo2.log");
    std::vector<std::string> run;
    for (const auto& line : lines) {
        if (line.starts_with("halo2.exe args:"))
            run.clear();
        if (!line.starts_with("halo2.exe profile") && !line.starts_with("halo2.exe exit"))
            run.push_back(line);
    }
    return run;
}

class SettingsOnWine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(test_support::sharedSetup().outcome.status, 0) << test_support::sharedSetup().outcome.err;
        ASSERT_NO_THROW(display = std::make_unique<VirtualDisplay>());
        shown = std::make_unique<test_support::ScopedVariable>("DISPLAY", display->name().c_str());
    }
    void TearDown() override
    {
        if (fs::exists(root() / "installed.json"))
            test_support::waitForWine(root());
    }

    test_support::ProgramOutcome run(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.end(), {"--home", root().string()});
        return test_support::runCommandLine(program, arguments, folder.path());
    }
    fs::path root() const { return folder / "root"; }

    TempDir folder;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<test_support::ScopedVariable> shown;
};

// Each row runs on what the rows before it left, as a player changes one thing after another.
TEST_F(SettingsOnWine, EachSettingReachesTheGameAtItsNextStart)
{
    ASSERT_NO_THROW(test_support::copySharedSetup(root()));
    const struct {
        std::vector<std::string> pairs;
        std::vector<std::string> printed;
    } rows[] = {
        {{},
         {"halo2.exe args: -windowed -hiresfix", "WINEDEBUG: -all", "fps_limit: 60", "skip_intro: true",
          "DisplayMode: text 1", "DisableHidraw: number 1", "screen: 1280x1024"}},
        {{"display=fullscreen", "fps_limit=144", "skip_intro=off"},
         {"halo2.exe args: -hiresfix", "WINEDEBUG: -all", "fps_limit: 144", "skip_intro: false",
          "DisplayMode: number 0", "DisableHidraw: number 1", "screen: 1280x1024"}},
        {{"display=desktop:800x600", "vsync=off", "sound=off", "xbox_pads=off"},
         {"halo2.exe args: -hiresfix -novsync -nosound", "WINEDEBUG: -all", "fps_limit: 144", "skip_intro: false",
          "DisplayMode: number 0", "DisableHidraw: number 0", "screen: 800x600"}},
        {{"display=window", "fps_limit=none", "vsync=on", "sound=on"},
         {"halo2.exe args: -windowed -hiresfix", "WINEDEBUG: -all", "fps_limit: 0", "skip_intro: false",
          "DisplayMode: text 1", "DisableHidraw: number 0", "screen: 1280x1024"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.printed.front());
        if (!row.pairs.empty()) {
            std::vector<std::string> arguments{"--settings"};
            arguments.insert(arguments.end(), row.pairs.begin(), row.pairs.end());
            const auto set = run(arguments);
            ASSERT_EQ(set.status, 0) << set.err;
        }
        const auto played = run({"--launch"});
        ASSERT_EQ(played.status, 0) << played.err;
        test_support::waitForWine(root());
        EXPECT_EQ(lastRun(root()), row.printed);
    }
    EXPECT_EQ(run({"--settings"}).out,
              "display=window\nfps_limit=none\nskip_intro=off\nvsync=on\nsound=on\nxbox_pads=off\n");
}

// The settings live apart from what repair and Set up again rebuild: a prefix made afresh by a
// repair, and a game and prefix set up again from the installer folder, carry them on.
TEST_F(SettingsOnWine, RepairAndSetUpAgainKeepTheSettings)
{
    ASSERT_NO_THROW(test_support::copySharedSetup(root()));
    ASSERT_EQ(run({"--settings", "display=fullscreen", "fps_limit=144", "xbox_pads=off"}).status, 0);
    const std::vector<std::string> expected = {"halo2.exe args: -hiresfix", "WINEDEBUG: -all", "fps_limit: 144",
                                               "skip_intro: true",          "DisplayMode: number 0",
                                               "DisableHidraw: number 0",   "screen: 1280x1024"};
    const fs::path kit = CORVANEL_FIXTURES_DIR;
    const struct {
        const char* name;
        std::vector<std::string> rebuild;
    } ways[] = {
        {"a repair of a lost system registry", {"--repair"}},
        {"set up again without the record, the game and the prefix",
         {"--install", "--game", (kit / "h2pc_installer_2.1").string(), "--cache", (kit / "cache").string()}},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        if (way.rebuild.front() == "--repair") {
            fs::remove(root() / "Install/prefix/system.reg");
        } else {
            for (const char* part : {"installed.json", "Install/game", "Install/prefix"})
                fs::remove_all(root() / part);
        }
        const auto rebuilt = run(way.rebuild);
        ASSERT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
        test_support::waitForWine(root());
        const auto played = run({"--launch"});
        ASSERT_EQ(played.status, 0) << played.err;
        test_support::waitForWine(root());
        EXPECT_EQ(lastRun(root()), expected);
    }
}

/// The desktop entry's Play action, run as the desktop runs it: the game of the installation
/// folder the window uses starts with the saved settings, and the command ends with the game.
TEST_F(SettingsOnWine, TheDesktopPlayActionStartsTheGameWithTheSavedSettings)
{
    const fs::path data = folder / "data";
    const test_support::ScopedVariable dataHome("XDG_DATA_HOME", data.c_str());
    const test_support::ScopedVariable configHome("XDG_CONFIG_HOME", (folder / "config").c_str());
    const fs::path home = data / "Corvanel";
    fs::create_directories(data);
    ASSERT_NO_THROW(test_support::copySharedSetup(home));
    ASSERT_EQ(test_support::runCommandLine(program, {"--settings", "sound=off", "--home", home.string()}, folder.path())
                  .status,
              0);

    std::string exec;
    for (const auto& entry : fs::directory_iterator(program.parent_path() / "packaging"))
        if (entry.path().extension() == ".desktop") {
            bool inPlay = false;
            for (const auto& line : test_support::readLines(entry.path())) {
                if (line.starts_with("["))
                    inPlay = line == "[Desktop Action Play]";
                else if (inPlay && line.starts_with("Exec="))
                    exec = line.substr(5);
            }
        }
    ASSERT_EQ(exec, "corvanel --play");
    const auto played = test_support::runProgram(program, {exec.substr(exec.find(' ') + 1)}, folder.path());
    EXPECT_EQ(played.status, 0) << played.err;
    test_support::waitForWine(home);
    const auto printed = lastRun(home);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.front(), "halo2.exe args: -windowed -hiresfix -nosound");
}

} // namespace
} // namespace corvanel
