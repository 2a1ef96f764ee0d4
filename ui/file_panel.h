#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace corvanel {

/// What an open panel asks the user for.
struct FilePanel {
    QString title;
    QString message;
    bool folders = false; ///< folders may be chosen as well as files
    bool foldersOnly = false; ///< only a folder may be chosen
    bool newFolder = false; ///< a name not taken yet may be typed, for a folder made on first use
};

/// The open panel of the running application (a file dialog).
std::optional<QUrl> runFilePanel(const FilePanel& panel);

} // namespace corvanel
