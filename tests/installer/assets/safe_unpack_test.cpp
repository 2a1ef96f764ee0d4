/*
 * Exercises the guarded unpacking of user-supplied game archives, from pure string helpers up to
 * the Installer. The first tests check each rule on its own: whether an entry name stays inside
 * the destination, how escaped names from a plain listing decode, how each verbose archiver line
 * becomes a type and a name, and how the plain and verbose listings are compared so that only
 * regular files and folders pass. The split-ZIP test checks how a multi-part archive is recognised
 * from a file's first and last bytes. The fixture tests then run Installer::unpackUserArchive on
 * real and deliberately malformed archives. They check the progress lines, the log, the extracted
 * tree and that a refused archive leaves the destination uncreated, along with the folder scan and
 * byte count used after extraction.
 */
#include "installer/assets/safe_unpack.h"
#include "installer/installer.h"
#include "installer/setup_failure.h"
#include "support/archives.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

using test_support::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Exact user-facing messages that refusals must produce; the tests compare them whole, so any
// wording change in the installer has to be mirrored here.
constexpr const char* onlyRegularItems = "Game imports must contain regular files and folders, without symbolic links.";
constexpr const char* unsafePaths = "The selected archive contains unsafe file paths.";
// Builds the unreadable-archive message around the file name the user picked, e.g.
// damaged("warning.bin") yields "The file warning.bin is not an archive...".
std::string damaged(const std::string& name)
{
    return "The file " + name
        + " is not an archive setup can read, or it is empty or damaged. Choose h2pc_data.bin from installer 2.1, "
          "or its ZIP, then retry.";
}

// The same text damaged("empty.bin") would build, written out in full.
constexpr const char* emptyArchive = "The file empty.bin is not an archive setup can read, or it is empty or damaged. "
                                     "Choose h2pc_data.bin from installer 2.1, or its ZIP, then retry.";

// Absolute paths in either slash style, drive-letter prefixes, any ".." component and an embedded
// NUL are refused. Names that only contain dots, doubled separators, or a colon after the first
// component are kept. An empty name and "." count as safe, while "/" and "//" are refused as
// absolute.
TEST(SafeArchiveEntry, KeepsEveryNameInsideTheDestination)
{
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"/etc/passwd", false},
        {"\\Windows\\evil.dll", false},
        {"C:", false},
        {"C:/evil.txt", false},
        {"C:\\evil.txt", false},
        {"c:evil.txt", false},
        {"../evil.txt", false},
        {"..\\evil.txt", false},
        {"maps/../../evil.txt", false},
        {"maps\\..\\..\\evil.txt", false},
        {"maps/..", false},
        {"..", false},
        {std::string("maps/a\0b", 8), false},
        {"bsdtar: Damaged tar archive", false},
        {"maps/shared.map", true},
        {"./maps/shared.map", true},
        {"maps//shared.map", true},
        {"..maps/shared.map", true},
        {"maps/...", true},
        {"maps/C:shared.map", true},
        {"maps/", true},
        {"", true},
        {"/", false},
        {"//", false},
        {".", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(safeArchiveEntry(c.name), c.safe);
    }
}

TEST(ListedNames, EscapesAreDecodedBeforeTheNameIsJudged)
{
    const struct {
        std::string listed;
        std::string stored;
        bool safe;
    } cases[] = {
        {"\\232ber.txt",
         "\x9a"
         "ber.txt",
         true},
        {"\\001start.txt",
         "\x01"
         "start.txt",
         true},
        {"maps/\\303\\234ber.map", "maps/\u00DCber.map", true},
        {"\\nline\\t\\a\\b\\f\\r\\v", "\nline\t\a\b\f\r\v", true},
        {"a\\\\b.txt", "a\\b.txt", true},
        {"\\\\evil.txt", "\\evil.txt", false},
        {"\\000.txt", std::string("\0.txt", 5), false},
        {"\\200/../x", "\x80/../x", false},
        {"maps\\9", "maps\\9", true}, // no escape: the backslash stays
        {"\\q", "\\q", false}, // ... and a leading one is a separator
        {"end\\", "end\\", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listed);
        EXPECT_EQ(decodeListedName(c.listed), c.stored);
        EXPECT_EQ(safeArchiveEntry(decodeListedName(c.listed)), c.safe);
    }
}

// onlyRegularMember accepts only when the verbose listing holds exactly one regular file of that
// name, with "./member.cab" counted as the same name. Nothing may sit below it, no link may appear
// anywhere, and no unsafe name may appear elsewhere in the archive. A line with file mode bits but
// " link to" text after the name is refused as well.
TEST(VerboseListing, OnlyRegularMemberAcceptsOneFileOfThatNameAndNothingBelowIt)
{
    // Lines follow the archiver's verbose layout: mode, link count, numeric owner and group, size,
    // date and year, then the name.
    const std::string cab = "-rw-r--r--  0 0      0          10 Jan  1  1970 member.cab\n";
    const std::string other = "-rw-r--r--  0 0      0          10 Jan  1  1970 other.cab\n";
    const struct {
        const char* what;
        std::vector<std::string> names;
        std::string verbose;
        bool accepted;
    } cases[] = {
        {"the member among others", {"other.cab", "member.cab"}, other + cab, true},
        {"the member missing", {"other.cab"}, other, false},
        {"the member twice",
         {"member.cab", "./member.cab"},
         cab + "-rw-r--r--  0 0      0          10 Jan  1  1970 ./member.cab\n",
         false},
        {"the member as a folder",
         {"member.cab/"},
         "drwxr-xr-x  0 0      0           0 Jan  1  1970 member.cab/\n",
         false},
        {"entries below the member",
         {"member.cab/s", "member.cab"},
         "-rw-r--r--  0 0      0           1 Jan  1  1970 member.cab/s\n" + cab,
         false},
        {"the member as a link",
         {"member.cab"},
         "lrw-r--r--  0 0      0           0 Jan  1  1970 member.cab -> /etc\n",
         false},
        {"the member as a hard link with data",
         {"member.cab"},
         "-rwxrwxrwx  0 0      0           5 Jan  1  1970 member.cab link to x\n",
         false},
        {"a link elsewhere",
         {"member.cab", "s"},
         cab + "lrw-r--r--  0 0      0           0 Jan  1  1970 s -> /etc\n",
         false},
        {"an unsafe name elsewhere",
         {"member.cab", "../x"},
         cab + "-rw-r--r--  0 0      0           1 Jan  1  1970 ../x\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case pairs the plain names with the verbose text that would accompany them; the
        // member name is the same throughout.
        EXPECT_EQ(onlyRegularMember(c.names, parseVerboseListing(c.verbose), "member.cab"), c.accepted);
    }
}

// The first mode character sets the type: d folder, - file, l symlink (name cut before " -> "), h
// hard link (name cut before " link to "), p fifo, c and b devices. A "-" line keeps any arrow or
// " link to " text in its name. A "+" after the mode is allowed, and the name keeps its own
// leading space. The blank line is dropped, while a warning or a line without a name becomes an
// unreadable entry whose name is the whole line, giving 11 entries from 12 lines.
TEST(VerboseListing, ReadsTypesAndNamesOfTheArchiverLines)
{
    const auto entries
        = parseVerboseListing("drwxr-xr-x  0 0      0           0 Jan  1  1970 dir/\n"
                              "-rw-r--r--  0 1000   1000        2 Dec 10 05:03 dir/file with -> arrow.txt\n"
                              "lrw-r--r--  0 0      0           0 Jan  1  1970 s -> ../outside\n"
                              "hrw-r--r--  0 0      0           0 Jan  1  1970 bar link to s\n"
                              "-rwxrwxrwx  0 0      0           0 Jan  1  1970 data link to s\n"
                              "prw-r--r--  0 0      0           0 Jan  1  1970 fifo\n"
                              "crw-r--r--  0 0      0         1,3 Jan  1  1970 null\n"
                              "brw-r--r--  0 0      0         7,0 Jan  1  1970 disk\n"
                              "-rw-r--r--+ 0 0      0           1 Jan  1  1970  leading space\n"
                              "\n"
                              "bsdtar: Damaged tar archive\n"
                              "-rw-r--r--  0 0      0           1 Jan  1  1970\n");
    const struct {
        EntryType type;
        const char* name;
    } expected[] = {
        {EntryType::folder, "dir/"},
        {EntryType::file, "dir/file with -> arrow.txt"},
        {EntryType::symlink, "s"},
        {EntryType::hardlink, "bar"},
        {EntryType::file, "data link to s"}, // a hard link that carries a file type; only the plain listing tells
        {EntryType::fifo, "fifo"},
        {EntryType::character, "null"},
        {EntryType::block, "disk"},
        {EntryType::file, " leading space"},
        {EntryType::unreadable, "bsdtar: Damaged tar archive"},
        {EntryType::unreadable, "-rw-r--r--  0 0      0           1 Jan  1  1970"},
    };
    // ASSERT stops the test before the loop could index past expected when the counts differ.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].type, expected[i].type);
        EXPECT_EQ(entries[i].name, expected[i].name);
    }
}

// A name read from its verbose line alone must be the one the plain listing shows; any line
// where a word of the name could be a field, or the end of the name a link's text, tells none.
TEST(VerboseListing, TellsANameFromItsLineAloneOnlyBeyondDoubt)
{
    // Accepted are numeric owners, a day-first date, a negative year, names with a newline or
    // UTF-8 bytes, and p, c or ? modes. Refused are any name that may hold link text, even on a
    // plain file, an empty or missing name, a named owner, a negative size, a two-word month, no
    // month, a time with seconds in the year column, and an unknown mode letter.
    const struct {
        const char* line;
        std::optional<std::string> name;
    } cases[] = {
        {"-rw-r--r--  0 0      0           6 Jan  1  1970 maps/shared.map", "maps/shared.map"},
        {"drwxr-xr-x  0 1000   1000        0 Dec 10 05:03 maps/", "maps/"},
        {"-rw-r--r--  0 0      0           6 10 Dec 05:03 day first", "day first"},
        {"-rw-r--r--+ 0 0      0           1 Jan  1  1970  leading space", " leading space"},
        {"-rw-r--r--  0 0      0           1 Jan  1  1970 new\nline \303\234ber", "new\nline \303\234ber"},
        {"-rw-r--r--  0 0      0           1 Jan  1 -1970 before the epoch", "before the epoch"},
        {"prw-r--r--  0 0      0           0 Jan  1  1970 fifo", "fifo"}, // its kind is judged apart
        {"crw-r--r--  0 0      0         1,3 Jan  1  1970 null", "null"},
        {"?rw-r--r--  0 0      0           1 Jan  1  1980 odd", "odd"},
        {"lrw-r--r--  0 0      0           0 Jan  1  1970 s -> ../outside", std::nullopt},
        {"hrw-r--r--  0 0      0           0 Jan  1  1970 bar link to s", std::nullopt},
        {"-rwxrwxrwx  0 0      0           5 Jan  1  1970 data link to s", std::nullopt},
        {"-rw-r--r--  0 0      0           2 Jan  1  1970 file with -> arrow.txt", std::nullopt},
        {"-rw-r--r--  0 0      0           1 Jan  1  1970 ", std::nullopt},
        {"-rw-r--r--  0 0      0           1 Jan  1  1970", std::nullopt},
        {"bsdtar: Damaged tar archive", std::nullopt},
        {"-rw-r--r--  0 root   root        1 Jan  1  1970 named owner", std::nullopt},
        {"-rw-r--r--  0 0      0          -1 Jan  1  1970 negative size", std::nullopt},
        {"-rw-r--r--  0 0      0           1 de c.  1 1970 ../x", std::nullopt}, // a month of two words
        {"-rw-r--r--  0 0      0           1  1 1970 ../x y", std::nullopt}, // no month
        {"-rw-r--r--  0 0      0           1 Jan  1 08:14:00 ../x", std::nullopt},
        {"Xrw-r--r--  0 0      0           1 Jan  1  1970 odd mode", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(plainListedName(c.line), c.name);
    }
}

// onlyFilesAndFolders needs both listings to name the same entries in the same order, one for one,
// each of them a file or folder. An extra entry on either side, a reordering, a link, a FIFO or a
// warning line refuses the archive. The hard link shown as a file fails because its verbose name
// "bar link to s" differs from the plain name "bar".
TEST(VerboseListing, AcceptsOnlyFilesAndFoldersNamedAsInThePlainListing)
{
    const std::string folder = "drwxr-xr-x  0 0      0           0 Jan  1  1970 maps/\n";
    const std::string file = "-rw-r--r--  0 0      0           6 Jan  1  1970 maps/shared.map\n";
    const struct {
        const char* what;
        std::vector<std::string> names;
        std::string verbose;
        bool accepted;
    } cases[] = {
        {"files and folders", {"maps/", "maps/shared.map"}, folder + file, true},
        {"a hard link shown as a file",
         {"maps/", "bar"},
         folder + "-rwxrwxrwx  0 0      0           0 Jan  1  1970 bar link to s\n",
         false},
        {"a symbolic link", {"s"}, "lrw-r--r--  0 0      0           0 Jan  1  1970 s -> /etc\n", false},
        {"a FIFO", {"p"}, "prw-r--r--  0 0      0           0 Jan  1  1970 p\n", false},
        {"one entry more in the plain listing", {"maps/", "maps/shared.map", "extra"}, folder + file, false},
        {"one entry more in the verbose listing", {"maps/shared.map"}, folder + file, false},
        {"entries in another order", {"maps/shared.map", "maps/"}, folder + file, false},
        {"a warning line", {"maps/"}, "bsdtar: Damaged tar archive\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(onlyFilesAndFolders(c.names, parseVerboseListing(c.verbose)), c.accepted);
    }
}

// firstUnwantedEntry reports the type of the first blocking entry in listing order, so a device
// listed before a link yields character. A name or count mismatch between the listings reports
// unreadable, and a "-" line whose name is the plain name plus " link to" text still reports
// hardlink.
TEST(VerboseListing, NamesTheKindOfTheFirstEntryThatIsNeitherFileNorFolder)
{
    const std::string file = "-rw-r--r--  0 0      0           6 Jan  1  1970 maps/shared.map\n";
    const struct {
        const char* what;
        std::vector<std::string> names;
        std::string verbose;
        std::optional<EntryType> unwanted;
    } cases[] = {
        {"files only", {"maps/shared.map"}, file, std::nullopt},
        {"a hard link", {"h"}, "hrw-r--r--  0 0      0           0 Jan  1  1970 h link to x\n", EntryType::hardlink},
        {"a hard link shown as a file",
         {"h"},
         "-rw-r--r--  0 0      0           5 Jan  1  1970 h link to x\n",
         EntryType::hardlink},
        {"a link after a device",
         {"null", "s"},
         "crw-r--r--  0 0      0         1,3 Jan  1  1970 null\nlrw-r--r--  0 0      0           0 Jan  1  1970 s -> "
         "x\n",
         EntryType::character},
        {"an entry of an unknown kind",
         {"maps/shared.map", "odd"},
         file + "?rw-r--r--  0 0      0           1 Jan  1  1980 odd\n",
         EntryType::unknown},
        {"listings that differ", {"maps/other.map"}, file, EntryType::unreadable},
        {"one entry too many", {"maps/shared.map", "x"}, file, EntryType::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Parsed once and shared by both calls; the second expectation checks that
        // onlyFilesAndFolders accepts exactly when no unwanted entry is found.
        const auto entries = parseVerboseListing(c.verbose);
        EXPECT_EQ(firstUnwantedEntry(c.names, entries), c.unwanted);
        EXPECT_EQ(onlyFilesAndFolders(c.names, entries), !c.unwanted);
    }
}

// isSplitZipPart judges a file by its head (first bytes) and tail (last bytes). A head starting
// with the four marker bytes is a first part. Otherwise an end-of-directory record in the tail
// that names a disk other than 0 makes the file a last part. A record that is cut short, or whose
// stated comment length runs past the tail, does not count.
TEST(SplitZip, APartIsToldByItsMarkerOrItsDirectoryRecord)
{
    /// An end-of-directory record naming disk `disk` as this one and the directory's, then a comment.
    const auto record = [](char disk, const std::string& comment) {
        std::string bytes("PK\x05\x06", 4);
        // The disk number and the directory's disk are each two little-endian bytes; only the low
        // byte is set here.
        bytes += std::string{disk, '\0', disk, '\0'};
        // Twelve filler bytes take the places of the entry counts, directory size and offset,
        // which the check does not use.
        bytes += std::string(12, '\x01');
        // The comment length is also two little-endian bytes; the comments here are short enough
        // for the low byte alone.
        bytes += static_cast<char>(comment.size());
        bytes += '\0';
        return bytes + comment;
    };
    const std::string local("PK\x03\x04", 4);
    // A record without a comment is 4 + 4 + 12 + 2 = 22 bytes, so substr(0, 21) is one byte short.
    // Appending \x09 restores 22 bytes, now declaring a 9-byte comment that never follows.
    const struct {
        const char* what;
        std::string head;
        std::string tail;
        bool part;
    } cases[] = {
        {"a whole archive", local, "data" + record('\0', ""), false},
        {"a whole archive with a comment", local, "data" + record('\0', "note"), false},
        {"the last part", local, "data" + record('\x03', ""), true},
        {"the last part with a comment", local, "data" + record('\x03', "PK\x05\x06"), true},
        {"the first part", std::string("PK\x07\x08", 4), "data", true},
        {"a record cut short", local, record('\x03', "").substr(0, 21), false},
        {"a record whose comment runs past the end", local, record('\x03', "").substr(0, 21) + "\x09", false},
        {"nothing", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isSplitZipPart(c.head, c.tail), c.part);
    }
}

// Each test gets a fresh temporary folder. The installer is rooted at temp/root, and its progress
// callback appends every line to lines. Members initialise in declaration order, so temp and lines
// exist before installer is built and captures them.
struct UnpackTest : ::testing::Test {
    TempDir temp;
    std::vector<std::string> lines;
    Installer installer{temp / "root", [this](const std::string& line) { lines.push_back(line); }};
};

TEST_F(UnpackTest, ListsExtractsAndReportsTheAmountUnpacked)
{
    test_support::writeGameFolder(temp / "game");
    // The byte sizes of the files writeGameFolder writes; padding big.map by the rest brings the
    // tree to exactly 2'000'000 bytes, reported as 2 MB.
    const size_t gameBytes = 7 + 8 + 6 + 8 + 13;
    test_support::writeText(temp / "game" / "maps" / "big.map", std::string(2'000'000 - gameBytes, 'x'));
    // Every permission bit plus set-uid is stored in the archive, so the test can show that they
    // are not restored as recorded.
    fs::permissions(temp / "game" / "halo2.exe", fs::perms::all | fs::perms::set_uid);
    test_support::makeArchive(temp / "game.zip", "zip", temp / "game", {"halo2.exe", "xlive.dll", "maps"});

    installer.unpackUserArchive(temp / "game.zip", temp / "out");

    EXPECT_EQ(test_support::readText(temp / "out" / "maps" / "big.map").size(), 2'000'000 - gameBytes);
    // Ownership and permission bits recorded in the archive are not applied as they are.
    const auto mode = fs::status(temp / "out" / "halo2.exe").permissions();
    EXPECT_EQ(mode & fs::perms::set_uid, fs::perms::none);
    // umask can only be read by setting it, so it is restored at once. The expected mode is 0777
    // without the umask bits, e.g. 0755 under umask 022.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(static_cast<mode_t>(mode & fs::perms::mask), 0777 & ~mask);

    // Needs at least the checking line, the extracting notice, two progress lines and the
    // verifying line.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.front(), "Checking game.zip");
    EXPECT_THAT(lines, ::testing::Contains("Extracting game.zip. Large game archives can take several minutes."));
    // The first line comes as the archiver starts, which may already have written a little;
    // the elapsed time depends on how busy the machine is.
    EXPECT_THAT(lines,
                ::testing::Contains(::testing::MatchesRegex(
                    "Extracting game.zip \u00B7 ([0-9]+ bytes|[0-9.]+ KB) unpacked \u00B7 [0-9]+s elapsed")));
    // The extracted tree must hold the same 2'000'000 bytes that were padded in above.
    EXPECT_EQ(installer.extractedBytes(temp / "out"), 2'000'000);
    EXPECT_THAT(lines,
                ::testing::Contains(
                    ::testing::MatchesRegex("Extracting game.zip \u00B7 2 MB unpacked \u00B7 [0-9]+s elapsed")));
    EXPECT_EQ(lines.back(), "Verifying extracted files");
}

// Names that look like a listing's link text, or that the listing escapes, are plain files: each
// unpacks under its own name. The archive is listed once unless a name holds a link's text, when
// the plain listing is read to tell the name.
TEST_F(UnpackTest, OddNamesUnpackAsTheFilesTheyAreAfterOneListingWhereItTellsThem)
{
    const struct {
        const char* what;
        std::string format;
        std::vector<std::string> names;
        size_t listings;
    } cases[] = {
        {"escaped names in a tar", "pax", {" leading space.txt", "new\nline.txt", "tab\there.txt", "\u00DCber.txt"}, 1},
        {"escaped names in a ZIP", "zip", {" leading space.txt", "new\nline.txt", "\u00DCber.txt"}, 1},
        {"escaped names in a 7-Zip archive", "7zip", {" leading space.txt", "\u00DCber.txt"}, 1},
        {"a link's text in names", "pax", {"a -> b.txt", "c link to d.txt", "plain.txt"}, 2},
        {"a link's text in a ZIP", "zip", {"a -> b.txt", "plain.txt"}, 2},
    };
    // round gives every case its own source, archive and output paths inside the shared temp
    // folder.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path source = temp / ("source" + std::to_string(round));
        const fs::path archive = temp / ("odd" + std::to_string(round) + ".bin");
        const fs::path out = temp / ("out" + std::to_string(round++));
        for (const auto& name : c.names)
            test_support::writeText(source / name, name);
        test_support::makeArchive(archive, c.format, source, c.names);
        // Log lines from earlier cases are skipped, so only this case's archiver runs are counted.
        const auto before = test_support::readLines(installer.log()).size();

        installer.unpackUserArchive(archive, out);

        std::vector<std::string> expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(test_support::treeOf(out), expected);
        for (const auto& name : c.names)
            EXPECT_EQ(test_support::readText(out / name), name);
        const auto logged = test_support::readLines(installer.log());
        // Counts the archiver runs that list the archive, in plain (-tf) or verbose
        // (--numeric-owner -tvf) form.
        const auto listings = std::count_if(
            logged.begin() + static_cast<std::ptrdiff_t>(before), logged.end(), [](const std::string& line) {
                return line.find("Starting /usr/bin/bsdtar: [\"-tf\"") != std::string::npos
                    || line.find("[\"--numeric-owner\", \"-tvf\"") != std::string::npos;
            });
        EXPECT_EQ(static_cast<size_t>(listings), c.listings);
    }
}

// Each hostile archive must be refused with its own message, and the destination must not exist
// afterwards. An empty archive and an archiver warning read as damaged. Named pipes, devices and
// an absolute hard link are named as unwanted kinds, archives with symbolic links fail with the
// regular-items message, and a parent path is unsafe.
TEST_F(UnpackTest, RefusedListingCreatesNothing)
{
    // Builds the text after the archive name for an unwanted kind; each case prefixes its own file
    // name.
    const auto unwanted = [](const std::string& kind) {
        return "holds " + kind
            + ", which setup does not take from a game archive. Choose the h2pc_data.bin from installer 2.1 or the "
              "ZIP as downloaded.";
    };
    const struct {
        const char* kind;
        std::string message;
    } cases[] = {
        {"empty", emptyArchive},
        {"fifo", "fifo.bin " + unwanted("a named pipe")},
        {"device", "device.bin " + unwanted("a device")},
        {"symlink-hardlink", onlyRegularItems},
        {"parent", unsafePaths},
        {"warning", damaged("warning.bin")},
        {"symlink-inside", onlyRegularItems},
        {"hardlink-absolute", "hardlink-absolute.bin " + unwanted("a hard link")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path archive = temp / (std::string(c.kind) + ".bin");
        test_support::makeHostileArchive(c.kind, archive, temp / "canary");
        try {
            installer.unpackUserArchive(archive, temp / "out");
            // Reached only if nothing was thrown; an exception other than SetupFailure escapes the
            // loop and fails the test.
            ADD_FAILURE() << "unpacked";
        } catch (const SetupFailure& failure) {
            EXPECT_EQ(failure.message(), c.message);
        }
        // Checked whether or not the call threw, so a refusal that still created the folder fails.
        EXPECT_FALSE(fs::exists(temp / "out"));
    }
}

// Plain text, 64 KiB of zero bytes, and a ZIP local header followed by 100 zero bytes must each
// give the unreadable-archive message with that file's name and create nothing.
TEST_F(UnpackTest, AFileTheArchiverCannotReadIsNamedAsNoArchive)
{
    std::string zeros(1 << 16, '\0');
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"broken.zip", "this is not an archive"},
        {"h2pc_data.bin", zeros},
        {"cut.zip", "PK\x03\x04" + zeros.substr(0, 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::writeText(temp / c.name, c.content);
        try {
            installer.unpackUserArchive(temp / c.name, temp / "out");
            ADD_FAILURE() << "unpacked";
        } catch (const SetupFailure& failure) {
            EXPECT_EQ(failure.message(),
                      "The file " + std::string(c.name)
                          + " is not an archive setup can read, or it "
                            "is empty or damaged. Choose h2pc_data.bin from installer 2.1, or its ZIP, then retry.");
        }
        EXPECT_FALSE(fs::exists(temp / "out"));
    }
}

// rejectSymlinks accepts a clean tree, including hidden folders, and a missing folder. A symbolic
// link, even a dangling one, or a FIFO anywhere below the top is refused with the regular-items
// message.
TEST_F(UnpackTest, RejectSymlinksRefusesLinksAndSpecialFilesAtAnyDepth)
{
    test_support::writeGameFolder(temp / "clean");
    test_support::writeText(temp / "clean" / ".hidden" / "file", "x");
    EXPECT_NO_THROW(installer.rejectSymlinks(temp / "clean"));
    EXPECT_NO_THROW(installer.rejectSymlinks(temp / "missing"));

    const auto refused = [&](const fs::path& folder) {
        try {
            installer.rejectSymlinks(folder);
            ADD_FAILURE() << folder << " accepted";
        } catch (const SetupFailure& failure) {
            EXPECT_EQ(failure.message(), onlyRegularItems);
        }
    };
    test_support::writeGameFolder(temp / "inside");
    // The link is both hidden and nested, so a scan that skipped dot-names or stayed at the top
    // level would miss it.
    fs::create_symlink("shared.map", temp / "inside" / "maps" / ".alias.map");
    refused(temp / "inside");
    test_support::writeGameFolder(temp / "dangling");
    // The target does not exist, yet the entry must still be seen as a link rather than skipped as
    // missing.
    fs::create_symlink("/nowhere", temp / "dangling" / "maps" / "gone");
    refused(temp / "dangling");
    test_support::writeGameFolder(temp / "fifo");
    ASSERT_EQ(::mkfifo((temp / "fifo" / "maps" / "pipe").c_str(), 0600), 0);
    refused(temp / "fifo");
}

// Only regular files count: 10 + 20 = 30, with the hidden nested file included. The file link, the
// folder link (which would add the 20 bytes again if followed), the empty folder and the FIFO add
// nothing, and a missing folder counts 0.
TEST_F(UnpackTest, ExtractedBytesCountsRegularFilesOnly)
{
    EXPECT_EQ(installer.extractedBytes(temp / "missing"), 0);
    test_support::writeText(temp / "tree" / "a", std::string(10, 'a'));
    test_support::writeText(temp / "tree" / ".hidden" / "deep" / "b", std::string(20, 'b'));
    fs::create_directories(temp / "tree" / "empty");
    fs::create_symlink(temp / "tree" / "a", temp / "tree" / "link");
    fs::create_directory_symlink(temp / "tree" / ".hidden", temp / "tree" / "folder-link");
    ASSERT_EQ(::mkfifo((temp / "tree" / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(installer.extractedBytes(temp / "tree"), 30);
}

} // namespace
} // namespace corvanel
