/*
 * Checks how an installation record is written and read back. encode emits compact JSON with its
 * members in a fixed order, and decode returns an optional record that is empty when the text is
 * refused. Installer::isInstalled applies the same reading to installed.json on disk. Two file_ops
 * helpers are also covered: writeFileAtomically replaces a file in one step, and readFile reads a
 * file's full bytes but fails on folders and missing paths.
 */
#include "installer/file_ops.h"
#include "installer/installation_record.h"
#include "installer/installer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace corvanel {
namespace {

namespace fs = std::filesystem;

TEST(InstallationRecord, EncodesCompactlyWithMembersInOrder)
{
    const InstallationRecord record{
        .format = 1, .launcherVersion = "0.2.1", .engine = "WS12WineCX24.0.7_7.tar.xz", .installedAt = 786'625'592.25};
    // The expected text has no spaces and keeps the declaration order, so a byte-for-byte
    // comparison holds. The decode that follows must return every member unchanged, including the
    // fractional seconds.
    EXPECT_EQ(
        record.encode(),
        R"({"format":1,"launcherVersion":"0.2.1","engine":"WS12WineCX24.0.7_7.tar.xz","installedAt":786625592.25})");
    const auto decoded = InstallationRecord::decode(record.encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->format, 1);
    EXPECT_EQ(decoded->launcherVersion, "0.2.1");
    EXPECT_EQ(decoded->engine, "WS12WineCX24.0.7_7.tar.xz");
    EXPECT_EQ(decoded->installedAt, 786'625'592.25);
}

// The loader of the computer's Wine has a member of its own, after the four; records without
// it (the unpacked runtime's, and those of earlier versions) read as before.
TEST(InstallationRecord, TheWineLoaderIsAMemberOfItsOwn)
{
    const InstallationRecord record{.format = 1,
                                    .launcherVersion = "0.3.0",
                                    .engine = "wine-9.0 (built at /home/b) at /usr/lib/wine/wine64",
                                    .installedAt = 1,
                                    .wineLoader = "/usr/lib/wine/wine64"};
    // An installedAt of 1 is written as 1.0, so whole seconds still carry a fraction part.
    // wineLoader comes last, after the four members every record has.
    EXPECT_EQ(record.encode(),
              R"({"format":1,"launcherVersion":"0.3.0","engine":"wine-9.0 (built at /home/b) at )"
              R"(/usr/lib/wine/wine64","installedAt":1.0,"wineLoader":"/usr/lib/wine/wine64"})");
    // Each case gives a text and the expected outcome. An outer nullopt means decode must refuse
    // the whole record, and an inner empty optional means a record without a loader. The member
    // may come first, but a loader that is a number, null or an array spoils the record instead of
    // being skipped.
    const struct {
        const char* what;
        std::string text;
        std::optional<std::optional<std::string>> loader; ///< outer nullopt: not a record
    } cases[] = {
        {"as written", record.encode(), std::optional<std::string>("/usr/lib/wine/wine64")},
        {"without the member", R"({"format":1,"launcherVersion":"v","engine":"e","installedAt":0})",
         std::optional<std::string>()},
        {"member first", R"({"wineLoader":"/w","format":1,"launcherVersion":"v","engine":"e","installedAt":0})",
         std::optional<std::string>("/w")},
        {"member as a number", R"({"format":1,"launcherVersion":"v","engine":"e","installedAt":0,"wineLoader":1})",
         std::nullopt},
        {"member null", R"({"format":1,"launcherVersion":"v","engine":"e","installedAt":0,"wineLoader":null})",
         std::nullopt},
        {"member as an array", R"({"format":1,"launcherVersion":"v","engine":"e","installedAt":0,"wineLoader":["/w"]})",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = InstallationRecord::decode(c.text);
        // The presence of a record is compared first, so the loader comparison runs only for
        // records that were accepted.
        ASSERT_EQ(decoded.has_value(), c.loader.has_value());
        if (decoded)
            EXPECT_EQ(decoded->wineLoader, *c.loader);
    }
}

// Wine's version line is whatever the program printed; a record holding it can always be written.
TEST(InstallationRecord, AnEngineThatIsNotUtf8IsWrittenReadably)
{
    const InstallationRecord record{.format = 1, .launcherVersion = "0.3.0", .engine = "wine-9.0 \xff at /w"};
    const auto decoded = InstallationRecord::decode(record.encode());
    ASSERT_TRUE(decoded);
    // The byte that is not valid UTF-8 comes back as the UTF-8 replacement character, so the text
    // around it survives the round trip.
    EXPECT_EQ(decoded->engine, "wine-9.0 \xef\xbf\xbd at /w");
}

TEST(InstallationRecord, DatesCountFromTheFirstOf2001)
{
    using std::chrono::system_clock;
    // Traced: the reference instant gives 0.0. One day and half a second later gives 86400 + 0.5 =
    // 86400.5, so fractions of a second are kept.
    EXPECT_EQ(InstallationRecord::secondsSinceReferenceDate(system_clock::from_time_t(978'307'200)), 0.0);
    EXPECT_EQ(InstallationRecord::secondsSinceReferenceDate(system_clock::from_time_t(978'307'200 + 86'400)
                                                            + std::chrono::milliseconds(500)),
              86'400.5);
}

TEST(InstallationRecord, IsWrittenInOneStep)
{
    test_support::TempDir root;
    test_support::writeText(root / "installed.json", "old");
    writeFileAtomically(root / "installed.json", test_support::validRecordText());
    EXPECT_EQ(test_support::readText(root / "installed.json"), test_support::validRecordText());
    // Only the final file may remain after the one-step write, so nothing written on the side is
    // left in the folder.
    EXPECT_EQ(test_support::treeOf(root.path()), std::vector<std::string>{"installed.json"}) << "nothing left aside";
}

TEST(ReadFile, FailsForAFolder)
{
    test_support::TempDir root;
    // A folder and a missing path both throw filesystem_error rather than returning empty text. A
    // file with an embedded NUL is read to its full three bytes.
    EXPECT_THROW(readFile(root.path()), fs::filesystem_error);
    EXPECT_THROW(readFile(root / "missing"), fs::filesystem_error);
    test_support::writeText(root / "data", std::string("a\0b", 3));
    EXPECT_EQ(readFile(root / "data"), std::string("a\0b", 3));
}

// The record is under 200 bytes; what follows it may only be white space, and a file far
// longer than any record is not read to its end.
TEST(InstallationRecord, OnlyOneObjectWithinTheSizeLimitCounts)
{
    test_support::TempDir root;
    test_support::makeInstalledState(root.path());
    const std::string valid = test_support::readText(root / "installed.json");
    const size_t limit = InstallationRecord::sizeLimit;
    // The boundary is the file size: padding that brings the file to exactly sizeLimit bytes is
    // accepted, and one more byte is refused. A NUL is not white space, and a second object after
    // the first is refused.
    const struct {
        const char* what;
        std::string content;
        bool installed;
    } cases[] = {
        {"the record alone", valid, true},
        {"white space after it", valid + " \n\t\r\n", true},
        {"white space up to the limit", valid + std::string(limit - valid.size(), ' '), true},
        {"white space beyond the limit", valid + std::string(limit - valid.size() + 1, ' '), false},
        {"one NUL byte after it", valid + std::string(1, '\0'), false},
        {"many NUL bytes after it", valid + std::string(4 * limit, '\0'), false},
        {"text after it", valid + "x", false},
        {"a second record after it", valid + valid, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::writeText(root / "installed.json", c.content);
        EXPECT_EQ(Installer(root.path()).isInstalled(), c.installed);
    }
}

} // namespace
} // namespace corvanel
