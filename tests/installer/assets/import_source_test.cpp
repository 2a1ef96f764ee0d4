/*
 * Tests ImportSource, which takes a game folder or a lone archive as an optional value holding its
 * path and fingerprint, and reads back a record of one written with encode. Each fingerprint case
 * builds a fresh Sources tree, takes the source, applies one change and takes it again, expecting
 * the same path but another fingerprint. The read test starts from a record that reads back whole,
 * then swaps in a link, a pipe and malformed texts, each expected to give nullopt.
 */
#include "installer/assets/import_source.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::writeText;

/// A small game folder with a subfolder, and a lone archive beside it.
struct Sources {
    TempDir folder;
    // Members are initialised in declaration order, so folder must stay declared before the paths
    // built from it.
    fs::path game = folder / "game";
    fs::path archive = folder / "h2pc_data.bin";

    Sources()
    {
        fs::create_directories(game / "maps");
        writeText(game / "halo2.exe", "MZ program");
        writeText(game / "maps" / "shared.map", "map data");
        writeText(archive, "archive bytes");
    }
};

// Moves the time an hour back rather than to now, so the new time differs from the old one however
// coarse the file system's clock is.
void touchBack(const fs::path& file)
{
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
}

// What a later setup must take for a new source: any change of a file's size, time, name or
// kind, anywhere in the folder, and any change of the archive.
TEST(ImportSource, EveryChangeOfTheSourceGivesAnotherFingerprint)
{
    struct Case {
        const char* change;
        std::function<void(const Sources&)> apply;
        // True takes the game folder as the source, false the lone archive.
        bool folder;
    };
    const std::vector<Case> cases = {
        {"a file rewritten with another size", [](const Sources& s) { writeText(s.game / "maps" / "shared.map", "longer map data"); }, true},
        {"a file's modification time", [](const Sources& s) { touchBack(s.game / "halo2.exe"); }, true},
        {"a file added deep inside", [](const Sources& s) { writeText(s.game / "maps" / "new.map", ""); }, true},
        {"a file removed", [](const Sources& s) { fs::remove(s.game / "maps" / "shared.map"); }, true},
        {"a file renamed", [](const Sources& s) { fs::rename(s.game / "halo2.exe", s.game / "halo2.exf"); }, true},
        {"an empty folder added", [](const Sources& s) { fs::create_directory(s.game / "extra"); }, true},
        {"a link added", [](const Sources& s) { fs::create_symlink("/etc", s.game / "link"); }, true},
        {"the archive rewritten", [](const Sources& s) { writeText(s.archive, "other bytes!!"); }, false},
        {"the archive's time", [](const Sources& s) { touchBack(s.archive); }, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.change);
        // A fresh tree per case keeps earlier changes from piling up.
        const Sources sources;
        const fs::path input = test.folder ? sources.game : sources.archive;
        const auto before = ImportSource::of(input, {});
        ASSERT_TRUE(before);
        // Taking the same source twice must match, or the inequality below would prove nothing.
        EXPECT_EQ(ImportSource::of(input, {}), before) << "the same source, taken twice";
        test.apply(sources);
        const auto after = ImportSource::of(input, {});
        ASSERT_TRUE(after);
        EXPECT_EQ(after->path, before->path);
        EXPECT_NE(after->fingerprint, before->fingerprint);
    }
}

TEST(ImportSource, TheSameContentAtAnotherPathIsAnotherSource)
{
    const Sources sources;
    const auto first = ImportSource::of(sources.game, {});
    fs::rename(sources.game, sources.folder / "moved");
    const auto moved = ImportSource::of(sources.folder / "moved", {});
    ASSERT_TRUE(first && moved);
    EXPECT_NE(*first, *moved);
    EXPECT_EQ(ImportSource::of(sources.folder / "gone", {}), std::nullopt);
}

TEST(ImportSource, AFolderThatCannotBeReadWholeGivesNoFingerprint)
{
    // Permission bits do not stop root, so the unreadable folder cannot be built.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    const Sources sources;
    fs::permissions(sources.game / "maps", fs::perms::none);
    EXPECT_EQ(ImportSource::of(sources.game, {}), std::nullopt);
    // Gives the permissions back so the temporary folder can be removed afterwards.
    fs::permissions(sources.game / "maps", fs::perms::owner_all);
}

// The record below the root is read as every record there: bounded, never through a link,
// never waited on, and only in the one format.
TEST(ImportSource, OnlyAPlainRecordOfTheKnownFormatIsRead)
{
    const TempDir folder;
    // The fingerprint is 64 lowercase characters; the refused list shows that a shorter one or an
    // uppercase one is not read.
    const ImportSource source{"/home/player/h2pc_installer_2.1/h2pc_data.bin", std::string(64, 'a')};
    const fs::path record = folder / "imported-from.json";
    writeText(record, source.encode());
    EXPECT_EQ(ImportSource::read(record), source);

    const fs::path link = folder / "link.json";
    fs::create_symlink(record, link);
    EXPECT_EQ(ImportSource::read(link), std::nullopt);

    const fs::path pipe = folder / "pipe.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a FIFO for reading waits for a writer, and none comes, so this only returns if read
    // does not wait on it.
    EXPECT_EQ(ImportSource::read(pipe), std::nullopt);

    // Each text breaks one rule: empty, no fields, format 2, empty path, short fingerprint,
    // uppercase fingerprint, a path that is not a string, trailing bytes, and text past the size
    // limit.
    const std::vector<std::string> refused = {
        "",
        "{}",
        R"({"format":2,"path":"/a","fingerprint":")" + std::string(64, 'a') + "\"}",
        R"({"format":1,"path":"","fingerprint":")" + std::string(64, 'a') + "\"}",
        R"({"format":1,"path":"/a","fingerprint":"abc"})",
        R"({"format":1,"path":"/a","fingerprint":")" + std::string(64, 'A') + "\"}",
        R"({"format":1,"path":7,"fingerprint":")" + std::string(64, 'a') + "\"}",
        source.encode() + "x",
        std::string(ImportSource::sizeLimit + 1, ' ') + source.encode(),
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text.substr(0, 80));
        writeText(record, text);
        EXPECT_EQ(ImportSource::read(record), std::nullopt);
    }
}

} // namespace
} // namespace corvanel
