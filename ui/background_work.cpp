/*
 * Runs an installer job on the global thread pool and relays its progress lines, stage events and
 * end to the application's thread through deliver, so nothing reaches a receiver that has been
 * deleted. The shared stop flag is read by the Installer between steps and again when each
 * progress line is delivered, so lines queued before a stop are dropped too.
 */
#include "ui/background_work.h"

#include "installer/setup_failure.h"
#include "ui/deliver.h"

#include <QPointer>
#include <QThreadPool>

#include <utility>

namespace corvanel {

void startInBackground(QObject* receiver, const fs::path& root, const Catalogue& catalogue,
                       std::function<void(const Installer&)> work, std::shared_ptr<std::atomic<bool>> stop,
                       WorkReports reports)
{
    QThreadPool::globalInstance()->start([guard = QPointer<QObject>(receiver), root, catalogue, work = std::move(work),
                                          stop = std::move(stop), reports = std::move(reports)]() {
        try {
            const auto progress = [guard, stop, reports](const std::string& line) {
                deliver(guard, [line = QString::fromStdString(line), stop, reports] {
                    if (!stop->load())
                        reports.progress(line);
                });
            };
            Installer installer(root, progress, catalogue);
            installer.setStopRequest([stop] { return stop->load(); });
            installer.setStageReport([guard, reports](const StageEvent& event) {
                deliver(guard, [event, reports] { reports.stage(event); });
            });
            work(installer);
            // Success ends with an empty message; any std::exception from building the Installer
            // or from the work becomes the message instead.
            deliver(guard, [reports] { reports.ended({}); });
        } catch (const std::exception& failure) {
            deliver(guard, [reports, message = QString::fromStdString(describe(failure))] { reports.ended(message); });
        }
    });
}

} // namespace corvanel
