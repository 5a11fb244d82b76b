/*
 * Catches the stop signals and offers waits that end when one arrives. The handler records the
 * signal and writes a byte to a pipe; the waits poll that pipe beside their own condition, and
 * since nothing reads the byte, later waits return at once too. catchStopSignals installs this,
 * and deferStopSignals switches the handler from ending the process to only noting the signal.
 */
#include "common/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>


#include <csignal>

namespace {

constexpr int signalExitBase = 128;
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t caught = 0;
volatile std::sig_atomic_t deferred = 0;
// Readable once a stop signal has come: a wait on a reader or on room in a pipe watches it too.
int wake[2] = {-1, -1};

// Only async-signal-safe calls: write and _exit.
void onStopSignal(int signal) {
    caught = signal;
    if (wake[1] >= 0) {
        const ssize_t ignored = write(wake[1], "!", 1);
        (void)ignored;
    }
    if (deferred) return;
    static const char interrupted[] = "drift-capture: interrupted before the first frame; no file was written\n";
    const ssize_t ignored = write(STDERR_FILENO, interrupted, sizeof interrupted - 1);
    (void)ignored;
    _exit(signalExitBase + signal);
}

}  // namespace

void catchStopSignals() {
    // Non-blocking, so the handler's write cannot hang on a full pipe. If no pipe can be made both
    // ends stay -1, and poll ignores a negative descriptor.
    if (wake[0] < 0 && pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Blocks the other stop signals while the handler runs, so it is not interrupted by itself.
    for (const int signal : stopSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : stopSignals) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
    }
}

void deferStopSignals() {
    deferred = 1;
}

int stopSignal() {
    return caught;
}

bool waitForRoomUnlessStopped(int fd) {
    pollfd watched[2] = {{wake[0], POLLIN, 0}, {fd, POLLOUT, 0}};
    // poll is not restarted after a signal despite SA_RESTART: it returns -1 and the loop checks
    // for the stop again.
    while (!stopSignal())
        if (poll(watched, 2, -1) > 0 && watched[1].revents != 0) return !stopSignal();
    return false;
}

bool pauseUnlessStopped(int milliseconds) {
    pollfd watched = {wake[0], POLLIN, 0};
    if (!stopSignal()) poll(&watched, 1, milliseconds);
    return !stopSignal();
}

int stopExitCode(int signal) {
    return signalExitBase + signal;
}

const char* stopSignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
    }
    return "a signal";
}
