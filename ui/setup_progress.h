#pragma once

#include "installer/setup_steps.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace corvanel {

/// Where a running setup or repair stands: its stages, the whole run's clock and the running
/// stage's clock. Kept when the run ends, until the next one starts.
class SetupProgress : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::milliseconds()>;

    /// `clock` is monotonic; the whole seconds shown follow it.
    explicit SetupProgress(Clock clock, QObject* parent = nullptr);

    /// Every stage waiting again and the clock at zero, counting from now.
    void start();
    void stageMoved(const StageEvent& event);
    /// Stops the clocks where the run ended; a stage still running keeps the time it had.
    void finish();

    int elapsedSeconds() const { return elapsedSeconds_; }
    /// `elapsedSeconds` as a short duration such as 1m 5s.
    QString elapsedText() const;
    /// One map per stage, in order: title, state, elapsed and detail.
    QVariantList steps() const;
    /// "Step 3 of 6": the running stage among the stages that run.
    QString stepText() const;

signals:
    void elapsedSecondsChanged();
    void stepsChanged();

private:
    /// Where one stage stands, on the setup clock.
    struct StageProgress {
        enum class State { Waiting, Running, Done, Skipped, AlreadyDone } state = State::Waiting;
        std::chrono::milliseconds started{};
        std::optional<std::chrono::milliseconds> ended;
        QString detail;
    };

    void tick();
    /// Tells observers when the running stage's whole seconds have moved on.
    void tickStage();
    void setElapsedSeconds(int value);

    Clock clock_;
    QTimer ticker_;
    std::chrono::milliseconds startedOnClock_{};
    int elapsedSeconds_ = 0;
    std::array<StageProgress, std::size(setupStages)> stages_;
    long long shownStageSeconds_ = -1;
};

} // namespace corvanel
