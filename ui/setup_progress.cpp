/*
 * Tracks the running setup's clock and the state of each of its stages for the window. `start`
 * resets the timer and the stage entries, then starts a ticker that reads the injected clock every
 * quarter second. `tick` turns the clock into whole elapsed seconds and signals the running
 * stage's seconds only when they change. `stageMoved` applies the installer's events to the entry
 * at each event's index, and `steps` and `stepText` build the view's list and step line from those
 * entries on demand. `finish` takes a last reading, stops the ticker and ends every stage still
 * running at the current time, so shown times stay fixed afterwards.
 */
#include "ui/setup_progress.h"

#include "installer/setup_log.h"

#include <QVariantMap>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace corvanel {

namespace {

/// How often the setup clock is read: often enough that the whole seconds shown never lag
/// by more than a quarter second.
constexpr int clockReadInterval = 250;

} // namespace

SetupProgress::SetupProgress(Clock clock, QObject* parent)
    : QObject(parent)
    , clock_(std::move(clock))
    , ticker_(this)
{
    ticker_.setInterval(clockReadInterval);
    connect(&ticker_, &QTimer::timeout, this, &SetupProgress::tick);
}

void SetupProgress::start()
{
    startedOnClock_ = clock_();
    setElapsedSeconds(0);
    stages_ = {};
    // -1 differs from every whole-second count, so the first running stage's first tick always
    // signals.
    shownStageSeconds_ = -1;
    emit stepsChanged();
    ticker_.start();
}

void SetupProgress::finish()
{
    // A last reading first, so the kept total includes the time since the previous quarter-second
    // tick.
    tick();
    ticker_.stop();
    for (StageProgress& stage : stages_)
        if (stage.state == StageProgress::State::Running && !stage.ended)
            stage.ended = clock_();
}

QString SetupProgress::elapsedText() const
{
    return QString::fromStdString(elapsed(elapsedSeconds_));
}

void SetupProgress::tick()
{
    const auto sinceStart = clock_() - startedOnClock_;
    // The clock counts milliseconds and the division truncates: 1999 ms shows 1 s. A negative
    // difference is clamped to 0.
    setElapsedSeconds(static_cast<int>(std::max<std::int64_t>(0, sinceStart.count() / 1000)));
    tickStage();
}

void SetupProgress::setElapsedSeconds(int value)
{
    // With 250 ms ticks this signals about once every four ticks.
    if (elapsedSeconds_ == value)
        return;
    elapsedSeconds_ = value;
    emit elapsedSecondsChanged();
}

void SetupProgress::stageMoved(const StageEvent& event)
{
    using State = StageProgress::State;
    const auto index = static_cast<std::size_t>(event.stage);
    // An event for a stage index beyond the entries is ignored.
    if (index >= stages_.size())
        return;
    StageProgress& stage = stages_[index];
    const auto now = clock_();
    switch (event.kind) {
    case StageEvent::Kind::Started:
        // Started replaces the whole entry, clearing any earlier end and detail. Setting 0 keeps
        // the ticker from signalling until the stage's second 1.
        stage = {.state = State::Running, .started = now};
        shownStageSeconds_ = 0;
        break;
    case StageEvent::Kind::Detail:
        stage.detail = QString::fromStdString(event.detail);
        break;
    case StageEvent::Kind::Finished:
        // `started` is kept, so `steps` shows the time from start to end.
        stage.state = State::Done;
        stage.ended = now;
        stage.detail.clear();
        break;
    case StageEvent::Kind::Skipped:
        // Skipped and already-done entries carry no times, so `steps` gives them no elapsed text.
        stage = {.state = State::Skipped};
        break;
    case StageEvent::Kind::AlreadyDone:
        stage = {.state = State::AlreadyDone};
        break;
    }
    emit stepsChanged();
}

void SetupProgress::tickStage()
{
    // Only a stage still without an end counts, so after `finish` the ticker no longer signals
    // stage seconds.
    const auto running = std::find_if(stages_.begin(), stages_.end(), [](const StageProgress& stage) {
        return stage.state == StageProgress::State::Running && !stage.ended;
    });
    if (running == stages_.end())
        return;
    const long long seconds = (clock_() - running->started).count() / 1000;
    if (seconds == shownStageSeconds_)
        return;
    shownStageSeconds_ = seconds;
    emit stepsChanged();
}

QVariantList SetupProgress::steps() const
{
    using State = StageProgress::State;
    const auto now = clock_();
    QVariantList list;
    for (std::size_t index = 0; index < stages_.size(); ++index) {
        const StageProgress& stage = stages_[index];
        const bool started = stage.state == State::Running || stage.state == State::Done;
        // The time runs to the end, or to now while running. For example, started at 10000 ms with
        // now at 72500 ms gives 62.5 s.
        const auto took = stage.ended.value_or(now) - stage.started;
        const char* state = stage.state == State::Running ? "running"
            : stage.state == State::Done                  ? "done"
            : stage.state == State::Skipped               ? "skipped"
            : stage.state == State::AlreadyDone           ? "alreadyDone"
                                                          : "waiting";
        // The title comes from `setupStages` at the same index as the entry.
        list.append(QVariantMap{
            {QStringLiteral("title"), QString::fromStdString(std::string(stageTitle(setupStages[index])))},
            {QStringLiteral("state"), QString::fromLatin1(state)},
            {QStringLiteral("elapsed"),
             started ? QString::fromStdString(elapsed(static_cast<double>(took.count()) / 1000)) : QString()},
            {QStringLiteral("detail"), stage.state == State::Running ? stage.detail : QString()},
        });
    }
    return list;
}

QString SetupProgress::stepText() const
{
    int total = 0;
    int current = 0;
    int done = 0;
    for (const StageProgress& stage : stages_) {
        // Skipped and already-done stages do not count toward the total.
        if (stage.state == StageProgress::State::Skipped || stage.state == StageProgress::State::AlreadyDone)
            continue;
        ++total;
        // The position of the first running stage among the counted ones.
        if (stage.state == StageProgress::State::Running && current == 0)
            current = total;
        if (stage.state == StageProgress::State::Done)
            ++done;
    }
    if (total == 0)
        return {};
    // With no stage running, the step after the finished ones is shown, capped at the total. Six
    // counted stages with two done give "Step 3 of 6"; with all six done, "Step 6 of 6".
    if (current == 0)
        current = std::min(done + 1, total);
    return QStringLiteral("Step %1 of %2").arg(current).arg(total);
}

} // namespace corvanel
