#include "installer/runner.h"
#include "installer/layout.h"

#include "installer/assets/byte_count.h"
#include "installer/program_output.h"

#include "installer/child_process.h"
#include "installer/disk_space.h"
#include "installer/display_text.h"
#include "installer/file_ops.h"
#include "installer/platform.h"
#include "installer/setup_failure.h"
#include "installer/setup_log.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace corvanel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double progressInterval = 2.0;
constexpr double gracePeriod = 3.0;
/// How long a running program is watched between two questions whether to stop it.
constexpr double stopCheckInterval = 0.2;
/// The most of one program's output that goes into the setup log.
constexpr std::size_t loggedOutputLimit = 1 << 20;
/// The most of one line of output that goes into the setup log: a program that repeats a prompt
/// without a line feed would otherwise write all its output as one line.
constexpr std::size_t loggedLineLimit = 4096;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

/// The lines of a program's output that go into the setup log, escaped so that no program writes
/// raw bytes there, kept up to a limit and appended once the run ends, however it ends: after
/// the run's starting line and before its last.
class LoggedOutput {
public:
    explicit LoggedOutput(const fs::path& log)
    {
        // Never through a link, never into a pipe, and private like every file the program writes.
        try {
            log_ = openOwnFile(log, O_WRONLY | O_APPEND | O_CREAT);
        } catch (const fs::filesystem_error&) {
            throw SetupFailure("Unable to open the setup log.");
        }
    }
    LoggedOutput(const LoggedOutput&) = delete;
    LoggedOutput& operator=(const LoggedOutput&) = delete;
    ~LoggedOutput() { write(); }

    void add(std::string_view line)
    {
        if (text_.size() >= loggedOutputLimit) {
            leftOut_ = true;
            return;
        }
        text_ += printable(line.substr(0, loggedLineLimit));
        if (line.size() > loggedLineLimit)
            text_ += " (" + std::to_string(line.size() - loggedLineLimit) + " more bytes of this line left out)";
        text_ += '\n';
    }

    /// Appends the kept lines to the setup log, once. Best effort: output that cannot be
    /// logged is lost, like any log line.
    void write() noexcept
    {
        if (!log_)
            return;
        const UniqueFd log = std::move(log_);
        try {
            if (leftOut_)
                text_ += "(the rest of the output is left out)\n";
            [[maybe_unused]] const bool written = writeAll(log.get(), text_);
        } catch (const std::exception&) {
        }
    }

private:
    UniqueFd log_; ///< the setup log, while the output is still to be written there
    std::string text_;
    bool leftOut_ = false;
};

/// Where one run's output goes. Standard output is captured, handed on line by line, or logged;
/// standard error is logged and handed on line by line. Both are read from pipes as they come,
/// each up to its limit, so no output is kept on disk and none is read whole.
class RunOutput {
public:
    RunOutput(const fs::path& log, const RunOptions& options)
        : logged_(log)
        , capture_(options.capture && !options.outputLines)
        , outputLines_(options.outputLines ? options.outputLines
                                           : LineHandler([this](std::string_view line) { logged_.add(line); }))
        , errorLines_([this, handler = options.errorLines](std::string_view line) {
            logged_.add(line);
            if (handler)
                handler(line);
        })
        , pipes_(
              options.outputLimit,
              [this](std::string_view bytes) {
                  if (capture_)
                      captured_.append(bytes);
                  else
                      outputLines_.feed(bytes);
              },
              options.errorLimit, [this](std::string_view bytes) { errorLines_.feed(bytes); })
    {
    }

    ProgramPipes& pipes() { return pipes_; }

    /// Hands on the lines the program did not end and writes the logged ones to the setup log.
    void finish()
    {
        if (finished_)
            return;
        finished_ = true;
        try {
            outputLines_.finish();
            errorLines_.finish();
        } catch (...) {
            logged_.write();
            throw;
        }
        logged_.write();
    }

    std::string captured() const
    {
        if (!isValidUtf8(captured_))
            throw std::system_error(EILSEQ, std::generic_category(), "The output of the program is not UTF-8 text");
        return captured_;
    }

private:
    LoggedOutput logged_;
    bool capture_;
    std::string captured_;
    LineSplitter outputLines_;
    LineSplitter errorLines_;
    ProgramPipes pipes_;
    bool finished_ = false;
};

/// Setup's programs get no display: without one, Wine opens no window of its own (such as its
/// notice that it is updating the prefix) over the launcher. The game's launch keeps it.
std::optional<Environment> withoutDisplay(std::optional<Environment> environment)
{
    if (environment) {
        environment->erase("DISPLAY");
        environment->erase("WAYLAND_DISPLAY");
    }
    return environment;
}

bool isArchiver(const std::string& executable)
{
    return executable == platform::archiver();
}

/// The archiver, whoever starts it, searches only the system's program folders for the outside
/// decompressors it may start, and takes no reading or writing options from the environment.
std::optional<Environment> archiverBounds(std::optional<Environment> environment)
{
    Environment result = environment ? std::move(*environment) : inheritedEnvironment();
    result["PATH"] = platform::systemSearchPath();
    result.erase("TAR_READER_OPTIONS");
    result.erase("TAR_WRITER_OPTIONS");
    return result;
}

/// What the setup log says of a passed bound, after "Ended PROGRAM after TIME: ".
std::string boundCause(Bound bound, const RunOptions& options)
{
    switch (bound) {
    case Bound::output:
        return "its standard output passed " + formatByteCount(static_cast<std::int64_t>(options.outputLimit));
    case Bound::errors:
        return "its standard error passed " + formatByteCount(static_cast<std::int64_t>(options.errorLimit));
    case Bound::idle:
        return "no progress for " + elapsed(options.idleLimit);
    case Bound::time:
        break;
    }
    return "its time limit of " + elapsed(options.timeout) + " passed";
}

/// What the user is told of a program ended at a passed bound.
std::string boundMessage(Bound bound, const std::string& name, const RunOptions& options)
{
    switch (bound) {
    case Bound::output:
        return name + " printed more than " + formatByteCount(static_cast<std::int64_t>(options.outputLimit))
            + ", so setup ended it. Open the setup log for details.";
    case Bound::errors:
        return name + " printed more than " + formatByteCount(static_cast<std::int64_t>(options.errorLimit))
            + " of messages, so setup ended it. Open the setup log for details.";
    case Bound::idle:
        return name + " made no progress for " + elapsed(options.idleLimit)
            + ", so setup ended it. Open the setup log for details.";
    case Bound::time:
        break;
    }
    return name + " timed out after " + elapsed(options.timeout) + ". Retry setup; details are in the setup log.";
}

/// Ends a program that went past `bound`, with its whole group, logs why and raises BoundPassed.
[[noreturn]] void endPastBound(ChildProcess& child, RunOutput& output, const fs::path& log,
                               const std::string& executable, Bound bound, const RunOptions& options,
                               Clock::time_point start)
{
    child.terminate(gracePeriod);
    output.finish();
    appendLog("Ended " + printable(executable) + " after " + elapsed(secondsBetween(start, Clock::now())) + ": "
                  + boundCause(bound, options),
              log);
    throw BoundPassed(boundMessage(bound, fs::path(executable).filename().string(), options), bound);
}

} // namespace

ProgramRunner::ProgramRunner(fs::path root, FreeSpace freeSpace)
    : root_(std::move(root))
    , log_(root_ / layout::logs / layout::setupLog)
    , freeSpace_(std::move(freeSpace))
{
}

void ProgramRunner::stopIfRequested() const
{
    if (stopRequested())
        throw SetupStopped();
}

std::function<void()> ProgramRunner::stopCheck() const
{
    if (!stopRequested_)
        return {};
    return [this] { stopIfRequested(); };
}

std::string ProgramRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                               const RunOptions& options) const
{
    if (stopRequested())
        throw SetupStopped();
    makeDirectory(root_ / layout::logs);
    RunOutput output(log_, options);

    appendLog("Starting " + printable(executable) + ": " + quotedArguments(arguments), log_);
    const bool archiver = isArchiver(executable);
    const auto environment = withoutDisplay(options.environment);
    ChildProcess child = ChildProcess::spawn({
        .executable = executable,
        .arguments = arguments,
        .environment = archiver ? archiverBounds(environment) : environment,
        .directory = options.directory,
        .output = output.pipes().outputWriter(),
        .errors = output.pipes().errorWriter(),
        .endsWithLauncher = true,
        .restrictedUmask = true,
        .ownSession = true,
        .addressSpaceLimit = archiver ? std::optional(archiverMemoryLimit) : std::nullopt,
    });
    output.pipes().closeWriters();

    // The child is watched through its process descriptor and its output pipes, so its end and
    // its output are seen at once; the wait between two looks lasts until the next progress call
    // or the deadline.
    const auto start = Clock::now();
    const double limit = std::isnan(options.timeout) ? 0.0 : std::min(options.timeout, 1e8);
    double lastProgress = -std::numeric_limits<double>::infinity();
    std::optional<std::uintmax_t> lastWork;
    double lastChange = 0;
    for (;;) {
        if (const auto passed = output.pipes().drain())
            endPastBound(child, output, log_, executable,
                         *passed == OutputStream::output ? Bound::output : Bound::errors, options, start);
        const double sinceStart = secondsBetween(start, Clock::now());
        if (sinceStart >= limit) {
            if (child.waitFor(0))
                break;
            child.terminate(gracePeriod);
            output.finish();
            appendLog("Timed out after " + elapsed(secondsBetween(start, Clock::now())) + ": " + printable(executable),
                      log_);
            throw BoundPassed(boundMessage(Bound::time, fs::path(executable).filename().string(), options),
                              Bound::time);
        }
        if (stopRequested()) {
            child.terminate(gracePeriod);
            output.finish();
            appendLog("Stopped at the user's request after " + elapsed(secondsBetween(start, Clock::now())) + ": "
                          + printable(executable),
                      log_);
            throw SetupStopped();
        }
        if (sinceStart - lastProgress >= progressInterval) {
            lastProgress = sinceStart;
            const std::uintmax_t work = output.pipes().outputBytes() + (options.work ? options.work() : 0);
            if (work != lastWork) {
                lastWork = work;
                lastChange = sinceStart;
            } else if (sinceStart - lastChange >= options.idleLimit) {
                endPastBound(child, output, log_, executable, Bound::idle, options, start);
            }
            if (options.progress)
                options.progress(sinceStart);
        }
        const double now = secondsBetween(start, Clock::now());
        double wait = std::min(lastProgress + progressInterval, limit) - now;
        if (stopRequested_)
            wait = std::min(wait, stopCheckInterval);
        if (child.waitForEndOrInput(wait, {output.pipes().outputReader(), output.pipes().errorReader()}))
            break;
    }
    // What the program wrote before it ended is still in the pipes.
    if (const auto passed = output.pipes().drain())
        endPastBound(child, output, log_, executable, *passed == OutputStream::output ? Bound::output : Bound::errors,
                     options, start);

    const int status = child.wait();
    const double duration = secondsBetween(start, Clock::now());
    if (options.progress)
        options.progress(duration);
    output.finish();
    appendLog("Finished " + printable(executable) + ", exit " + std::to_string(status) + ", elapsed "
                  + elapsed(duration),
              log_);
    std::string text = options.capture ? output.captured() : std::string();
    if (status != 0 && volumeIsFull())
        throw SetupFailure(diskFullMessage, printable(executable) + " exit " + std::to_string(status));
    if (status != 0)
        throw ProgramFailure(fs::path(executable).filename().string() + " failed (" + std::to_string(status)
                                 + "). Open the setup log for details. If antivirus quarantined a file, review its "
                                   "report before retrying.",
                             printable(executable), status, child.endingSignal().has_value());
    return text;
}

bool ProgramRunner::volumeIsFull() const noexcept
{
    try {
        return freeSpace_ && isFull(freeSpace_(root_));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace corvanel
