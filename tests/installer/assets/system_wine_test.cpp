/*
 * Checks how the installer finds, records and rechecks the Wine already on this computer.
 * WineTrees writes shell scripts and library files in the folder layouts Wine is packaged in, each
 * case hands its search list to an Installer through test_support::wineAt, and installRuntime must
 * choose the first complete, new-enough loader or fail with the exact sentence naming what to
 * install. The remaining tests cover how SystemWine writes "<version line> at <loader>" into a
 * record and how recordedLoader reads it back. They also cover how version lines are judged, and
 * how installed state, missingParts, the CLI status and repair follow the recorded loader.
 */
#include "app/cli.h"
#include "installer/file_ops.h"
#include "installer/installation_record.h"
#include "installer/installer.h"
#include "installer/setup_failure.h"
#include "support/digest.h"
#include "support/runtime_choice.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace corvanel {

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Messages are compared whole, so any change to the installer's wording must be made here too.
const std::string noWine
    = "Corvanel needs Wine 8.0 or later, and none was found on this computer. Install your distribution's Wine (on "
      "Debian: sudo dpkg --add-architecture i386, sudo apt update, sudo apt install wine wine64 wine32:i386), then "
      "retry.";
// The same sentence is expected from the search, after "Wine is missing or damaged. " in the
// missing-parts sentence, and alone from repair.
const std::string noThirtyTwoBitSide
    = "Wine's 32-bit side is not installed, and Halo 2 is a 32-bit game. Install it (on Debian: sudo dpkg "
      "--add-architecture i386, sudo apt update, sudo apt install wine32:i386), then retry.";

/// The release catalogue, with the digest of the stand-in installation's decoder.
Catalogue standInCatalogue()
{
    // Only codecHash is replaced; every other field stays as the release catalogue has it.
    Catalogue catalogue = releaseCatalogue();
    catalogue.codecHash = test_support::digestOf("MZ");
    return catalogue;
}

/// A stand-in Wine program: prints `versionLine` for --version, fails for anything else.
void writeWine(const fs::path& file, const std::string& versionLine, int status = 0)
{
    // The script exits 9 for any argument but --version, so running the loader any other way looks
    // like a failure. A nonzero status makes a loader that prints its version yet fails. The
    // version line sits inside single quotes, so it must hold none.
    test_support::writeText(file,
                            "#!/bin/sh\n[ \"$1\" = --version ] || exit 9\necho '" + versionLine + "'\nexit "
                                + std::to_string(status) + "\n");
    // Without the execute bits, running the script fails before it can print anything.
    fs::permissions(file, fs::perms(0755));
}

// An empty script named wineserver. The "serverless" cases show that a loader without this file
// beside it is not accepted.
void writeServer(const fs::path& folder)
{
    test_support::writeText(folder / "wineserver", "#!/bin/sh\n");
    fs::permissions(folder / "wineserver", fs::perms(0755));
}

/// Stand-in Wine installations below one folder, in the layouts distributions and Wine's own
/// packages use.
struct WineTrees {
    // Each layout writes under its own subfolder (debian, opt/wine-stable, wow64), so several can
    // sit below one base in a single case.
    fs::path base;

    /// Debian's: loaders in lib/wine, the i386 Windows libraries in the multiarch folder.
    fs::path debian(const std::string& versionLine, bool thirtyTwoBit = true) const
    {
        // The 64-bit loader is always written; its path is what the search list gets.
        const fs::path folder = base / "debian/usr/lib/wine";
        writeWine(folder / "wine64", versionLine);
        writeServer(folder);
        // Each architecture's package brings a single helper library into the other's folder.
        test_support::writeText(base / "debian/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/ntdll.dll", "MZ");
        // An i386-windows folder therefore exists even without the 32-bit package. The "no 32-bit
        // loader and no i386 libraries" case still expects failure, so this lone file must not
        // count as a 32-bit side.
        test_support::writeText(base / "debian/usr/lib/x86_64-linux-gnu/wine/i386-windows/zlib1.dll", "MZ");
        // False leaves out both the 32-bit `wine` loader and the i386 libraries.
        if (thirtyTwoBit) {
            writeWine(folder / "wine", versionLine);
            debianThirtyTwoBitLibraries();
        }
        return folder / "wine64";
    }

    /// The i386 libraries of Debian's Wine, which stay when only its 32-bit loader is removed.
    void debianThirtyTwoBitLibraries() const
    {
        // Kept separate so a case can have these libraries without the 32-bit loader; the case
        // calling it still expects noThirtyTwoBitSide.
        test_support::writeText(base / "debian/usr/lib/i386-linux-gnu/wine/i386-windows/ntdll.dll", "MZ");
        test_support::writeText(base / "debian/usr/lib/i386-linux-gnu/wine/x86_64-windows/zlib1.dll", "MZ");
    }

    /// Debian's /usr/bin/wine: a script that starts the 32-bit loader, or the 64-bit one when
    /// there is none; either way it answers --version.
    fs::path debianWrapper(const std::string& versionLine) const
    {
        // The wrapper gets a wineserver of its own in bin, so it would pass the server check by
        // itself.
        const fs::path folder = base / "debian/usr/bin";
        writeWine(folder / "wine", versionLine);
        writeServer(folder);
        return folder / "wine";
    }

    /// Wine's own packages: a wrapper `wine` beside the 64-bit loader in bin.
    fs::path packaged(const std::string& versionLine) const
    {
        // Both `wine` and `wine64` are written; the matching case expects wine64 to be chosen even
        // though the list names `wine`.
        const fs::path folder = base / "opt/wine-stable/bin";
        writeWine(folder / "wine", versionLine);
        writeWine(folder / "wine64", versionLine);
        writeServer(folder);
        test_support::writeText(base / "opt/wine-stable/lib/wine/i386-windows/ntdll.dll", "MZ");
        return folder / "wine";
    }

    /// A new-WoW64 build: one `wine`, both Windows library sets side by side.
    fs::path newWow64(const std::string& versionLine, bool i386 = true) const
    {
        // A single `wine` serves both architectures here; the i386 library decides whether the
        // 32-bit side exists.
        const fs::path folder = base / "wow64/bin";
        writeWine(folder / "wine", versionLine);
        writeServer(folder);
        test_support::writeText(base / "wow64/lib/wine/x86_64-windows/ntdll.dll", "MZ");
        if (i386)
            test_support::writeText(base / "wow64/lib/wine/i386-windows/ntdll.dll", "MZ");
        return folder / "wine";
    }
};

// One row of the search test: how to build the trees, and either the loader to choose or the
// failure to expect.
struct SearchCase {
    const char* label;
    /// Makes the trees and returns the search list.
    std::function<std::vector<fs::path>(const WineTrees&)> search;
    /// The loader setup must choose, below the trees' base; empty when it must fail.
    std::string chosen;
    // Expected in the log line "Using <versionLine> at <loader>".
    std::string versionLine;
    std::string failure; ///< "$BASE" stands for the trees' base
};

// Replaces every "$BASE" with the base path. With a base of /tmp/a/trees, "The Wine at
// $BASE/wow64/bin/wine" becomes "The Wine at /tmp/a/trees/wow64/bin/wine".
std::string withBase(std::string text, const fs::path& base)
{
    // 5 is the length of "$BASE"; each search starts again from the beginning after a replacement.
    for (auto at = text.find("$BASE"); at != std::string::npos; at = text.find("$BASE"))
        text.replace(at, 5, base.string());
    return text;
}

// Follows messages about a Wine that is present but broken (does not run, no wineserver).
const std::string reinstall = "Reinstall your distribution's Wine (on Debian: sudo apt install --reinstall wine "
                              "wine64 wine32:i386), then retry.";
// Follows messages where the Wine found cannot serve at all (unreadable version, only 32-bit).
const std::string install = "Install your distribution's Wine (on Debian: sudo dpkg --add-architecture i386, sudo "
                            "apt update, sudo apt install wine wine64 wine32:i386), then retry.";

} // namespace

// Order in the search list matters. Later entries replace earlier ones that are missing, failing
// or too old, but when nothing later is usable, the message is about the first entry's own fault.
TEST(SystemWine, SearchFindsTheFirstUsableWineOrSaysWhatToInstall)
{
    // The failing rows have an empty chosen and versionLine; the passing rows have an empty
    // failure.
    const SearchCase cases[] = {
        {"no Wine at all",
         [](const WineTrees& t) {
             // Neither path exists, so the search ends with the general noWine sentence.
             return std::vector<fs::path>{t.base / "usr/lib/wine/wine64", t.base / "usr/bin/wine"};
         },
         "", "", noWine},
        {"too old",
         [](const WineTrees& t) { return std::vector<fs::path>{t.debian("wine-7.0 (Debian 7.0~repack-10)")}; }, "", "",
         "The Wine on this computer is version 7.0, but Corvanel needs 8.0 or later. Update Wine, then retry."},
        {"no 32-bit loader and no i386 libraries",
         [](const WineTrees& t) { return std::vector<fs::path>{t.debian("wine-8.0 (Debian 8.0~repack-4)", false)}; },
         "", "", noThirtyTwoBitSide},
        {"a new-WoW64 build without its i386 libraries",
         [](const WineTrees& t) { return std::vector<fs::path>{t.newWow64("wine-10.0", false)}; }, "", "",
         noThirtyTwoBitSide},
        {"Debian's layout",
         [](const WineTrees& t) { return std::vector<fs::path>{t.debian("wine-8.0 (Debian 8.0~repack-4)")}; },
         "debian/usr/lib/wine/wine64", "wine-8.0 (Debian 8.0~repack-4)", ""},
        {"the 64-bit loader beside a wrapper is preferred",
         [](const WineTrees& t) { return std::vector<fs::path>{t.packaged("wine-9.0")}; }, "opt/wine-stable/bin/wine64",
         "wine-9.0", ""},
        {"a new-WoW64 build",
         [](const WineTrees& t) { return std::vector<fs::path>{t.newWow64("wine-11.0 (Staging)")}; }, "wow64/bin/wine",
         "wine-11.0 (Staging)", ""},
        {"missing, failing, unreadable and too old ones are passed over",
         [](const WineTrees& t) {
             // Prints a valid version line but exits 1, so it counts as not running.
             writeWine(t.base / "failing/bin/wine", "wine-9.0", 1);
             writeServer(t.base / "failing/bin");
             // Runs, but its output is no version line.
             writeWine(t.base / "chatty/bin/wine", "this is not a version");
             writeServer(t.base / "chatty/bin");
             // A valid version but no wineserver beside it.
             writeWine(t.base / "serverless/bin/wine", "wine-9.0");
             // Every earlier entry fails for a different reason, and 6.0.3 is too old. Only the
             // last, version 9.22, passes, which shows the minor number is read as a whole number.
             return std::vector<fs::path>{t.base / "missing/wine",    t.base / "failing/bin/wine",
                                          t.base / "chatty/bin/wine", t.base / "serverless/bin/wine",
                                          t.debian("wine-6.0.3"),     t.newWow64("wine-9.22")};
         },
         "wow64/bin/wine", "wine-9.22", ""},
        {"a first Wine that does not run is named, not replaced by the wrapper beside it",
         [](const WineTrees& t) {
             // Overwrites the 64-bit loader written by debian() with one that exits 1, leaving its
             // libraries in place.
             const fs::path loader = t.debian("wine-8.0 (Debian 8.0~repack-4)");
             writeWine(loader, "wine-8.0 (Debian 8.0~repack-4)", 1);
             return std::vector<fs::path>{loader, t.debianWrapper("wine-8.0 (Debian 8.0~repack-4)")};
         },
         "", "", "The Wine at $BASE/debian/usr/lib/wine/wine64 does not run. " + reinstall},
        {"without its 32-bit loader the wrapper is no way out, and the 32-bit side is named",
         [](const WineTrees& t) {
             // The i386 libraries are present but the 32-bit loader is not; the wrapper next in
             // the list still does not satisfy the search.
             const fs::path loader = t.debian("wine-8.0 (Debian 8.0~repack-4)", false);
             t.debianThirtyTwoBitLibraries();
             return std::vector<fs::path>{loader, t.debianWrapper("wine-8.0 (Debian 8.0~repack-4)")};
         },
         "", "", noThirtyTwoBitSide},
        {"the first Wine's missing server is named, not a later one's age",
         [](const WineTrees& t) {
             // The serverless Wine comes first, and the old one after it fails too. The message
             // names the first one's missing server.
             writeWine(t.base / "serverless/bin/wine", "wine-9.0");
             return std::vector<fs::path>{t.base / "serverless/bin/wine", t.debian("wine-7.0")};
         },
         "", "", "The Wine at $BASE/serverless/bin/wine has no wineserver beside it. " + reinstall},
        {"a version line Corvanel cannot read is named",
         [](const WineTrees& t) { return std::vector<fs::path>{t.newWow64("Wine version 9.0 (custom)")}; }, "", "",
         "The Wine at $BASE/wow64/bin/wine gives its version as \"Wine version 9.0 (custom)\", which Corvanel cannot "
         "read as Wine 8.0 or later. "
             + install},
        {"no version line at all", [](const WineTrees& t) { return std::vector<fs::path>{t.newWow64("")}; }, "", "",
         "The Wine at $BASE/wow64/bin/wine gives no version, which Corvanel cannot read as Wine 8.0 or later. "
             + install},
        {"a 32-bit Wine alone",
         [](const WineTrees& t) {
             // Only i386 libraries beside the loader, so this Wine counts as 32-bit only.
             writeWine(t.base / "i386/bin/wine", "wine-8.0");
             writeServer(t.base / "i386/bin");
             test_support::writeText(t.base / "i386/lib/wine/i386-windows/ntdll.dll", "MZ");
             return std::vector<fs::path>{t.base / "i386/bin/wine"};
         },
         "", "",
         "The Wine at $BASE/i386/bin/wine runs only 32-bit programs, and Corvanel needs its 64-bit side too. "
             + install},
        {"a later complete Wine serves when the first one fails",
         [](const WineTrees& t) {
             // Unlike the wrapper case above, a complete Wine in another tree is accepted after a
             // failing first loader.
             const fs::path loader = t.debian("wine-8.0 (Debian 8.0~repack-4)");
             writeWine(loader, "wine-8.0 (Debian 8.0~repack-4)", 1);
             return std::vector<fs::path>{loader, t.newWow64("wine-9.0")};
         },
         "wow64/bin/wine", "wine-9.0", ""},
        {"one without a 32-bit side is passed over for a later complete one",
         [](const WineTrees& t) {
             // The first entry lacks its 32-bit side entirely; the later new-WoW64 build is
             // chosen.
             return std::vector<fs::path>{t.debian("wine-8.0 (Debian 8.0~repack-4)", false), t.newWow64("wine-9.0")};
         },
         "wow64/bin/wine", "wine-9.0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh folder per case keeps one case's trees from satisfying another's search.
        test_support::TempDir dir;
        const WineTrees trees{dir / "trees"};
        // Collects each progress line the installer reports, in order.
        std::vector<std::string> reports;
        // An empty catalogue: choosing this computer's Wine should need nothing from it.
        const Installer installer(
            dir / "root", [&](const std::string& line) { reports.push_back(line); }, Catalogue{},
            test_support::wineAt(c.search(trees)));
        makeDirectory(installer.root());

        // Only SetupFailure is caught; any other exception ends the test as an error.
        std::optional<std::string> failure;
        try {
            installer.installRuntime(std::nullopt);
        } catch (const SetupFailure& error) {
            failure = error.message();
        }

        // Even failing cases must first report the check.
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.front(), "Checking the Wine installed on this computer");
        // Choosing this computer's Wine must not unpack anything into Runtime.
        EXPECT_FALSE(fs::exists(installer.root() / "Runtime")) << "nothing is unpacked for this computer's Wine";
        // No curl in the log means nothing was downloaded.
        EXPECT_THAT(test_support::readText(installer.log()), Not(HasSubstr("curl")));
        if (c.chosen.empty()) {
            // value_or turns an unexpected success into a readable mismatch rather than an
            // exception.
            EXPECT_EQ(failure.value_or("no failure"), withBase(c.failure, trees.base));
            continue;
        }
        // Prints the unexpected failure's message.
        ASSERT_FALSE(failure) << *failure;
        EXPECT_EQ(installer.wine(), trees.base / c.chosen);
        EXPECT_THAT(test_support::readText(installer.log()),
                    HasSubstr("Using " + c.versionLine + " at " + installer.wine().string()));
    }
}

// The engine string is "<version line> at <loader>"; recordedLoader recovers the loader from it.
TEST(SystemWine, RecordedEngineNamesTheVersionAndTheLoader)
{
    // A space in the path checks that the loader is kept as written, with no quoting.
    const SystemWine wine{"/opt/wine stable/bin/wine64", "wine-9.0 (Staging)"};
    EXPECT_EQ(wine.engine(), "wine-9.0 (Staging) at /opt/wine stable/bin/wine64");
    EXPECT_EQ(SystemWine::recordedLoader(wine.engine()), fs::path("/opt/wine stable/bin/wine64"));
    // The server is taken to be wineserver in the loader's own folder.
    EXPECT_EQ(wine.server(), fs::path("/opt/wine stable/bin/wineserver"));
    // An engine from the download-and-unpack runtime names no Wine of this computer.
    EXPECT_EQ(SystemWine::recordedLoader("WS12WineCX24.0.7_7.tar.xz"), std::nullopt);
    // A loader path that is not absolute gives no loader.
    EXPECT_EQ(SystemWine::recordedLoader("wine-8.0 at relative/wine64"), std::nullopt);
    // A version line may hold " at /" itself; the loader follows the last one.
    const SystemWine built{"/usr/lib/wine/wine64", "wine-9.0 (built by builder at /home/builder)"};
    // Splitting at the last " at /" skips the one inside the version line.
    EXPECT_EQ(SystemWine::recordedLoader(built.engine()), fs::path("/usr/lib/wine/wine64"));
}

TEST(SystemWine, RecordNamesItsLoaderInAMemberOfItsOwnAndOlderRecordsStayReadable)
{
    // Each record is checked as built and again after encode and decode.
    const struct {
        const char* label;
        InstallationRecord record;
        std::optional<fs::path> loader;
    } cases[] = {
        {"a record of this version",
         {.engine = "wine-9.0 (built at /home/b) at /usr/lib/wine/wine64", .wineLoader = "/usr/lib/wine/wine64"},
         fs::path("/usr/lib/wine/wine64")},
        {"the member wins over the engine",
         {.engine = "wine-9.0 at /usr/bin/wine", .wineLoader = "/opt/wine at /x/bin/wine64"},
         fs::path("/opt/wine at /x/bin/wine64")},
        {"an older record",
         {.engine = "wine-8.0 (Debian 8.0~repack-4) at /usr/lib/wine/wine64"},
         fs::path("/usr/lib/wine/wine64")},
        {"an older record whose version line holds \" at /\"",
         {.engine = "wine-9.0 (built at /home/b) at /usr/lib/wine/wine64"},
         fs::path("/usr/lib/wine/wine64")},
        {"the unpacked runtime", {.engine = "WS12WineCX24.0.7_7.tar.xz"}, std::nullopt},
        {"a relative member", {.engine = "wine-9.0 at /usr/bin/wine", .wineLoader = "usr/bin/wine"}, std::nullopt},
        {"an empty member", {.engine = "wine-9.0 at /usr/bin/wine", .wineLoader = ""}, std::nullopt},
        {"a member with a NUL byte",
         {.engine = "wine-9.0 at /usr/bin/wine", .wineLoader = std::string("/usr/bin/wine\0x", 15)},
         std::nullopt},
        {"an engine with a NUL byte", {.engine = std::string("wine-9.0 at /usr/bin/wine\0x", 27)}, std::nullopt},
    };
    // The rows show these rules. A present wineLoader member decides on its own, and a relative,
    // empty or NUL-holding member gives nothing rather than falling back to the engine. Without
    // the member, the engine is split at its last " at /".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SystemWine::recordedLoader(c.record), c.loader);
        const auto decoded = InstallationRecord::decode(c.record.encode());
        // Every record, NUL bytes included, must survive encoding.
        ASSERT_TRUE(decoded);
        EXPECT_EQ(SystemWine::recordedLoader(*decoded), c.loader) << "read back as written";
    }
}

// wineVersion reads "wine-<major>.<minor>" and ignores what follows. A missing minor, an empty
// major or another prefix gives nothing.
TEST(SystemWine, VersionLines)
{
    const struct {
        const char* line;
        std::optional<std::pair<int, int>> version;
        bool supported;
    } cases[] = {
        {"wine-8.0 (Debian 8.0~repack-4)", std::pair{8, 0}, true},
        {"wine-10.0", std::pair{10, 0}, true},
        {"wine-9.0-rc3", std::pair{9, 0}, true},
        {"wine-7.22 (Staging)", std::pair{7, 22}, false},
        {"wine-8", std::nullopt, false},
        {"wine-.0", std::nullopt, false},
        {"Wine 9.0", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(wineVersion(c.line), c.version);
        // Supported means at least 8.0: "wine-7.22" parses to (7, 22), which is below (8, 0), so
        // it is rejected.
        EXPECT_EQ(isSupportedWine(c.line), c.supported);
    }
}

TEST(SystemWine, InstalledStateAndMissingPartsFollowTheRecordedWine)
{
    test_support::TempDir dir;
    const WineTrees trees{dir / "trees"};
    const fs::path loader = trees.debian("wine-8.0 (Debian 8.0~repack-4)");
    // No report callback and an empty catalogue; this test only checks state, not progress.
    const Installer installer(dir / "root", {}, Catalogue{}, test_support::wineAt({loader}));
    test_support::makeInstalledState(installer.root());
    // An older-style record holding only the engine, so wine() must come from the engine string.
    test_support::writeText(
        installer.record(),
        InstallationRecord{.format = 1, .launcherVersion = "0.2.1", .engine = SystemWine{loader, "wine-8.0"}.engine()}
            .encode());
    EXPECT_TRUE(installer.isInstalled());
    EXPECT_EQ(installer.wine(), loader);

    // Moving the whole loader folder away takes its wineserver with it.
    fs::rename(loader.parent_path(), dir / "away");
    EXPECT_FALSE(installer.isInstalled());
    const auto parts = installer.missingParts();
    const auto wine = std::find_if(parts.begin(), parts.end(),
                                   [](const MissingPart& part) { return part.part == InstallationPart::Runtime; });
    ASSERT_NE(wine, parts.end());
    // The Runtime part names where the recorded loader was.
    EXPECT_EQ(wine->description, "Wine is no longer at " + loader.string() + ".");
    // The sentence asks the user to install Wine before repairing, since a repair does not install
    // it.
    EXPECT_EQ(describeMissingParts({*wine}),
              "Wine is missing or damaged. Install your distribution's Wine 8.0 or later (on Debian: sudo apt install "
              "wine wine64 wine32:i386) before repairing.");

    // Moving the folder back restores the installed state without any repair.
    fs::rename(dir / "away", loader.parent_path());
    EXPECT_TRUE(installer.isInstalled());
}

// The game does not start without Wine's 32-bit side, and a repair cannot install it: the
// installed state, the window's sentence, the status and repair all say what to install.
TEST(SystemWine, TheThirtyTwoBitSideIsPartOfTheInstalledState)
{
    test_support::TempDir dir;
    const WineTrees trees{dir / "trees"};
    const fs::path loader = trees.debian("wine-8.0 (Debian 8.0~repack-4)");
    const Installer installer(dir / "root", {}, standInCatalogue(), test_support::wineAt({loader}));
    test_support::makeInstalledState(installer.root());
    // This record carries the wineLoader member too.
    test_support::writeText(installer.record(),
                            InstallationRecord{.format = 1,
                                               .launcherVersion = "0.2.1",
                                               .engine = SystemWine{loader, "wine-8.0"}.engine(),
                                               .wineLoader = loader.string()}
                                .encode());
    ASSERT_TRUE(installer.isInstalled());

    // What removing wine32:i386 takes away; its libraries' package may stay.
    fs::remove(loader.parent_path() / "wine");
    // Removing only the 32-bit loader, with its i386 libraries left, is enough to make it not
    // installed.
    EXPECT_FALSE(installer.isInstalled());
    const auto parts = installer.missingParts();
    // Exactly one part is missing: the Runtime.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].part, InstallationPart::Runtime);
    EXPECT_EQ(parts[0].description, "Wine's 32-bit side is not installed.");
    const std::string sentence = "Wine is missing or damaged. " + noThirtyTwoBitSide;
    EXPECT_EQ(describeMissingParts(parts), sentence);

    std::ostringstream out, err;
    // --status exits 0 even when not installed; the state goes to standard output and the reason
    // to standard error.
    EXPECT_EQ(runCLI({"corvanel", "--cli", "--status", "--home", installer.root().string()}, out, err), 0);
    EXPECT_EQ(out.str(), "not installed\n");
    EXPECT_EQ(err.str(), sentence + "\n");

    std::optional<std::string> failure;
    try {
        installer.repair(std::nullopt, std::nullopt);
    } catch (const SetupFailure& error) {
        failure = error.message();
    }
    // Repair fails with the 32-bit sentence alone, without the "missing or damaged" prefix.
    EXPECT_EQ(failure.value_or("repaired"), noThirtyTwoBitSide);

    // Putting the 32-bit loader back restores the state with no repair.
    writeWine(loader.parent_path() / "wine", "wine-8.0 (Debian 8.0~repack-4)");
    EXPECT_TRUE(installer.isInstalled());
    std::ostringstream again, quiet;
    EXPECT_EQ(runCLI({"corvanel", "--cli", "--status", "--home", installer.root().string()}, again, quiet), 0);
    EXPECT_EQ(again.str(), "installed\n");
    // Once installed, status prints nothing on standard error.
    EXPECT_EQ(quiet.str(), "");
}

// A version line may hold " at /"; the record a repair writes still leads back to the loader.
TEST(SystemWine, ARecordReadsBackWhateverTheVersionLineHolds)
{
    test_support::TempDir dir;
    const WineTrees trees{dir / "trees"};
    // The version line holds " at /" itself, so only a split at the last one finds the loader.
    const std::string versionLine = "wine-9.0 (built by builder at /home/builder)";
    const fs::path loader = trees.newWow64(versionLine);
    const Installer installer(dir / "root", {}, standInCatalogue(), test_support::wineAt({loader}));
    test_support::makeInstalledState(installer.root());
    // This record has no wineLoader member, as records from an earlier launcher version do.
    test_support::writeText(
        installer.record(),
        InstallationRecord{.format = 1, .launcherVersion = "0.2.1", .engine = SystemWine{loader, versionLine}.engine()}
            .encode());
    EXPECT_EQ(installer.wine(), loader) << "as a record of an earlier version holds it";
    EXPECT_TRUE(installer.isInstalled());

    // The recorded Wine is gone, so a repair looks again and records the one it finds.
    test_support::writeText(installer.record(),
                            InstallationRecord{.format = 1,
                                               .launcherVersion = "0.2.1",
                                               .engine = SystemWine{dir / "gone/wine", "w"}.engine()}
                                .encode());
    // Repair searches again and rewrites the record for the Wine it finds.
    ASSERT_EQ(installer.repair(std::nullopt, std::nullopt), RepairOutcome::Repaired);
    const auto record = InstallationRecord::read(installer.record());
    ASSERT_TRUE(record);
    // The rewritten record holds the engine string and the new wineLoader member, so later reads
    // need not split the engine.
    EXPECT_EQ(record->engine, versionLine + " at " + loader.string());
    EXPECT_EQ(record->wineLoader, loader.string());
    EXPECT_EQ(installer.wine(), loader);
    EXPECT_TRUE(installer.isInstalled());
}

} // namespace corvanel
