// drift-capture [OPTION]...: the show rendered off-screen into a WAV soundtrack, PNG frames, an
// MP4 and a contact sheet.
#pragma once

// Answers the process exit code: 0; 1 when an output could not be finished; 2 for a problem found
// before any work; 128 + the signal that stopped it.
int captureCommand(int argc, const char* const* argv);
