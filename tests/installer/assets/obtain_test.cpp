/*
 * Tests Installer::obtain on a single asset. It covers downloading with curl and reporting
 * progress, reusing a verified copy already in Downloads, restoring from a cache folder, naming
 * each failure by its cause, and refusing cache entries that are no regular files. The Obtain
 * fixture shares one HTTPS server and gives each test a temp dir with a root and a cache, plus a
 * 2,500-byte engine.tar.xz. serve() places that file on the server and returns an asset whose size
 * limit is its exact length. snapshot() records the cache before and after each call, to show
 * obtain never writes there. The ObtainAudio tests use the demo catalogue's audio asset and need
 * no server.
 */
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/installer.h"
#include "installer/setup_failure.h"
#include "support/digest.h"
#include "support/hostile_files.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

#include "demo_catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>

namespace corvanel {

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using test_support::digestOf;

// Same bytes for the same seed and size. Byte i is seed + 7·i + i/251, truncated to char, so
// different seeds give files of equal length with different digests.
std::string payload(size_t size, char seed)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(seed + i * 7 + i / 251);
    return data;
}

/// Every entry below `folder` with its content (folders map to "/").
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    // Keys are paths relative to the folder and folders map to "/", so two equal snapshots mean no
    // entry was added, removed or changed.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto name = fs::relative(entry.path(), folder).string();
        entries[name] = entry.is_directory() ? "/" : test_support::readText(entry.path());
    }
    return entries;
}

} // namespace

class Obtain : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<test_support::HttpsServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    /// Puts `content` on the server and describes it as an asset fetched through `mode`, whose
    /// size limit is its exact size, as in the fixture catalogues.
    RuntimeAsset serve(const std::string& content, const std::string& mode = "file") const
    {
        // Every file is served under the same name, so each call replaces what the previous call
        // served.
        test_support::writeText(server->folder() / name, content);
        // sizeLimit is the content's exact length. That is why curl gets --max-filesize 2500
        // below.
        return RuntimeAsset{.name = name,
                            .url = server->url("/" + mode + "/" + name),
                            .sha256 = digestOf(content),
                            .sizeLimit = static_cast<std::int64_t>(content.size())};
    }

    std::string setupLog() const { return test_support::readText(root / "Logs" / "setup.log"); }
    fs::path target() const { return root / "Downloads" / name; }
    fs::path partial() const { return root / "Downloads" / (name + ".partial"); }

    static inline std::unique_ptr<test_support::HttpsServer> server;
    // Declared before `installer`, so curl already trusts the test server when the installer first
    // runs it.
    test_support::ScopedEnvironmentVariable trust{"CURL_CA_BUNDLE", server->caBundle().string()};
    test_support::TempDir dir;
    const fs::path root = dir / "root";
    const fs::path cache = dir / "cache";
    const std::string name = "engine.tar.xz";
    const std::string content = payload(2'500, 'e');
    std::vector<std::string> reports;
    // Declared last, so root and reports exist when the installer and its callback are built.
    Installer installer{root, [this](const std::string& line) { reports.push_back(line); }};
};

TEST_F(Obtain, DownloadsThroughCurlReportsProgressAndKeepsTheVerifiedFile)
{
    const RuntimeAsset asset = serve(content);

    EXPECT_EQ(installer.obtain(asset, std::nullopt), target());

    EXPECT_EQ(test_support::readText(target()), content);
    EXPECT_FALSE(fs::exists(partial()));
    // The log records the full curl argument list: HTTPS only for both the request and its
    // redirects, a 20 s connect timeout, an 1,800 s total time, headers dumped beside the part,
    // the size limit, and output to the .partial path. After verification only the target remains.
    EXPECT_THAT(setupLog(),
                HasSubstr("Starting /usr/bin/curl: [\"--fail\", \"--location\", \"--silent\", \"--show-error\", "
                          "\"--retry\", \"2\", \"--proto\", \"=https\", \"--proto-redir\", \"=https\", "
                          "\"--connect-timeout\", \"20\", \"--max-time\", \"1800\", \"--dump-header\", \""
                          + partial().string() + ".headers\", \"--max-filesize\", \"2500\", \"--output\", \""
                          + partial().string() + "\", \"" + asset.url + "\"]\n"));
    ASSERT_GE(reports.size(), 3u);
    // The first line comes before any byte, with no total.
    EXPECT_EQ(reports.front(), "Downloading engine.tar.xz \u00B7 0 bytes received \u00B7 0s elapsed");
    // 2,500 bytes are shown as "3 KB" on both sides. The last line before "Verifying" shows the
    // whole file.
    EXPECT_THAT(reports[reports.size() - 2],
                HasSubstr("Downloading engine.tar.xz \u00B7 3 KB of 3 KB received \u00B7 "));
    EXPECT_EQ(reports.back(), "Verifying engine.tar.xz");
    for (size_t i = 0; i + 1 < reports.size(); ++i)
        EXPECT_THAT(reports[i],
                    ::testing::MatchesRegex("Downloading engine\\.tar\\.xz \u00B7 .* received \u00B7 [0-9]+s elapsed"));
}

TEST_F(Obtain, AVerifiedCopyInDownloadsIsReturnedWithoutNetworkOrCache)
{
    // The cache holds a wrong copy and the server has nothing: either would be noticed.
    test_support::writeText(target(), content);
    test_support::writeText(cache / name, "tampered");
    // The URL names nothing on the server, so a download attempt would fail rather than pass
    // unnoticed.
    const RuntimeAsset asset{.name = name, .url = server->url("/file/absent"), .sha256 = digestOf(content)};

    EXPECT_EQ(installer.obtain(asset, cache), target());

    EXPECT_EQ(test_support::readText(target()), content);
    EXPECT_TRUE(reports.empty());
    EXPECT_THAT(setupLog(), Not(HasSubstr("Starting /usr/bin/curl")));
}

TEST_F(Obtain, AnAlteredCopyIsReplacedFromAVerifiedCache)
{
    const RuntimeAsset asset{.name = name, .url = server->url("/file/absent"), .sha256 = digestOf(content)};
    const struct {
        const char* label;
        std::string stale;
    } cases[] = {
        {"truncated", content.substr(0, 1000)},
        {"altered", payload(2'500, 'x')},
        {"empty", ""},
    };
    test_support::writeText(cache / name, content);
    // An unrelated entry in the cache, so the snapshot comparison would catch any write to the
    // cache at all.
    test_support::writeText(cache / "other.bin", "other");
    const auto cacheBefore = snapshot(cache);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The three stale copies are truncated (1,000 bytes), equal-length but wrong, and empty.
        // Each must be replaced by the cached one.
        test_support::writeText(target(), c.stale);

        EXPECT_EQ(installer.obtain(asset, cache), target());

        EXPECT_EQ(test_support::readText(target()), content);
        EXPECT_FALSE(fs::exists(partial()));
        EXPECT_EQ(snapshot(cache), cacheBefore);
    }
    // Restoring from the cache produces no progress lines and starts no curl.
    EXPECT_TRUE(reports.empty()) << "a cached copy is not reported as verified download";
    EXPECT_THAT(setupLog(), Not(HasSubstr("Starting /usr/bin/curl")));
}

TEST_F(Obtain, AnAlteredCopyWithoutACachedOneIsDownloadedAgain)
{
    const RuntimeAsset asset = serve(content);
    fs::create_directories(cache);
    test_support::writeText(cache / "unrelated.tar.xz", "unrelated");
    const auto cacheBefore = snapshot(cache);
    // Runs once with no cache folder and once with a cache that lacks this asset. Both must fall
    // back to the server.
    for (const std::optional<fs::path>& folder : {std::optional<fs::path>(), std::optional<fs::path>(cache)}) {
        SCOPED_TRACE(folder ? "cache without the asset" : "no cache");
        reports.clear();
        // The first byte is dropped, leaving 2,499 bytes whose digest cannot match.
        test_support::writeText(target(), content.substr(1));

        EXPECT_EQ(installer.obtain(asset, folder), target());

        EXPECT_EQ(test_support::readText(target()), content);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), "Verifying engine.tar.xz");
    }
    EXPECT_EQ(snapshot(cache), cacheBefore);
}

TEST_F(Obtain, AWrongCachedCopyStopsBeforeAnyDownload)
{
    const RuntimeAsset asset = serve(content);
    test_support::writeText(target(), "stale copy");
    // The cached copy is 2,501 bytes, one byte longer than the asset. The failure must come before
    // any download starts.
    test_support::writeText(cache / name, content + "!");
    const auto cacheBefore = snapshot(cache);

    try {
        installer.obtain(asset, cache);
        FAIL() << "the wrong cached copy was accepted";
    } catch (const SetupFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "The cached copy of engine.tar.xz in " + shownPath(cache)
                      + " failed verification, so it was not used. Remove it from that folder or "
                        "replace it with the supported file, then retry.");
    }

    // The stale copy in Downloads is gone as well, and no part was begun.
    EXPECT_FALSE(entryExists(target()));
    EXPECT_FALSE(entryExists(partial()));
    EXPECT_EQ(snapshot(cache), cacheBefore);
    EXPECT_THAT(setupLog(), Not(HasSubstr("Starting /usr/bin/curl")));
    EXPECT_TRUE(reports.empty());
}

// Only bytes that can be continued are kept: the part of a cut download, with its sidecar.
TEST_F(Obtain, AFailedDownloadLeavesNoTargetAndKeepsOnlyAPartThatCanBeContinued)
{
    // `kept` is the size of the part expected after the failure, or 0 when Downloads must end up
    // empty. The "short" mode cuts after 1,250 bytes, half of 2,500.
    const struct {
        const char* mode;
        bool wrongBytes;
        std::string message;
        std::int64_t kept;
    } cases[] = {
        {"missing", false,
         "The file engine.tar.xz was not found on its server. Update Corvanel to its latest version, then retry.", 0},
        {"redirect-http", false,
         "The server of engine.tar.xz sent the download to an address that is not secure, so it was "
         "refused. Try again later; if it keeps failing, update Corvanel to its latest version.",
         0},
        {"short", false, "The download of engine.tar.xz was interrupted. Check your internet connection, then retry.",
         1'250},
        {"file", true,
         "The download of engine.tar.xz failed checksum verification. Nothing from that download was run.", 0},
    };
    fs::create_directories(cache);
    test_support::writeText(cache / "unrelated.tar.xz", "unrelated");
    const auto cacheBefore = snapshot(cache);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        reports.clear();
        RuntimeAsset asset = serve(content, c.mode);
        if (c.wrongBytes)
            asset.sha256 = digestOf(payload(2'500, 'w'));
        // Left behind by an interrupted run: it must neither show in progress nor survive.
        test_support::writeText(partial(), payload(7'777, 's'));

        try {
            installer.obtain(asset, cache);
            ADD_FAILURE() << "the download was accepted";
        } catch (const SetupFailure& failure) {
            EXPECT_EQ(failure.message(), c.message);
        }

        EXPECT_FALSE(entryExists(target()));
        if (c.kept > 0) {
            EXPECT_EQ(fs::file_size(partial()), static_cast<std::uintmax_t>(c.kept));
            EXPECT_TRUE(fs::is_regular_file(root / "Downloads" / (name + ".partial.json")));
            // remove_all returns 3 only when nothing but the folder, the part and its sidecar is
            // there. Emptying the folder also readies it for the next row.
            EXPECT_EQ(fs::remove_all(root / "Downloads"), 3u) << "the folder, the part and its sidecar";
        } else {
            EXPECT_EQ(test_support::treeOf(root / "Downloads"), std::vector<std::string>{});
        }
        EXPECT_EQ(snapshot(cache), cacheBefore);
        ASSERT_FALSE(reports.empty());
        // Every row starts its count at zero, whatever part was left over.
        EXPECT_EQ(reports.front(), "Downloading engine.tar.xz \u00B7 0 bytes received \u00B7 0s elapsed");
        // "Verifying" comes last only in the row whose bytes all arrived and then failed their
        // digest.
        EXPECT_EQ(reports.back() == "Verifying engine.tar.xz", c.wrongBytes);
    }
}

// Each cause gets its own sentence with the user's next step; curl's number is for the log.
TEST_F(Obtain, AFailedDownloadIsNamedByItsCause)
{
    // The text shown for a refused connection.
    const std::string refused = "The download of engine.tar.xz could not reach its server, or the server refused the "
                                "connection. Check your internet connection and any firewall or proxy settings, then "
                                "retry; if it keeps failing, the server may be down, so try again later.";
    // `cause` is the short text the failure keeps for the setup log, next to the sentence shown to
    // the user.
    const struct {
        const char* label;
        std::string url;
        std::optional<std::string> caBundle; ///< instead of the test server's authority
        bool diskFull;
        std::string message;
        int curlStatus;
        // Exit 7 means curl could not connect (port 1 on this host refuses). 6 means the host name
        // did not resolve, since .invalid never resolves. 22 is an HTTP error under --fail. 60
        // means the certificate could not be verified.
        std::string cause; ///< for the setup log
    } cases[] = {
        {"connection refused",
         "https://127.0.0.1:1/engine.tar.xz",
         {},
         false,
         refused,
         7,
         "curl exit 7, no answer from the server"},
        {"unknown host",
         "https://corvanel-test.invalid/engine.tar.xz",
         {},
         false,
         "The download of engine.tar.xz could not start because the name of its server could not be found. Check "
         "that this computer is connected to the internet, then retry.",
         6,
         "curl exit 6, no answer from the server"},
        {"not on the server",
         server->url("/file/absent.tar.xz"),
         {},
         false,
         "The file engine.tar.xz was not found on its server. Update Corvanel to its latest version, then retry.",
         22,
         "curl exit 22, the server answered HTTP 404"},
        {"untrusted certificate", server->url("/file/" + name), (dir / "unrelated-ca.crt").string(), false,
         "The download of engine.tar.xz stopped because the security certificate of its server could not be "
         "verified. Check that this computer's date and time are correct and that no network filter intercepts "
         "secure connections, then retry.",
         60, "curl exit 60, no answer from the server"},
        {"full disk",
         "https://127.0.0.1:1/engine.tar.xz",
         {},
         true,
         "The disk that holds the installation folder is full. Setup needs at least 12 GB of available disk space. "
         "Free some space and retry.",
         7,
         "/usr/bin/curl exit 7"},
    };
    serve(content);
    // An authority that signed nothing the server shows.
    fs::copy_file("/etc/ssl/certs/ca-certificates.crt", dir / "unrelated-ca.crt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from an empty root, so the setup log checked below holds only this
        // case's run.
        fs::remove_all(root);
        // The optional is destroyed at the end of each iteration, so only the certificate case
        // replaces the test server's authority.
        std::optional<test_support::ScopedEnvironmentVariable> distrust;
        if (c.caBundle)
            distrust.emplace("CURL_CA_BUNDLE", *c.caBundle);
        HostQueries host = HostQueries::platform();
        if (c.diskFull)
            host.freeSpace = [](const fs::path&) { return std::optional<std::uintmax_t>(1'000'000); };
        // This installer has no progress callback and uses the release catalogue with the adjusted
        // host queries.
        const Installer downloader(root, {}, releaseCatalogue(), host);
        const RuntimeAsset asset{.name = name,
                                 .url = c.url,
                                 .sha256 = digestOf(content),
                                 .sizeLimit = static_cast<std::int64_t>(content.size())};

        try {
            downloader.obtain(asset, std::nullopt);
            ADD_FAILURE() << "the download was accepted";
        } catch (const SetupFailure& failure) {
            EXPECT_EQ(failure.message(), c.message);
            EXPECT_EQ(failure.cause(), c.cause);
        }

        EXPECT_FALSE(entryExists(target()));
        EXPECT_THAT(setupLog(), HasSubstr("Finished /usr/bin/curl, exit " + std::to_string(c.curlStatus) + ", "));
    }
}

namespace {

/// The whole seconds of a live line's "Ns elapsed"; -1 for a line without them.
int secondsElapsed(const std::string& line)
{
    std::smatch match;
    static const std::regex elapsed(" ([0-9]+)s elapsed$");
    // `$` anchors the match at the end of the line, so only the trailing elapsed count is read.
    return std::regex_search(line, match, elapsed) ? std::stoi(match[1]) : -1;
}

} // namespace

TEST_F(Obtain, TheLiveLineShowsTheBytesReceivedSoFar)
{
    // The server sends half and holds the rest until a live line has shown the half: one of the
    // runner's calls, two seconds apart, sees it however long the first half takes.
    const std::string large = payload(4'000'000, 'l');
    // 4,000,000 bytes are shown as "4 MB", and the half the server holds back as "2 MB".
    const RuntimeAsset asset = serve(large, "held");
    const std::string half = "Downloading engine.tar.xz \u00B7 2 MB of 4 MB received \u00B7 ";
    bool heldAtHalf = false;
    const Installer downloader(root, [&](const std::string& line) {
        reports.push_back(line);
        // The flag makes the server go on only once, at the first line that shows the half.
        if (!heldAtHalf && line.starts_with(half)) {
            heldAtHalf = true;
            server->goOn(name);
        }
    });

    downloader.obtain(asset, std::nullopt);

    const auto shownHalf
        = std::find_if(reports.begin(), reports.end(), [&](const std::string& line) { return line.starts_with(half); });
    ASSERT_NE(shownHalf, reports.end()) << ::testing::PrintToString(reports);
    EXPECT_THAT(*shownHalf,
                ::testing::MatchesRegex("Downloading engine\\.tar\\.xz \u00B7 2 MB of 4 MB received \u00B7 "
                                        "[0-9]+s elapsed"));
    // Since the server holds the rest until a line shows the half, that line cannot come from the
    // first report at 0 s.
    EXPECT_GE(secondsElapsed(*shownHalf), 2) << "a call of the runner, which come two seconds apart";
    ASSERT_GE(reports.size(), 2u);
    const std::string& whole = reports[reports.size() - 2];
    EXPECT_THAT(
        whole,
        ::testing::MatchesRegex("Downloading engine\\.tar\\.xz \u00B7 4 MB of 4 MB received \u00B7 [0-9]+s elapsed"));
    // Elapsed seconds never go backwards from the half line to the last count line.
    EXPECT_GE(secondsElapsed(whole), secondsElapsed(*shownHalf));
    EXPECT_EQ(test_support::readText(target()), large);
}

TEST(ObtainAudio, AWrongCachedPackageIsNamedInTheFailure)
{
    test_support::TempDir dir;
    // The cache holds a file under the package's name with the wrong bytes.
    test_support::writeText(dir / "cache" / "MPSetup.exe", "not the package");
    const Installer installer(dir / "root");

    try {
        installer.obtain(demoCatalogue().audio, dir / "cache");
        FAIL() << "the wrong package was accepted";
    } catch (const SetupFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "The cached copy of MPSetup.exe in " + shownPath(dir / "cache")
                      + " failed verification, so it was not used. Remove it from that folder or "
                        "replace it with the supported file, then retry.");
    }
    EXPECT_FALSE(entryExists(dir / "root" / "Downloads" / "MPSetup.exe"));
}

// A cached copy that is a pipe or leads to a device would be read forever; it is refused by
// name and nothing is downloaded. The same things in the download folder, which is ours, are
// never read but replaced by a verified copy.
TEST(ObtainAudio, CachedEntryThatIsNoRegularFileIsRefusedByName)
{
    test_support::TempDir dir;
    const fs::path cache = dir / "cache";
    fs::create_directories(cache);
    RuntimeAsset asset = demoCatalogue().audio;
    // Port 1 on this host refuses connections.
    asset.url = "https://127.0.0.1:1/MPSetup.exe"; // refuses connections: nothing may be downloaded
    const fs::path entry = cache / asset.name;
    const Installer installer(dir / "root");
    // Returns the failure's message, or "accepted" when obtain returns normally.
    const auto refusal = [&](const char* kind) {
        try {
            installer.obtain(asset, cache);
            return std::string("accepted");
        } catch (const SetupFailure& failure) {
            EXPECT_EQ(failure.message(),
                      "Only regular files can be used, but " + shownPath(entry) + " is " + kind
                          + ". Choose a regular file and try again.");
            return failure.message();
        }
    };
    {
        // readersReleased() staying at 0 shows obtain never opened the pipe.
        const test_support::ReleasedFifo pipe(entry);
        refusal("a named pipe");
        EXPECT_EQ(pipe.readersReleased(), 0) << "the pipe was opened";
    }
    // A link to either device is reported as "a device".
    for (const char* device : {"/dev/null", "/dev/zero"}) {
        SCOPED_TRACE(device);
        fs::remove(entry);
        fs::create_symlink(device, entry);
        refusal("a device");
    }
    EXPECT_FALSE(entryExists(dir / "root" / "Downloads" / asset.name));
    EXPECT_THAT(test_support::readText(installer.log()), Not(HasSubstr("Starting /usr/bin/curl")));
    // The last link to /dev/zero is still in place, so the refusal did not remove the user's
    // entry.
    EXPECT_TRUE(fs::is_symlink(entry)) << "the user's cache was changed";
}

TEST(ObtainAudio, NonRegularEntryInTheDownloadFolderIsReplacedUnread)
{
    test_support::TempDir dir;
    const fs::path downloads = dir / "root" / "Downloads";
    fs::create_directories(downloads);
    const Catalogue catalogue = demoCatalogue();
    const fs::path target = downloads / catalogue.audio.name;
    const Installer installer(dir / "root");
    // The fixture cache holds the verified package, so both replacements come from it without any
    // network.
    const fs::path cache = fs::path(CORVANEL_FIXTURES_DIR) / "cache";
    {
        const test_support::ReleasedFifo pipe(target);
        EXPECT_EQ(installer.obtain(catalogue.audio, cache), target);
        EXPECT_EQ(pipe.readersReleased(), 0) << "the pipe was opened";
    }
    EXPECT_EQ(digestOf(test_support::readText(target)), catalogue.audio.sha256);
    fs::remove(target);
    // A link in Downloads to an endless device. It must be replaced by a regular file without
    // being read.
    fs::create_symlink("/dev/zero", target);
    EXPECT_EQ(installer.obtain(catalogue.audio, cache), target);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(digestOf(test_support::readText(target)), catalogue.audio.sha256);
}

} // namespace corvanel
