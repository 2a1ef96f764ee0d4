#pragma once

#include "installer/child_process.h"
#include "installer/install_lock.h"
#include "installer/installer.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace corvanel {

/// The running game: started with the install lock held for its lifetime, stopped on request,
/// and, once it has ended, a copy of its saves kept before the lock goes.
class GameSession : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~GameSession() override;

    bool playing() const { return playing_; }

    /// Starts the game of `installer`'s installation; raises what the launch raises, changing nothing.
    void start(const Installer& installer);
    /// Ends the running game's whole process group: asked to end first, killed if it has not
    /// within a few seconds. Nothing when no game runs or it is being stopped already.
    void stop();

signals:
    void playingChanged();
    /// The game ended with exit `status` and the lock is released; `stopped` when the user asked
    /// it to end, `savesFailure` the sentence saying why its saves could not be kept (or empty).
    void ended(int status, bool stopped, const QString& savesFailure);

private:
    void finish(int status);
    void setPlaying(bool value);

    bool playing_ = false;
    bool stopping_ = false;
    std::optional<Installer> installer_;
    std::shared_ptr<ChildProcess> process_;
    std::optional<InstallLock> lock_;
    std::chrono::steady_clock::time_point started_;
};

} // namespace corvanel
