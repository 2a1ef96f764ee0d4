// What repair finds and what it refuses, on small stand-in installations (no Wine runs here).
#include "app/cli.h"
#include "installer/install_lock.h"
#include "installer/installer.h"
#include "installer/platform.h"
#include "installer/windows/windows_kit.h"
#include "support/archives.h"
#include "support/digest.h"
#include "support/program.h"
#include "support/runtime_choice.h"
#include "support/temp_dir.h"
#include "support/user_sentences.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>

#include <sys/stat.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::writeText;

// Bytes written as the installed audio decoder. standInCatalogue puts their digest in the
// catalogue, so a root built here passes the decoder's digest check, and any other bytes at that
// path fail it.
const std::string decoderBytes = "MZ decoder";

/// A catalogue that accepts the stand-in decoder; nothing is ever downloaded here.
Catalogue standInCatalogue()
{
    // Starts from the release catalogue, so every expected value except the codec digest stays the
    // release one.
    Catalogue catalogue = releaseCatalogue();
    catalogue.codecHash = test_support::digestOf(decoderBytes);
    return catalogue;
}

/// Everything repair looks at, in place and valid.
void makeCompleteRoot(const fs::path& root)
{
    // The shared helper lays out the installed state. The decoder and the lock file are added on
    // top because repair also looks at both.
    test_support::makeInstalledState(root);
    // The decoder goes into syswow64 with exactly the bytes whose digest the catalogue carries, so
    // the AudioDecoder check has nothing to report on a fresh root.
    writeText(root / "Install/prefix/drive_c/windows/syswow64/wmadmod.dll", decoderBytes);
    // The lock file exists before any snapshot is taken. A repair that takes the lock on
    // launcher.lock therefore leaves treeState unchanged when it is refused or finds nothing to
    // do.
    writeText(root / "launcher.lock", "");
    fs::permissions(root / "launcher.lock", fs::perms::owner_read | fs::perms::owner_write); // as the launcher makes it
}

// The result of one command-line run. The two streams are kept apart so each case can check that a
// message went to the right one and nothing went to the other.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs repair as a user would from the command line, with --home naming the root. The adjusted
// catalogue is passed in so the decoder digest matches, and both streams are captured in strings.
Outcome repairCli(const fs::path& root)
{
    std::ostringstream out, err;
    const int status = runCLI({"corvanel", "--cli", "--repair", "--home", root.string()}, out, err, standInCatalogue());
    return {status, out.str(), err.str()};
}

// Tail shared by refusals whose remedy is a fresh setup. It continues a sentence that names the
// missing file, for example "The game file halo2.exe is missing" followed by this text.
std::string deleteRecordAdvice(const fs::path& root)
{
    return ", so the game files need to be set up again; nothing was changed. Delete installed.json in " + root.string()
        + ", then set up again from your h2pc_installer_2.1 folder; your saves are kept.\n";
}

// Each case damages a complete root in a way repair must refuse. The run must exit with 1, print
// nothing on stdout and print exactly the expected message on stderr. treeState taken after the
// damage must match treeState after the run, so a refusal writes nothing at all.
TEST(Repair, RefusesWhatItCannotRepairAndChangesNothing)
{
    TempDir folder;
    const struct {
        const char* name;
        // damage is applied to a freshly built root. message builds the expected stderr from that
        // root's path, because most refusals name the folder.
        std::function<void(const fs::path&)> damage;
        std::function<std::string(const fs::path&)> message;
    } cases[] = {
        {"no record", [](const fs::path& root) { fs::remove(root / "installed.json"); },
         [](const fs::path& root) {
             return "There is no installation to repair in " + root.string() + ". Set up Halo 2 first.\n";
         }},
        {"record of another format",
         [](const fs::path& root) {
             // A record that parses but carries format number 2. The expected refusal asks for an
             // update, not a fresh setup, and does not name the root.
             writeText(root / "installed.json", R"({"format":2,"launcherVersion":"9","engine":"e","installedAt":1})");
         },
         [](const fs::path&) {
             return std::string("This installation was recorded in format 2, which this version of Corvanel cannot "
                                "repair, so nothing was changed. Update Corvanel, then retry.\n");
         }},
        {"record is a folder",
         [](const fs::path& root) {
             // The record is replaced by a directory of the same name, which must be refused
             // without being removed.
             fs::remove(root / "installed.json");
             fs::create_directory(root / "installed.json");
         },
         [](const fs::path& root) {
             return "The installation record installed.json is a folder, so nothing was changed. Move it out of "
                 + root.string() + ", then set up Halo 2 again.\n";
         }},
        {"game executable missing", [](const fs::path& root) { fs::remove(root / "Install/game/halo2.exe"); },
         [](const fs::path& root) { return "The game file halo2.exe is missing" + deleteRecordAdvice(root); }},
        {"a map missing, with the runtime gone too",
         [](const fs::path& root) {
             // The runtime is removed too, and repair could rebuild it. The missing map must still
             // refuse the whole repair, so the runtime stays missing as well.
             fs::remove(root / "Install/game/maps/shared.map");
             fs::remove_all(root / "Runtime");
         },
         [](const fs::path& root) { return "The game file maps/shared.map is missing" + deleteRecordAdvice(root); }},
        {"a graphics library missing, and the DirectX installer it comes from",
         [](const fs::path& root) { fs::remove(root / "Install/game/d3dx9_43.dll"); },
         [](const fs::path& root) {
             // makeCompleteRoot does not create temp/directx.exe, the only source of the graphics
             // libraries, so the missing d3dx9_43.dll cannot be restored here.
             return "The game's DirectX installer temp/directx.exe is missing, and the graphics libraries cannot be "
                    "restored without it, so nothing was changed. Delete installed.json in "
                 + root.string() + ", then set up again from your h2pc_installer_2.1 folder; your saves are kept.\n";
         }},
        {"the saves cannot be copied first",
         [](const fs::path& root) {
             // Removing the runtime gives repair work to do. The save folder then gets a real save
             // file and a symbolic link to a path outside the root, and the save copy, and so the
             // repair, must stop at that link.
             fs::remove_all(root / "Runtime");
             const fs::path saves = root / "Install/prefix/drive_c/users/player/AppData/Local/Microsoft/Halo 2";
             writeText(saves / "Saved Games/S0000000/profile", "progress");
             fs::create_symlink("/etc/hostname", saves / "Saved Games/leak");
         },
         [](const fs::path&) {
             return std::string("Your saves could not be copied: the save folder holds a link, Saved Games/leak, "
                                "which Corvanel does not follow. They are still in place. Nothing was repaired.\n");
         }},
    };
    // Every case gets its own root under one TempDir, named after the case, so damage from one
    // case cannot reach another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = folder / c.name;
        makeCompleteRoot(root);
        c.damage(root);
        // The snapshot is taken after the damage, so it records exactly what repair found and must
        // leave alone.
        const std::string before = test_support::treeState(root);

        const Outcome outcome = repairCli(root);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.message(root));
        EXPECT_EQ(test_support::treeState(root), before);
    }

    // A root that does not exist at all gets the same no-record refusal. The check after it
    // requires that refusing does not create the folder.
    const fs::path nowhere = folder / "nowhere";
    EXPECT_EQ(repairCli(nowhere).err,
              "There is no installation to repair in " + nowhere.string() + ". Set up Halo 2 first.\n");
    EXPECT_FALSE(fs::exists(nowhere)) << "a refused repair creates no root";
}

TEST(Repair, LeavesACompleteInstallationAsItIs)
{
    TempDir folder;
    makeCompleteRoot(folder / "root");
    // Guards the premise. If the freshly built root already lacked a part, the rest of this test
    // would exercise a repair instead of the no-op path.
    ASSERT_TRUE(Installer(folder / "root", {}, standInCatalogue()).missingParts().empty());
    const std::string before = test_support::treeState(folder / "root");

    const Outcome outcome = repairCli(folder / "root");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "The installation is already complete, so nothing was changed. Launch Halo 2 to play.\n");
    EXPECT_EQ(outcome.err, "");
    // A complete root must come through byte for byte unchanged, including the lock file and any
    // log.
    EXPECT_EQ(test_support::treeState(folder / "root"), before) << "not even the setup log is written";
}

// The runtime is removed so repair would have work to do. The only reason left to refuse is the
// lock held below.
TEST(Repair, IsRefusedWhileAnotherLauncherHoldsTheRoot)
{
    TempDir folder;
    makeCompleteRoot(folder / "root");
    fs::remove_all(folder / "root/Runtime");
    const std::string before = test_support::treeState(folder / "root");
    // The lock is held by this process for the rest of the scope, so it is still taken while
    // repairCli runs and tries to take the same file.
    const InstallLock held(folder / "root/launcher.lock");

    const Outcome outcome = repairCli(folder / "root");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, test_support::competingLauncherLine);
    EXPECT_EQ(test_support::treeState(folder / "root"), before);
}

// Each damage is found by the part that rebuilds it, and the installed-state test, which reads
// the same table, no longer counts the root as installed; only the decoder's digest is repair's alone.
TEST(Repair, NamesEachMissingOrDamagedPart)
{
    // Every case damages one thing and must yield exactly one missing part, of the expected kind
    // and with the expected description.
    TempDir folder;
    // Relative path joined onto each root. The decoder lambdas capture it by reference, and it
    // outlives the loop that calls them.
    const fs::path syswow64 = "Install/prefix/drive_c/windows/syswow64";
    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
        InstallationPart part;
        std::string description;
        // What isInstalled must report after the damage. Only the "decoder replaced" case expects
        // true: the installed-state test does not compare the decoder's digest.
        bool stillInstalled;
    } cases[] = {
        {"record removed", [](const fs::path& r) { fs::remove(r / "installed.json"); }, InstallationPart::Record,
         "The installation record installed.json is missing.", false},
        {"record cut short", [](const fs::path& r) { writeText(r / "installed.json", R"({"format":1,"launch)"); },
         InstallationPart::Record, "The installation record installed.json cannot be read.", false},
        {"record of format 2",
         [](const fs::path& r) {
             writeText(r / "installed.json", R"({"format":2,"launcherVersion":"","engine":"","installedAt":0})");
         },
         InstallationPart::Record,
         "The installation record has format 2, which this version of Corvanel does not know.", false},
        {"game executable removed", [](const fs::path& r) { fs::remove(r / "Install/game/halo2.exe"); },
         InstallationPart::GameFiles, "The game file halo2.exe is missing from the game folder.", false},
        {"wine not executable",
         [](const fs::path& r) { fs::permissions(r / "Runtime/wswine.bundle/bin/wine", fs::perms(0644)); },
         InstallationPart::Runtime, "The compatibility runtime is missing or incomplete.", false},
        {"runtime libraries removed", [](const fs::path& r) { fs::remove_all(r / "Runtime/lib"); },
         InstallationPart::Runtime, "The compatibility runtime is missing or incomplete.", false},
        {"wine is a folder",
         [](const fs::path& r) {
             fs::remove(r / "Runtime/wswine.bundle/bin/wine");
             fs::create_directories(r / "Runtime/wswine.bundle/bin/wine");
         },
         InstallationPart::Runtime, "The compatibility runtime is missing or incomplete.", false},
        {"wine is an empty executable", [](const fs::path& r) { writeText(r / "Runtime/wswine.bundle/bin/wine", ""); },
         InstallationPart::Runtime, "The compatibility runtime is missing or incomplete.", false},
        {"graphics library emptied", [](const fs::path& r) { writeText(r / "Install/game/d3dx9_43.dll", ""); },
         InstallationPart::GraphicsLibraries, "The graphics library d3dx9_43.dll in the game folder is damaged.",
         false},
        {"graphics library is a link to a filled file",
         [](const fs::path& r) {
             // The original bytes are kept under another name and reached through a relative link.
             // The library is still reported as damaged, so a link is not accepted even when it
             // leads to good content.
             fs::rename(r / "Install/game/d3dx9_43.dll", r / "Install/game/d3dx9_43.dll.kept");
             fs::create_symlink("d3dx9_43.dll.kept", r / "Install/game/d3dx9_43.dll");
         },
         InstallationPart::GraphicsLibraries, "The graphics library d3dx9_43.dll in the game folder is damaged.",
         false},
        {"a folder where a graphics library belongs",
         [](const fs::path& r) {
             // Writing a file beneath the name turns d3dx9_31.dll into a folder holding user
             // content. It gets its own description, distinct from "damaged".
             fs::remove(r / "Install/game/d3dx9_31.dll");
             writeText(r / "Install/game/d3dx9_31.dll/notes.txt", "mine");
         },
         InstallationPart::GraphicsLibraries,
         "The game folder holds a folder named d3dx9_31.dll where the graphics library of that name belongs.", false},
        {"graphics library removed", [](const fs::path& r) { fs::remove(r / "Install/game/D3DCompiler_43.dll"); },
         InstallationPart::GraphicsLibraries,
         "The graphics library D3DCompiler_43.dll is missing from the game folder.", false},
        {"system registry removed", [](const fs::path& r) { fs::remove(r / "Install/prefix/system.reg"); },
         InstallationPart::WindowsEnvironment, test_support::missingSystemRegistry, false},
        {"system registry emptied", [](const fs::path& r) { writeText(r / "Install/prefix/system.reg", ""); },
         InstallationPart::WindowsEnvironment, test_support::missingSystemRegistry, false},
        {"system registry is a folder",
         [](const fs::path& r) {
             fs::remove(r / "Install/prefix/system.reg");
             fs::create_directories(r / "Install/prefix/system.reg/x");
         },
         InstallationPart::WindowsEnvironment, test_support::missingSystemRegistry, false},
        {"system registry is a named pipe",
         [](const fs::path& r) {
             fs::remove(r / "Install/prefix/system.reg");
             // A named pipe at the registry path must be reported, not read: opening a pipe for
             // reading waits until a writer appears.
             ASSERT_EQ(::mkfifo((r / "Install/prefix/system.reg").c_str(), 0600), 0);
         },
         InstallationPart::WindowsEnvironment, test_support::missingSystemRegistry, false},
        {"system registry without our machine setting",
         [](const fs::path& r) { test_support::eraseLinesWith(r / "Install/prefix/system.reg", "GameInstallDir"); },
         InstallationPart::WindowsEnvironment, test_support::missingSystemRegistry, false},
        {"user registry removed", [](const fs::path& r) { fs::remove(r / "Install/prefix/user.reg"); },
         InstallationPart::WindowsEnvironment, test_support::missingUserRegistry, false},
        {"user registry without one of our settings",
         [](const fs::path& r) { test_support::eraseLinesWith(r / "Install/prefix/user.reg", "VideoMemorySize"); },
         InstallationPart::WindowsEnvironment, test_support::missingUserRegistry, false},
        {"core library missing",
         [](const fs::path& r) { fs::remove(r / "Install/prefix/drive_c/windows/system32/kernel32.dll"); },
         InstallationPart::WindowsEnvironment, "The private Windows environment was not set up completely.", false},
        {"drive C: removed", [](const fs::path& r) { fs::remove(r / "Install/prefix/dosdevices/c:"); },
         InstallationPart::WindowsEnvironment, test_support::missingDrives, false},
        {"drive Z: removed", [](const fs::path& r) { fs::remove(r / "Install/prefix/dosdevices/z:"); },
         InstallationPart::WindowsEnvironment, test_support::missingDrives, false},
        {"drive C: leads elsewhere",
         [](const fs::path& r) {
             // c: still exists as a link but points at /tmp instead of the prefix's drive_c, which
             // counts the same as a missing drive.
             fs::remove(r / "Install/prefix/dosdevices/c:");
             fs::create_symlink("/tmp", r / "Install/prefix/dosdevices/c:");
         },
         InstallationPart::WindowsEnvironment, test_support::missingDrives, false},
        {"a user folder leads home",
         [](const fs::path& r) {
             // Documents is replaced by a link to the root itself, which lies outside the prefix
             // even though it is inside the root.
             fs::remove(r / "Install/prefix/drive_c/users/player/Documents");
             fs::create_directory_symlink(r, r / "Install/prefix/drive_c/users/player/Documents");
         },
         InstallationPart::WindowsEnvironment, "The private Windows environment's user folders lead outside it.",
         false},
        {"the profile folder is a link out of the root",
         [](const fs::path& r) {
             // elsewhere is a sibling of this case's root named after it, such as ".../the profile
             // folder is a link out of the root-elsewhere". Cases therefore never share it.
             const fs::path elsewhere = r.string() + "-elsewhere";
             fs::rename(r / "Install/prefix/drive_c/users/player", elsewhere);
             fs::create_directory_symlink(elsewhere, r / "Install/prefix/drive_c/users/player");
         },
         InstallationPart::WindowsEnvironment, "The private Windows environment's user folders lead outside it.",
         false},
        {"the folder of profiles is a link out of the root",
         [](const fs::path& r) {
             const fs::path elsewhere = r.string() + "-elsewhere";
             fs::rename(r / "Install/prefix/drive_c/users", elsewhere);
             fs::create_directory_symlink(elsewhere, r / "Install/prefix/drive_c/users");
         },
         InstallationPart::WindowsEnvironment, "The private Windows environment's user folders lead outside it.",
         false},
        {"the drive folder is a file",
         [](const fs::path& r) {
             // The whole drive folder is replaced by an empty regular file, so no drive link can
             // exist beneath it.
             fs::remove_all(r / "Install/prefix/dosdevices");
             writeText(r / "Install/prefix/dosdevices", "");
         },
         InstallationPart::WindowsEnvironment, test_support::missingDrives, false},
        {"game link points elsewhere",
         [](const fs::path& r) {
             // The link is absolute and ends in the same components as the real game folder. A
             // check that looked only at the end of the target would pass it, but it must be
             // reported.
             fs::remove(r / "Install/prefix/drive_c/Games/Halo 2");
             fs::create_directory_symlink("/elsewhere/Install/game", r / "Install/prefix/drive_c/Games/Halo 2");
         },
         InstallationPart::WindowsEnvironment, "The private Windows environment no longer leads to the game folder.",
         false},
        {"decoder not registered",
         [](const fs::path& r) { test_support::eraseLinesWith(r / "Install/prefix/system.reg", "wmadmod.dll"); },
         InstallationPart::AudioDecoder, "The audio decoder is not registered in the private Windows environment.",
         false},
        {"decoder removed", [&](const fs::path& r) { fs::remove(r / syswow64 / "wmadmod.dll"); },
         InstallationPart::AudioDecoder, "The audio decoder is missing from the private Windows environment.", false},
        {"decoder replaced", [&](const fs::path& r) { writeText(r / syswow64 / "wmadmod.dll", "MZ other"); },
         InstallationPart::AudioDecoder,
         "The audio decoder in the private Windows environment is not the verified one.", true},
        {"decoder is a link to the verified file",
         [&](const fs::path& r) {
             // The link leads to a file with exactly the verified bytes. It is still reported as
             // not the verified decoder and, unlike replaced bytes, makes isInstalled false.
             writeText(r / "verified.dll", decoderBytes);
             fs::remove(r / syswow64 / "wmadmod.dll");
             fs::create_symlink(r / "verified.dll", r / syswow64 / "wmadmod.dll");
         },
         InstallationPart::AudioDecoder,
         "The audio decoder in the private Windows environment is not the verified one.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = folder / c.name;
        makeCompleteRoot(root);
        c.damage(root);
        // The unpacked runtime's own checks; the computer's Wine has its own tests.
        const Installer installer(root, {}, standInCatalogue(), test_support::downloadedRuntime());

        const auto parts = installer.missingParts();
        // Exactly one part is required, so one damage is never counted against a second part as
        // well.
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].part, c.part);
        EXPECT_EQ(parts[0].description, c.description);
        EXPECT_EQ(installer.isInstalled(), c.stillInstalled);
    }
}

// Only a valid record is written, so every other part is missing. The expected list fixes the
// order in which parts are checked.
TEST(Repair, ListsEveryPartOfAnEmptiedRootInCheckingOrder)
{
    TempDir folder;
    // The record is valid, so it does not appear in the list. The runtime, though wholly absent,
    // appears as a single entry rather than one per file.
    writeText(folder / "root/installed.json", test_support::validRecordText());
    const auto parts
        = Installer(folder / "root", {}, standInCatalogue(), test_support::downloadedRuntime()).missingParts();

    std::vector<std::string> descriptions;
    for (const auto& part : parts)
        descriptions.push_back(part.description);
    EXPECT_EQ(descriptions,
              (std::vector<std::string>{
                  "The game file halo2.exe is missing from the game folder.",
                  "The game file xlive.dll is missing from the game folder.",
                  "The game file maps/shared.map is missing from the game folder.",
                  "The game file maps/mainmenu.map is missing from the game folder.",
                  "The game file maps/single_player_shared.map is missing from the game folder.",
                  "The compatibility runtime is missing or incomplete.",
                  "The graphics library d3dx9_31.dll is missing from the game folder.",
                  "The graphics library d3dx9_43.dll is missing from the game folder.",
                  "The graphics library D3DCompiler_43.dll is missing from the game folder.",
                  test_support::missingSystemRegistry,
                  test_support::missingUserRegistry,
                  "The private Windows environment was not set up completely.",
                  test_support::missingDrives,
                  "The private Windows environment no longer leads to the game folder.",
                  "The audio decoder is missing from the private Windows environment.",
              }));
}

// describeMissingParts names each entry once, in first-seen order, and joins two names with "and"
// and three with commas and a final "and". The verb follows the count, the first letter is
// capitalised, and an empty list gives an empty string.
TEST(Repair, SumsUpWhatIsMissingInOneSentence)
{
    const MissingPart runtime{InstallationPart::Runtime, "the compatibility runtime", ""};
    const MissingPart registry{InstallationPart::WindowsEnvironment, "the private Windows environment", ""};
    const MissingPart decoder{InstallationPart::AudioDecoder, "the audio decoder", ""};
    // This entry carries a fourth field that is appended after the sentence. In {wine, decoder,
    // wine} it is appended once, even though wine appears twice.
    const MissingPart wine{InstallationPart::Runtime, "Wine", "", "Install Wine first."};
    const struct {
        std::vector<MissingPart> parts;
        std::string sentence;
    } cases[] = {
        {{}, ""},
        {{runtime}, "The compatibility runtime is missing or damaged."},
        {{registry, registry}, "The private Windows environment is missing or damaged."},
        {{runtime, decoder}, "The compatibility runtime and the audio decoder are missing or damaged."},
        {{runtime, registry, decoder, registry},
         "The compatibility runtime, the private Windows environment and the audio decoder are missing or damaged."},
        {{wine, decoder, wine}, "Wine and the audio decoder are missing or damaged. Install Wine first."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeMissingParts(c.parts), c.sentence);
}

} // namespace
} // namespace corvanel

namespace corvanel {
namespace {

// A layout folder that leads out of the root is refused before anything is written, whatever
// is damaged inside it; what the link leads to is left exactly as it was.
TEST(Repair, RefusesLinkedLayoutFoldersAndLeavesWhatTheyLeadToUntouched)
{
    // Each iteration uses a fresh TempDir, so "elsewhere" never collides between the four linked
    // folders.
    for (const char* linked : {"Install", "Install/prefix", "Install/game", "Runtime"}) {
        SCOPED_TRACE(linked);
        TempDir folder;
        const fs::path root = folder / "root";
        makeCompleteRoot(root);
        // One damage lies in each of the prefix, the game folder and the runtime. Whichever folder
        // is linked, something repair would write lies beneath the link.
        fs::remove(root / "Install/prefix/system.reg");
        fs::remove(root / "Install/game/d3dx9_43.dll");
        fs::remove(root / "Runtime/lib/libinotify.0.dylib");
        const fs::path outside = folder / "elsewhere";
        // The real folder is moved out and linked back, so its content is still reachable through
        // the root but lives outside it.
        fs::rename(root / linked, outside);
        fs::create_directory_symlink(outside, root / linked);
        // Snapshot of the link's target. It must be identical after the refusal, which proves
        // nothing was written through the link.
        const std::string canary = test_support::treeState(outside);

        const Outcome outcome = repairCli(root);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err,
                  "Corvanel cannot write into " + (root / linked).string()
                      + ": it is a symbolic link, not a folder of its own. Remove the link, then retry.\n");
        EXPECT_EQ(test_support::treeState(outside), canary);
    }
}

// A record far larger than any record written is refused at once, never read whole.
TEST(Repair, RefusesAHugeRecordQuickly)
{
    TempDir folder;
    const fs::path root = folder / "root";
    makeCompleteRoot(root);
    // Removing a runtime library gives repair something to do, so the refusal comes from the
    // record alone.
    fs::remove(root / "Runtime/lib/libinotify.0.dylib");
    // 3 << 30 is 3 GiB. resize_file extends the record to that size without writing data blocks,
    // so the case stays cheap to set up.
    fs::resize_file(root / "installed.json", std::uintmax_t{3} << 30); // sparse: no blocks written
    const std::string before = test_support::treeState(root);

    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = repairCli(root);
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "The installation record installed.json is far larger than any record Corvanel writes, so nothing "
              "was changed. Move it out of "
                  + root.string() + ", then set up Halo 2 again.\n");
    EXPECT_EQ(test_support::treeState(root), before);
    // Reading 3 GiB, even of zeros, takes many seconds; the refusal only looks at the size.
    EXPECT_LT(took, std::chrono::seconds(5));
    // The installed-state test rejects the same oversized record.
    EXPECT_FALSE(Installer(root, {}, standInCatalogue()).isInstalled());
}

// Wine's drives are links; a real folder or file among them is somebody's own and stays.
TEST(Repair, RefusesARealEntryAmongTheDrivesAndKeepsIt)
{
    // Both shapes of user entry, a folder and a plain file, must be refused with the same message
    // and kept intact.
    for (const bool isFolder : {true, false}) {
        SCOPED_TRACE(isFolder ? "folder" : "file");
        TempDir folder;
        const fs::path root = folder / "root";
        makeCompleteRoot(root);
        // Removing c: gives repair a drive link to restore. The real e: entry must stop that
        // restore instead of being removed.
        fs::remove(root / "Install/prefix/dosdevices/c:");
        const fs::path own = root / "Install/prefix/dosdevices/e:";
        if (isFolder)
            writeText(own / "notes.txt", "mine");
        else
            writeText(own, "mine");

        const Outcome outcome = repairCli(root);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err,
                  "The private Windows environment's drive folder holds " + own.string()
                      + ", which is not a drive link, so it was left as it is. Move it out of "
                      + own.parent_path().string() + ", then retry.\n");
        // The user's content is read back through its original path, proving the entry was neither
        // moved nor replaced.
        EXPECT_EQ(test_support::readText(isFolder ? own / "notes.txt" : own), "mine");
    }
}

/// A complete root whose game folder holds the fixture's DirectX installer, the one source of
/// the graphics libraries.
void makeCompleteRootWithDirectX(const fs::path& root)
{
    makeCompleteRoot(root);
    fs::create_directories(root / "Install/game/temp");
    // The installer comes from the test fixture, so the expected library bytes below can be taken
    // from the same file.
    fs::copy_file(test_support::fixture("game/temp/directx.exe"), root / "Install/game/temp/directx.exe");
}

/// d3dx9_43.dll as the fixture's DirectX installer holds it, unpacked here in `scratch`.
std::string installersD3dx943(const fs::path& scratch)
{
    // The library sits inside a cabinet that sits inside the installer, so the platform archiver
    // unpacks twice: first the cabinet into scratch, then the library out of it.
    fs::create_directories(scratch);
    const std::string cabinet = "Jun2010_d3dx9_43_x86.cab";
    test_support::runTool(
        platform::archiver(),
        {"-xf", test_support::fixture("game/temp/directx.exe").string(), "-C", scratch.string(), cabinet});
    test_support::runTool(platform::archiver(),
                          {"-xf", (scratch / cabinet).string(), "-C", scratch.string(), "d3dx9_43.dll"});
    return test_support::readText(scratch / "d3dx9_43.dll");
}

// A graphics library that is there but damaged is taken again from the game's own installer;
// a link in its place goes, and what it led to stays as it was.
TEST(Repair, ReplacesADamagedGraphicsLibraryFromTheGamesInstaller)
{
    // Each damage leaves something at the library's path: an empty file, a link out of the root,
    // or a named pipe.
    const struct {
        const char* name;
        std::function<void(const fs::path& library, const fs::path& outside)> damage;
    } cases[] = {
        {"emptied", [](const fs::path& library, const fs::path&) { writeText(library, ""); }},
        {"a link to a library outside the root",
         [](const fs::path& library, const fs::path& outside) {
             fs::remove(library);
             fs::create_symlink(outside / "d3dx9_43.dll", library);
         }},
        {"a named pipe",
         [](const fs::path& library, const fs::path&) {
             fs::remove(library);
             ASSERT_EQ(::mkfifo(library.c_str(), 0600), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const fs::path root = folder / "root";
        makeCompleteRootWithDirectX(root);
        const fs::path library = root / "Install/game/d3dx9_43.dll";
        // A file the user owns outside the root. The link case points at it, and it must be
        // unchanged after repair replaces the link.
        writeText(folder / "outside/d3dx9_43.dll", "MZ the user's own");
        const std::string outside = test_support::treeState(folder / "outside");
        // A failed mkfifo inside the lambda ends the test here instead of running repair on an
        // undamaged root.
        ASSERT_NO_FATAL_FAILURE(c.damage(library, folder / "outside"));

        const Outcome outcome = repairCli(root);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        const auto printed = test_support::linesOf(outcome.out);
        // The second printed line must be the damage description and the last must be "Ready to
        // play". Three lines is the smallest output that holds both.
        ASSERT_GE(printed.size(), 3u) << outcome.out;
        EXPECT_EQ(printed[1], "The graphics library d3dx9_43.dll in the game folder is damaged.");
        EXPECT_EQ(printed.back(), "Ready to play");
        // symlink_status does not follow links, so a link left in place fails here. The check also
        // comes before readText, so a pipe still in place is never opened.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(library))) << "read only once it is no pipe";
        // The replacement must be the installer's own d3dx9_43.dll, unpacked separately under
        // folder/expected, not some other copy.
        EXPECT_EQ(test_support::readText(library), installersD3dx943(folder / "expected"));
        EXPECT_EQ(test_support::treeState(folder / "outside"), outside);
        // A second run must find nothing to do, which confirms the first run completed every part.
        EXPECT_EQ(repairCli(root).out,
                  "The installation is already complete, so nothing was changed. Launch Halo 2 to play.\n");
    }
}

// A folder where a graphics library belongs is the user's: the status says what to do, repair
// changes nothing while it is there, and finishes once it has been moved.
TEST(Repair, AFolderWhereAGraphicsLibraryBelongsIsLeftForTheUserToMove)
{
    TempDir folder;
    const fs::path root = folder / "root";
    makeCompleteRootWithDirectX(root);
    const fs::path game = root / "Install/game";
    fs::remove(game / "d3dx9_31.dll");
    writeText(game / "d3dx9_31.dll/notes.txt", "mine");

    // Outside the CLI, the one-sentence summary already carries the advice to move the folder,
    // naming the game folder's full path.
    EXPECT_EQ(describeMissingParts(Installer(root, {}, standInCatalogue()).missingParts()),
              "The graphics library d3dx9_31.dll is missing or damaged. Move the folder d3dx9_31.dll out of "
                  + game.string() + " before repairing.");
    const std::string before = test_support::treeState(root);
    // While the folder is there, repair refuses on stderr, prints nothing on stdout and leaves the
    // tree exactly as the snapshot recorded it.
    const Outcome refused = repairCli(root);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "The game folder holds a folder named d3dx9_31.dll where the graphics library of that name belongs, so "
              "nothing was changed. Move that folder out of "
                  + game.string() + ", then repair again.\n");
    EXPECT_EQ(test_support::treeState(root), before);

    // Moving the folder out of the game folder is the only change between the refused run and the
    // successful one.
    fs::rename(game / "d3dx9_31.dll", folder / "moved");
    const Outcome repaired = repairCli(root);
    EXPECT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_EQ(test_support::linesOf(repaired.out).back(), "Ready to play");
    // The moved folder's content survives, so repair did not delete what it had refused to touch.
    EXPECT_EQ(test_support::readText(folder / "moved/notes.txt"), "mine");
}

// The prefix's game link may be written through another path to the same folder.
TEST(Repair, AGameLinkThroughAnotherPathToTheSameFolderIsWhole)
{
    TempDir folder;
    const fs::path root = folder / "root";
    makeCompleteRoot(root);
    // shortcut is a directory link to the root, giving a second path to the same game folder.
    fs::create_directory_symlink(root, folder / "shortcut");
    const fs::path link = root / "Install/prefix/drive_c/Games/Halo 2";
    fs::remove(link);
    // The prefix's game link is written through the shortcut path. It resolves to the same folder
    // as the root's own path, so it must count as whole.
    fs::create_directory_symlink(folder / "shortcut/Install/game", link);

    // The installation is checked both through the shortcut and through the real root. Both views
    // must find nothing missing, so the check compares resolved folders, not link text.
    const Installer throughLink(folder / "shortcut", {}, standInCatalogue());
    EXPECT_EQ(describeMissingParts(throughLink.missingParts()), "");
    EXPECT_TRUE(throughLink.isInstalled());
    EXPECT_EQ(describeMissingParts(Installer(root, {}, standInCatalogue()).missingParts()), "");
}

} // namespace
} // namespace corvanel
