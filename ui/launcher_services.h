#pragma once

#include "installer/assets/catalogue.h"
#include "installer/installer.h"
#include "ui/file_panel.h"

#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace corvanel {

/// What the model uses from the world around it: the catalogue, the folders, the panels, the
/// setup and repair operations, the clock and the desktop. Each left at its default is the real one.
struct LauncherServices {
    Catalogue catalogue = releaseCatalogue();
    std::optional<fs::path> root; ///< none means the default root
    std::optional<fs::path> guide; ///< the setup guide page shipped with the program
    /// The file the window's choices are remembered in for the next start; none means nothing
    /// is remembered or read back. The program passes the usual settings file of this computer.
    std::optional<fs::path> settings;
    /// Runs an open panel modally; none when the user cancels.
    std::function<std::optional<QUrl>(const FilePanel&)> choose;
    /// The whole setup, run on a worker thread; none means `Installer::install`. `cache` is the
    /// downloads folder the user chose, if any.
    std::function<void(const Installer&, const fs::path& game, const std::optional<fs::path>& audio,
                       const std::optional<fs::path>& cache)>
        setup;
    /// The whole repair, run on a worker thread; none means `Installer::repair`.
    std::function<void(const Installer&, const std::optional<fs::path>& audio, const std::optional<fs::path>& cache)>
        repair;
    /// A monotonic clock for the setup timer; none means the system's steady clock.
    std::function<std::chrono::milliseconds()> clock;
    /// Asks the desktop to open a file, a folder or a web page; false when nothing on this
    /// computer opens it. None means the desktop services of the running application.
    std::function<bool(const QUrl&)> open;
};

} // namespace corvanel
