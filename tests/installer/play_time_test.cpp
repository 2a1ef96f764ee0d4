/*
 * Tests the play-time file. addPlayTime adds a game's length and its time to the file,
 * readPlayTime reads the file back as a PlayTime, and playTimeLine turns that into the sentence
 * shown to the player.
 */
#include "installer/play_time.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempDir;
using test_support::writeText;

// 13 December 2026 at 09:00 UTC.
constexpr std::time_t morning = 1797152400;

TEST(PlayTime, EachGameAddsItsTimeAndTheLineSaysHoursAndTheLastDay)
{
    TempDir dir;
    const fs::path file = dir / "playtime.json";
    // A file that does not exist yet reads as nothing played, which gives an empty line.
    EXPECT_EQ(playTimeLine(readPlayTime(file)), "");
    const struct {
        std::chrono::seconds played;
        std::string line;
    } games[] = {
        {20min, "Played for less than an hour \u00B7 last played 13 December 2026 at 09:00 UTC"},
        {40min, "Played for 1 hour \u00B7 last played 13 December 2026 at 09:00 UTC"},
        {-5s, "Played for 1 hour \u00B7 last played 13 December 2026 at 09:00 UTC"}, // a clock set back
        {150min, "Played for 3 hours \u00B7 last played 13 December 2026 at 09:00 UTC"},
    };
    // Traced: 20 min is 1200 s, under an hour. Adding 40 min reaches 3600 s, one hour. The
    // negative length adds nothing. Adding 150 min gives 12600 s, which is 3.5 hours and is shown
    // as 3 hours.
    for (const auto& game : games) {
        addPlayTime(file, game.played, morning);
        EXPECT_EQ(playTimeLine(readPlayTime(file)), game.line);
    }
    EXPECT_EQ(readPlayTime(file).seconds, 12600);
}

TEST(PlayTime, AFileThatIsNotOursCountsAsNothingPlayedAndIsReplacedByTheNextGame)
{
    TempDir dir;
    const fs::path file = dir / "playtime.json";
    const std::string valid = encodePlayTime({7200, morning});
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"link",
         [&] {
             writeText(dir / "elsewhere.json", valid);
             fs::create_symlink(dir / "elsewhere.json", file);
         }},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"too large", [&] { writeText(file, valid + std::string(5000, ' ')); }},
        {"negative", [&] { writeText(file, R"({"format":1,"seconds":-7200})"); }},
        {"text count", [&] { writeText(file, R"({"format":1,"seconds":"7200"})"); }},
        {"beyond any count", [&] { writeText(file, R"({"format":1,"seconds":18446744073709551615})"); }},
        {"another version", [&] { writeText(file, R"({"format":2,"seconds":7200})"); }},
        {"cut short", [&] { writeText(file, valid.substr(0, valid.size() - 3)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        // Whatever was planted reads as nothing played. The next game then writes a fresh 3600
        // instead of adding to the planted 7200. A link is replaced by a plain file, and the file
        // it pointed to keeps its text, as the final check shows.
        EXPECT_EQ(readPlayTime(file), PlayTime{});
        addPlayTime(file, 1h, morning);
        EXPECT_EQ(readPlayTime(file), (PlayTime{3600, morning}));
        EXPECT_FALSE(fs::is_symlink(file));
        // Removing the file lets the next case plant a new pipe or link at the same path.
        fs::remove(file);
    }
    EXPECT_EQ(test_support::readText(dir / "elsewhere.json"), valid);
}

} // namespace
} // namespace corvanel
