// The setup log explains every failure of a setup or repair that reached it: its last line is
// the sentence the user was shown, the technical cause (a program's exit status, the server's
// answer, the errno) on the line before. A refusal before the installation folder is taken
// leaves no log.
#include "installer/installer.h"
#include "installer/setup_failure.h"
#include "support/archives.h"
#include "support/temp_dir.h"

#include "demo_catalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

/// The setup log's lines without their stamps.
std::vector<std::string> unstampedLines(const fs::path& log)
{
    std::vector<std::string> lines;
    for (const std::string& line : test_support::readLines(log))
        lines.push_back(line.substr(line.find("] ") + 2));
    return lines;
}

HostQueries plentyOfSpace()
{
    return HostQueries{.freeSpace = [](const fs::path&) { return std::optional<std::uintmax_t>(20'000'000'000); },
                       .x86Probe = HostQueries::platform().x86Probe};
}

TEST(FailureLog, TheLogEndsWithTheSentenceShownAndItsCause)
{
    TempDir folder;
    test_support::writeGameFolder(folder / "game");
    test_support::writeText(folder / "not-audio.exe", "MZ not the package");
    Catalogue unreachable = demoCatalogue();
    unreachable.audio.url = "https://127.0.0.1:1/MPSetup.exe";

    const struct {
        const char* name;
        Catalogue catalogue;
        std::function<void(const Installer&)> operation;
        std::string cause; ///< the line before the last; empty when no technical cause precedes it
        std::string sentence;
    } cases[] = {
        {"a download that reaches no server", unreachable,
         [&](const Installer& installer) { installer.install(folder / "game", std::nullopt, std::nullopt); },
         "Cause: curl exit 7, no answer from the server",
         "The download of MPSetup.exe could not reach its server, or the server refused the connection. Check your "
         "internet connection and any firewall or proxy settings, then retry; if it keeps failing, the server may be "
         "down, so try again later. You can also place the supported MPSetup.exe in your installer folder or select it "
         "under Advanced options."},
        {"a refused audio file", demoCatalogue(),
         [&](const Installer& installer) {
             installer.install(folder / "game", folder / "not-audio.exe", std::nullopt);
         },
         "",
         "This audio file is not the tested Microsoft WMA 9 audio package or decoder. Select the supported MPSetup.exe "
         "or "
         "WMADMOD.DLL described in the setup guide."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "root");
        const Installer installer(folder / "root", {}, c.catalogue, plentyOfSpace());
        std::string shown;
        try {
            c.operation(installer);
            ADD_FAILURE() << "no failure";
        } catch (const std::exception& error) {
            shown = describe(error);
        }
        EXPECT_EQ(shown, c.sentence);
        const auto lines = unstampedLines(installer.log());
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.sentence);
        const std::string before = lines.size() > 1 ? lines[lines.size() - 2] : "";
        if (!c.cause.empty())
            EXPECT_EQ(before, c.cause);
        else
            EXPECT_FALSE(before.starts_with("Cause: ")) << before;
    }
}

// A refusal that changes nothing writes nothing either: a folder that is not Corvanel's, a
// repair of game files that are gone.
TEST(FailureLog, ARefusalThatChangesNothingGetsNoLog)
{
    TempDir folder;
    test_support::writeGameFolder(folder / "game");
    test_support::writeText(folder / "foreign/notes.txt", "mine");
    const Installer foreign(folder / "foreign", {}, demoCatalogue(), plentyOfSpace());
    EXPECT_THROW(foreign.install(folder / "game", std::nullopt, std::nullopt), SetupFailure);
    EXPECT_FALSE(fs::exists(foreign.log()));

    const Installer lost(folder / "lost", {}, demoCatalogue(), plentyOfSpace());
    test_support::writeText(lost.record(), test_support::validRecordText());
    EXPECT_THROW(lost.repair(std::nullopt, std::nullopt), SetupFailure);
    EXPECT_FALSE(fs::exists(lost.log()));
}

} // namespace
} // namespace corvanel
