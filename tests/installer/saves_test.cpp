// The kept copies of the player's saves: taken only when the saves changed, whole or not at all,
// pruned by age, restored by name, and never through a link.
#include "installer/file_ops.h"
#include "installer/installer.h"
#include "installer/saves.h"
#include "installer/setup_failure.h"
#include "support/scratch_mount.h"
#include "support/temp_dir.h"

#include "demo_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test_support::readText;
using test_support::TempDir;
using test_support::writeText;
using Clock = std::chrono::system_clock;

/// 11 December 2026, 10:42:07 UTC.
const Clock::time_point moment = Clock::from_time_t(1'796'985'727);

/// Every entry below `folder` with its kind and, for a file, its content; links are shown, never followed.
std::string contentOf(const fs::path& folder)
{
    // symlink_status looks at the path itself, so a link standing where the folder should be is
    // never followed, and a missing path gives "(absent)" instead of making the iterator throw.
    if (!fs::exists(fs::symlink_status(folder)))
        return "(absent)";
    // A link to a folder reports as a link here, not a folder, so a tree replaced by a link
    // compares unequal to the real tree.
    if (!fs::is_directory(fs::symlink_status(folder)))
        return "(not a folder)";
    std::vector<std::string> lines;
    // recursive_directory_iterator does not follow directory links by default, so a linked folder
    // shows up as a single "->" line and its target's entries are never listed.
    for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry) {
        const fs::path relative = entry->path().lexically_relative(folder);
        const auto status = fs::symlink_status(entry->path());
        // Each entry's kind is judged by the entry itself, so a link to a file is listed as a link
        // with its target's name, never with the target's content.
        if (fs::is_symlink(status))
            lines.push_back(relative.string() + " -> " + fs::read_symlink(entry->path()).string());
        else if (fs::is_regular_file(status))
            lines.push_back(relative.string() + ": " + readText(entry->path()));
        else if (fs::is_directory(status))
            lines.push_back(relative.string() + "/");
        else
            lines.push_back(relative.string() + " (other)");
    }
    // Sorting makes the text independent of iteration order, so two trees with the same entries
    // give equal strings; "Saved Games/" sorts before "Saved Games/S0000000/".
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    // An existing empty folder gives the empty string, which is distinct from "(absent)" and "(not
    // a folder)".
    return text;
}

/// A root whose prefix holds a profile folder, as Wine makes it, and a clock the test moves.
class KeptSavesTest : public ::testing::Test {
protected:
    // Only the users tree is built. The save folder is left missing, so each test starts with no
    // saves, and writeText creates the folders it needs.
    void SetUp() override
    {
        fs::create_directories(root / "Install/prefix/drive_c/users/Public");
        fs::create_directories(user());
    }

    fs::path user() const { return root / "Install/prefix/drive_c/users/player"; }
    fs::path saveFolder() const { return user() / "AppData/Local/Microsoft/Halo 2"; }
    fs::path profile() const { return saveFolder() / "Saved Games/S0000000/profile"; }
    // A fresh KeptSaves is made on every call. The lambda reads now when it runs, so moving now
    // between calls changes the time the next copy is named after.
    KeptSaves saves() const
    {
        return KeptSaves(root, [this] { return now; });
    }
    // Names come in list() order, which the tests below expect to be newest first.
    std::vector<std::string> names() const
    {
        std::vector<std::string> listed;
        for (const auto& copy : saves().list())
            listed.push_back(copy.name);
        return listed;
    }
    /// Everything below the root but the prefix: what a refused operation must leave as it was.
    std::string keptState() const { return contentOf(root / "Saves") + contentOf(saveFolder()); }

    // dir is declared before root, and root is built from dir; members are initialised in
    // declaration order, so this order is required.
    TempDir dir;
    fs::path root = dir / "Halo 2";
    Clock::time_point now = moment;
};

TEST_F(KeptSavesTest, CopiesTheSaveFolderOnlyWhenItsContentChanged)
{
    // Without a save folder there is nothing to copy, and no name is returned.
    EXPECT_EQ(saves().keepIfChanged(), std::nullopt) << "no save folder yet";
    writeText(profile(), "one\n");
    writeText(saveFolder() / "settings.cfg", "fov=70");
    // The name is now, the moment above, written in UTC with dashes in place of colons and a
    // trailing Z.
    EXPECT_EQ(saves().keepIfChanged(), "2026-12-11T10-42-07Z");
    now += std::chrono::minutes(5);
    // Five minutes later with unchanged content, nothing is copied, so the check goes by content,
    // not by time.
    EXPECT_EQ(saves().keepIfChanged(), std::nullopt) << "same content, later time";
    // A change of content alone, with the file's size and time kept, counts.
    writeText(profile(), "two\n");
    // The name follows the moved clock: 10:42:07 plus five minutes gives 10:47:07.
    EXPECT_EQ(saves().keepIfChanged(), "2026-12-11T10-47-07Z");
    fs::create_directories(saveFolder() / "Saved Games/S0000001");
    now += std::chrono::minutes(1);
    // 10:47:07 plus one minute gives 10:48:07. The new folder holds no file, so the change is in
    // the tree's shape alone.
    EXPECT_EQ(saves().keepIfChanged(), "2026-12-11T10-48-07Z") << "a new empty folder is a change";

    // Newest first.
    EXPECT_EQ(names(),
              (std::vector<std::string>{"2026-12-11T10-48-07Z", "2026-12-11T10-47-07Z", "2026-12-11T10-42-07Z"}));
    // The oldest copy still holds what was there at 10:42, even though profile has since changed.
    EXPECT_EQ(contentOf(root / "Saves/2026-12-11T10-42-07Z"),
              "Saved Games/\nSaved Games/S0000000/\nSaved Games/S0000000/profile: one\n\nsettings.cfg: fov=70\n");
    // list().back() is the oldest copy; its bytes are the sum of its files' sizes: "one\n" is 4
    // bytes and "fov=70" is 6, giving 10.
    EXPECT_EQ(saves().list().back().bytes, 10u);
    EXPECT_EQ(contentOf(root / "Saves/2026-12-11T10-48-07Z"), contentOf(saveFolder()));
    // The shown date is cut to the minute, so the 07 seconds disappear.
    EXPECT_EQ(shownDate(saves().list().back().when.taken), "11 December 2026 at 10:42 UTC");
    // rfind(prefix, 0) returns 0 only when the name starts with "Saves-staging-", so this checks
    // that no staging folder is left in the root.
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_NE(entry.path().filename().string().rfind("Saves-staging-", 0), 0u) << entry.path();
}

TEST_F(KeptSavesTest, CopiesWithinOneSecondOrAfterTheClockWentBackGetLaterNames)
{
    // Runs 1 to 3 write 1, 2 and 3 characters at the same now, so each write is a change. The
    // second and third copies share a second with the first and get -2 and -3.
    for (int run = 1; run <= 3; ++run) {
        writeText(profile(), std::string(static_cast<std::size_t>(run), 'x'));
        saves().keepIfChanged();
    }
    // With the clock a day behind, the fourth copy is still named after the newest existing second
    // with -4, so it sorts newest rather than oldest.
    now -= std::chrono::hours(24);
    writeText(profile(), "after the clock went back");
    saves().keepIfChanged();
    EXPECT_EQ(names(),
              (std::vector<std::string>{"2026-12-11T10-42-07Z-4", "2026-12-11T10-42-07Z-3", "2026-12-11T10-42-07Z-2",
                                        "2026-12-11T10-42-07Z"}));
    // front() is the newest name, and it holds what was written after the clock went back.
    EXPECT_EQ(readText(root / "Saves" / names().front() / "Saved Games/S0000000/profile"), "after the clock went back");
}

TEST(CopyName, ReadsOnlyTheNamesCopiesAreGiven)
{
    // A sequence of nullopt means parse must refuse the name; a bare name without a suffix counts
    // as sequence 1.
    struct Case {
        const char* name;
        std::optional<unsigned> sequence;
    };
    // Refused: "-1", because the first copy is written bare; leading zeros; a seven-digit
    // sequence, while six digits pass; a lowercase z; colons; 31 November; second 60; hour 24; a
    // time before 1970; a sign in the year; path parts; and non-names.
    const Case cases[] = {
        {"2026-12-11T10-42-07Z", 1u},
        {"2026-12-11T10-42-07Z-2", 2u},
        {"2026-12-11T10-42-07Z-1234567", std::nullopt},
        {"2026-12-11T10-42-07Z-123456", 123456u},
        {"2026-12-11T10-42-07Z-1", std::nullopt},
        {"2026-12-11T10-42-07Z-02", std::nullopt},
        {"2026-12-11T10-42-07Z-", std::nullopt},
        {"2026-12-11T10-42-07Z-2x", std::nullopt},
        {"2026-12-11T10-42-07z", std::nullopt},
        {"2026-12-11T10:42:07Z", std::nullopt},
        {"2026-11-31T10-42-07Z", std::nullopt},
        {"2026-12-11T10-42-60Z", std::nullopt},
        {"2026-12-11T24-00-00Z", std::nullopt},
        {"1969-12-31T23-59-59Z", std::nullopt},
        {"+026-12-11T10-42-07Z", std::nullopt},
        {"2026-12-11T10-42-07Z/..", std::nullopt},
        {"", std::nullopt},
        {"latest", std::nullopt},
    };
    for (const auto& [name, sequence] : cases) {
        SCOPED_TRACE(name);
        const auto parsed = CopyName::parse(name);
        // ASSERT stops the case here, so *sequence below is only read when both sides hold a
        // value.
        ASSERT_EQ(parsed.has_value(), sequence.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->sequence, *sequence);
            // text() must rebuild the exact input, so each copy has just one accepted spelling.
            EXPECT_EQ(parsed->text(), name);
        }
    }
}

TEST_F(KeptSavesTest, KeepsTheNewestTwentyAndTheNewestOfEachOfTheLastThirtyDays)
{
    // Two copies a day for 40 days, the newest today at 10:00: planted as the copies would be.
    // The last thirty calendar days are today and the twenty-nine before it.
    const std::time_t today = Clock::to_time_t(moment) / 86400 * 86400;
    // The planted copies run newest first: index 0 is today at 10:00, index 1 is today at 08:00,
    // index 2 is yesterday at 10:00. today is midnight UTC, because the integer division drops the
    // time of day.
    std::vector<CopyName> planted;
    for (int day = 0; day < 40; ++day)
        for (const int hour : {10, 8})
            planted.push_back(CopyName{today - day * 86400 + hour * 3600});
    for (const auto& copy : planted)
        writeText(root / "Saves" / copy.text() / "profile", copy.text());
    // This name does not parse as a CopyName.
    fs::create_directories(root / "Saves/my own folder");

    saves().prune();

    std::vector<std::string> expected;
    // Kept are the first 20 entries, which are both copies of days 0 to 9, plus the 10:00 copy of
    // days 10 to 29: 20 + 20 = 40 of the 80.
    for (std::size_t i = 0; i < planted.size(); ++i) {
        const int day = static_cast<int>(i / 2);
        const bool newestOfDay = i % 2 == 0;
        if (i < 20 || (newestOfDay && day < 30))
            expected.push_back(planted[i].text());
    }
    EXPECT_EQ(names(), expected);
    EXPECT_TRUE(fs::is_directory(root / "Saves/my own folder")) << "a folder that is no copy is not ours to remove";

    // However old, the newest copy stays.
    fs::remove_all(root / "Saves");
    // Copies 400 and 401 days old lie far outside the thirty days, yet both are among the newest
    // twenty.
    writeText(root / "Saves" / CopyName{today - 400 * 86400}.text() / "profile", "old");
    writeText(root / "Saves" / CopyName{today - 401 * 86400}.text() / "profile", "older");
    saves().prune();
    EXPECT_EQ(names().size(), 2u) << "fewer than twenty";
}

TEST_F(KeptSavesTest, ARestoreKeepsTheCurrentSavesSoThatItCanBeUndone)
{
    writeText(profile(), "first");
    // Dereferencing is safe here because the folder has content and nothing has been copied yet.
    const auto first = *saves().keepIfChanged();
    now += std::chrono::hours(1);
    writeText(profile(), "second");
    writeText(saveFolder() / "only in second", "x");
    const auto second = *saves().keepIfChanged();
    now += std::chrono::hours(1);
    writeText(profile(), "third, never copied");

    // restore returns the copy it put in place, together with the name of a copy taken of the
    // saves it replaced.
    const auto [restored, taken] = saves().restore(first);
    EXPECT_EQ(restored.name, first);
    ASSERT_TRUE(taken.has_value());
    // The trees are equal, so "only in second" is gone: a restore replaces the folder and does not
    // merge into it.
    EXPECT_EQ(contentOf(saveFolder()), contentOf(root / "Saves" / first));
    EXPECT_EQ(readText(root / "Saves" / *taken / "Saved Games/S0000000/profile"), "third, never copied");

    now += std::chrono::hours(1);
    // Restoring the taken copy is the undo, and it puts the never-copied third state back.
    const auto undone = saves().restore(*taken);
    // What the undone restore put in place differs from the newest copy, so it is kept too.
    ASSERT_TRUE(undone.second.has_value());
    EXPECT_EQ(readText(root / "Saves" / *undone.second / "Saved Games/S0000000/profile"), "first");
    EXPECT_EQ(readText(profile()), "third, never copied");
    // The file returns because the taken copy was made while it was still present.
    EXPECT_TRUE(fs::exists(saveFolder() / "only in second"));
    // Four copies, newest first: the undo's copy, the copy taken by the first restore, then second
    // and first.
    EXPECT_EQ(names(), (std::vector<std::string>{*undone.second, *taken, second, first}));
}

TEST_F(KeptSavesTest, SetupPutsTheNewestCopyIntoAPrefixWithoutSaves)
{
    writeText(profile(), "older");
    saves().keepIfChanged();
    now += std::chrono::hours(1);
    writeText(profile(), "newest");
    saves().keepIfChanged();
    // Removing the save folder leaves the prefix without saves, the case restoreNewest serves.
    fs::remove_all(saveFolder());

    const auto restored = saves().restoreNewest();
    ASSERT_TRUE(restored.has_value());
    // The newest copy was taken one hour after 10:42:07.
    EXPECT_EQ(restored->name, "2026-12-11T11-42-07Z");
    EXPECT_EQ(readText(profile()), "newest");

    // Saves found in the prefix are newer than any copy: they stay, and are kept.
    writeText(profile(), "played since");
    // With saves in the prefix, nothing is restored; those saves are copied instead, making the
    // third name.
    EXPECT_EQ(saves().restoreNewest(), std::nullopt);
    EXPECT_EQ(readText(profile()), "played since");
    EXPECT_EQ(names().size(), 3u);
}

/// One bad input: what the test plants, what it then asks, and the sentence it must get.
struct BadInput {
    const char* what;
    // plant gets the root and the save folder, and ask makes the one call expected to throw.
    std::function<void(const fs::path& root, const fs::path& saveFolder)> plant;
    std::function<void(const KeptSaves&)> ask;
    std::string sentence; ///< "ROOT" stands for the root's path
};

TEST_F(KeptSavesTest, BadInputGetsASentenceAndLosesNothing)
{
    const auto keep = [](const KeptSaves& saves) { saves.keepIfChanged(); };
    // The inner lambda captures name by value, so each case keeps its own name after this helper
    // returns.
    const auto restore = [](std::string name) { return [name](const KeptSaves& saves) { saves.restore(name); }; };
    // The text starts with the closing quote; each case prepends the opening quote and the name.
    const std::string badName
        = "\" cannot be the name of a kept copy of your saves: such names hold no slash, no \"..\" and no control "
          "characters. List the kept copies and use one of their names.";
    const std::string planted = "Your saves could not be copied: the kept saves folder ROOT/Saves holds ";
    const BadInput cases[] = {
        {"a link in Saves",
         [](const fs::path& root, const fs::path&) {
             // The name parses as a copy name, but the entry is a link.
             fs::create_directory_symlink("/tmp", root / "Saves/2026-12-12T00-00-00Z");
         },
         keep,
         planted + "2026-12-12T00-00-00Z, which is a link and not a copy Corvanel made. They are still in place."},
        {"a pipe in Saves",
         [](const fs::path& root, const fs::path&) { ASSERT_EQ(::mkfifo((root / "Saves/pipe").c_str(), 0600), 0); },
         keep, planted + "pipe, which is a named pipe and not a copy Corvanel made. They are still in place."},
        {"a file in Saves", [](const fs::path& root, const fs::path&) { writeText(root / "Saves/notes.txt", "mine"); },
         keep, planted + "notes.txt, which is a file and not a copy Corvanel made. They are still in place."},
        {"a file in the place of Saves",
         [](const fs::path& root, const fs::path&) {
             fs::remove_all(root / "Saves");
             // A plain file stands where the kept saves folder should be.
             writeText(root / "Saves", "mine");
         },
         keep,
         "Your saves could not be copied: the kept saves folder ROOT/Saves is a file, not a folder. They are still in "
         "place."},
        {"a link in the save folder",
         [](const fs::path&, const fs::path& saves) {
             // A link inside the save folder that points outside the root.
             fs::create_symlink("/etc/hostname", saves / "Saved Games/leak");
         },
         keep,
         "Your saves could not be copied: the save folder holds a link, Saved Games/leak, which Corvanel does not "
         "follow. They are still in place."},
        {"a pipe in the save folder",
         [](const fs::path&, const fs::path& saves) { ASSERT_EQ(::mkfifo((saves / "pipe").c_str(), 0600), 0); }, keep,
         "Your saves could not be copied: the save folder holds pipe, which is neither a file nor a folder. They are "
         "still in place."},
        {"a save folder that is a link out of the prefix",
         [](const fs::path& root, const fs::path& saves) {
             fs::rename(saves, root.parent_path() / "elsewhere");
             // The save folder itself becomes a link to a folder beside the root, so its path
             // still resolves, but only through the link.
             fs::create_directory_symlink(root.parent_path() / "elsewhere", saves);
         },
         keep,
         "Your saves could not be copied: the save folder is reached through the link "
         "ROOT/Install/prefix/drive_c/users/player/AppData/Local/Microsoft/Halo 2, which Corvanel does not follow. "
         "They are still in place."},
        {"a Microsoft folder that is a link",
         [](const fs::path& root, const fs::path& saves) {
             fs::rename(saves.parent_path(), root.parent_path() / "elsewhere");
             // The same, one level higher: the parent of the save folder is the link.
             fs::create_directory_symlink(root.parent_path() / "elsewhere", saves.parent_path());
         },
         keep,
         "Your saves could not be copied: the save folder is reached through the link "
         "ROOT/Install/prefix/drive_c/users/player/AppData/Local/Microsoft, which Corvanel does not follow. They are "
         "still in place."},
        {"a kept copy with a link inside",
         [](const fs::path& root, const fs::path&) {
             fs::create_directories(root / "Saves/2026-12-01T00-00-00Z");
             // The copy's name is valid, but restoring it would write through a link.
             fs::create_symlink("/etc/passwd", root / "Saves/2026-12-01T00-00-00Z/profile");
         },
         restore("2026-12-01T00-00-00Z"),
         "The kept copy 2026-12-01T00-00-00Z holds a link, profile, which Corvanel does not restore, so nothing was "
         "restored. Choose another copy."},
        {"a name with a slash", [](const fs::path&, const fs::path&) {}, restore("2026-12-11T10-42-07Z/../x"),
         "\"2026-12-11T10-42-07Z/../x" + badName},
        {"a name that is ..", [](const fs::path&, const fs::path&) {}, restore(".."), "\".." + badName},
        {"a name with a control character", [](const fs::path&, const fs::path&) {}, restore("2026-12-11T10-42-07Z\t"),
         "\"2026-12-11T10-42-07Z\t" + badName},
        {"a name of no copy", [](const fs::path&, const fs::path&) {}, restore("2030-01-01T00-00-00Z"),
         "There is no kept copy of your saves named 2030-01-01T00-00-00Z. List the kept copies and use one of their "
         "names."},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.what);
        // Each case starts afresh. "elsewhere" lives in dir, because root.parent_path() is dir.
        fs::remove_all(root / "Saves");
        fs::remove_all(user() / "AppData");
        fs::remove_all(dir / "elsewhere");
        writeText(profile(), "kept");
        // One kept copy followed by a change gives keepIfChanged something new to copy.
        saves().keepIfChanged();
        writeText(profile(), "played since");
        bad.plant(root, saveFolder());
        // The state is taken after planting, so the refused call must leave the planted entries
        // too.
        const std::string before = keptState();

        std::string said;
        // If nothing throws, said stays empty and the check below fails.
        try {
            bad.ask(saves());
        } catch (const SetupFailure& failure) {
            said = failure.message();
        }
        std::string expected = bad.sentence;
        // Every "ROOT" is replaced by the root's path; 4 is the length of "ROOT".
        for (std::size_t at; (at = expected.find("ROOT")) != std::string::npos;)
            expected.replace(at, 4, root.string());
        EXPECT_EQ(said, expected);
        EXPECT_EQ(keptState(), before);
        for (const auto& entry : fs::directory_iterator(root))
            EXPECT_NE(entry.path().filename().string().rfind("Saves-staging-", 0), 0u) << entry.path();
    }
}

TEST_F(KeptSavesTest, ACopyOnAFullDiskLeavesTheKeptCopiesAndNoStaging)
{
    // The root must exist before a volume can be mounted on it.
    fs::create_directories(root);
    // A small volume is mounted at the root; where that cannot be done, the test is skipped with
    // the reason.
    auto volume = test_support::ScratchMount::smallVolume(root, "1m");
    if (!volume.mounted())
        GTEST_SKIP() << volume.reason();
    fs::create_directories(saveFolder());
    writeText(profile(), "small");
    ASSERT_TRUE(saves().keepIfChanged().has_value());
    // Larger than what is left on the volume, once the prefix holds it.
    writeText(saveFolder() / "replay.bin", std::string(600'000, 'r'));
    const std::string before = keptState();

    std::string said;
    try {
        saves().keepIfChanged();
    } catch (const SavesNotCopied& failure) {
        said = failure.message();
    }
    EXPECT_EQ(said, "Your saves could not be copied: the disk is full. They are still in place.");
    EXPECT_EQ(keptState(), before);
    // Only the first copy remains, and nothing partial was added.
    EXPECT_EQ(names().size(), 1u);
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_NE(entry.path().filename().string().rfind("Saves-staging-", 0), 0u) << entry.path();
}

TEST_F(KeptSavesTest, TheShownFolderIsTheSaveFolderOnceTheGameMadeIt)
{
    // Before the game has made the save folder, the users folder is shown instead.
    EXPECT_EQ(saves().shownFolder(), root / "Install/prefix/drive_c/users");
    fs::create_directories(saveFolder());
    EXPECT_EQ(saves().shownFolder(), saveFolder());
}

} // namespace
} // namespace corvanel
