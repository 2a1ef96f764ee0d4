/*
 * Starts programs with fork and execve and owns the resulting child until it is reaped or
 * detached. spawn prepares every string and descriptor before forking, so that the child only
 * makes async-signal-safe calls before exec. A close-on-exec pipe carries the child's errno back
 * when setup or exec fails; a successful exec closes it empty. hasEnded and waitFor watch for the
 * end with waitid and WNOWAIT, which leaves the child unreaped, so its process group id stays
 * reserved for signal. Only wait reaps, and release kills and reaps whatever is still owned.
 */
#include "installer/child_process.h"

#include "installer/platform.h"
#include "installer/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's own NULL-terminated array of "NAME=VALUE" strings, read directly by
// inheritedEnvironment and environmentLines.
extern char** environ;

namespace corvanel {

namespace {

using Clock = std::chrono::steady_clock;

std::system_error systemError(int code, const std::string& what)
{
    return std::system_error(code, std::generic_category(), what);
}

} // namespace

// Entries without '=' are skipped, and emplace ignores a later duplicate name.
std::map<std::string, std::string> inheritedEnvironment()
{
    std::map<std::string, std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view line(*entry);
        const auto equals = line.find('=');
        if (equals != std::string_view::npos)
            result.emplace(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    return result;
}

namespace {

// A given environment replaces ours entirely rather than adding to it; for example, {"PATH":
// "/bin"} yields exactly one line, "PATH=/bin".
std::vector<std::string> environmentLines(const SpawnRequest& request)
{
    std::vector<std::string> lines;
    if (request.environment) {
        for (const auto& [name, value] : *request.environment)
            lines.push_back(name + "=" + value);
    } else {
        for (char** entry = environ; *entry; ++entry)
            lines.emplace_back(*entry);
    }
    return lines;
}

// The pointers point into `texts` and stay valid only while it is not resized; the trailing
// nullptr is the terminator execve needs.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

/// What the forked child needs to become the program.
struct ChildSetup {
    char* const* argv;
    char* const* envp;
    const char* directory;
    int output;
    int errors;
    int inherited;
    bool endsWithLauncher;
    bool restrictedUmask;
    bool ownSession;
    std::uint64_t addressSpaceLimit; ///< 0 for none
    // Our pid, taken before fork; if the child's parent has changed by the time it checks, the
    // launcher has already gone.
    pid_t launcher;
    int errorPipe;
};

/// Runs in the forked child: async-signal-safe calls only, then exec. On failure the errno
/// goes to the parent through the pipe.
[[noreturn]] void failChild(int errorPipe)
{
    // Saved first, because the write itself may change errno.
    const int error = errno;
    [[maybe_unused]] auto written = ::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void startChild(const ChildSetup& setup)
{
    auto fail = [&setup]() { failChild(setup.errorPipe); };
    // endWithParent only covers deaths that happen after it is set; if the launcher died earlier,
    // the child has been re-parented and getppid no longer matches.
    if (setup.endsWithLauncher && platform::endWithParent() && ::getppid() != setup.launcher)
        ::_exit(127);
    if (setup.restrictedUmask)
        ::umask(::umask(0) | 022);
    // A process group of its own is what lets signal() reach everything the program starts through
    // kill(-pid).
    if (setup.ownSession)
        ::setsid(); // leads a new group too, as setpgid would
    else
        ::setpgid(0, 0);
    if (setup.addressSpaceLimit && !platform::limitAddressSpace(setup.addressSpaceLimit))
        fail();
    struct sigaction defaultAction { };
    defaultAction.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number)
        if (number != SIGKILL && number != SIGSTOP)
            ::sigaction(number, &defaultAction, nullptr); // the C library's own signals refuse; fine
    // The signal mask survives both fork and execve, so it is cleared explicitly.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0)
        fail();
    int output = setup.output;
    if (output < 0 && (output = ::open("/dev/null", O_WRONLY)) < 0)
        fail();
    // Without a separate error descriptor, standard error is a second copy of standard output.
    const int errors = setup.errors >= 0 ? setup.errors : output;
    if (::dup2(output, STDOUT_FILENO) < 0 || ::dup2(errors, STDERR_FILENO) < 0)
        fail();
    if (setup.inherited >= 0) {
        // Clearing close-on-exec is what keeps this descriptor open across execve.
        const int flags = ::fcntl(setup.inherited, F_GETFD);
        if (flags < 0 || ::fcntl(setup.inherited, F_SETFD, flags & ~FD_CLOEXEC) != 0)
            fail();
    }
    if (setup.directory && ::chdir(setup.directory) != 0)
        fail();
    ::execve(setup.argv[0], setup.argv, setup.envp);
    // Reached only when execve fails; its errno is what gets reported.
    failChild(setup.errorPipe);
}

/// Milliseconds until `deadline`, rounded up so that a wait never wakes up just before it.
int millisecondsUntil(Clock::time_point deadline)
{
    // For example, 0.2 ms left rounds up to 1 ms rather than 0. The 60-second cap only shortens a
    // single poll, because the caller loops and recomputes.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

Clock::time_point deadlineAfter(double seconds)
{
    // Beyond a few years a limit means "no limit"; the clamp keeps the arithmetic finite.
    const double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 1e8);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

/// `descriptor` itself, or a copy of it above the standard streams (kept in `raised`) when it is
/// one of them; -1 stays -1.
int raisedAboveStandardStreams(int descriptor, UniqueFd& raised, const std::string& executable)
{
    if (descriptor < 0 || descriptor > STDERR_FILENO)
        return descriptor;
    // The copy takes the lowest free number of 3 or above, and is close-on-exec so that it does
    // not leak into the program under that extra number.
    raised = UniqueFd(::fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!raised)
        throw systemError(errno, "Unable to start " + executable);
    return raised.get();
}

} // namespace

ChildProcess ChildProcess::spawn(const SpawnRequest& request)
{
    if (request.directory) {
        std::error_code error;
        if (!std::filesystem::is_directory(*request.directory, error))
            throw std::filesystem::filesystem_error("Unable to use the working folder", *request.directory,
                                                    error ? error
                                                          : std::make_error_code(std::errc::no_such_file_or_directory));
    }

    // The output descriptor must survive the redirection of 0, 1 and 2, so it is moved above
    // them when it is one of them (a launcher started with closed standard streams).
    UniqueFd raised;
    const int output = raisedAboveStandardStreams(request.output, raised, request.executable);
    // The same for the error and the inherited descriptors, which the program would otherwise
    // lose to them.
    UniqueFd raisedErrors;
    const int errors = raisedAboveStandardStreams(request.errors, raisedErrors, request.executable);
    UniqueFd raisedInherited;
    const int inherited = raisedAboveStandardStreams(request.inherited, raisedInherited, request.executable);

    // Everything the child needs is prepared here: between fork and exec it only makes
    // async-signal-safe calls.
    std::vector<std::string> argumentTexts{request.executable};
    argumentTexts.insert(argumentTexts.end(), request.arguments.begin(), request.arguments.end());
    std::vector<std::string> environmentTexts = environmentLines(request);
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<char*> envp = pointers(environmentTexts);
    const char* directory = request.directory ? request.directory->c_str() : nullptr;
    // Taken before fork, because after fork getpid in the child would return its own pid.
    const pid_t launcher = ::getpid();

    int errorPipe[2];
    // Close-on-exec matters here: after a successful exec the child's write end closes, so read()
    // returns 0; after a failure it returns the errno.
    if (!platform::closeOnExecPipe(errorPipe))
        throw systemError(errno, "Unable to start " + request.executable);
    UniqueFd errorReader(errorPipe[0]);
    UniqueFd errorWriter(errorPipe[1]);

    const pid_t pid = ::fork();
    if (pid < 0)
        throw systemError(errno, "Unable to start " + request.executable);
    if (pid == 0)
        startChild({argv.data(), envp.data(), directory, output, errors, inherited, request.endsWithLauncher,
                    request.restrictedUmask, request.ownSession, request.addressSpaceLimit.value_or(0), launcher,
                    errorWriter.get()});

    // Our copy of the write end must be closed; otherwise read() would never see end-of-file after
    // a successful exec.
    errorWriter.reset();
    int childError = 0;
    ssize_t got;
    while ((got = ::read(errorReader.get(), &childError, sizeof childError)) < 0 && errno == EINTR) { }
    // The child has already exited with 127; reaping it here leaves no zombie behind the
    // exception.
    if (got > 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        throw systemError(childError, "Unable to start " + request.executable);
    }
    return ChildProcess(pid);
}

ChildProcess::ChildProcess(pid_t pid)
    : pid_(pid)
    , endHandle_(platform::processHandle(pid))
{
}

// The moved-from object gets pid -1 and ended_ true, so its release() neither signals nor waits.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1))
    , endHandle_(std::exchange(other.endHandle_, -1))
    , ended_(std::exchange(other.ended_, true))
    , status_(std::exchange(other.status_, 0))
    , endingSignal_(std::exchange(other.endingSignal_, std::nullopt))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        endHandle_ = std::exchange(other.endHandle_, -1);
        ended_ = std::exchange(other.ended_, true);
        status_ = std::exchange(other.status_, 0);
        endingSignal_ = std::exchange(other.endingSignal_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    release();
}

void ChildProcess::release() noexcept
{
    // A set status_ means the child is already reaped and its pid may belong to someone else, so
    // it is left alone.
    if (pid_ > 0 && !status_) {
        if (!ended_)
            signal(SIGKILL);
        // Reaps even a child that had already ended, since hasEnded never reaps.
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) { }
    }
    if (endHandle_ >= 0)
        ::close(endHandle_);
    endHandle_ = -1;
    pid_ = -1;
}

bool ChildProcess::waitFor(double seconds)
{
    return waitForEndOrInput(seconds, {});
}

bool ChildProcess::waitForEndOrInput(double seconds, std::initializer_list<int> readable)
{
    const auto deadline = deadlineAfter(seconds);
    for (;;) {
        if (hasEnded())
            return true;
        const int left = millisecondsUntil(deadline);
        if (left <= 0)
            return false;
        std::vector<pollfd> watched;
        for (const int descriptor : readable)
            watched.push_back({descriptor, POLLIN, 0});
        if (endHandle_ >= 0)
            watched.push_back({endHandle_, POLLIN, 0});
        // Without a handle for the end, the child is looked at again every 10 ms.
        const int wait = endHandle_ >= 0 ? left : std::min(left, 10);
        // Only the caller's descriptors end the wait early. Readiness of the end handle, a timeout
        // or EINTR loops back to hasEnded at the top.
        if (::poll(watched.data(), watched.size(), wait) > 0
            && std::any_of(watched.begin(), watched.begin() + static_cast<std::ptrdiff_t>(readable.size()),
                           [](const pollfd& item) { return item.revents != 0; }))
            return hasEnded();
    }
}

bool ChildProcess::hasEnded()
{
    if (ended_)
        return true;
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie, so its pid and group id cannot be reused yet. With
    // WNOHANG, si_pid stays 0 while it still runs.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
        if (info.si_pid == pid_)
            ended_ = true;
    } else if (errno != EINTR) {
        throw systemError(errno, "Unable to wait for process " + std::to_string(pid_));
    }
    return ended_;
}

int ChildProcess::wait()
{
    while (!status_) {
        int waitStatus = 0;
        const pid_t done = ::waitpid(pid_, &waitStatus, 0);
        if (done == pid_) {
            ended_ = true;
            // An exit code and a signal number can look alike here (exit 9 versus SIGKILL); only
            // endingSignal_ tells them apart.
            status_ = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus)
                : WIFSIGNALED(waitStatus)   ? WTERMSIG(waitStatus)
                                            : waitStatus;
            if (WIFSIGNALED(waitStatus))
                endingSignal_ = WTERMSIG(waitStatus);
        } else if (done < 0 && errno != EINTR) {
            throw systemError(errno, "Unable to wait for process " + std::to_string(pid_));
        }
    }
    return *status_;
}

int ChildProcess::terminate(double grace)
{
    signal(SIGTERM);
    if (!waitFor(grace))
        signal(SIGKILL);
    // Waits in 60-second slices until the child is gone; this never gives up.
    while (!waitFor(60)) { }
    // The ended child is not reaped yet, so its group id cannot have been reused: whatever it
    // left running in its group goes too.
    signal(SIGKILL);
    return wait();
}

void ChildProcess::detach() noexcept
{
    // The child is not reaped, and pid -1 makes release(), signal() and the destructor ignore it
    // from now on.
    if (endHandle_ >= 0)
        ::close(endHandle_);
    endHandle_ = -1;
    pid_ = -1;
}

void ChildProcess::signal(int signal) const
{
    if (pid_ <= 0 || status_)
        return;
    // When the group cannot be signalled, for example before the child has made its own group, the
    // signal goes to the child alone.
    if (::kill(-pid_, signal) != 0)
        ::kill(pid_, signal);
}

} // namespace corvanel
