// Set up again's record removal: only the record goes, only while the game files are gone and
// only once the saves are safe; a refusal leaves the folder as it was.
#include "installer/install_lock.h"
#include "installer/installer.h"
#include "installer/record_removal.h"
#include "installer/saves.h"
#include "installer/setup_failure.h"
#include "support/temp_dir.h"
#include "support/user_sentences.h"

#include "demo_catalogue.h"

#include <gtest/gtest.h>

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
using test_support::treeOf;
using test_support::writeText;

// A save profile inside the prefix. Its content must stay in place and be copied into Saves before
// a record goes.
const char* const profilePath
    = "Install/prefix/drive_c/users/player/AppData/Local/Microsoft/Halo 2/Saved Games/S0000000/profile";

// Each test starts from an installed root holding one save profile and an empty lock file. Tests
// that loop rebuild this state by removing root and calling SetUp again.
class RecordRemovalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::makeInstalledState(root);
        writeText(root / profilePath, "progress");
        writeText(root / "launcher.lock", "");
    }

    // A new Installer over the demo catalogue is built on every call, with its second argument
    // left empty.
    bool removeRecord() const { return removeRecordOfLostGame(Installer(root, {}, demoCatalogue())); }

    /// The message removeRecord raises; none when it raises nothing.
    std::optional<std::string> failureOf() const
    {
        // Only SetupFailure is caught; any other exception still fails the test.
        try {
            removeRecord();
        } catch (const SetupFailure& failure) {
            return failure.message();
        }
        return std::nullopt;
    }

    TempDir dir;
    // root is built from dir, so dir must stay declared first to be initialised before it.
    fs::path root = dir / "Halo 2";
};

TEST_F(RecordRemovalTest, RemovesOnlyTheRecordOfLostGameFilesAfterKeepingTheSaves)
{
    for (const bool recordIsLink : {false, true}) {
        SCOPED_TRACE(recordIsLink ? "the record is a link to a file outside" : "the record is a file");
        const fs::path outside = dir / "outside.json";
        if (recordIsLink) {
            fs::rename(root / "installed.json", outside);
            fs::create_symlink(outside, root / "installed.json");
        }
        // Deleting only the game's executable is the loss here. The rest of the game stays, as the
        // check for shared.map shows.
        fs::remove(root / "Install/game/halo2.exe");

        EXPECT_TRUE(removeRecord());
        // symlink_status looks at the link itself, so this passes only when the link is gone. The
        // file the link pointed to is left in place.
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / "installed.json")));
        EXPECT_EQ(fs::exists(outside), recordIsLink);
        EXPECT_EQ(readText(root / profilePath), "progress");
        EXPECT_TRUE(fs::exists(root / "Install/game/maps/shared.map"));
        const auto copies = KeptSaves(root).list();
        // There must be exactly one kept copy, and it holds the profile under its Saved Games
        // path.
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(readText(root / "Saves" / copies[0].name / "Saved Games/S0000000/profile"), "progress");

        fs::remove_all(root);
        fs::remove(outside);
        SetUp();
    }
}

TEST_F(RecordRemovalTest, LeavesARecordAloneUnlessItsGameFilesAreGone)
{
    // None of these cases qualifies: the game files are whole, only the runtime is gone, or there
    // is no record. Each must return false and leave the tree unchanged.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
    } cases[] = {
        {"a complete installation", [](const fs::path&) {}},
        {"one that lost only its runtime", [](const fs::path& at) { fs::remove_all(at / "Runtime"); }},
        {"a folder without a record",
         [](const fs::path& at) {
             fs::remove(at / "installed.json");
             fs::remove(at / "Install/game/halo2.exe");
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        each.change(root);
        const auto before = treeOf(root);
        EXPECT_FALSE(removeRecord());
        EXPECT_EQ(treeOf(root), before);
        fs::remove_all(root);
        SetUp();
    }
}

TEST_F(RecordRemovalTest, ChangesNothingWhenRefused)
{
    // The lock case has no change function, so the loop holds an InstallLock on launcher.lock
    // instead; every other case alters the folder. Each refusal must give its exact message and
    // leave the tree as it was.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::string said;
    } cases[] = {
        {"another launcher holds the lock", {}, test_support::competingLauncher},
        {"the saves cannot be copied",
         [](const fs::path& at) {
             // A FIFO in the save folder is neither a file nor a folder, so copying the saves
             // fails.
             ASSERT_EQ(::mkfifo((at / fs::path(profilePath).parent_path() / "pipe").c_str(), 0600), 0);
         },
         "Your saves could not be copied: the save folder holds Saved Games/S0000000/pipe, which is neither a file "
         "nor a folder. They are still in place. Nothing was changed."},
        {"the record is not Corvanel's",
         [](const fs::path& at) { writeText(at / "installed.json", "{\"name\": \"my-site\"}\n"); },
         "The folder " + root.string()
             + " holds an installed.json that Corvanel cannot read as its installation record. Move that file out "
               "of the folder, or choose an empty folder or an existing Corvanel folder, then retry."},
        {"the folder holds the user's own files", [](const fs::path& at) { writeText(at / "letter.txt", "mine"); },
         "The folder " + root.string()
             + " already holds files that Corvanel did not create, such as letter.txt. Choose an empty folder or an "
               "existing Corvanel folder, then retry."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        fs::remove(root / "Install/game/halo2.exe");
        std::optional<InstallLock> other;
        if (each.change)
            each.change(root);
        else
            other.emplace(root / "launcher.lock");
        const auto before = treeOf(root);
        EXPECT_EQ(failureOf(), each.said);
        EXPECT_EQ(treeOf(root), before);
        // The competing lock is released before the root is removed and rebuilt.
        other.reset();
        fs::remove_all(root);
        SetUp();
    }
}

} // namespace
} // namespace corvanel
