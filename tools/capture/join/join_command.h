// drift-capture --join OUT.mp4 SEG...: the MP4s of every segment of one capture joined in order
// by ffmpeg's concat demuxer, their pictures copied as they are, with the soundtrack of the whole
// range encoded once.
#pragma once

// Answers the process exit code: 0; 1 when the MP4 could not be written; 2 for a problem found
// before any work; 128 + the signal that stopped it.
int joinCommand(int argc, const char* const* argv);
