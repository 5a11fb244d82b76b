// drift-tick-probe: the Windows platform's window, timer and message loop with a tick handler
// that only stamps the clock. After ten seconds of ticks it prints the interval between them
// (mean, standard deviation, least and most) and exits, so the timer the show gets can be
// measured under Wine or on a Windows PC.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core.h"
#include "platform.h"

namespace {

constexpr double measuredSeconds = 10.0;

std::vector<double> stamps;

void printIntervals() {
    std::vector<double> intervals;
    for (std::size_t i = 1; i < stamps.size(); ++i) intervals.push_back(1000.0 * (stamps[i] - stamps[i - 1]));
    double sum = 0.0;
    for (double interval : intervals) sum += interval;
    const double mean = sum / static_cast<double>(intervals.size());
    double squares = 0.0;
    for (double interval : intervals) squares += (interval - mean) * (interval - mean);
    const double deviation = std::sqrt(squares / static_cast<double>(intervals.size()));
    const auto [least, most] = std::minmax_element(intervals.begin(), intervals.end());
    std::printf("ticks: %zu over %.1f s, interval mean %.3f ms, standard deviation %.3f ms, least %.3f ms, most %.3f ms\n",
                intervals.size(), stamps.back() - stamps.front(), mean, deviation, *least, *most);
}

}  // namespace

void handleTimerTick() {
    stamps.push_back(platformClockSeconds());
    if (stamps.back() - stamps.front() < measuredSeconds) return;
    printIntervals();
    platformExit(0);
}

int runDemo(void* instance, void*, char*, int) {
    platformOpenWindow(instance);
    platformArmTimer();
    return platformRunMessageLoop();
}
