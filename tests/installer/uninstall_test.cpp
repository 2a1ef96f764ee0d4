// Uninstall removes what Corvanel made below the root and nothing else: a last copy of the saves
// first, then the record, the lock last; the kept copies and the user's own files stay.
#include "installer/install_lock.h"
#include "installer/installer.h"
#include "installer/saves.h"
#include "installer/setup_failure.h"
#include "installer/uninstall.h"
#include "support/temp_dir.h"
#include "support/user_sentences.h"

#include "demo_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test_support::readText;
using test_support::TempDir;
using test_support::writeText;

// A save profile inside the prefix. A kept copy holds the tree from "Saved Games" down, as the
// read of root/Saves/<copy>/Saved Games/S0000000/profile shows.
const char* const profilePath
    = "Install/prefix/drive_c/users/player/AppData/Local/Microsoft/Halo 2/Saved Games/S0000000/profile";

// The closing sentence of a successful uninstall. It is also the whole answer when the record is
// already gone and only leftovers remain.
std::string uninstalled(const fs::path& root)
{
    return "Halo 2 was uninstalled. Your saves are kept in " + (root / "Saves").string()
        + "; setting Halo 2 up again in this folder brings them back.";
}

class UninstallTest : public ::testing::Test {
protected:
    // Builds an installed state plus one of each entry setup makes below the root: the log, a
    // download, the audio import, the lock, the two JSON files and a staging folder with an id
    // suffix.
    void SetUp() override
    {
        test_support::makeInstalledState(root);
        writeText(root / profilePath, "progress");
        writeText(root / "Logs/setup.log", "log");
        writeText(root / "Downloads" / demoCatalogue().engine.name, "archive");
        writeText(root / "Audio-import/wmadmod.dll", "MZ");
        writeText(root / "launcher.lock", "");
        writeText(root / "settings.json", R"({"format":1})");
        writeText(root / "playtime.json", R"({"format":1})");
        writeText(root / "Game-staging-0F8FAD5B-D9CB-469F-A165-70867728950E/halo2.exe", "MZ");
    }

    // The empty callback drops reports, so only the sentences `run` returns are checked.
    std::vector<std::string> uninstall() const
    {
        const Installer installer(root, {}, demoCatalogue());
        return Uninstall(installer).run();
    }

    // Returns an empty string when `run` finishes without throwing, so a test that expects a
    // failure gets a mismatch instead of a crash.
    std::string failureOf() const
    {
        try {
            uninstall();
        } catch (const SetupFailure& failure) {
            return failure.message();
        }
        return "";
    }

    TempDir dir;
    // The root lies inside the temporary folder, so files beside it, as in the refused-folder
    // test, are outside the root.
    fs::path root = dir / "Halo 2";
};

TEST_F(UninstallTest, RemovesWhatCorvanelMadeAndKeepsTheSavesAndTheUsersFiles)
{
    // The user's own files: one at the top and one inside the Downloads folder that setup also
    // writes to.
    writeText(root / "my notes.txt", "mine");
    writeText(root / "Downloads/other.iso", "mine");

    const auto said = uninstall();

    ASSERT_EQ(said.size(), 2u);
    // The left-over files are named relative to the root, in the order written, joined by "and".
    EXPECT_EQ(said[0],
              "These files in " + root.string()
                  + " were not made by Corvanel and were left in place: my notes.txt and Downloads/other.iso.");
    EXPECT_EQ(said[1], uninstalled(root));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // Downloads stays only because it still holds the user's file; every other entry setup made is
    // gone.
    EXPECT_EQ(left, (std::vector<std::string>{"Downloads", "Saves", "my notes.txt"}));
    // Exactly one kept copy was made, and it holds the profile's bytes.
    const auto copies = KeptSaves(root).list();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readText(root / "Saves" / copies[0].name / "Saved Games/S0000000/profile"), "progress");
    // A new installer on the same root sees no installation.
    EXPECT_FALSE(Installer(root, {}, demoCatalogue()).isInstalled());

    // Once finished, it says so again, and a setup here brings the saves back.
    EXPECT_EQ(uninstall(), (std::vector<std::string>{said[0], said[1]}));
}

TEST_F(UninstallTest, AStoppedUninstallIsFinishedByTheNextOne)
{
    // What a kill leaves after the record went and while the moved entries were being removed.
    fs::remove(root / "installed.json");
    // A staging folder as the next run finds it when the previous run was killed while removing
    // moved entries.
    writeText(root / "Uninstall-staging-0F8FAD5B-D9CB-469F-A165-70867728950E/1/halo2.exe", "MZ");
    // The last copy had already been kept before the kill.
    KeptSaves(root).keepIfChanged();

    // Without a record, only the closing sentence is returned; the leftovers are still removed.
    EXPECT_EQ(uninstall(), std::vector<std::string>{uninstalled(root)});
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Saves"});
    // `keepIfChanged` skips the copy when the saves match the last kept one.
    EXPECT_EQ(KeptSaves(root).list().size(), 1u) << "the unchanged saves were not copied twice";
}

TEST_F(UninstallTest, IsRefusedWhileTheGameHoldsTheLock)
{
    // The lock object holds the lock for the whole test body, standing in for a running game.
    const InstallLock playing(root / "launcher.lock");
    EXPECT_EQ(failureOf(), test_support::competingLauncher);
    EXPECT_TRUE(fs::exists(root / "installed.json"));
    // The refusal comes before any copy of the saves is made.
    EXPECT_FALSE(fs::exists(root / "Saves"));
}

TEST_F(UninstallTest, ChangesNothingWhenTheLastCopyCannotBeMade)
{
    // A link inside the save folder makes the copy fail, and that failure stops the whole
    // uninstall.
    fs::create_symlink("/etc/hostname", root / fs::path(profilePath).parent_path() / "leak");
    const auto before = test_support::treeOf(root);
    EXPECT_EQ(failureOf(),
              "Your saves could not be copied: the save folder holds a link, Saved Games/S0000000/leak, which Corvanel "
              "does not follow. They are still in place. Nothing was uninstalled.");
    // Comparing the whole tree before and after shows that nothing was moved or removed.
    EXPECT_EQ(test_support::treeOf(root), before);
}

TEST_F(UninstallTest, RefusesAFolderThatIsNotCorvanels)
{
    const fs::path other = dir / "Documents";
    writeText(other / "letter.txt", "mine");
    // An installer on a folder setup never used, holding one file of the user's.
    const Installer installer(other, {}, demoCatalogue());
    std::string said;
    try {
        Uninstall(installer).run();
    } catch (const SetupFailure& failure) {
        said = failure.message();
    }
    EXPECT_EQ(said,
              "The folder " + other.string()
                  + " already holds files that Corvanel did not create, such as letter.txt. Choose an empty "
                    "folder or an existing Corvanel folder, then retry.");
    // The user's file stays where it was.
    EXPECT_EQ(test_support::treeOf(other), std::vector<std::string>{"letter.txt"});

    // Once the folder is empty, it is still no installation, and the refusal is worded
    // differently.
    fs::remove(other / "letter.txt");
    try {
        Uninstall(installer).run();
    } catch (const SetupFailure& failure) {
        said = failure.message();
    }
    EXPECT_EQ(said, "There is no installation of Halo 2 in " + other.string() + ", so nothing was removed.");

    // An unreadable record is refused rather than treated as absent, so the game files stay.
    writeText(root / "installed.json", "{ not a record");
    EXPECT_EQ(failureOf(),
              "The folder " + root.string()
                  + " holds an installed.json that Corvanel cannot read as its installation record. Move "
                    "that file out of the folder, or choose an empty folder or an existing Corvanel "
                    "folder, then retry.");
    EXPECT_TRUE(fs::exists(root / "Install/game/halo2.exe"));
}

} // namespace
} // namespace corvanel
