// What the headless platform offers beyond the common seam: a clock that only moves when told,
// so that offline renders are reproducible.
#pragma once

void headlessSetClock(double seconds);
