/*
 * Runs an install in a forked child so tests can pause it, wait on it or kill it midway, and
 * provides polling helpers for an install root. The child reports over an events pipe: an "H" when
 * a progress message first contains holdAt, after which it blocks on the resume pipe, then "S" or
 * "F" plus the error text, and then it exits. The parent collects these bytes in waitUntilHeld and
 * finish and releases a held child by closing the resume pipe. kill and the destructor end the
 * child with SIGKILL and then wait for tools still running on the root. The other helpers poll
 * /proc, the setup log and the install lock until a condition holds or time runs out.
 */
#include "support/install_process.h"

#include "installer/child_process.h"
#include "installer/file_ops.h"
#include "installer/setup_failure.h"
#include "support/program.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanel::test_support {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Keeps writing until all the text is out and retries on EINTR; any other failure or a zero-byte
// write gives up without reporting.
void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t step = ::write(fd, text.data() + done, text.size() - done);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return;
        done += static_cast<size_t>(step);
    }
}

/// Runs in the forked child: the install, then its outcome through `events`. Never returns.
[[noreturn]] void installAndReport(const InstallRequest& request, int events, int resume)
{
    bool held = false;
    const auto report = [&](const std::string& text) {
        // Only the first message that contains holdAt holds the child, and an empty holdAt never
        // holds it.
        if (held || request.holdAt.empty() || text.find(request.holdAt) == std::string::npos)
            return;
        held = true;
        writeAll(events, "H");
        char ignored;
        // Blocks until the parent writes a byte or closes the resume pipe; either one resumes the
        // child, and EINTR retries.
        while (::read(resume, &ignored, 1) < 0 && errno == EINTR) { }
    };
    std::string outcome;
    try {
        // Any exception from construction or install becomes an F outcome.
        Installer(request.root, report, request.catalogue, request.host)
            .install(request.game, request.audio, request.cache);
        outcome = "S";
    } catch (const std::exception& error) {
        outcome = "F" + describe(error);
    } catch (...) {
        outcome = "Fan error that is not an exception";
    }
    // The exit status is always 0 because the outcome travels only through the pipe; _exit skips
    // the atexit handlers and static destructors copied from the parent.
    writeAll(events, outcome);
    ::_exit(0);
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

InstallProcess::InstallProcess(const InstallRequest& request)
    : root_(request.root)
{
    int events[2], resume[2];
    // O_CLOEXEC keeps the pipe ends out of programs the child starts, so a tool that outlives the
    // install cannot keep the events pipe open and stall the EOF that finish waits for.
    if (::pipe2(events, O_CLOEXEC) != 0 || ::pipe2(resume, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Flushing stdio before the fork keeps buffered output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(events[0]);
        ::close(resume[1]);
        // installAndReport never returns, so only the parent reaches the lines below.
        installAndReport(request, events[1], resume[0]);
    }
    ::close(events[1]);
    ::close(resume[0]);
    events_ = events[0];
    resume_ = resume[1];
}

InstallProcess::~InstallProcess()
{
    if (pid_ > 0)
        kill();
    if (events_ >= 0)
        ::close(events_);
    resume();
}

bool InstallProcess::waitUntilHeld(double seconds)
{
    const auto start = Clock::now();
    // An outcome sent without a hold leaves a first byte other than H, so the loop keeps reading
    // until EOF and then returns false.
    while (received_.empty() || received_.front() != 'H') {
        const double left = seconds - secondsSince(start);
        if (left <= 0 || events_ < 0)
            return false;
        pollfd watch{events_, POLLIN, 0};
        // The extra millisecond keeps a remaining fraction below one millisecond from becoming a
        // non-blocking zero timeout; timeouts and interrupts loop back to recheck the time.
        if (::poll(&watch, 1, static_cast<int>(left * 1000) + 1) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(events_, buffer, sizeof buffer);
        // EOF or a read error means the child closed the pipe without holding.
        if (got <= 0)
            return false;
        received_.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

bool InstallProcess::waitUntil(const std::function<bool()>& condition, double seconds)
{
    const auto start = Clock::now();
    for (;;) {
        if (condition())
            return true;
        // Checked after the condition, so a state the child reached just before ending still
        // counts.
        if (ended() || secondsSince(start) > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void InstallProcess::resume()
{
    // Closing the write end gives a held child EOF on its read, which releases it; setting resume_
    // to -1 makes repeated calls do nothing.
    if (resume_ >= 0)
        ::close(resume_);
    resume_ = -1;
}

void InstallProcess::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    // Reaps the killed child, retrying on EINTR, so no zombie is left.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) { }
    pid_ = -1;
    // Tools started by the install may outlive it, so they are waited for until none remain or the
    // time runs out.
    waitForToolsUsing(root_);
}

InstallOutcome InstallProcess::finish()
{
    // Resuming first lets a held child run to its outcome; otherwise the read below would wait
    // forever on a child blocked in its own read.
    resume();
    if (events_ >= 0) {
        char buffer[4096];
        ssize_t got;
        // Reads until EOF, which arrives when the child exits and its write end closes.
        while ((got = ::read(events_, buffer, sizeof buffer)) != 0) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            received_.append(buffer, static_cast<size_t>(got));
        }
        ::close(events_);
        events_ = -1;
    }
    if (pid_ > 0) {
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) { }
        pid_ = -1;
    }
    std::string text = received_;
    // A leading H from a hold is dropped before the outcome is decoded.
    if (!text.empty() && text.front() == 'H')
        text.erase(0, 1);
    if (text == "S")
        return {.succeeded = true};
    if (!text.empty() && text.front() == 'F')
        return {.succeeded = false, .error = text.substr(1)};
    // A killed or crashed child sends no S or F, for example leaving an empty buffer after kill.
    return {.succeeded = false, .error = "the install process ended without an outcome"};
}

bool InstallProcess::ended()
{
    if (pid_ <= 0)
        return true;
    siginfo_t info{};
    // WNOWAIT checks without reaping, so kill or finish can still waitpid the same child; under
    // WNOHANG, si_pid stays 0 while the child is still running.
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

bool logContains(const fs::path& root, std::string_view text)
{
    return readText(root / "Logs" / "setup.log").find(text) != std::string::npos;
}

void waitForToolsUsing(const fs::path& root, double seconds)
{
    const auto start = Clock::now();
    const std::string wanted = root.string();
    for (;;) {
        bool found = false;
        std::error_code error;
        // An error opening or walking /proc ends the scan quietly instead of throwing.
        for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            // Only numeric entries are processes, and the test process itself is skipped because
            // its own command line may name the root.
            if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(::getpid()))
                continue;
            std::string command = readText(entry->path() / "cmdline");
            // Null separators between arguments become spaces before the search.
            for (auto& c : command)
                if (c == '\0')
                    c = ' ';
            if (command.find(wanted) != std::string::npos)
                found = true;
        }
        // Returns once no process names the root, or once seconds have passed even if some still
        // do.
        if (!found || secondsSince(start) > seconds)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string holdersOf(const fs::path& file)
{
    struct stat wanted { };
    if (::stat(file.c_str(), &wanted) != 0)
        return "";
    std::string text;
    // /proc/locks identifies each file as major:minor:inode, so matching ":inode " picks the lines
    // for that inode number, even ones that belong to another device.
    const std::string inode = ":" + std::to_string(wanted.st_ino) + " ";
    for (const auto& line : linesOf(readText("/proc/locks")))
        if (line.find(inode) != std::string::npos)
            text += "lock " + line + "\n";
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code unreadable;
        for (fs::directory_iterator fd(entry->path() / "fd", unreadable), last; !unreadable && fd != last;
             fd.increment(unreadable)) {
            struct stat open { };
            // Comparing device and inode through each fd link finds every process that has the
            // file open, whatever path it used; one match per process is enough.
            if (::stat(fd->path().c_str(), &open) == 0 && open.st_dev == wanted.st_dev
                && open.st_ino == wanted.st_ino) {
                std::string command = readText(entry->path() / "cmdline");
                std::replace(command.begin(), command.end(), '\0', ' ');
                text += name + ": " + command + "\n";
                break;
            }
        }
    }
    return text;
}

void waitForWine(const fs::path& root)
{
    // The Installer is built only to learn the root's Wine paths and environment.
    waitForWine(Installer(root));
}

void waitForWine(const Installer& installer)
{
    const fs::path& root = installer.root();
    const fs::path wineserver = installer.wine().parent_path() / "wineserver";
    // Without a server binary or a prefix there is nothing to wait for.
    if (!fs::exists(wineserver) || !fs::exists(installer.prefix()))
        return;
    const auto server = [&](const char* option) {
        return ChildProcess::spawn(
            {.executable = wineserver.string(), .arguments = {option}, .environment = installer.environment()});
    };
    // A server whose first client was killed before it connected never ends by itself: Wine
    // arms its exit timer only when a last process ends. One that outlasts a generous wait is
    // told to end, as the next setup of the prefix would do.
    ChildProcess waiting = server("-w");
    // The installer's environment is passed so that -w addresses the same server; it gets up to
    // 120 seconds to end on its own.
    if (waiting.waitFor(120))
        return;
    // -k tells the server to end, and -w then gets 60 more seconds to return.
    server("-k").waitFor(60);
    if (!waiting.waitFor(60)) {
        waiting.terminate(1);
        throw std::runtime_error("the Wine server of " + root.string() + " would not end");
    }
}

bool waitForGrowth(const fs::path& file, std::size_t size, double seconds)
{
    const auto start = Clock::now();
    // Growth means strictly larger than size, polled every 50 ms.
    while (readText(file).size() <= size) {
        if (secondsSince(start) > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::optional<InstallLock> lockOnceFree(const fs::path& file, double seconds)
{
    const auto start = Clock::now();
    for (;;) {
        try {
            // Each SetupFailure from taking the lock counts as busy and is retried every 50 ms;
            // any other exception leaves the function.
            return InstallLock(file);
        } catch (const SetupFailure&) {
            if (secondsSince(start) > seconds)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

} // namespace corvanel::test_support
