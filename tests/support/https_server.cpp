/*
 * Runs the Python test server as a child process inside a temporary directory, with a served
 * folder and a work folder that the script shares. The constructor waits up to 30 seconds for the
 * script to write its port file and fails early if the process exits first. Tests steer the server
 * through one-shot control files named NAME.KIND in the work folder, and bytesSent sums the
 * script's sent.log. The destructor stops the server with SIGTERM, then SIGKILL after 3 seconds.
 * ScopedEnvironmentVariable sets a variable and restores the old value, or its absence, when
 * destroyed.
 */
#include "support/https_server.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvanel::test_support {

namespace fs = std::filesystem;

// dir_ is declared before folder_ and work_, so it already exists when they are built from it;
// reordering those members would break this.
HttpsServer::HttpsServer()
    : folder_(dir_ / "served")
    , work_(dir_ / "work")
{
    fs::create_directories(folder_);
    fs::create_directories(work_);
    const fs::path python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "/usr/local/bin/python3";
    process_.emplace(ChildProcess::spawn({
        .executable = python.string(),
        .arguments
        = {fs::path(CORVANEL_SOURCE_DIR "/tests/support/https_server.py").string(), folder_.string(), work_.string()},
    }));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The port file marks the server as listening. Each pass waits 20 ms on the child, so an early
    // exit is caught instead of waiting out the deadline.
    while (!fs::exists(work_ / "port")) {
        if (process_->waitFor(0.02))
            throw std::runtime_error("The test HTTPS server ended before it listened");
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("The test HTTPS server did not start listening in time");
    }
    // std::stoi throws if the file does not start with a number.
    port_ = std::stoi(readText(work_ / "port"));
}

HttpsServer::~HttpsServer()
{
    // waitFor(0) checks without blocking whether the server has already ended, so only a running
    // server is signalled.
    if (process_ && !process_->waitFor(0)) {
        process_->signal(SIGTERM);
        if (!process_->waitFor(3))
            process_->signal(SIGKILL);
        // The final wait reaps the child after either signal.
        process_->wait();
    }
}

std::string HttpsServer::url(std::string_view path) const
{
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpsServer::control(const std::string& name, const std::string& kind, const std::string& value) const
{
    const fs::path path = work_ / (name + "." + kind);
    // The value is written under a .tmp name and then renamed, so the script only ever sees the
    // control file whole.
    writeText(fs::path(path) += ".tmp", value);
    fs::rename(fs::path(path) += ".tmp", path);
}

void HttpsServer::cutNextAfter(const std::string& name, std::int64_t bytes) const
{
    control(name, "cut", std::to_string(bytes));
}

void HttpsServer::refuseNextRange(const std::string& name) const
{
    control(name, "416", "416");
}

void HttpsServer::shiftNextRange(const std::string& name, std::int64_t start) const
{
    control(name, "shift", std::to_string(start));
}

void HttpsServer::overfillNext(const std::string& name) const
{
    control(name, "overlong", std::to_string(overlongLimit));
}

void HttpsServer::goOn(const std::string& name) const
{
    control(name, "go", "go");
}

std::int64_t HttpsServer::bytesSent(const std::string& name) const
{
    // A missing log means nothing has been sent yet, which gives 0.
    std::istringstream log(fs::exists(work_ / "sent.log") ? readText(work_ / "sent.log") : std::string());
    std::int64_t total = 0;
    std::string sentName;
    int status = 0;
    std::int64_t bytes = 0;
    // Each record holds a name, a status and a byte count separated by whitespace; the status is
    // read but not used, and reading stops at the first malformed record.
    while (log >> sentName >> status >> bytes)
        if (sentName == name)
            total += bytes;
    return total;
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::string& value)
    : name_(std::move(name))
{
    // Recording whether the variable existed lets the destructor tell an empty old value from no
    // value at all.
    if (const char* old = std::getenv(name_.c_str()))
        previous_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

} // namespace corvanel::test_support
