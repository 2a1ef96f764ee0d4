/*
 * Builds a finished installation on disk for UI tests and points the data home at a temporary
 * folder so tests never touch the user's files. `DataHome` must be constructed before anything
 * reads XDG_DATA_HOME, and it restores the previous value when destroyed. `writeInstallation` lays
 * out the record, game folder, prefix, runtime and logs folder below a root, with a shell script
 * standing in for Wine. `fixtureCatalogue` accepts the decoder that `writeInstallation` writes,
 * because both use the same decoder content. `untilReleased` yields shell text to use as that
 * script's body.
 */
#include "fixture_installation.h"

#include "installer/windows/graphics_libraries.h"
#include "support/stand_in_prefix.h"

#include <QCryptographicHash>
#include <QFile>

#include <stdexcept>

namespace corvanel::test_support {

namespace fs = std::filesystem;

namespace {

// Shared by `writeInstallation` and `fixtureCatalogue`, so the catalogue's hash always matches the
// decoder file written; changing this text changes both together.
const QString decoderContent = QStringLiteral("MZ fixture decoder");

} // namespace

// The old value is read before the constructor body overwrites it; a null result from `qgetenv`
// means the variable was unset.
DataHome::DataHome()
    : previous_(qgetenv("XDG_DATA_HOME"))
{
    // Throwing here keeps a test from running against the real data home when no temporary folder
    // exists.
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
}

DataHome::~DataHome()
{
    // Null and empty differ: an unset variable is unset again rather than left set to an empty
    // string.
    if (previous_.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous_);
}

fs::path DataHome::path() const
{
    return fs::path(dir_.path().toStdString());
}
fs::path DataHome::root() const
{
    return path() / "Corvanel";
}

void writeText(const fs::path& file, const QString& text)
{
    fs::create_directories(file.parent_path());
    QFile out(QString::fromStdString(file.string()));
    // `Truncate` makes a second write replace the earlier content instead of overlaying it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write " + file.string());
}

std::string readAll(const fs::path& file)
{
    QFile opened(QString::fromStdString(file.string()));
    // A marker string instead of a throw, so a comparison against it fails visibly.
    return opened.open(QIODevice::ReadOnly) ? opened.readAll().toStdString() : std::string("(unreadable)");
}

void writeInstallation(const fs::path& root, const QString& wineBody)
{
    // The stand-in Wine sits where the unpacked runtime keeps it, and the record names it.
    const fs::path wine = fs::absolute(root / "Runtime" / "wswine.bundle" / "bin" / "wine");
    writeText(
        root / "installed.json",
        QStringLiteral(
            R"({"format":1,"launcherVersion":"0.2.1","engine":"wine-8.0 (stand-in) at %1","installedAt":700000000})")
            .arg(QString::fromStdString(wine.string())));
    const fs::path game = root / "Install" / "game";
    const fs::path prefix = root / "Install" / "prefix";
    writeText(game / "halo2.exe", "MZ");
    writeText(game / "xlive.dll", "MZ");
    writeStandInPrefix(prefix);
    for (const char* map : {"shared.map", "mainmenu.map", "single_player_shared.map"})
        writeText(game / "maps" / map, "map");
    for (const auto& graphics : graphicsLibraries)
        writeText(game / graphics.library, "MZ");
    writeText(prefix / "drive_c" / "windows" / "syswow64" / "wmadmod.dll", decoderContent);
    fs::create_directories(prefix / "drive_c" / "Games");
    // Removing the old link first lets `writeInstallation` run twice on one root; creating a link
    // over an existing one throws.
    fs::remove(prefix / "drive_c" / "Games" / "Halo 2");
    // The absolute, normalised target keeps the link resolving whatever the working directory is.
    fs::create_directory_symlink(fs::absolute(game).lexically_normal(), prefix / "drive_c" / "Games" / "Halo 2");
    writeText(root / "Runtime" / "lib" / "libinotify.0.dylib", "");
    writeText(wine, "#!/bin/sh\n" + wineBody + "\n");
    writeText(wine.parent_path() / "wineserver", "#!/bin/sh\n");
    // Owner rwx and group r-x make both scripts executable.
    for (const auto& program : {wine, wine.parent_path() / "wineserver"})
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    writeStandInWineSides(wine);
    fs::create_directories(root / "Logs");
}

Catalogue fixtureCatalogue()
{
    Catalogue catalogue = releaseCatalogue();
    // Hex SHA-256 of the exact bytes written to wmadmod.dll.
    catalogue.codecHash
        = QCryptographicHash::hash(decoderContent.toUtf8(), QCryptographicHash::Sha256).toHex().toStdString();
    return catalogue;
}

QString untilReleased(const std::filesystem::path& release)
{
    // The deadline is now plus 600 seconds, ten minutes, and the loop polls every 50 ms until the
    // release file exists or the deadline passes.
    return QStringLiteral("deadline=$(( $(date +%s) + 600 )); "
                          "while [ ! -e '%1' ] && [ \"$(date +%s)\" -lt \"$deadline\" ]; do sleep 0.05; done")
        .arg(QString::fromStdString(release.string()));
}

} // namespace corvanel::test_support
