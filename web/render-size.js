// The page's render size: the size to start at from a probe frame's time, the rule that fits it to
// the GPU from the recent frame times, the fit of a requested size into what the GPU and the
// browser can draw, and the reading of a size asked for or remembered. Pure functions, shared by
// the page and its tests.
'use strict';

const renderSize = (() => {
  // The sizes the rule steps through, largest first; all are 16:9.
  const SIZES = [[1920, 1080], [1280, 720], [960, 540], [640, 360], [480, 270]];
  // A frame slower than this is too slow, at any display rate (a 144 Hz screen and a 60 Hz one
  // get the same picture).
  const TARGET_MS = 40;
  // The frame times the rule looks at: those of the last second.
  const WINDOW_MS = 1000;
  // The size never changes more often than this.
  const HOLD_MS = 2000;
  // A step up on the GPU's own draw time needs the larger size to fit in this share of the target.
  const HEADROOM = 0.75;
  // A trial of a larger size whose frames were too slow is not tried again for this long.
  const REFUSAL_MS = 20000;
  // The largest size a ?size= may ask for.
  const MOST = [3840, 2160];
  const ROUNDING = 1e-6;
  // A size asked for: whole pixels in decimal digits, width x height.
  const SIZE_TEXT = /^([0-9]+)x([0-9]+)$/;

  function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  }

  function area(index) {
    return SIZES[index][0] * SIZES[index][1];
  }

  // The frame intervals the rule reads: those that ended within the last second (at least the
  // latest one). An interval that spans a hidden period is not counted: the page drew nothing
  // then, so it says nothing of the GPU; a long interval in which the page drew its frame does.
  function frameLog() {
    return { frames: [], lastFrameAt: null };
  }

  function logFrame(log, now) {
    const frames = log.lastFrameAt === null ? log.frames : log.frames.concat([{ end: now, ms: now - log.lastFrameAt }]);
    const recent = frames.filter(f => f.end > now - WINDOW_MS);
    return { frames: recent.length ? recent : frames.slice(-1), lastFrameAt: now };
  }

  function logHidden(log) {
    return { ...log, lastFrameAt: null };
  }

  function intervals(log) {
    return log.frames.map(f => f.ms);
  }

  // The size to start at: the largest whose frame, by a probe frame of `probeMs` over
  // `probePixels` pixels scaled to its pixels, fits in the share of the target that a step up
  // needs; else the smallest.
  function opening(probeMs, probePixels) {
    const fits = SIZES.findIndex((_, index) => probeMs * area(index) / probePixels <= HEADROOM * TARGET_MS);
    return fits === -1 ? SIZES.length - 1 : fits;
  }

  // The size a ?size= asks for, or null where it is not WxH in decimal digits with both positive
  // (and finite).
  function parse(text) {
    const match = SIZE_TEXT.exec(text);
    if (!match) return null;
    const [width, height] = [Number(match[1]), Number(match[2])];
    return width > 0 && height > 0 && Number.isFinite(width) && Number.isFinite(height) ? { width, height } : null;
  }

  // What the page keeps for the next visit: the settled size and the GPU it was found on.
  function remember(index, renderer) {
    return JSON.stringify({ renderer, size: SIZES[index].join('x') });
  }

  // The index of a remembered size, or null where nothing usable was kept or the GPU changed.
  function recall(kept, renderer) {
    try {
      const { renderer: keptRenderer, size } = JSON.parse(kept);
      const index = SIZES.findIndex(s => s.join('x') === size);
      return keptRenderer === renderer && index !== -1 ? index : null;
    } catch {
      return null;
    }
  }

  // The rule's state at the start of a show at SIZES[index], at time `now` (ms).
  function start(index, now) {
    return { index, changedAt: now, trialFrom: null, refusedIndex: null, refusedUntil: -Infinity };
  }

  function change(state, index, now, fields = {}) {
    return { ...state, index, changedAt: now, trialFrom: null, ...fields };
  }

  // The next state from `state` given, at time `now` (ms): `frames`, the page's frame intervals
  // (ms) of the last second, at least the latest one; `gpuMs`, the GPU's draw time of a frame at
  // the present size where the browser measures it, else null; `rowChanged`, whether the show has
  // just moved to another schedule row (the moment for a trial of a larger size).
  function next(state, { now, frames, gpuMs = null, rowChanged = false }) {
    if (now - state.changedAt < HOLD_MS || frames.length === 0) return state;
    const slow = median(frames) > TARGET_MS;
    if (state.trialFrom !== null) {
      if (!slow) return { ...state, trialFrom: null };
      return change(state, state.trialFrom, now, { refusedIndex: state.index, refusedUntil: now + REFUSAL_MS });
    }
    if (slow) return state.index + 1 < SIZES.length ? change(state, state.index + 1, now) : state;
    const larger = state.index - 1;
    if (larger < 0) return state;
    if (gpuMs !== null) {
      const expected = gpuMs * area(larger) / area(state.index);
      return expected <= HEADROOM * TARGET_MS ? change(state, larger, now) : state;
    }
    const refused = state.refusedIndex !== null && larger <= state.refusedIndex && now < state.refusedUntil;
    if (!rowChanged || refused) return state;
    return change(state, larger, now, { trialFrom: state.index });
  }

  // `width` x `height` scaled down, keeping its aspect, to fit in `limits` ([width, height]s: the
  // GPU's, the browser's drawing buffer, the largest size allowed). `scaled` says whether it was.
  function fit(width, height, limits) {
    const scale = Math.min(1, ...limits.concat([MOST]).map(([w, h]) => Math.min(w / width, h / height)));
    if (scale === 1) return { width, height, scaled: false };
    // The product may fall a rounding error short of the whole number it stands for.
    const down = side => Math.max(1, Math.floor(side * scale + ROUNDING));
    return { width: down(width), height: down(height), scaled: true };
  }

  return {
    SIZES, TARGET_MS, WINDOW_MS, HOLD_MS, HEADROOM, REFUSAL_MS, MOST, median, start, next, fit,
    frameLog, logFrame, logHidden, intervals, opening, parse, remember, recall,
  };
})();

if (typeof module !== 'undefined') module.exports = renderSize;
