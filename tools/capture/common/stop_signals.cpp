#include "common/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

namespace {

constexpr int signalExitBase = 128;
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t caught = 0;
volatile std::sig_atomic_t deferred = 0;

// Only async-signal-safe calls before the capture defers: write and _exit.
void onStopSignal(int signal) {
    caught = signal;
    if (deferred) return;
    static const char interrupted[] = "drift-capture: interrupted before the first frame; no file was written\n";
    const ssize_t ignored = write(STDERR_FILENO, interrupted, sizeof interrupted - 1);
    (void)ignored;
    _exit(signalExitBase + signal);
}

}  // namespace

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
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
