/*
 * Counts finished frames and reports them on standard error at a limited pace, over the same line
 * on a terminal and as separate lines in a log. frameDone decides whether a report is due and draw
 * writes it; finish comes after the last frame.
 */
#include "media/progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

// A terminal gets the bar redrawn in place often; a log gets a line now and then.
constexpr std::chrono::milliseconds terminalInterval{250};
constexpr std::chrono::seconds logInterval{5};
constexpr int barWidth = 30;

// Rounds to the nearest second: 89.6 becomes 90 and prints as 1:30.
void printDuration(double seconds) {
    const long whole = static_cast<long>(seconds + 0.5);
    std::fprintf(stderr, "%ld:%02ld", whole / 60, whole % 60);
}

}  // namespace

ProgressBar::ProgressBar(long totalFrames, bool shown) : total(totalFrames), shown(shown), terminal(isatty(2)) {}

void ProgressBar::frameDone() {
    ++done;
    const Clock::time_point now = Clock::now();
    const auto interval = terminal ? Clock::duration(terminalInterval) : Clock::duration(logInterval);
    // The last frame is drawn whatever the interval, so the bar ends full.
    if (done == total || now - lastDrawn >= interval) {
        lastDrawn = now;
        draw();
    }
}

void ProgressBar::finish() {
    if (shown && terminal && done > 0) std::fputc('\n', stderr);
}

void ProgressBar::draw() {
    if (!shown || total <= 0) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = elapsed > 0.0 ? done / elapsed : 0.0;
    // Multiplied before the whole-number division: 45 of 90 frames fill 15 of the 30 cells.
    const int filled = static_cast<int>(barWidth * done / total);
    std::fprintf(stderr, "%s[", terminal ? "\r" : "");
    for (int i = 0; i < barWidth; ++i) std::fputc(i < filled ? '#' : '.', stderr);
    std::fprintf(stderr, "] %ld/%ld frames  %.2f frames/s  ", done, total, rate);
    printDuration(rate > 0.0 ? (total - done) / rate : 0.0);
    // The two spaces cover what a longer line left behind.
    std::fprintf(stderr, " left%s", terminal ? "  " : "\n");
    std::fflush(stderr);
}
