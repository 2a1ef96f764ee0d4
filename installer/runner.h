#pragma once

#include "installer/setup_failure.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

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

} // namespace corvanel
