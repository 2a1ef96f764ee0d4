/*
 * Two guards take over SIGINT, SIGTERM and SIGHUP through handlers that share file-scope
 * sig_atomic_t state. SignalForwarding blocks the three when it is made. forwardTo records the
 * child's group, installs forwardSignal and restores the earlier mask, so a held signal goes to
 * the group. Its destructor blocks them again, clears the group and puts the old handlers and mask
 * back. StopRequest installs noteStop, which records the first signal, and arrived() and signal()
 * read that record.
 */
#include "installer/signal_forwarding.h"

#include <cerrno>

#include <pthread.h>
#include <signal.h>

namespace corvanel {

namespace {

// Indexes into previousActions_ and catching_ follow this order, and the loops below count three
// entries.
constexpr int forwardedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// 0 means no group is named, and forwardSignal then sends nothing.
volatile sig_atomic_t forwardedGroup = 0;
volatile sig_atomic_t lastForwardedSignal = 0;

extern "C" void forwardSignal(int signal)
{
    const int saved = errno;
    // kill with a negative pid reaches the whole process group. errno is saved and restored
    // because kill may change it under the interrupted code.
    if (forwardedGroup > 0) {
        ::kill(-static_cast<pid_t>(forwardedGroup), signal);
        lastForwardedSignal = signal;
    }
    errno = saved;
}

volatile sig_atomic_t stopSignal = 0;

extern "C" void noteStop(int signal)
{
    // Only the first signal is recorded; later ones never overwrite it.
    if (stopSignal == 0) {
        stopSignal = signal;
        return;
    }
    // A second request: the signal does what it does by default once this handler returns.
    const int saved = errno;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    errno = saved;
}

sigset_t forwardedSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : forwardedSignals)
        sigaddset(&set, signal);
    return set;
}

} // namespace

SignalForwarding::SignalForwarding()
{
    const sigset_t set = forwardedSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &previousMask_);
}

void SignalForwarding::forwardTo(pid_t group)
{
    lastForwardedSignal = 0;
    forwardedGroup = static_cast<sig_atomic_t>(group);
    struct sigaction action { };
    action.sa_handler = forwardSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // The count 3 matches forwardedSignals.
    for (int i = 0; i < 3; ++i) {
        ::sigaction(forwardedSignals[i], nullptr, &previousActions_[i]);
        // A signal the launcher was started to ignore (nohup) stays ignored, for the child too.
        if (previousActions_[i].sa_handler != SIG_IGN)
            ::sigaction(forwardedSignals[i], &action, nullptr);
    }
    // Marks that previousActions_ hold real handlers, so the destructor restores them only after
    // forwardTo ran. Unblocking only after the handlers are in place delivers any held signal to
    // forwardSignal.
    forwarding_ = true;
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

int SignalForwarding::lastForwarded() const
{
    return lastForwardedSignal;
}

SignalForwarding::~SignalForwarding()
{
    // Blocking before the group is cleared and the handlers are swapped keeps a signal pending
    // until the old handling is back, which the final mask restore then delivers.
    const sigset_t set = forwardedSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    forwardedGroup = 0;
    if (forwarding_)
        for (int i = 0; i < 3; ++i)
            ::sigaction(forwardedSignals[i], &previousActions_[i], nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

StopRequest::StopRequest()
{
    // Cleared so that a signal caught by an earlier StopRequest does not count as arrived for this
    // one.
    stopSignal = 0;
    struct sigaction action { };
    action.sa_handler = noteStop;
    action.sa_flags = SA_RESTART;
    // The handler never runs twice at once, so a second request cannot slip past the first.
    action.sa_mask = forwardedSet();
    for (int i = 0; i < 3; ++i) {
        ::sigaction(forwardedSignals[i], nullptr, &previousActions_[i]);
        if (previousActions_[i].sa_handler != SIG_IGN) {
            ::sigaction(forwardedSignals[i], &action, nullptr);
            // Only handlers actually replaced are put back by the destructor.
            catching_[i] = true;
        }
    }
}

StopRequest::~StopRequest()
{
    for (int i = 0; i < 3; ++i)
        if (catching_[i])
            ::sigaction(forwardedSignals[i], &previousActions_[i], nullptr);
}

bool StopRequest::arrived() const
{
    return stopSignal != 0;
}

int StopRequest::signal() const
{
    return stopSignal;
}

} // namespace corvanel
