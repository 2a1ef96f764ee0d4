/*
 * Runs one game at a time: start launches it, keeps an Installer copy, the process and the install
 * lock, and a low-priority thread waits for the exit status and hands it back through deliver.
 * finish then records play time and keeps saves while the lock is still held, clears those members
 * and emits ended. stop sends SIGTERM, then SIGKILL after the grace period unless finish has
 * cleared that process or another has replaced it.
 */
#include "ui/game_session.h"

#include "installer/play_time.h"
#include "ui/deliver.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <utility>

namespace corvanel {

namespace {

/// How long a game asked to end has before it is killed, in milliseconds.
constexpr int gameStopGrace = 3000;

} // namespace

GameSession::~GameSession() = default;

void GameSession::start(const Installer& installer)
{
    if (playing_)
        return;
    LaunchedGame launched = installer.launch(false);
    installer_.emplace(installer);
    process_ = std::make_shared<ChildProcess>(std::move(launched.process));
    lock_.emplace(std::move(launched.lock));
    started_ = std::chrono::steady_clock::now();
    setPlaying(true);

    // The thread keeps its own reference to the process; `this` is touched only inside the
    // delivered step, which runs only while the session still exists.
    QThread* watcher = QThread::create([session = QPointer<QObject>(this), this, process = process_]() {
        const int status = process->wait();
        deliver(session, [this, status] { finish(status); });
    });
    connect(watcher, &QThread::finished, watcher, &QObject::deleteLater);
    watcher->start(QThread::LowPriority);
}

void GameSession::stop()
{
    if (!playing_ || !process_ || stopping_)
        return;
    stopping_ = true;
    process_->signal(SIGTERM);
    QTimer::singleShot(gameStopGrace, this, [this, process = process_] {
        if (process_ == process)
            process->signal(SIGKILL);
    });
}

void GameSession::finish(int status)
{
    // With the lock still held: no other launcher starts the game before the saves are copied.
    recordPlayTime(installer_->installation().playTime(), started_);
    const auto savesFailure = installer_->keepSavesAfterPlay();
    setPlaying(false);
    process_.reset();
    lock_.reset();
    installer_.reset();
    const bool stopped = std::exchange(stopping_, false);
    emit ended(status, stopped, savesFailure ? QString::fromStdString(*savesFailure) : QString());
}

void GameSession::setPlaying(bool value)
{
    if (playing_ == value)
        return;
    playing_ = value;
    emit playingChanged();
}

} // namespace corvanel
