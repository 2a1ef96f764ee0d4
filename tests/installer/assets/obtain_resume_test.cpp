/*
 * Tests how Installer::obtain continues an interrupted download against the local HTTPS test
 * server. Each case builds a Download with its own served name and cuts its first run after 60,000
 * bytes, which leaves a .partial file and a .partial.json sidecar. The case then changes the
 * server, the kept bytes or the sidecar, and calls obtain again. Assertions cover the bytes the
 * server sent over both calls, the progress lines, the setup log and what is left in Downloads.
 * The suite shares one server and a serial counter, so no per-name server state carries over from
 * one case to the next.
 */
#include "installer/assets/partial_sidecar.h"
#include "installer/file_ops.h"
#include "installer/installer.h"
#include "installer/setup_failure.h"
#include "support/digest.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {

namespace {

using test_support::digestOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Size in bytes of both `content` and `other`. A resumed download asks for the 40,000 bytes after
// the cut.
constexpr std::int64_t wholeSize = 100'000;
/// The size limit of the served asset unless a case says otherwise: a modest margin above its
/// size, as the shipped catalogue has.
constexpr std::int64_t sizeLimit = wholeSize + 1'000;
// Bytes the server sends before it drops the first run: 60 % of wholeSize. The progress lines show
// this as "60 KB".
constexpr std::int64_t cutAt = 60'000;
/// A whole file sent in answer to a range request, which curl refuses at its first byte.
constexpr std::int64_t refusedAnswer = 1;

// Gives the same bytes for the same seed and size, so `content` and `other` have equal sizes but
// different digests. Byte i is seed + 13·i + i/509, truncated to char: for i = 0 it is the seed,
// and for i = 1 it is the seed plus 13.
std::string payload(size_t size, char seed)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(seed + i * 13 + i / 509);
    return data;
}

/// The bytes a count in a progress line stands for ("0 bytes", "1 byte", "60 KB", "1.5 MB"),
/// near enough to compare two of them.
double shownBytes(const std::string& shown)
{
    if (shown == "0 bytes")
        return 0;
    // Decimal units, so "60 KB" reads as 60,000 and "1.5 MB" as 1,500,000. units.at throws on any
    // unit not listed, so a line in an unexpected form fails the test instead of counting as zero.
    const std::map<std::string, double> units{{"byte", 1}, {"bytes", 1}, {"KB", 1e3}, {"MB", 1e6}, {"GB", 1e9}};
    std::istringstream text(shown);
    double value = 0;
    std::string unit;
    text >> value >> unit;
    return value * units.at(unit);
}

/// Every progress line in `reports` that shows more received than the total it names.
std::vector<std::string> linesPastTheirTotal(const std::vector<std::string>& reports)
{
    // regex_match must cover the whole line. Lines without "of <total>", such as the first "0
    // bytes received" line, do not match and are skipped. Group 1 is the received count and group
    // 2 is the total.
    static const std::regex line("Downloading .* \u00B7 (.+) of (.+) received \u00B7 .*");
    std::vector<std::string> past;
    for (const auto& report : reports)
        if (std::smatch amounts;
            std::regex_match(report, amounts, line) && shownBytes(amounts[1]) > shownBytes(amounts[2]))
            past.push_back(report);
    return past;
}

} // namespace

/// Downloads stopped part-way and continued by the next call, against the local server.
class ObtainResume : public ::testing::Test {
protected:
    // One server serves every test in the suite. It must exist before any fixture is built,
    // because the `trust` member reads its CA bundle.
    static void SetUpTestSuite() { server = std::make_unique<test_support::HttpsServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    /// One root, one served file and the asset that describes it.
    struct Download {
        // Members are built in declaration order, so dir comes before root, which is derived from
        // it, and root and reports come before installer, which uses both.
        test_support::TempDir dir;
        fs::path root = dir / "root";
        std::string name;
        RuntimeAsset asset;
        std::vector<std::string> reports;
        // The callback captures `this`. Download lives behind a unique_ptr, so that address stays
        // fixed while the helpers pass the download around.
        Installer installer{root, [this](const std::string& line) { reports.push_back(line); }};

        fs::path downloads() const { return root / "Downloads"; }
        fs::path target() const { return downloads() / name; }
        fs::path partial() const { return downloads() / (name + ".partial"); }
        fs::path sidecar() const { return downloads() / (name + ".partial.json"); }
        fs::path served() const { return server->folder() / name; }
        // Counts exact matches only, so a progress line with a trailing elapsed time never counts
        // toward "Verifying <name>".
        long count(const std::string& line) const { return std::count(reports.begin(), reports.end(), line); }
        std::string log() const { return test_support::readText(installer.log()); }
        // Counts the "resumed at" lines for this name. The installer says this once when it
        // continues from kept bytes, so cases expect 0 or 1.
        long resumptions() const
        {
            return std::count_if(reports.begin(), reports.end(), [this](const std::string& line) {
                return line.starts_with("Downloading " + name + " \u00B7 resumed at ");
            });
        }
    };

    /// A download of `content` through `mode` that has not started yet; the server holds `served`.
    std::unique_ptr<Download> fresh(const std::string& mode, const std::string& served, std::int64_t limit = sizeLimit)
    {
        auto download = std::make_unique<Download>();
        // The serial is static across the whole suite, so each download gets its own file name.
        // The server's per-name counters and one-shot settings (cut, shifted range, refused range,
        // overfill) then never leak between cases.
        download->name = "asset-" + std::to_string(++serial) + ".tar.xz";
        // The digest always names `content`, whatever the server holds. Serving `other` therefore
        // yields bytes that fail verification.
        download->asset = {.name = download->name,
                           .url = server->url("/" + mode + "/" + download->name),
                           .sha256 = digestOf(content),
                           .sizeLimit = limit};
        // The file sits in the server's folder. The URL's first path segment selects how the
        // server answers for it.
        test_support::writeText(download->served(), served);
        return download;
    }

    /// A fresh download of `content` through `mode`, whose first run is cut at 60 %.
    std::unique_ptr<Download> cutShort(const std::string& mode, const std::string& served,
                                       std::int64_t limit = sizeLimit)
    {
        auto download = fresh(mode, served, limit);
        // The next answer for this name is dropped after 60,000 bytes, so the first obtain must
        // fail as interrupted.
        server->cutNextAfter(download->name, cutAt);
        try {
            download->installer.obtain(download->asset, std::nullopt);
            // FAIL() returns from the enclosing function, which only compiles in a void function.
            // ADD_FAILURE records the failure and lets the helper still return the download.
            ADD_FAILURE() << "the cut download was accepted";
        } catch (const SetupFailure& failure) {
            EXPECT_THAT(failure.message(),
                        ::testing::StartsWith("The download of " + download->name + " was interrupted."));
        }
        return download;
    }

    static inline std::unique_ptr<test_support::HttpsServer> server;
    static inline int serial = 0;
    // Points curl, which the installer runs, at the test server's certificate authority, so HTTPS
    // to the local server verifies.
    test_support::ScopedEnvironmentVariable trust{"CURL_CA_BUNDLE", server->caBundle().string()};
    // Same length and built the same way as `content`, from another seed. Serving it in place of
    // `content` exercises a wrong file.
    const std::string content = payload(wholeSize, 'r');
    const std::string other = payload(wholeSize, 'o');
};

TEST_F(ObtainResume, ACutDownloadKeepsItsBytesWithASidecarThatNamesTheAsset)
{
    // The rows expect an entity tag in the sidecar in every mode but "dated", and a date in all
    // three.
    for (const char* mode : {"file", "dated", "norange"}) {
        SCOPED_TRACE(mode);
        const auto download = cutShort(mode, content);

        // The kept part holds exactly the bytes received before the cut, and no target exists yet.
        EXPECT_EQ(fs::file_size(download->partial()), static_cast<std::uintmax_t>(cutAt));
        EXPECT_FALSE(entryExists(download->target()));
        EXPECT_EQ(test_support::treeOf(download->downloads()),
                  (std::vector<std::string>{download->name + ".partial", download->name + ".partial.json"}));
        const auto sidecar = PartialSidecar::decode(test_support::readText(download->sidecar()));
        ASSERT_TRUE(sidecar);
        EXPECT_EQ(sidecar->url, download->asset.url);
        EXPECT_EQ(sidecar->sha256, download->asset.sha256);
        EXPECT_EQ(sidecar->etag.empty(), std::string(mode) == "dated");
        EXPECT_FALSE(sidecar->lastModified.empty());
        // The first run costs exactly the cut bytes, which later rows use as the base of their
        // `sent` totals.
        EXPECT_EQ(server->bytesSent(download->name), cutAt);
    }
}

// Each row: a download cut at 60 %, then what happened before the next call, then that call.
// Whatever the row, the result is the served file whole and verified, nothing else is left in
// Downloads, and the server sent exactly the bytes the row names over both calls. An answer to
// the resumed request that does not carry the rest from the kept bytes on is refused before
// anything of it is written, and the file comes again from its start.
TEST_F(ObtainResume, TheNextDownloadContinuesOnlyWhatTheServerAndTheKeptBytesAllow)
{
    // Moves a file's modification time one hour forward. In "dated" mode the server's date then
    // differs from the one in the sidecar even when the size does not.
    const auto later
        = [](const fs::path& file) { fs::last_write_time(file, fs::last_write_time(file) + std::chrono::hours(1)); };
    // `sent` counts both calls. For example, "a server without ranges" is 60,000 (cut) + 1 (the
    // refused whole-file answer) + 100,000 (the clean download) = 160,001.
    const struct {
        const char* label;
        const char* mode;
        bool wrongFirst; ///< the first call got another file than the asset
        std::function<void(const Download&)> between;
        std::int64_t sent; ///< over both calls
        bool resumes; ///< "resumed at" is said
        int verifications; ///< in the second call
        bool refused = false; ///< the answer to the resumed request was refused, as the log says
        std::int64_t limit = sizeLimit;
    } cases[] = {
        {"resumed under the entity tag", "file", false, {}, wholeSize, true, 1},
        {"resumed under the date", "dated", false, {}, wholeSize, true, 1},
        {"a server without ranges sends it whole",
         "norange",
         false,
         {},
         cutAt + refusedAnswer + wholeSize,
         true,
         1,
         true},
        {"the file changed on the server", "file", true,
         [&](const Download& d) { test_support::writeText(d.served(), content); }, cutAt + refusedAnswer + wholeSize,
         true, 1, true},
        {"the file changed on a server with dates only", "dated", true,
         [&](const Download& d) {
             // The server now holds the asset's bytes in place of `other`, at the same size. In
             // dated mode only the moved date tells the two apart.
             test_support::writeText(d.served(), content);
             later(d.served());
         },
         cutAt + refusedAnswer + wholeSize, true, 1, true},
        {"the server answers 416", "file", false, [](const Download& d) { server->refuseNextRange(d.name); },
         cutAt + wholeSize, true, 2},
        {"the kept bytes were already whole", "file", false,
         [&](const Download& d) { test_support::writeText(d.partial(), content); }, cutAt, true, 1},
        {"the kept bytes are as many as the file can have", "file", false,
         [&](const Download& d) { test_support::writeText(d.partial(), content); }, cutAt, true, 1, false, wholeSize},
        {"a part that starts before the kept bytes end", "file", false,
         [](const Download& d) { server->shiftNextRange(d.name, cutAt - 5'000); }, cutAt + refusedAnswer + wholeSize,
         true, 1, true},
        {"a part that starts after the kept bytes end", "file", false,
         [](const Download& d) { server->shiftNextRange(d.name, cutAt + 5'000); }, cutAt + refusedAnswer + wholeSize,
         true, 1, true},
        {"the whole file as a part", "file", false, [](const Download& d) { server->shiftNextRange(d.name, 0); },
         cutAt + refusedAnswer + wholeSize, true, 1, true},
        // curl itself takes a part as long as the kept bytes for a file that is already whole.
        {"a part from elsewhere as long as the kept bytes", "file", false,
         [](const Download& d) { server->shiftNextRange(d.name, wholeSize - cutAt); },
         cutAt + refusedAnswer + wholeSize, true, 1, true},
        {"wrong bytes in the kept part", "file", false,
         [](const Download& d) {
             // Flipping bit 0x20 at byte 30,000 spoils the kept bytes without changing their size.
             // The resume adds 40,000 bytes, verification fails, and a clean 100,000-byte download
             // follows: 60,000 + 40,000 + 100,000 = 200,000, with two verifications.
             std::string bytes = test_support::readText(d.partial());
             bytes[cutAt / 2] ^= 0x20;
             test_support::writeText(d.partial(), bytes);
         },
         2 * wholeSize, true, 2},
        {"a sidecar that names another digest", "file", false,
         [&](const Download& d) {
             // The sidecar now names the digest of `other`. The row expects no "resumed at" line
             // and 60,000 + 100,000 bytes, so the kept part is dropped unused.
             test_support::writeText(
                 d.sidecar(),
                 PartialSidecar{.url = d.asset.url, .sha256 = digestOf(other), .etag = {}, .lastModified = {}}
                     .encode());
         },
         cutAt + wholeSize, false, 1},
        {"a sidecar that names another address", "file", false,
         [&](const Download& d) {
             // The address differs by one appended character, and the row expects the same restart
             // from zero as for a wrong digest.
             test_support::writeText(
                 d.sidecar(),
                 PartialSidecar{.url = d.asset.url + "x", .sha256 = d.asset.sha256, .etag = {}, .lastModified = {}}
                     .encode());
         },
         cutAt + wholeSize, false, 1},
        {"a sidecar that is no JSON", "file", false,
         [](const Download& d) { test_support::writeText(d.sidecar(), "{\"url\": "); }, cutAt + wholeSize, false, 1},
        {"a sidecar longer than any of ours", "file", false,
         [](const Download& d) {
             // Inserts 5,000 spaces after the opening brace. The JSON stays valid, yet the row
             // expects the sidecar to be disregarded.
             std::string text = test_support::readText(d.sidecar());
             test_support::writeText(d.sidecar(), text.insert(1, std::string(5000, ' ')));
         },
         cutAt + wholeSize, false, 1},
        {"a sidecar whose validator would break the request", "file", false,
         [&](const Download& d) {
             // The etag value holds a quoted tag, then a CR LF and a second header line. The row
             // expects a plain download from zero.
             test_support::writeText(d.sidecar(),
                                     "{\"url\": \"" + d.asset.url + "\", \"sha256\": \"" + d.asset.sha256
                                         + "\", \"etag\": \"\\\"a\\\"\\r\\nX-Planted: 1\"}");
         },
         cutAt + wholeSize, false, 1},
        {"no sidecar", "file", false, [](const Download& d) { fs::remove(d.sidecar()); }, cutAt + wholeSize, false, 1},
        {"a sidecar that is a link to a matching one", "file", false,
         [](const Download& d) {
             // The link's target has matching content, yet the row expects no resume: a sidecar
             // reached through a link is not used.
             fs::rename(d.sidecar(), d.dir / "elsewhere.json");
             fs::create_symlink(d.dir / "elsewhere.json", d.sidecar());
         },
         cutAt + wholeSize, false, 1},
        {"a sidecar that is a named pipe", "file", false,
         [](const Download& d) {
             fs::remove(d.sidecar());
             // An ASSERT inside this lambda returns only from the lambda, so the loop would go on
             // and report the later failures too.
             ASSERT_EQ(::mkfifo(d.sidecar().c_str(), 0600), 0);
         },
         cutAt + wholeSize, false, 1},
        {"a kept part that is a link out of the root", "file", false,
         [](const Download& d) {
             fs::rename(d.partial(), d.dir / "outside.bin");
             fs::create_symlink(d.dir / "outside.bin", d.partial());
         },
         cutAt + wholeSize, false, 1},
        {"a kept part with a second name out of the root", "file", false,
         [](const Download& d) { fs::create_hard_link(d.partial(), d.dir / "outside.bin"); }, cutAt + wholeSize, false,
         1},
    };
    // cutShort builds a new Download for each row, so each row's server counts start from zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto download = cutShort(c.mode, c.wrongFirst ? other : content, c.limit);
        if (c.between)
            c.between(*download);
        // Only the link rows create outside.bin, so the check after obtain runs for those rows
        // alone.
        const std::string outsideBefore
            = fs::exists(download->dir / "outside.bin") ? test_support::readText(download->dir / "outside.bin") : "";
        // Progress lines are cleared so that the counts cover the second call only. The server's
        // byte count is not cleared, so `sent` covers both calls.
        download->reports.clear();

        EXPECT_EQ(download->installer.obtain(download->asset, std::nullopt), download->target());

        EXPECT_EQ(digestOf(test_support::readText(download->target())), download->asset.sha256);
        EXPECT_EQ(test_support::treeOf(download->downloads()), std::vector<std::string>{download->name});
        EXPECT_EQ(server->bytesSent(download->name), c.sent);
        EXPECT_EQ(download->resumptions(), c.resumes ? 1 : 0);
        EXPECT_EQ(download->count("Verifying " + download->name), c.verifications);
        // The log sentence is present exactly when the row says the resumed answer was refused.
        EXPECT_EQ(download->log().find("The server did not continue " + download->name
                                       + " from the kept bytes; downloading it from the start")
                      != std::string::npos,
                  c.refused);
        if (!outsideBefore.empty())
            EXPECT_EQ(test_support::readText(download->dir / "outside.bin"), outsideBefore)
                << "a file outside the root changed";
    }
}

TEST_F(ObtainResume, AResumedDownloadCountsFromTheKeptBytes)
{
    // The first run leaves 60,000 kept bytes, so the second call should start its count there and
    // not at zero.
    const auto download = cutShort("file", content);
    download->reports.clear();

    download->installer.obtain(download->asset, std::nullopt);

    const auto& reports = download->reports;
    ASSERT_GE(reports.size(), 4u);
    // 60,000 kept bytes are shown as "60 KB".
    EXPECT_EQ(reports[0], "Downloading " + download->name + " \u00B7 resumed at 60 KB");
    EXPECT_THAT(reports[1],
                ::testing::MatchesRegex(
                    "Downloading asset-[0-9]+\\.tar\\.xz \u00B7 60 KB( of 100 KB)? received \u00B7 0s elapsed"));
    EXPECT_THAT(reports[reports.size() - 2],
                ::testing::MatchesRegex(
                    "Downloading asset-[0-9]+\\.tar\\.xz \u00B7 100 KB of 100 KB received \u00B7 [0-9]+s elapsed"));
    EXPECT_EQ(reports.back(), "Verifying " + download->name);
    // --continue-at 60000 starts from the kept bytes. The Range header ends at 100,999, which is
    // sizeLimit − 1, so it never asks for more than the limit allows. If-Range carries the quoted
    // entity tag from the sidecar.
    EXPECT_THAT(test_support::readText(download->installer.log()),
                HasSubstr("\"--continue-at\", \"60000\", \"--header\", \"Range: bytes=60000-100999\", \"--header\", "
                          "\"If-Range: \\\""));
}

TEST_F(ObtainResume, KeptBytesThatNeverVerifyFailWithTheUsualSentenceAndLeaveNothing)
{
    // The cut first run receives 60,000 bytes of `other`. The resume then yields 100,000 bytes
    // that fail verification, and the retry from zero fails again.
    const auto download = cutShort("file", other); // the server holds another file than the asset
    download->reports.clear();

    try {
        download->installer.obtain(download->asset, std::nullopt);
        FAIL() << "the wrong file was accepted";
    } catch (const SetupFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "The download of " + download->name
                      + " failed checksum verification. Nothing from that download was run.");
    }

    EXPECT_EQ(test_support::treeOf(download->downloads()), std::vector<std::string>{});
    // 60,000 + 40,000 (the rest) + 100,000 (the clean retry) = 200,000 bytes, and both attempts
    // are verified.
    EXPECT_EQ(server->bytesSent(download->name), 2 * wholeSize) << "the rest, then one clean download";
    EXPECT_EQ(download->count("Verifying " + download->name), 2);
}

// curl 7.88 stops an answer whose length is too large but writes on and on when none is named:
// the download is ended once the file holds more than its asset can have, nothing of it is kept,
// and no progress line shows more received than the total it names.
TEST_F(ObtainResume, ADownloadThatGrowsPastItsSizeLimitIsEndedAndDiscarded)
{
    // The first row overfills a fresh download. The second overfills the resumed request after a
    // cut run.
    const struct {
        const char* label;
        std::function<std::unique_ptr<Download>()> start;
    } cases[] = {
        {"a whole file without a length that goes on", [&] { return fresh("file", content); }},
        {"a part without a length that goes on past the file's end", [&] { return cutShort("file", content); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto download = c.start();
        download->reports.clear();
        // The cut run's 60,000 bytes are subtracted, so the limit check below looks only at this
        // call.
        const std::int64_t sentBefore = server->bytesSent(download->name);
        // The server's next answer for this name names no length and keeps writing.
        server->overfillNext(download->name);

        try {
            download->installer.obtain(download->asset, std::nullopt);
            ADD_FAILURE() << "the overlong download was accepted";
        } catch (const SetupFailure& failure) {
            EXPECT_EQ(failure.message(),
                      "The server of " + download->name
                          + " sent a larger file than the supported one, so the download was stopped and discarded. "
                            "Try again later; if it keeps failing, update Corvanel to its latest version.");
        }

        EXPECT_EQ(test_support::treeOf(download->downloads()), std::vector<std::string>{});
        // The call must have received fewer bytes than the server's own cap, which shows the
        // installer stopped curl and not the server.
        EXPECT_LT(server->bytesSent(download->name) - sentBefore, test_support::HttpsServer::overlongLimit)
            << "curl was not ended before the server gave up";
        EXPECT_EQ(download->count("Verifying " + download->name), 0);
        // No progress line may show more received than its total, even while the file grows past
        // it.
        EXPECT_EQ(linesPastTheirTotal(download->reports), std::vector<std::string>{});
        // 101000 is sizeLimit, quoted in the log sentence.
        EXPECT_THAT(download->log(),
                    HasSubstr("Ended curl: " + download->name
                              + " held or was announced to hold more than its 101000 bytes at "
                                "most; its bytes were discarded\n"));
    }
}

TEST_F(ObtainResume, ALengthPastTheSizeLimitIsRefusedBeforeAnyByte)
{
    // A limit one byte below the file's 100,000 bytes, so the announced length alone is too large.
    const auto download = fresh("file", content, wholeSize - 1);

    try {
        download->installer.obtain(download->asset, std::nullopt);
        FAIL() << "the download was accepted";
    } catch (const SetupFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "The server of " + download->name
                      + " sent a larger file than the supported one, so the download was stopped and discarded. "
                        "Try again later; if it keeps failing, update Corvanel to its latest version.");
    }

    EXPECT_EQ(test_support::treeOf(download->downloads()), std::vector<std::string>{});
    // The limit goes to curl as --max-filesize. Exit 63 is curl's code for a file larger than that
    // maximum, so curl stops on the announced length.
    EXPECT_THAT(download->log(), HasSubstr("\"--max-filesize\", \"99999\""));
    EXPECT_THAT(download->log(), HasSubstr("Finished /usr/bin/curl, exit 63, "));
}

// Kept bytes past the size limit are no part of the file: the download starts again from zero
// without a word about resuming, and only the new file is hashed.
TEST_F(ObtainResume, KeptBytesPastTheSizeLimitAreDiscardedUnread)
{
    // The second size makes a file of about 24 GB. resize_file extends it with a hole, so no disk
    // space is filled.
    const struct {
        const char* label;
        std::int64_t size;
    } cases[] = {
        {"one byte more", sizeLimit + 1},
        {"24.44 GB, sparse", 24'440'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto download = cutShort("file", content);
        // Grows the kept part past the 101,000-byte limit. The sidecar still matches the asset, so
        // size is the only reason to drop the part.
        fs::resize_file(download->partial(), static_cast<std::uintmax_t>(c.size));
        download->reports.clear();

        EXPECT_EQ(download->installer.obtain(download->asset, std::nullopt), download->target());

        EXPECT_EQ(digestOf(test_support::readText(download->target())), download->asset.sha256);
        EXPECT_EQ(test_support::treeOf(download->downloads()), std::vector<std::string>{download->name});
        EXPECT_EQ(download->resumptions(), 0);
        EXPECT_EQ(download->count("Verifying " + download->name), 1);
        // 60,000 for the cut run plus one whole 100,000-byte download: nothing is resumed from the
        // oversized part.
        EXPECT_EQ(server->bytesSent(download->name), cutAt + wholeSize);
        EXPECT_THAT(download->log(),
                    HasSubstr("Discarded the kept part of " + download->name + ": " + std::to_string(c.size)
                              + " bytes, more than its 101000 bytes at most\n"));
    }
}

} // namespace corvanel
