/*
 * Tests the status command through runCLI. It prints "installed" or "not installed", exits 0
 * either way, and must agree with Installer::isInstalled on the same root. Each case builds a
 * complete installation with makeInstalledState in a fresh temporary folder, changes exactly one
 * thing (the record's text, one installed file, a permission, or the root itself), then checks all
 * three outputs through expectStatus. The record cases fix which JSON shapes count. The file cases
 * fix which installed files matter and which advice goes to the error stream. The last test turns
 * an answer that cannot be written into exit code 1.
 */
#include "app/cli.h"
#include "installer/child_process.h"
#include "installer/installation_record.h"
#include "installer/installer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

using test_support::TempDir;
using test_support::writeText;

// The exit code and both streams of one in-process run, kept apart so each can be compared
// exactly.
struct StatusResult {
    int status;
    std::string out;
    std::string err;
};

// Runs the command line inside this process, with string streams in place of standard output and
// error, so the exact text, trailing newline included, can be compared.
StatusResult statusOf(const fs::path& root)
{
    std::ostringstream out, err;
    const int code = runCLI({"corvanel", "--cli", "--status", "--home", root.string()}, out, err);
    return {code, out.str(), err.str()};
}

/// `advice`: what the error stream says the user must install; nothing for most roots.
void expectStatus(const fs::path& root, bool installed, const std::string& advice = "")
{
    const StatusResult result = statusOf(root);
    // The exit code is 0 for both answers: "not installed" is a result, not a failure of the
    // command.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, installed ? "installed\n" : "not installed\n");
    EXPECT_EQ(result.err, advice);
    // A second view of the same root, so the command and the library cannot drift apart on what
    // counts as installed.
    EXPECT_EQ(Installer(root).isInstalled(), installed);
}

// The cases pin the record's shape. Format must be the number 1, with 1.0 also accepted, but 1.5,
// text, booleans and null are not. Very large integers are refused too: 2^64 + 1 would read as 1
// if reduced modulo 2^64. Unknown members are ignored even when nested 30,000 arrays deep, while
// 100,000 unclosed brackets are refused. Any text before or after the one object fails.
TEST(Status, ReadsTheRecordAndAcceptsOnlyAFormatOneRecordWithAllFourMembers)
{
    const std::string valid = test_support::validRecordText();
    const struct {
        const char* name;
        std::string record;
        bool installed;
    } cases[] = {
        {"as setup writes it", valid, true},
        {"members in another order", R"({"installedAt":1.5,"engine":"e","format":1,"launcherVersion":"9"})", true},
        {"unknown members",
         R"({"format":1,"launcherVersion":"0.2.1","engine":"e","installedAt":0,"extra":{"a":[1,2]},"x":null})", true},
        {"indented, integer date",
         "{\n  \"format\" : 1,\n  \"launcherVersion\" : \"\",\n  \"engine\" : \"\",\n  \"installedAt\" : "
         "786625592\n}\n",
         true},
        {"negative date", R"({"format":1,"launcherVersion":"v","engine":"e","installedAt":-1e9})", true},
        {"huge date", R"({"format":1,"launcherVersion":"v","engine":"e","installedAt":1e308})", true},
        {"format written as 1.0", R"({"format":1.0,"launcherVersion":"v","engine":"e","installedAt":0})", true},
        {"empty", "", false},
        {"only white space", " \n", false},
        {"format 2", R"({"format":2,"launcherVersion":"0.2.1","engine":"e","installedAt":0})", false},
        {"format 0", R"({"format":0,"launcherVersion":"0.2.1","engine":"e","installedAt":0})", false},
        {"format -1", R"({"format":-1,"launcherVersion":"0.2.1","engine":"e","installedAt":0})", false},
        {"format 1.5", R"({"format":1.5,"launcherVersion":"0.2.1","engine":"e","installedAt":0})", false},
        {"format 2^64 + 1", R"({"format":18446744073709551617,"launcherVersion":"v","engine":"e","installedAt":0})",
         false},
        {"format 2^63", R"({"format":9223372036854775808,"launcherVersion":"v","engine":"e","installedAt":0})", false},
        {"format 2^64 - 1", R"({"format":18446744073709551615,"launcherVersion":"v","engine":"e","installedAt":0})",
         false},
        {"format 2^64 + 1 as a float",
         R"({"format":1.8446744073709552e19,"launcherVersion":"v","engine":"e","installedAt":0})", false},
        {"format as text", R"({"format":"1","launcherVersion":"0.2.1","engine":"e","installedAt":0})", false},
        {"format true", R"({"format":true,"launcherVersion":"0.2.1","engine":"e","installedAt":0})", false},
        {"format null", R"({"format":null,"launcherVersion":"0.2.1","engine":"e","installedAt":0})", false},
        {"version as number", R"({"format":1,"launcherVersion":0.21,"engine":"e","installedAt":0})", false},
        {"engine as array", R"({"format":1,"launcherVersion":"v","engine":["e"],"installedAt":0})", false},
        {"engine null", R"({"format":1,"launcherVersion":"v","engine":null,"installedAt":0})", false},
        {"date as ISO text", R"({"format":1,"launcherVersion":"v","engine":"e","installedAt":"2026-12-05T08:06:32Z"})",
         false},
        {"date true", R"({"format":1,"launcherVersion":"v","engine":"e","installedAt":true})", false},
        {"date out of range", R"({"format":1,"launcherVersion":"v","engine":"e","installedAt":1e999})", false},
        {"no format", R"({"launcherVersion":"v","engine":"e","installedAt":0})", false},
        {"no launcherVersion", R"({"format":1,"engine":"e","installedAt":0})", false},
        {"no engine", R"({"format":1,"launcherVersion":"v","installedAt":0})", false},
        {"no installedAt", R"({"format":1,"launcherVersion":"v","engine":"e"})", false},
        {"member names in another case", R"({"Format":1,"launcherversion":"v","engine":"e","installedAt":0})", false},
        {"array", "[" + valid + "]", false},
        {"text", R"("installed")", false},
        {"number", "1", false},
        {"null", "null", false},
        {"two objects", valid + valid, false},
        {"trailing garbage", valid + "x", false},
        {"comment", "// setup\n" + valid, false},
        {"invalid UTF-8 in a value", "{\"format\":1,\"launcherVersion\":\"\xff\",\"engine\":\"e\",\"installedAt\":0}",
         false},
        {"invalid UTF-8 in an unknown member",
         "{\"format\":1,\"launcherVersion\":\"v\",\"engine\":\"e\",\"installedAt\":0,\"\xc0\xaf\":1}", false},
        {"NUL inside", std::string("{\"format\":1,\0\"launcherVersion\":\"v\",\"engine\":\"e\",\"installedAt\":0}", 60),
         false},
        {"deeply nested", std::string(100'000, '['), false},
        {"deeply nested member",
         "{\"format\":1,\"launcherVersion\":\"v\",\"engine\":\"e\",\"installedAt\":0,\"x\":" + std::string(30'000, '[')
             + std::string(30'000, ']') + "}",
         true},
    };
    // Each case gets its own root, so one record never leaks into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        test_support::makeInstalledState(root.path());
        // An accepted record must also name a Wine that is there: the stand-in's, as setup records it.
        const auto standIn = InstallationRecord::read(root / "installed.json");
        ASSERT_TRUE(standIn);
        // Accepted cases have their engine value replaced with the one setup recorded, so only the
        // shape under test decides the outcome. The pattern allows white space before the colon,
        // so the indented case's "engine" : "" is rewritten too. Refused cases are written exactly
        // as listed.
        const std::string record = c.installed ? std::regex_replace(c.record, std::regex(R"("engine"\s*:\s*"[^"]*")"),
                                                                    "\"engine\":\"" + standIn->engine + "\"")
                                               : c.record;
        writeText(root / "installed.json", record);
        expectStatus(root.path(), c.installed);
    }
}

// Truncation at every byte count from 0 up to one short of the full length must be refused.
// Writing the full text back afterwards shows the rest of the root was still complete, so each
// refusal came from the record alone.
TEST(Status, EveryShorterPrefixOfAValidRecordIsNotInstalled)
{
    TempDir root;
    test_support::makeInstalledState(root.path());
    const std::string valid = test_support::readText(root / "installed.json");
    for (size_t length = 0; length < valid.size(); ++length) {
        SCOPED_TRACE(length);
        writeText(root / "installed.json", valid.substr(0, length));
        expectStatus(root.path(), false);
    }
    writeText(root / "installed.json", valid);
    expectStatus(root.path(), true);
}

// Only damage to the runtime's wine, wineserver or 32-bit ntdll.dll adds advice on the error
// stream. Every other case answers "not installed" with the error stream empty.
TEST(Status, NeedsEveryInstalledFile)
{
    const std::string installWine = "Wine is missing or damaged. Install your distribution's Wine 8.0 or later (on "
                                    "Debian: sudo apt install wine wine64 wine32:i386) before repairing.\n";
    const std::string installThirtyTwoBitSide
        = "Wine is missing or damaged. Wine's 32-bit side is not installed, and Halo 2 is a 32-bit game. Install it "
          "(on Debian: sudo dpkg --add-architecture i386, sudo apt update, sudo apt install wine32:i386), then "
          "retry.\n";
    const struct {
        const char* name;
        void (*change)(const fs::path& root);
        bool installed;
        // Defaults to empty, so cases that leave it out expect nothing on the error stream.
        std::string advice = "";
    } cases[] = {
        {"complete", [](const fs::path&) {}, true},
        {"no record", [](const fs::path& r) { fs::remove(r / "installed.json"); }, false},
        {"record is a folder",
         [](const fs::path& r) {
             fs::remove(r / "installed.json");
             fs::create_directory(r / "installed.json");
         },
         false},
        {"record is a pipe",
         [](const fs::path& r) {
             // With no writer, a blocking open of a FIFO for reading never returns, so this case
             // only finishes if the check does not open the record that way.
             fs::remove(r / "installed.json");
             ::mkfifo((r / "installed.json").c_str(), 0600);
         },
         false},
        {"record is an endless device",
         [](const fs::path& r) {
             fs::remove(r / "installed.json");
             // A record that never ends must still give an answer rather than be read without
             // limit.
             fs::create_symlink("/dev/zero", r / "installed.json");
         },
         false},
        {"record is a link to a valid record",
         [](const fs::path& r) {
             fs::rename(r / "installed.json", r / "record.json");
             fs::create_symlink(r / "record.json", r / "installed.json");
         },
         true},
        {"no game", [](const fs::path& r) { fs::remove(r / "Install/game/halo2.exe"); }, false},
        {"no wine", [](const fs::path& r) { fs::remove(r / "Runtime/wswine.bundle/bin/wine"); }, false, installWine},
        {"wine not executable",
         [](const fs::path& r) { fs::permissions(r / "Runtime/wswine.bundle/bin/wine", fs::perms(0644)); }, false,
         installWine},
        {"no wineserver", [](const fs::path& r) { fs::remove(r / "Runtime/wswine.bundle/bin/wineserver"); }, false,
         installWine},
        {"wine without its 32-bit side",
         [](const fs::path& r) { fs::remove(r / "Runtime/wswine.bundle/lib/wine/i386-windows/ntdll.dll"); }, false,
         installThirtyTwoBitSide},
        {"wine executable by the owner only",
         [](const fs::path& r) { fs::permissions(r / "Runtime/wswine.bundle/bin/wine", fs::perms(0700)); }, true},
        {"no system.reg", [](const fs::path& r) { fs::remove(r / "Install/prefix/system.reg"); }, false},
        {"no decoder", [](const fs::path& r) { fs::remove(r / "Install/prefix/drive_c/windows/syswow64/wmadmod.dll"); },
         false},
        {"no prefix", [](const fs::path& r) { fs::remove_all(r / "Install/prefix"); }, false},
        {"game is a dangling link",
         [](const fs::path& r) {
             // The expected result counts a dangling link in place of the game executable as
             // installed, while a plain file in place of the game folder is not.
             fs::remove(r / "Install/game/halo2.exe");
             fs::create_symlink(r / "nowhere", r / "Install/game/halo2.exe");
         },
         true},
        {"game folder is a file",
         [](const fs::path& r) {
             fs::remove_all(r / "Install/game");
             test_support::writeText(r / "Install/game", "");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        test_support::makeInstalledState(root.path());
        // Runs on a complete installation, so each case differs from a working one by exactly one
        // change.
        c.change(root.path());
        expectStatus(root.path(), c.installed, c.advice);
    }
}

// The root is never created, and the status query must not create it either.
TEST(Status, OnAMissingRootCreatesNothing)
{
    TempDir parent;
    expectStatus(parent / "Corvanel", false);
    EXPECT_FALSE(fs::exists(parent / "Corvanel"));
}

// An answer that cannot be written (a full device) fails the command, in process and as a program.
TEST(Status, AnAnswerThatCannotBeWrittenFailsTheCommand)
{
    // A stream buffer on which every write fails: overflow returns eof and xsputn reports zero
    // characters written, so the ostream sets badbit, as a full device would.
    struct FullDevice : std::streambuf {
        int overflow(int) override { return traits_type::eof(); }
        std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    };
    TempDir folder;
    test_support::makeInstalledState(folder / "installed");
    // Both an installed root and one that was never created are tried, so the failure comes from
    // the write itself, whichever answer was due.
    for (const fs::path root : {folder / "installed", folder / "empty"}) {
        SCOPED_TRACE(root.filename().string());
        FullDevice device;
        std::ostream out(&device);
        std::ostringstream err;
        EXPECT_EQ(runCLI({"corvanel", "--cli", "--status", "--home", root.string()}, out, err), 1);

        // Every write to /dev/full fails with ENOSPC, giving the real binary the same condition
        // the buffer above gives runCLI.
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        const int status = ChildProcess::spawn({.executable = CORVANEL_BINARY,
                                                .arguments = {"--cli", "--status", "--home", root.string()},
                                                .output = full})
                               .wait();
        ::close(full);
        EXPECT_EQ(status, 1) << "as a program writing to /dev/full";
    }
}

} // namespace
} // namespace corvanel
