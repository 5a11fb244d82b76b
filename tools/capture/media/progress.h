// The progress bar on standard error: frames done, capture rate and time left.
#pragma once

#include <chrono>

class ProgressBar {
public:
    ProgressBar(long totalFrames, bool shown);
    void frameDone();
    // Ends the bar's line.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    void draw();

    long total;
    long done = 0;
    bool shown;
    bool terminal;
    Clock::time_point start = Clock::now();
    Clock::time_point lastDrawn{};
};
