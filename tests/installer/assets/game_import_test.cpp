/*
 * Tests Installer::importGame, and in the last test install, from every kind of source the player
 * may choose. These are an installer folder, its executable, the data archive, a ZIP, a plain game
 * folder or a file inside one, and each must end as the game under root/Install/game. The
 * fixture's import runs one import on a fresh Installer and reduces the outcome to "imported" or
 * the failure text from describe. stagingLeft checks that no "Game-staging-" folder remains in the
 * root. contents flattens a tree into a map from relative path to content, so a whole installed
 * game compares in one equality against installedGame. Where a test snapshots trees with
 * treeState, the user's source and anything outside the root must come out unchanged.
 */
#include "installer/child_process.h"
#include "installer/installer.h"
#include "installer/runner.h"
#include "installer/setup_failure.h"
#include "installer/unique_fd.h"
#include "support/archives.h"
#include "support/hostile_files.h"
#include "support/program.h"
#include "support/temp_dir.h"

#include "demo_catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

using test_support::TempDir;
using test_support::treeState;
using test_support::writeGameFolder;
using test_support::writeText;

// Failure texts the tests expect word for word.
constexpr const char* onlyRegularItems = "Game imports must contain regular files and folders, without symbolic links.";
constexpr const char* unsafePaths = "The selected archive contains unsafe file paths.";
constexpr const char* emptyArchive = "The file empty.bin is not an archive setup can read, or it is empty or damaged. "
                                     "Choose h2pc_data.bin from installer 2.1, or its ZIP, then retry.";
constexpr const char* notInArchive = "The archive does not contain Halo 2. Select h2pc_data.bin from installer 2.1.";
// The configuration file these imports write, unless settings.json in the root says otherwise.
constexpr const char* configuration = "[H2ConfigurationVersion:1]\nskip_intro = true\nfps_limit = 60\n";

/// Relative path -> content of every regular file below `folder` ("/" marks a folder).
std::map<std::string, std::string> contents(const fs::path& folder)
{
    std::map<std::string, std::string> result;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(item.path(), folder).string();
        // Folders get a key ending in "/" with empty content, so an empty folder shows in the
        // comparison and cannot pass for an empty file of the same name.
        result[item.is_directory() ? name + "/" : name]
            = item.is_directory() ? "" : test_support::readText(item.path());
    }
    return result;
}

// The tree an import of writeGameFolder's game should produce, including the configuration file
// setup writes.
std::map<std::string, std::string> installedGame(std::map<std::string, std::string> extra = {})
{
    std::map<std::string, std::string> game{
        {"halo2.exe", "MZ game"},
        {"xlive.dll", "MZ xlive"},
        {"maps/", ""},
        {"maps/shared.map", "shared"},
        {"maps/mainmenu.map", "mainmenu"},
        {"maps/single_player_shared.map", "single player"},
        {"halo2config1.ini", configuration},
    };
    // std::map::merge never overwrites an existing key, so extra can only add paths. Tests that
    // change an existing entry assign it after the call.
    game.merge(extra);
    return game;
}

struct GameImportTest : ::testing::Test {
    TempDir temp;

    /// Imports into `root` (a folder below the temporary one); the failure's text, or "imported".
    std::string import(const fs::path& source, const fs::path& root = "root")
    {
        // A new Installer for each call, so nothing carries over between imports except what is on
        // disk in the root.
        Installer installer(temp / root);
        try {
            installer.importGame(source);
            return "imported";
        } catch (const std::exception& error) {
            return describe(error);
        }
    }

    bool stagingLeft(const fs::path& root = "root")
    {
        std::error_code error;
        // The error_code overload yields no entries for a root that was never made, instead of
        // throwing, so a refusal that created no root reads as nothing left.
        for (const auto& item : fs::directory_iterator(temp / root, error))
            if (item.path().filename().string().starts_with("Game-staging-"))
                return true;
        return false;
    }
};

// Hostile archives given to the whole import: each is refused, leaves no staging folder, and
// changes nothing beside the destination.
TEST_F(GameImportTest, HostileArchivesAreRefusedWithoutTouchingAnythingOutside)
{
    // Files outside the destination that makeHostileArchive is given as its target, one readable
    // only by its owner. The treeState snapshot taken before is compared after every case.
    writeText(temp / "canary" / "secret", "secret");
    fs::permissions(temp / "canary" / "secret", fs::perms::owner_read | fs::perms::owner_write);
    writeText(temp / "canary" / "public.txt", "public");
    writeText(temp / "canary" / "sub" / "inner.txt", "inner");
    const std::string canary = treeState(temp / "canary");

    // The refusal text for an archive holding a kind of entry setup does not take, with the
    // archive's file name in it.
    const auto unwanted = [](const std::string& file, const std::string& kind) {
        return file + " holds " + kind
            + ", which setup does not take from a game archive. Choose the h2pc_data.bin from installer 2.1 or the "
              "ZIP as downloaded.";
    };
    // The symlink-hardlink kind appears twice, once as a .zip file and once as a .bin file.
    const struct {
        const char* kind;
        const char* file;
        std::string message;
    } cases[] = {
        {"absolute", "absolute.bin", unsafePaths},
        {"parent", "parent.zip", unsafePaths},
        {"backslash-parent", "backslash-parent.bin", unsafePaths},
        {"backslash-absolute", "backslash-absolute.bin", unsafePaths},
        {"drive-letter", "drive-letter.zip", unsafePaths},
        {"drive-letter-tar", "drive-letter-tar.bin", unsafePaths},
        {"warning", "warning.bin",
         "The file warning.bin is not an archive setup can read, or it is empty or damaged. Choose h2pc_data.bin "
         "from installer 2.1, or its ZIP, then retry."},
        {"empty", "empty.bin", emptyArchive},
        {"symlink-write", "symlink-write.bin", onlyRegularItems},
        {"symlink-left", "symlink-left.zip", onlyRegularItems},
        {"symlink-inside", "symlink-inside.zip", onlyRegularItems},
        {"symlink-hardlink", "symlink-hardlink.zip", onlyRegularItems},
        {"symlink-hardlink", "symlink-hardlink.bin", onlyRegularItems},
        {"hardlink-absolute", "hardlink-absolute.bin", unwanted("hardlink-absolute.bin", "a hard link")},
        {"fifo", "fifo.bin", unwanted("fifo.bin", "a named pipe")},
        {"device", "device.bin", unwanted("device.bin", "a device")},
        {"inner-hostile", "inner-hostile.zip", onlyRegularItems},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path archive = temp / "archives" / c.file;
        fs::create_directories(archive.parent_path());
        test_support::makeHostileArchive(c.kind, archive, temp / "canary");
        // Snapshot taken after the archive is made, so a refusal must also leave the archive and
        // its neighbours as they were.
        const std::string source = treeState(temp / "archives");

        EXPECT_EQ(import(archive), c.message);
        EXPECT_FALSE(stagingLeft());
        EXPECT_FALSE(fs::exists(temp / "root" / "Install" / "game"));
        EXPECT_EQ(treeState(temp / "canary"), canary);
        EXPECT_EQ(treeState(temp / "archives"), source);
        // Any path under the whole temporary folder whose name contains "planted" fails the case,
        // wherever an extraction might have put it. Folders it may not read are skipped instead of
        // stopping the walk.
        for (const auto& item :
             fs::recursive_directory_iterator(temp.path(), fs::directory_options::skip_permission_denied))
            EXPECT_THAT(item.path().filename().string(), ::testing::Not(::testing::HasSubstr("planted")))
                << item.path();
    }
}

// Folders their owner may not open must not keep the staging folder alive.
TEST_F(GameImportTest, LockedFoldersDoNotOutliveTheStagingFolder)
{
    test_support::makeHostileArchive("locked-folder", temp / "locked.bin", temp / "canary");
    const std::string outcome = import(temp / "locked.bin");
    // As root, file permission checks do not apply: the locked folder is read and the import goes
    // on to find no game. Otherwise the tree check stops at the folder it may not open. In both
    // cases the staging folder must be gone.
    if (::geteuid() == 0)
        EXPECT_EQ(outcome, notInArchive);
    else
        EXPECT_THAT(outcome, ::testing::HasSubstr("Permission denied")); // the tree check cannot read it
    EXPECT_FALSE(stagingLeft());
}

// The same import tests, run again by the user nobody: an unprivileged owner cannot remove a
// folder with mode 000 or create device nodes, and the tree checks meet unreadable folders.
TEST_F(GameImportTest, UnprivilegedUserGetsTheSameResults)
{
    // Only meaningful as root. It reruns this suite and UnpackTest as the user nobody, leaving out
    // this test itself so it does not recurse, and shows the child's log if it fails.
    if (::geteuid() != 0)
        GTEST_SKIP() << "already running unprivileged: the other tests cover it";
    if (!test_support::canRunAsNobody())
        GTEST_SKIP() << "this machine does not allow switching to the user nobody";
    const fs::path log = temp / "unprivileged.log";
    const int status = test_support::rerunAsNobody(
        "GameImportTest.*:UnpackTest.*:-GameImportTest.UnprivilegedUserGetsTheSameResults", log);
    EXPECT_EQ(status, 0) << test_support::readText(log);
}

// Every kind of choice travels to one installed game; the user's source stays byte-identical.
TEST_F(GameImportTest, EveryKindOfSourceEndsAsTheInstalledGame)
{
    const fs::path user = temp / "user";
    writeGameFolder(user / "game");
    writeText(user / "installer" / "h2pc_installer_2.1" / "h2pc_installer.exe", "MZ installer");
    // The data archive holds only the game's three top-level entries from user/game, packed with
    // 7zip.
    test_support::makeArchive(user / "installer" / "h2pc_installer_2.1" / "h2pc_data.bin", "7zip", user / "game",
                              {"halo2.exe", "xlive.dll", "maps"});
    test_support::makeArchive(user / "sources" / "h2pc_installer_2.1.zip", "zip", user / "installer",
                              {"h2pc_installer_2.1"});
    fs::create_directories(user / "nested" / "Games");
    fs::copy(user / "game", user / "nested" / "Games" / "Halo 2", fs::copy_options::recursive);
    // Upper-case extension, with the game two folders deep under Games; the row still expects the
    // same installed game.
    test_support::makeArchive(user / "sources" / "game-only.ZIP", "zip", user / "nested", {"Games"});
    writeText(user / "nothing" / "readme.txt", "no game here");
    test_support::makeArchive(user / "sources" / "nothing.zip", "zip", user / "nothing", {"readme.txt"});
    // A game folder whose copy holds an inner archive: the archive's game is the one installed.
    writeGameFolder(user / "packed");
    writeText(user / "packed" / "maps" / "from-archive.map", "inner");
    writeGameFolder(user / "game-with-archive");
    test_support::makeArchive(user / "game-with-archive" / "extras" / "h2pc_data.bin", "7zip", user / "packed",
                              {"halo2.exe", "xlive.dll", "maps"});

    // The extra map marks that the inner archive's game was installed, not the folder around it.
    const auto fromArchive = installedGame({{"maps/from-archive.map", "inner"}});
    const struct {
        fs::path source;
        std::string outcome;
        // Defaults to the standard installed game, so most rows give only the source and the
        // outcome.
        std::map<std::string, std::string> game = installedGame();
    } cases[] = {
        {"installer/h2pc_installer_2.1", "imported"},
        {"installer/h2pc_installer_2.1/h2pc_installer.exe", "imported"},
        {"installer/h2pc_installer_2.1/h2pc_data.bin", "imported"},
        {"sources/h2pc_installer_2.1.zip", "imported"},
        {"sources/game-only.ZIP", "imported"},
        {"game", "imported"},
        {"game/halo2.exe", "imported"},
        {"nested", "imported"},
        {"sources/nothing.zip", notInArchive},
        {"game-with-archive", "imported", fromArchive},
        {"game-with-archive/extras/h2pc_data.bin", "imported", fromArchive},
    };
    const std::string before = treeState(user);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Each case gets its own root, so no import replaces another's game. The root is removed
        // once its checks are done.
        const fs::path root = "root" + std::to_string(index++);
        EXPECT_EQ(import(user / c.source, root), c.outcome);
        EXPECT_FALSE(stagingLeft(root));
        if (c.outcome == "imported")
            EXPECT_EQ(contents(temp / root / "Install" / "game"), c.game);
        else
            EXPECT_FALSE(fs::exists(temp / root / "Install" / "game"));
        fs::remove_all(temp / root);
        // Checked after every case, so one import's change to the user's files cannot be hidden by
        // a later one.
        EXPECT_EQ(treeState(user), before);
    }
}

// The fixture kit's installer folder, its ZIP and its plain game folder all install the same
// game, and the kit is left as it was.
TEST_F(GameImportTest, FixtureKitSourcesInstallTheSameGame)
{
    const fs::path kit = CORVANEL_FIXTURES_DIR;
    const std::string before = treeState(kit / "h2pc_installer_2.1") + treeState(kit / "game");
    const std::string zip = test_support::readText(kit / "h2pc_installer_2.1.zip");
    auto expected = contents(kit / "game");
    // Whatever configuration file the kit's game folder holds, the installed one is the text setup
    // writes.
    expected["halo2config1.ini"] = configuration;
    int index = 0;
    for (const char* source :
         {"h2pc_installer_2.1", "h2pc_installer_2.1.zip", "h2pc_installer_2.1/h2pc_data.bin", "game"}) {
        SCOPED_TRACE(source);
        const fs::path root = "kit" + std::to_string(index++);
        ASSERT_EQ(import(kit / source, root), "imported");
        EXPECT_EQ(contents(temp / root / "Install" / "game"), expected);
        EXPECT_FALSE(stagingLeft(root));
    }
    EXPECT_EQ(treeState(kit / "h2pc_installer_2.1") + treeState(kit / "game"), before);
    // The ZIP is compared byte for byte, the folders by treeState.
    EXPECT_EQ(test_support::readText(kit / "h2pc_installer_2.1.zip"), zip);
}

TEST_F(GameImportTest, ImportingAgainReplacesTheGameAndKeepsThePrefix)
{
    writeGameFolder(temp / "first");
    writeText(temp / "first" / "maps" / "only-in-first.map", "old");
    writeGameFolder(temp / "second");
    writeText(temp / "second" / "maps" / "shared.map", "new shared");
    writeText(temp / "root" / "Install" / "prefix" / "system.reg", "registry");
    fs::create_directories(temp / "root" / "Install" / "game" / "leftover" / "locked");
    // A leftover folder with mode 000 in the old game, which the replacement must also remove.
    fs::permissions(temp / "root" / "Install" / "game" / "leftover" / "locked", fs::perms::none);

    ASSERT_EQ(import(temp / "first"), "imported");
    ASSERT_EQ(import(temp / "second"), "imported");
    // only-in-first.map is not expected: the second import replaces the whole game folder, not
    // just the files it brings.
    auto expected = installedGame();
    expected["maps/shared.map"] = "new shared";
    EXPECT_EQ(contents(temp / "root" / "Install" / "game"), expected);
    EXPECT_EQ(test_support::readText(temp / "root" / "Install" / "prefix" / "system.reg"), "registry");
    // 60 bytes is the configuration text: 27 for the header line, 18 for skip_intro and 15 for
    // fps_limit. A second write appended to the first would give 120.
    EXPECT_EQ(fs::file_size(temp / "root" / "Install" / "game" / "halo2config1.ini"), 60u);
}

// Setting up again keeps what the player chose for the configuration file.
TEST_F(GameImportTest, TheConfigurationFileIsWrittenFromTheSavedGameSettings)
{
    writeGameFolder(temp / "game");
    // The saved settings decide the file's text: skip_intro "off" is written as false and
    // fps_limit "144" as 144.
    writeText(temp / "root" / "settings.json",
              R"({"format":1,"display":"window","fps_limit":"144","skip_intro":"off","vsync":"on","sound":"on",)"
              R"("xbox_pads":"on","prefixPending":false})");
    ASSERT_EQ(import(temp / "game"), "imported");
    EXPECT_EQ(test_support::readText(temp / "root" / "Install" / "game" / "halo2config1.ini"),
              "[H2ConfigurationVersion:1]\nskip_intro = false\nfps_limit = 144\n");
}

TEST_F(GameImportTest, TopLevelLeftoversAreRemovedAndDeeperOnesKept)
{
    writeGameFolder(temp / "game");
    // The rows show which top-level names go: anything beginning with halo2config or
    // halo2accounts, in any case; imgui.ini in any case; and the Logs folder. Names that only
    // contain or extend these (my_halo2config.ini, imgui.ini.bak, logs.txt, LOGS2) stay, and so
    // does every match below maps.
    for (const char* name : {"halo2config1.ini", "Halo2Config_old.ini", "HALO2CONFIG", "halo2accounts.json",
                             "Halo2Accounts_backup.bin", "imgui.ini", "ImGui.INI", "Logs/today.txt", "halo2accounts/x"})
        writeText(temp / "game" / name, "left over");
    for (const char* name : {"imgui.ini.bak", "logs.txt", "my_halo2config.ini", "maps/halo2accounts.json",
                             "maps/logs/old.txt", "maps/imgui.ini", "maps/halo2config1.ini"})
        writeText(temp / "game" / name, "kept");
    fs::create_directories(temp / "game" / "LOGS2");

    ASSERT_EQ(import(temp / "game"), "imported");
    EXPECT_EQ(contents(temp / "root" / "Install" / "game"),
              installedGame({{"imgui.ini.bak", "kept"},
                             {"logs.txt", "kept"},
                             {"my_halo2config.ini", "kept"},
                             {"maps/halo2accounts.json", "kept"},
                             {"maps/logs/", ""},
                             {"maps/logs/old.txt", "kept"},
                             {"maps/imgui.ini", "kept"},
                             {"maps/halo2config1.ini", "kept"},
                             {"LOGS2/", ""}}));
    // The leftover halo2config1.ini from the source is replaced by the one setup writes.
    EXPECT_EQ(test_support::readText(temp / "root" / "Install" / "game" / "halo2config1.ini"), configuration);
}

TEST_F(GameImportTest, GameFolderWithLinkOrSpecialFileIsRefusedBeforeCopying)
{
    writeGameFolder(temp / "linked");
    fs::create_symlink("/etc/passwd", temp / "linked" / "maps" / "extra.map");
    writeGameFolder(temp / "piped");
    ASSERT_EQ(::mkfifo((temp / "piped" / "maps" / "pipe").c_str(), 0600), 0);
    for (const char* source : {"linked", "piped"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(import(temp / source), onlyRegularItems);
        EXPECT_FALSE(stagingLeft());
        // The refusal comes before anything is made: not even root/Install exists.
        EXPECT_FALSE(fs::exists(temp / "root" / "Install"));
    }
}

TEST_F(GameImportTest, FolderWithoutAGameAnyMoreIsRefused)
{
    writeGameFolder(temp / "game");
    Installer installer(temp / "root");
    // The folder is accepted when chosen, then deleted before the import, so the source is checked
    // again when the import starts.
    EXPECT_EQ(installer.gameInput(temp / "game"), temp / "game");
    fs::remove_all(temp / "game");
    EXPECT_EQ(import(temp / "game"),
              "The selected game files are no longer available. Choose your h2pc_installer_2.1 folder again.");
    EXPECT_FALSE(stagingLeft());
}

// Folders that are read-only in the archive or the chosen folder (as a ZIP's read-only
// attribute lists them) are installed, and stay replaceable by their owner; no folder of the
// installed game is writable by others, whatever the umask.
TEST_F(GameImportTest, GameFoldersEndOwnerWritableAndClosedToOthers)
{
    // With umask 0, any closed permission bits in the installed game must come from setup itself.
    const test_support::ScopedUmask permissive(0);
    const fs::path source = temp / "source";
    writeGameFolder(source / "Halo 2");
    const auto setFolders = [&](fs::perms mode) {
        for (const fs::path folder : {source / "Halo 2" / "maps", source / "Halo 2"})
            fs::permissions(folder, mode);
    };
    // Mode 0555: the folders are readable and enterable but not writable, even by their owner.
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
        | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    setFolders(readOnly);
    test_support::makeArchive(temp / "read-only.zip", "zip", source, {"Halo 2"});
    test_support::makeArchive(temp / "read-only.bin", "ustar", source, {"Halo 2"});
    setFolders(fs::perms::all);
    test_support::makeArchive(temp / "open.zip", "zip", source, {"Halo 2"});

    int index = 0;
    for (const fs::path chosen :
         {temp / "read-only.zip", temp / "read-only.bin", temp / "open.zip", source / "Halo 2"}) {
        SCOPED_TRACE(chosen);
        const fs::path root = "root" + std::to_string(index++);
        // Two runs into the same root, so the second import must be able to replace folders the
        // first one installed.
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(import(chosen, root), "imported");
            const fs::path game = temp / root / "Install" / "game";
            EXPECT_EQ(contents(game), installedGame());
            for (const fs::path folder : {game, game / "maps"})
                EXPECT_EQ(test_support::permissionsOf(folder) & 0722, 0700u) << folder;
        }
    }
}

// The archiver lists a byte it cannot print as an octal escape; such names are harmless.
TEST_F(GameImportTest, NamesBeginningWithALatin1OrAControlByteAreKept)
{
    int index = 0;
    for (const char* archive : {"codepage-names.bin", "codepage-names-zip.zip"}) {
        SCOPED_TRACE(archive);
        const std::string kind = fs::path(archive).stem().string();
        test_support::makeHostileArchive(kind, temp / archive, temp / "canary");
        const fs::path root = "root" + std::to_string(index++);
        ASSERT_EQ(import(temp / archive, root), "imported");
        // Each literal is split after its hex escape, because "b" and "e" are hex digits and would
        // otherwise be read as part of the escape.
        auto expected = installedGame({{"\x9a"
                                        "ber.txt",
                                        "latin"},
                                       {"\x01"
                                        "start.txt",
                                        "control"}});
        // Assigned after the call because merge never overwrites an existing key.
        expected["maps/single_player_shared.map"] = "sp";
        EXPECT_EQ(contents(temp / root / "Install" / "game"), expected);
    }
}

/// Clears the locale variables for its lifetime, as for an application started from Finder.
class NoLocale {
public:
    // Saves each of the four variables that is set, then unsets all four. The destructor restores
    // only those that were saved, so a variable that was unset before stays unset.
    NoLocale()
    {
        for (const char* name : names) {
            if (const char* value = std::getenv(name))
                saved_[name] = value;
            ::unsetenv(name);
        }
    }
    ~NoLocale()
    {
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    static constexpr const char* names[] = {"LANG", "LC_ALL", "LC_CTYPE", "LANGUAGE"};
    std::map<std::string, std::string> saved_;
};

TEST_F(GameImportTest, NonAsciiNamesSurviveWithoutALocale)
{
    writeGameFolder(temp / "game");
    writeText(temp / "game" / "maps" / "\u00DCberfall.map", "umlaut");
    writeText(temp / "game" / "\u65E5\u672C\u8A9E" / "\u30D5\u30A1\u30A4\u30EB.txt", "japanese");
    // The ZIP is written with Python's zipfile module, which stores the names in UTF-8.
    const std::string script = "import os, sys, zipfile\n"
                               "with zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
                               "    for top, folders, files in os.walk(sys.argv[1]):\n"
                               "        for f in files:\n"
                               "            p = os.path.join(top, f)\n"
                               "            z.write(p, os.path.relpath(p, sys.argv[1]))\n";
    ASSERT_EQ(test_support::runProgram(
                  {"/usr/bin/python3", "-c", script, (temp / "game").string(), (temp / "game.zip").string()}),
              0);

    {
        // The locale is cleared only for the import; the comparison runs after the variables are
        // back.
        NoLocale noLocale;
        ASSERT_EQ(import(temp / "game.zip"), "imported");
    }
    EXPECT_EQ(contents(temp / "root" / "Install" / "game"),
              installedGame({{"maps/\u00DCberfall.map", "umlaut"},
                             {"\u65E5\u672C\u8A9E/", ""},
                             {"\u65E5\u672C\u8A9E/\u30D5\u30A1\u30A4\u30EB.txt", "japanese"}}));
}

// A stop requested while a large file is being copied ends the copy inside that file: nothing
// more is copied, checked or started, nothing more is said, and the staging folder goes.
TEST_F(GameImportTest, AStopDuringTheCopyEndsItInsideTheFileAndStartsNothingMore)
{
    const fs::path source = temp / "source";
    writeGameFolder(source);
    // 256 << 20 = 268,435,456 bytes, the size the partial copy is measured against.
    constexpr std::uintmax_t bigSize = std::uintmax_t{256} << 20;
    writeText(source / "maps/big.map", "");
    fs::resize_file(source / "maps/big.map", bigSize); // sparse: no blocks written here

    const fs::path root = temp / "root";
    // The copy of big.map below the staging folder, once it exists.
    const auto copyOfBigMap = [&]() -> std::optional<fs::path> {
        std::error_code error;
        for (const auto& item : fs::directory_iterator(root, error))
            if (item.path().filename().string().starts_with("Game-staging-")
                && fs::exists(item.path() / "Imported/maps/big.map", error))
                return item.path() / "Imported/maps/big.map";
        return std::nullopt;
    };
    bool stopped = false;
    UniqueFd partial; ///< the copy of big.map as it was when the stop was requested
    std::vector<std::string> saidAfterStop;
    std::vector<SetupStage> startedAfterStop;

    // Host queries with freeSpace left empty and the platform's x86 probe.
    const HostQueries noSpaceCheck{.freeSpace = {}, .x86Probe = HostQueries::platform().x86Probe};
    Installer installer(
        root,
        [&](const std::string& line) {
            // Keeps only the lines said after the stop, which the test requires to be none.
            if (stopped)
                saidAfterStop.push_back(line);
        },
        demoCatalogue(), noSpaceCheck);
    installer.setStageReport([&](const StageEvent& event) {
        if (stopped && event.kind == StageEvent::Kind::Started)
            startedAfterStop.push_back(event.stage);
    });
    installer.setStopRequest([&] {
        // Requested once part of the large file has been copied, or once the import is over.
        std::error_code error;
        // The first time the staging copy of big.map has bytes, the test opens it and sets
        // stopped. The open descriptor keeps the file's size readable after the staging folder is
        // removed.
        if (const auto copy = copyOfBigMap(); !stopped && copy && fs::file_size(*copy, error) > 0 && !error) {
            partial = UniqueFd(::open(copy->c_str(), O_RDONLY | O_CLOEXEC));
            stopped = true;
        }
        // Also stops once the game is installed, so a run where the stop never fell inside the
        // copy still ends, and then fails on partial.
        stopped = stopped || fs::exists(root / "Install/game");
        return stopped;
    });

    EXPECT_THROW(installer.install(source, std::nullopt, std::nullopt), SetupStopped);
    ASSERT_TRUE(partial) << "the stop was asked for while the large file was being copied";
    struct stat copied { };
    ASSERT_EQ(::fstat(partial.get(), &copied), 0);
    // A size below 268,435,456 bytes shows the copy ended inside the file rather than after it.
    EXPECT_LT(static_cast<std::uintmax_t>(copied.st_size), bigSize) << "the copy ended inside the file";
    EXPECT_EQ(saidAfterStop, std::vector<std::string>{});
    EXPECT_EQ(startedAfterStop, std::vector<SetupStage>{});
    EXPECT_FALSE(fs::exists(root / "Install/game"));
    EXPECT_FALSE(stagingLeft());
}

} // namespace
} // namespace corvanel
