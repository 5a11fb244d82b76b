// The level meter as the live show's 16 ms ticks drive it, for hosts whose frames do not come
// one per tick: the offline renderer's fixed clock and the web page's display frames.
#pragma once

#include <cstdint>

// Brings the level meter to where the live show's 16 ms ticks would have it for a frame: the
// live show measures once per tick, and the frame driver's own measurement stands in for the
// tick of the frame. So the level history and the beat counter for a frame at T depend only on
// T, whatever frames were captured before it.
class LiveTicks {
public:
    // Leaves the meter as after every live tick before the frame's own one.
    void prepareFrame(double time);

private:
    struct MeterState {
        float levelHistory[3] = {0.0f, 0.0f, 0.0f};
        float beatCounter = 0.0f;
    };
    MeterState base;
    std::int64_t baseTicks = 0;
};

// The live show's tick count at time T: ticks come every 16 ms from the playback start, and a
// frame is always at least the first tick.
std::int64_t liveTickCount(double time);
double liveTickTime(std::int64_t tick);
