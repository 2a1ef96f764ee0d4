#pragma once

#include "installer/assets/catalogue.h"
#include "installer/installer.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace corvanel {

/// What a setup or repair running on a worker thread tells the window. Each report arrives on
/// the application's thread, and only while the receiver it was started for still exists.
struct WorkReports {
    /// A progress line; none arrives once a stop has been requested.
    std::function<void(const QString& line)> progress;
    std::function<void(const StageEvent& event)> stage;
    /// The end of the work: its failure's message, or empty after success.
    std::function<void(const QString& failure)> ended;
};

/// Starts `work` on a worker thread with an Installer of its own on `root`, which stops at the
/// next step once `stop` is set. Never throws: a failure of the work arrives as `ended`'s message.
void startInBackground(QObject* receiver, const fs::path& root, const Catalogue& catalogue,
                       std::function<void(const Installer&)> work, std::shared_ptr<std::atomic<bool>> stop,
                       WorkReports reports);

} // namespace corvanel
