/*
 * Tests the setup log: what `Installer::report` writes and what `readLogTail` reads back. Each
 * report passes its text unchanged to the callback given at construction. It also appends one line
 * to root/Logs/setup.log, stamped with a UTC time in square brackets. When the log cannot be
 * written, only that line is lost. `readLogTail` returns the last lines found within a byte limit
 * at the file's end, shows control characters escaped, and refuses pipes and links.
 */
#include "installer/installer.h"
#include "installer/setup_failure.h"
#include "installer/setup_log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace corvanel {
namespace {

using test_support::TempDir;

// Matches an opening bracket, 20 characters of stamp, a closing bracket and a space, so the
// reported text starts at offset 1 + 20 + 2 = 23.
const std::regex stamped(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] )");

TEST(SetupLog, FirstReportCreatesThePrivateLogWithOneStampedLine)
{
    TempDir folder;
    const fs::path root = folder / "Corvanel";
    std::vector<std::string> shown;
    const Installer installer(root, [&](const std::string& text) { shown.push_back(text); });
    // The log and its folders appear only when the first report is written.
    EXPECT_FALSE(fs::exists(root)) << "constructing an installer writes nothing";

    // Stamps have whole seconds and a fixed width, so plain string comparison against the stamps
    // of these two moments checks the time order.
    const auto before = std::chrono::system_clock::now();
    installer.report("Importing your Halo 2 files");
    // The same text twice gives two lines; repeated reports are not merged.
    installer.report("Importing your Halo 2 files");
    installer.report("two\nlines");
    const auto after = std::chrono::system_clock::now();

    EXPECT_EQ(shown,
              (std::vector<std::string>{"Importing your Halo 2 files", "Importing your Halo 2 files", "two\nlines"}));
    // Mode 0600: only the owner may read or write the log.
    EXPECT_EQ(test_support::permissionsOf(root / "Logs/setup.log"), 0600u);
    const auto lines = test_support::readLines(root / "Logs/setup.log");
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i : {0, 1, 2}) {
        SCOPED_TRACE(lines[i]);
        EXPECT_TRUE(std::regex_search(lines[i], stamped));
        // Offset 1 skips the opening bracket; 20 characters are exactly the stamp, ending in its
        // Z.
        const std::string stamp = lines[i].substr(1, 20);
        EXPECT_TRUE(stamp >= timestamp(before) && stamp <= timestamp(after)) << stamp;
    }
    EXPECT_EQ(lines[0].substr(23), "Importing your Halo 2 files");
    EXPECT_EQ(lines[1].substr(23), "Importing your Halo 2 files");
    // A line feed is written as a backslash and an n, so each report stays one line in the file.
    EXPECT_EQ(lines[2].substr(23), "two\\nlines") << "a text's line feeds are shown, so every line carries a stamp";
}

// The reporting callback must still get its text whatever stands where the log belongs.
TEST(SetupLog, AnUnusableLogLosesTheLineButNotTheReport)
{
    // Each case spoils one path the log needs before the installer is built.
    const struct {
        const char* name;
        void (*spoil)(const fs::path& root);
    } cases[] = {
        {"Logs is a file", [](const fs::path& root) { test_support::writeText(root / "Logs", "not a folder"); }},
        {"setup.log is a folder", [](const fs::path& root) { fs::create_directories(root / "Logs/setup.log"); }},
        {"setup.log is a pipe that nobody reads",
         [](const fs::path& root) {
             // A FIFO with no reader: an open for writing that waits for a reader would hang this
             // test, so report has to give up without waiting.
             fs::create_directories(root / "Logs");
             ::mkfifo((root / "Logs/setup.log").c_str(), 0600);
         }},
        {"root is a file", [](const fs::path& root) { test_support::writeText(root, ""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const fs::path root = folder / "Corvanel";
        c.spoil(root);
        std::vector<std::string> shown;
        // The installer is built after spoiling, on the damaged tree.
        const Installer installer(root, [&](const std::string& text) { shown.push_back(text); });
        installer.report("Creating your private Windows environment");
        // The callback received the text even though no log line could be written.
        EXPECT_EQ(shown, std::vector<std::string>{"Creating your private Windows environment"});
    }
}

TEST(SetupLog, StampsAreUtcWithWholeSeconds)
{
    EXPECT_EQ(timestamp(std::chrono::system_clock::from_time_t(1'796'458'000)), "2026-12-05T08:06:40Z");
    // 999 milliseconds past a whole second are dropped, not rounded up.
    EXPECT_EQ(timestamp(std::chrono::system_clock::from_time_t(0) + std::chrono::milliseconds(999)),
              "1970-01-01T00:00:00Z");
}

TEST(SetupLog, TailKeepsTheLastLinesOfWhatItReads)
{
    TempDir folder;
    const fs::path log = folder / "setup.log";
    std::string text;
    for (int line = 1; line <= 100; ++line)
        text += "line " + std::to_string(line) + "\n";
    test_support::writeText(log, text + "no line feed at the end \x1b[31m");

    // The last line has no line feed but gets one in the result, and its escape byte is shown as a
    // backslash and an e.
    EXPECT_EQ(readLogTail(log, 3, 1 << 20).lines, "line 99\nline 100\nno line feed at the end \\e[31m\n")
        << "control characters are shown, not obeyed";
    EXPECT_EQ(readLogTail(log, 1000, 1 << 20).lines.substr(0, 14), "line 1\nline 2\n")
        << "fewer lines than asked: all of them";
    // Only the end is read: the line cut by the byte limit is dropped, not shown in part.
    EXPECT_EQ(readLogTail(log, 1000, 50).lines, "line 99\nline 100\nno line feed at the end \\e[31m\n");
    // A missing file gives empty lines rather than an exception.
    EXPECT_EQ(readLogTail(folder / "absent.log", 10, 100).lines, "");
}

TEST(SetupLog, TailShowsTheEndOfALastLineLongerThanWhatItReads)
{
    TempDir folder;
    const fs::path log = folder / "setup.log";
    // Each case's last line is longer than the limit, or exactly fits it, or follows a cut line.
    // The last line "ab" plus two multibyte sequences plus an escape is 8 bytes. A limit of 5
    // starts on a continuation byte, which is skipped; a limit of 6 starts on a lead byte. `cut`
    // is true only when no whole line fits and the end of a longer last line is shown.
    const struct {
        const char* name;
        std::string text;
        std::size_t byteLimit;
        std::string lines;
        bool cut;
    } cases[] = {
        {"the read starts inside a character", "first\nab\xc3\xa9\xe2\x82\xac\x1b", 5, "\xe2\x82\xac\\e\n", true},
        {"the read starts at a character", "first\nab\xc3\xa9\xe2\x82\xac\x1b", 6, "\xc3\xa9\xe2\x82\xac\\e\n", true},
        {"the line ends with its line feed", "first\nabcdef\n", 4, "def\n", true},
        {"the read starts at the line's beginning", "first\nabc\n", 4, "abc\n", false},
        {"a whole line follows the cut one", "first\nabcdef\nxy\n", 5, "xy\n", false},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        test_support::writeText(log, example.text);
        // Up to 10 lines are asked for, so only the byte limit shapes each result.
        const LogTail tail = readLogTail(log, 10, example.byteLimit);
        EXPECT_EQ(tail.lines, example.lines);
        EXPECT_EQ(tail.cut, example.cut);
    }
}

TEST(SetupLog, TailRefusesAPipeOrALinkWithoutWaiting)
{
    TempDir folder;
    const fs::path pipe = folder / "pipe.log";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_THROW(readLogTail(pipe, 10, 100), SetupFailure); // a blocking open would never return

    test_support::writeText(folder / "elsewhere.txt", "not the log\n");
    // A symbolic link to a regular file is refused, not followed.
    fs::create_symlink("elsewhere.txt", folder / "link.log");
    EXPECT_THROW(readLogTail(folder / "link.log", 10, 100), SetupFailure);

    fs::create_directory(folder / "real");
    test_support::writeText(folder / "real" / "setup.log", "through a linked folder\n");
    // A linked folder anywhere on the path is refused too, not only a link at the file itself.
    fs::create_directory_symlink("real", folder / "Logs");
    EXPECT_THROW(readLogTail(folder / "Logs" / "setup.log", 10, 100), SetupFailure);
}

} // namespace
} // namespace corvanel
