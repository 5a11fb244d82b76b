/*
 * Replays the level measurements of the live ticks before a frame's own tick. The meter's state is
 * kept between calls, so a later frame measures only the ticks since, while an earlier one starts
 * again from zero.
 */
#include "ticks.h"

#include <algorithm>
#include <cmath>

#include "core.h"
#include "facts.h"
#include "records.h"

std::int64_t liveTickCount(double time) {
    // The division can round across a tick boundary, so both loops settle the count against
    // liveTickTime.
    auto count = static_cast<std::int64_t>(std::floor(time / tickSeconds));
    while (liveTickTime(count + 1) <= time) ++count;
    while (count > 0 && liveTickTime(count) > time) --count;
    return std::max<std::int64_t>(count, 1);
}

double liveTickTime(std::int64_t tick) {
    return static_cast<double>(tick) * tickSeconds;
}

void LiveTicks::prepareFrame(double time) {
    const std::int64_t ticksBefore = liveTickCount(time) - 1;
    if (ticksBefore < baseTicks) {
        base = MeterState{};
        baseTicks = 0;
    }
    std::copy_n(base.levelHistory, 3, runState.levelHistory);
    runState.beatCounter = base.beatCounter;
    for (std::int64_t tick = baseTicks + 1; tick <= ticksBefore; ++tick) measureLevel(liveTickTime(tick));
    std::copy_n(runState.levelHistory, 3, base.levelHistory);
    base.beatCounter = runState.beatCounter;
    baseTicks = ticksBefore;
}
