// Archives built to break archive readers, and archivers that never end, through the game
// import: each ends within its bound with the sentence for its cause, the setup log names the
// cause on the line before, and nothing of it stays below the root.
#include "installer/installer.h"
#include "installer/platform.h"
#include "installer/setup_failure.h"
#include "support/archives.h"
#include "support/installation_snapshot.h"
#include "support/scratch_mount.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using test_support::TempDir;
using Clock = std::chrono::steady_clock;

const std::regex stamp(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] )");

constexpr const char* choose = "Choose the h2pc_data.bin from installer 2.1 or the ZIP as downloaded";

std::string damaged(const std::string& name)
{
    return "The file " + name
        + " is not an archive setup can read, or it is empty or damaged. Choose h2pc_data.bin from installer "
          "2.1, or its ZIP, then retry.";
}

std::string unbounded(const std::string& name, const std::string& what)
{
    return name + " could not be read within bounds: its listing " + what
        + ". It is damaged or not an archive setup can read. " + choose + ".";
}

/// The bytes of every regular file below `folder`.
std::uintmax_t bytesBelow(const fs::path& folder)
{
    std::uintmax_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error))
        if (walk->is_regular_file(error))
            total += walk->file_size(error);
    return total;
}

/// The setup log's lines, stamps removed.
std::vector<std::string> logLines(const Installer& installer)
{
    std::vector<std::string> lines;
    for (const auto& line : test_support::readLines(installer.log()))
        lines.push_back(std::regex_replace(line, stamp, "", std::regex_constants::format_first_only));
    return lines;
}

/// One import refused: its sentence, and the two lines the log ends with (the archiver's last
/// line, the cause), as patterns.
struct Case {
    const char* what;
    std::function<fs::path(const fs::path& folder)> make; ///< writes the archive, returns its path
    std::string archiver; ///< a stand-in for the archiver, as a shell script; empty for the real one
    std::function<std::string(const std::string& name)> sentence;
    std::string run; ///< the archiver's run's last line
    std::string cause; ///< the cause line, after "Refused NAME: "
};

void expectRefused(const Case& c)
{
    SCOPED_TRACE(c.what);
    TempDir temp;
    const fs::path archive = c.make(temp / "source");
    std::optional<test_support::ScratchMount> standIn;
    if (!c.archiver.empty()) {
        test_support::writeText(temp / "archiver", "#!/bin/sh\n" + c.archiver + "\n");
        fs::permissions(temp / "archiver", fs::perms(0755));
        standIn.emplace(test_support::ScratchMount::replacedFile(platform::archiver(), temp / "archiver"));
        if (!standIn->mounted()) {
            std::cout << "skipped: cannot replace the archiver here: " << standIn->reason() << '\n';
            return;
        }
    }
    const fs::path root = temp / "root";
    const Installer installer(root);
    const auto start = Clock::now();
    try {
        installer.importGame(archive);
        ADD_FAILURE() << "imported";
    } catch (const SetupFailure& failure) {
        EXPECT_EQ(failure.message(), c.sentence(archive.filename().string()));
    }
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 240) << "a generous deadline";

    const auto lines = logLines(installer);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex(c.run))) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "Refused " + archive.filename().string() + ": " + c.cause);
    EXPECT_EQ(test_support::leftoversIn(root), std::vector<std::string>{});
    EXPECT_EQ(test_support::treeOf(root), (std::vector<std::string>{"Logs", "Logs/setup.log"}));
    EXPECT_LT(bytesBelow(root), 4'000'000u) << "the log keeps at most 1 MiB of one run's output";
}

/// A ZIP of a small game with one larger file, written by the archiver.
fs::path gameZip(const fs::path& folder, const std::string& name = "game.zip")
{
    test_support::writeGameFolder(folder / "game");
    test_support::writeText(folder / "game" / "maps" / "big.map", std::string(300'000, 'm'));
    test_support::makeArchive(folder / name, "zip", folder / "game", {"halo2.exe", "xlive.dll", "maps"});
    return folder / name;
}

/// Writes `archive` again with `change` applied to its bytes.
void rewrite(const fs::path& archive, const std::function<void(std::string&)>& change)
{
    std::string bytes = test_support::readText(archive);
    change(bytes);
    test_support::writeText(archive, bytes);
}

fs::path hostile(const fs::path& folder, const std::string& kind, const std::string& name)
{
    test_support::makeHostileArchive(kind, folder / name, folder / "outside");
    return folder / name;
}

/// Runs `zip` in `folder`; the archive's path.
fs::path zipped(const fs::path& folder, const std::vector<std::string>& options, const std::string& name)
{
    test_support::writeGameFolder(folder / "game");
    std::string noise;
    for (std::uint32_t x = 1; noise.size() < 300'000; x = x * 1103515245 + 12345)
        noise += static_cast<char>(x >> 16);
    test_support::writeText(folder / "game" / "maps" / "big.map", noise);
    std::vector<std::string> command{"/usr/bin/zip", "-q", "-r"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {(folder / name).string(), "halo2.exe", "xlive.dll", "maps"});
    if (test_support::runProgram(command, folder / "game") != 0)
        throw std::runtime_error("zip failed");
    return folder / name;
}

const std::string finished = "Finished /usr/bin/bsdtar, exit 1, elapsed [0-9ms ]+";

TEST(HostileArchives, EachEndsWithinItsBoundWithTheSentenceForItsCause)
{
    const Case cases[] = {
        {"a ZIP with a password",
         [](const fs::path& folder) {
             return zipped(folder, {"-P", "secret"}, "game.zip");
         },
         "",
         [](const std::string& name) {
             return name + " is protected by a password. " + choose + ", without a password.";
         },
         finished, "the archiver asked for a password"},
        {"the last part of a split ZIP",
         [](const fs::path& folder) {
             return zipped(folder, {"-s", "64k"}, "game.zip");
         },
         "",
         [](const std::string& name) {
             return name + " is one part of an archive split into several files, which setup cannot read. " + choose
                 + ", in one piece.";
         },
         finished, "it is one part of an archive split into several files"},
        {"a truncated ZIP",
         [](const fs::path& folder) {
             const fs::path archive = zipped(folder, {}, "game.zip");
             rewrite(archive, [](std::string& bytes) { bytes.resize(bytes.size() / 2); });
             return archive;
         },
         "", damaged, finished, "the archiver could not list it (exit 1)"},
        {"a ZIP with a flipped bit",
         [](const fs::path& folder) {
             const fs::path archive = zipped(folder, {}, "game.zip");
             rewrite(archive, [](std::string& bytes) { bytes[bytes.size() / 2] ^= 0x40; });
             return archive;
         },
         "", damaged, finished, "the archiver could not unpack it (exit 1)"},
        {"a tar holding only a hard link",
         [](const fs::path& folder) { return hostile(folder, "hardlink-only", "h2pc_data.bin"); }, "",
         [](const std::string& name) {
             return name + " holds a hard link, which setup does not take from a game archive. " + choose + ".";
         },
         "Finished /usr/bin/bsdtar, exit 0, elapsed [0-9ms ]+", "it holds a hard link"},
        {"a ZIP holding an entry of an unknown kind",
         [](const fs::path& folder) { return hostile(folder, "unknown-kind", "game.zip"); }, "",
         [](const std::string& name) {
             return name + " holds an entry of an unknown kind, which setup does not take from a game archive. "
                 + choose + ".";
         },
         "Finished /usr/bin/bsdtar, exit 0, elapsed [0-9ms ]+", "it holds an entry of an unknown kind"},
        {"an archiver that lists without end", [](const fs::path& folder) { return gameZip(folder); },
         "exec /usr/bin/yes maps/shared.map", [](const std::string& name) { return unbounded(name, "did not end"); },
         "Ended /usr/bin/bsdtar after [0-9ms ]+: its standard output passed 8 MB",
         "its listing went past a bound of the archiver's run, as the line above says"},
        {"an archiver that warns without end", [](const fs::path& folder) { return gameZip(folder); },
         "exec /usr/bin/yes 'bsdtar: Damaged archive: Retrying...' >&2",
         [](const std::string& name) { return unbounded(name, "did not end"); },
         "Ended /usr/bin/bsdtar after [0-9ms ]+: its standard error passed 2 MB",
         "its listing went past a bound of the archiver's run, as the line above says"},
        {"an archiver that allocates without end", [](const fs::path& folder) { return gameZip(folder); },
         // Stops by itself at 3 GB, should no limit hold it.
         "exec /usr/bin/python3 -c 'kept = [bytearray(1 << 24) for _ in range(192)]'",
         [](const std::string& name) { return unbounded(name, "needed more memory than setup allows"); }, finished,
         "the archiver ran out of the 1 GB of memory it may use"},
        {"an archiver that asks the terminal for a passphrase", [](const fs::path& folder) { return gameZip(folder); },
         "printf 'Enter passphrase:' >&2; read -r answer </dev/tty || exit 1",
         [](const std::string& name) {
             return name + " is protected by a password. " + choose + ", without a password.";
         },
         finished, "the archiver asked for a password"},
    };
    for (const auto& c : cases)
        expectRefused(c);
}

// The listing's warnings are not entry names: a tar whose listing carries the archiver's
// warnings about damage is damaged, not unsafe.
TEST(HostileArchives, AListingWithWarningsOfDamageIsDamage)
{
    expectRefused({"a tar with a damaged block",
                   [](const fs::path& folder) { return hostile(folder, "warning", "h2pc_data.bin"); }, "", damaged,
                   "Finished /usr/bin/bsdtar, exit 0, elapsed [0-9ms ]+",
                   "its listing carries the archiver's warnings"});
}

// An archiver that goes silent is ended once its listing has made no progress for a minute.
TEST(HostileArchives, AListingThatHangsEndsAfterAMinuteWithoutProgress)
{
    expectRefused({"an archiver that hangs", [](const fs::path& folder) { return gameZip(folder); },
                   "exec /bin/sleep 3600", [](const std::string& name) { return unbounded(name, "did not end"); },
                   "Ended /usr/bin/bsdtar after [0-9ms ]+: no progress for 1m 0s",
                   "its listing went past a bound of the archiver's run, as the line above says"});
}

// A compressed archive a thousand times its size unpacks no further than its listing announced,
// and nothing of it stays once the import finds no game in it.
TEST(HostileArchives, AGzipBombLeavesNothingBehind)
{
    TempDir temp;
    const fs::path archive = hostile(temp / "source", "gzip-bomb", "h2pc_data.bin");
    const fs::path root = temp / "root";
    const Installer installer(root);
    try {
        installer.importGame(archive);
        ADD_FAILURE() << "imported";
    } catch (const SetupFailure& failure) {
        EXPECT_EQ(failure.message(), "The archive does not contain Halo 2. Select h2pc_data.bin from installer 2.1.");
    }
    EXPECT_EQ(test_support::treeOf(root), (std::vector<std::string>{"Logs", "Logs/setup.log"}));
    EXPECT_LT(bytesBelow(root), 100'000u);
}

} // namespace
} // namespace corvanel
