#pragma once

#include "installer/assets/catalogue.h"

#include <QString>
#include <QTemporaryDir>

#include <filesystem>
#include <string>

namespace corvanel::test_support {

/// A temporary XDG_DATA_HOME for one test: the model's default root is `root()` below it.
class DataHome {
public:
    DataHome();
    ~DataHome();
    std::filesystem::path root() const;
    std::filesystem::path path() const;

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

/// Makes `root` hold a finished installation, complete down to the finer checks of repair, whose
/// Wine executable is a shell script with `wineBody` as its body (it runs in the game folder as
/// `wine halo2.exe -windowed -hiresfix`).
void writeInstallation(const std::filesystem::path& root, const QString& wineBody = QStringLiteral("exit 0"));

/// A shell command for a stand-in game's body that returns once `release` exists: the game plays
/// until the test releases it. It gives up after ten minutes, so a failed test leaves no game behind.
QString untilReleased(const std::filesystem::path& release);

/// The release catalogue, except that it accepts the audio decoder of `writeInstallation`.
Catalogue fixtureCatalogue();

/// Writes `text` to `file`, creating its folders.
void writeText(const std::filesystem::path& file, const QString& text);

/// The bytes of `file`; "(unreadable)" when it cannot be opened.
std::string readAll(const std::filesystem::path& file);

} // namespace corvanel::test_support
