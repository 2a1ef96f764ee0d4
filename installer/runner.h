#pragma once

#include "installer/setup_failure.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

namespace fs = std::filesystem;

/// Hears each progress line of a stage, as the user reads it.
using Report = std::function<void(const std::string&)>;
using Progress = std::function<void(double seconds)>;
using Environment = std::map<std::string, std::string>;

/// Receives one line of a program's output, without its line feed.
using LineHandler = std::function<void(std::string_view line)>;

/// How `ProgramRunner::run` starts and watches one program. Standard error always goes to the setup
/// log; standard output goes there too unless it is captured or handed to `outputLines`.
struct RunOptions {
    std::optional<Environment> environment; ///< complete environment; none inherits ours
    std::optional<fs::path> directory; ///< working folder; none inherits ours
    bool capture = false; ///< return standard output instead of logging it
    LineHandler outputLines; ///< when set, standard output goes here line by line instead
    LineHandler errorLines; ///< when set, also gets each line of standard error
    double timeout = 900; ///< seconds from start
    /// Seconds without progress that end the program: progress is new standard output, or
    /// `work` answering a new figure. Infinite by default.
    double idleLimit = std::numeric_limits<double>::infinity();
    std::function<std::uintmax_t()> work; ///< a measure of the program's work, asked every 2 s or more
    std::size_t outputLimit = 8'000'000; ///< bytes of standard output that end the program when passed
    std::size_t errorLimit = 2'000'000; ///< bytes of standard error that end the program when passed
    Progress progress; ///< called at once, then every 2 s or more, and after the end
};


/// A program that ran to its end and reported failure through its exit status, as opposed to
/// one that timed out or could not be started.
class ProgramFailure : public SetupFailure {
public:
    ProgramFailure(const std::string& message, const std::string& program, int status, bool signalled = false)
        : SetupFailure(message, program + (signalled ? " ended by signal " : " exit ") + std::to_string(status))
        , status_(status)
        , signalled_(signalled)
    {
    }
    /// The exit status the program reported, or the number of the signal that ended it.
    int status() const { return status_; }
    /// Whether a signal ended the program, so that status() is that signal's number.
    bool signalled() const { return signalled_; }

private:
    int status_;
    bool signalled_;
};

/// A bound of a running program that the runner keeps.
enum class Bound {
    time, ///< the time limit from its start
    idle, ///< the time it may go without progress
    output, ///< the bytes of standard output
    errors, ///< the bytes of standard error
};

/// The runner ended a program that went past one of its bounds; the setup log names the bound.
class BoundPassed : public SetupFailure {
public:
    BoundPassed(const std::string& message, Bound bound)
        : SetupFailure(message)
        , bound_(bound)
    {
    }
    Bound bound() const { return bound_; }

private:
    Bound bound_;
};

/// The most address space a run of the system archiver may take, whoever starts it: listing or
/// unpacking the game takes a small part of it, and an archive built to make the archiver
/// allocate without end fails there instead of taking the computer's memory.
inline constexpr std::uint64_t archiverMemoryLimit = 1'000'000'000;

/// What a setup stopped on request says.
inline constexpr const char* setupStoppedMessage = "Setup was stopped. Your source files are unchanged.";

/// What a repair stopped on request says instead of SetupStopped's sentence.
inline constexpr const char* repairStoppedMessage
    = "Repair was stopped. Your game and saves are unchanged; repair again to finish it.";

/// The user asked for the running setup or repair to stop: the running program and its whole
/// process group were ended and waited for. Folders being built go as the failure unwinds, as
/// does the install lock; what was finished stays, so the next setup or repair goes on from there.
class SetupStopped : public SetupFailure {
public:
    SetupStopped()
        : SetupFailure(setupStoppedMessage)
    {
    }
};

/// Starts and watches the programs of setup, repair and launch, one at a time, each in its own
/// session and process group, with its output in the setup log below `root`.
class ProgramRunner {
public:
    using FreeSpace = std::function<std::optional<std::uintmax_t>(const fs::path&)>;

    /// `freeSpace` tells whether a failed program may have failed on a full volume.
    ProgramRunner(fs::path root, FreeSpace freeSpace);

    /// Asked before each program starts and several times a second while it runs; once it
    /// answers true, the program's whole group is ended and the run raises SetupStopped.
    void setStopRequest(std::function<bool()> requested) { stopRequested_ = std::move(requested); }

    /// Runs `executable` to its end within the bounds of `options`; the captured standard
    /// output when asked for, empty otherwise. A program that fails raises ProgramFailure, one
    /// past a bound BoundPassed, one that cannot start std::system_error.
    std::string run(const std::string& executable, const std::vector<std::string>& arguments,
                    const RunOptions& options = {}) const;

    const fs::path& log() const { return log_; }
    bool stopRequested() const { return stopRequested_ && stopRequested_(); }
    /// Raises SetupStopped once a stop was requested: asked between the pieces of long work.
    void stopIfRequested() const;
    /// stopIfRequested() for the loops of the file helpers; empty without a stop request.
    std::function<void()> stopCheck() const;
    /// Whether the root's volume is so nearly full that a failure just seen is put down to it.
    bool volumeIsFull() const noexcept;

private:
    fs::path root_;
    fs::path log_;
    FreeSpace freeSpace_;
    std::function<bool()> stopRequested_;
};

} // namespace corvanel
