/*
 * Tests of two readers of the settings file. The first check feeds raw file bytes straight to
 * settingsValue with installationFolderKey and compares the optional text it returns against a
 * table, with no file on disk. The second check calls rememberedInstallationFolder on real files
 * in a temporary folder: a missing file or a relative path yields nullopt, an absolute path yields
 * that path, and a pipe, a link or an oversized file must throw a SetupFailure whose what()
 * carries the exact sentence.
 */
#include "installer/settings_reader.h"
#include "installer/setup_failure.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <sys/stat.h>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// The values below are what the window's toolkit writes for such texts (quotes around commas,
// semicolons, equals signs and blanks at the ends; backslash escapes; "\x" for control
// characters; a doubled leading '@'), and what a hand-edited or planted file may hold.
TEST(SettingsReader, ReadsTheTextKeptUnderTheKeyAsTheWindowDoes)
{
    // An expected value of nullopt means the key is absent or its value is refused. An unquoted
    // comma makes a list and is refused, while a quoted comma is plain text.
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::string> expected;
    } cases[] = {
        {"plain", "[General]\ninstallationFolder=/home/a/Games\n", "/home/a/Games"},
        {"before any section", "installationFolder=/g\n[Other]\nx=1\n", "/g"},
        {"section name in any case", "[GENERAL]\ninstallationFolder=/g\n", "/g"},
        {"other keys around", "[General]\nlastSource=/s\ninstallationFolder=/g\ndownloadsFolder=/d\n", "/g"},
        {"blanks around the equals sign", "[General]\n  installationFolder =  /g  \n", "/g"},
        {"CRLF line ends", "[General]\r\ninstallationFolder=/g\r\n", "/g"},
        {"no final line feed", "[General]\ninstallationFolder=/g", "/g"},
        {"the last one counts", "[General]\ninstallationFolder=/a\ninstallationFolder=/b\n", "/b"},
        {"quoted, with comma, semicolon and equals sign", "[General]\ninstallationFolder=\"/a, b;c=d\"\n", "/a, b;c=d"},
        {"quoted blanks at the ends", "[General]\ninstallationFolder=\" /a \"\n", " /a "},
        {"blanks inside", "[General]\ninstallationFolder=/My Games/Halo 2\n", "/My Games/Halo 2"},
        {"escaped quote and backslash", "[General]\ninstallationFolder=/a\\\"b\\\\c\n", "/a\"b\\c"},
        {"control characters", "[General]\ninstallationFolder=/a\\tb\\x1\\x62\n",
         "/a\tb\x01"
         "b"},
        {"UTF-8 as it is", "[General]\ninstallationFolder=/Sp\xC3\xA9le/\xE6\xB8\xB8\n", "/Sp\xC3\xA9le/\xE6\xB8\xB8"},
        {"escaped non-ASCII", "[General]\ninstallationFolder=/\\xe9\n", "/\xC3\xA9"},
        {"leading @ doubled", "[General]\ninstallationFolder=@@home\n", "@home"},
        {"comment after the value", "[General]\ninstallationFolder=/g ; chosen\n", "/g"},
        {"empty value", "[General]\ninstallationFolder=\n", ""},
        {"missing", "[General]\nlastSource=/s\n", std::nullopt},
        {"no file", "", std::nullopt},
        {"in another section", "[Other]\ninstallationFolder=/g\n", std::nullopt},
        {"after another section", "[General]\n[Other]\ninstallationFolder=/g\n", std::nullopt},
        {"%General is a group of that name", "[%General]\ninstallationFolder=/g\n", std::nullopt},
        {"commented out", "[General]\n;installationFolder=/g\n", std::nullopt},
        {"another key it begins", "[General]\ninstallationFolderOld=/g\n", std::nullopt},
        {"a list", "[General]\ninstallationFolder=/a, /b\n", std::nullopt},
        {"a typed value", "[General]\ninstallationFolder=@ByteArray(/g)\n", std::nullopt},
        {"not UTF-8", "[General]\ninstallationFolder=/\xE9\n", std::nullopt},
        {"a lone surrogate", "[General]\ninstallationFolder=/\\xd800\n", std::nullopt},
        {"no equals sign", "[General]\ninstallationFolder\n", std::nullopt},
        {"unclosed section", "[General\ninstallationFolder=/g\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is parsed from bytes alone with the same key.
        EXPECT_EQ(settingsValue(c.bytes, installationFolderKey), c.expected);
    }
}

// Only an absolute path counts as a remembered folder; the file is read with the guards of
// every settings read (tried on a pipe, a link and an oversized file).
TEST(SettingsReader, RemembersOnlyAnAbsoluteFolderFromAPlainFile)
{
    TempDir folder;
    const fs::path file = folder / "Corvanel.conf";
    // A missing file yields nullopt rather than throwing.
    EXPECT_EQ(rememberedInstallationFolder(file), std::nullopt) << "no file yet";

    test_support::writeText(file, "[General]\ninstallationFolder=/srv/games\n");
    EXPECT_EQ(rememberedInstallationFolder(file), fs::path("/srv/games"));
    test_support::writeText(file, "[General]\ninstallationFolder=games\n");
    // A value that is not an absolute path, here "games", is treated like no value at all rather
    // than as an error.
    EXPECT_EQ(rememberedInstallationFolder(file), std::nullopt);

    const fs::path pipe = folder / "pipe.conf";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path link = folder / "link.conf";
    // The link points to a plain file, so it is refused only for being a link.
    fs::create_symlink(file, link);
    const fs::path large = folder / "large.conf";
    // The value line comes first and the padding is a comment line, so this file is refused for
    // its size alone.
    test_support::writeText(large, "[General]\ninstallationFolder=/g\n" + std::string(70 * 1024, ';') + "\n");
    const struct {
        fs::path file;
        std::string message;
    } refused[] = {
        {pipe,
         "The settings file " + pipe.string()
             + " is a pipe, not a plain file, so Corvanel neither reads nor changes it and your choices are not "
               "remembered. Move it aside to have them remembered."},
        {link,
         "The settings file " + link.string()
             + " is a link, not a plain file, so Corvanel neither reads nor changes it and your choices are not "
               "remembered. Move it aside to have them remembered."},
        {large,
         "The settings file " + large.string()
             + " is larger than any Corvanel writes, so Corvanel neither reads nor changes it and your choices "
               "are not remembered. Move it aside to have them remembered."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.file.string());
        try {
            rememberedInstallationFolder(c.file);
            // Returning at all is a failure, because each of these files must throw.
            ADD_FAILURE() << "read";
        } catch (const SetupFailure& failure) {
            EXPECT_EQ(std::string(failure.what()), c.message);
        }
    }
}

} // namespace
} // namespace corvanel
