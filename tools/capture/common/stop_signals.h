// SIGINT, SIGTERM and SIGHUP during a capture. Until the capture has files to clean up (the sound
// precompute), a signal ends the process at once with one line; after that the handler only notes
// it, and the capture checks between frames and stops cleanly; a wait on a pipe or FIFO ends at
// once. Signals ignored when the program started (nohup) stay ignored.
#pragma once

void catchStopSignals();
// From here on a stop signal is only noted, for stopSignal().
void deferStopSignals();
// The stop signal that arrived, or 0.
int stopSignal();
// Waits until `fd` has room for a write (or its reader is gone), or a stop signal comes; false
// after a stop.
bool waitForRoomUnlessStopped(int fd);
// Waits `milliseconds`, or less when a stop signal comes; false after a stop.
bool pauseUnlessStopped(int milliseconds);
// 128 + the signal: 130, 143 or 129, as a shell reports a process ended by it.
int stopExitCode(int signal);
const char* stopSignalName(int signal);
