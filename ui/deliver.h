#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <utility>

namespace corvanel {

/// Runs `step` on the application's thread, later, and only while `receiver` still exists. The
/// guard is read on that thread alone, where `receiver` is deleted, so a worker thread may call
/// this after the window has gone.
template <typename Step> void deliver(const QPointer<QObject>& receiver, Step step)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [receiver, step = std::move(step)]() {
            if (receiver)
                step();
        },
        Qt::QueuedConnection);
}

} // namespace corvanel
