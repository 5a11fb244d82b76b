#!/usr/bin/env node
// The page's render-size rule and its fit of a size asked for, on tables of frame times and
// sizes, without a browser.
'use strict';

const assert = require('node:assert/strict');
const test = require('node:test');

const rule = require('../../web/render-size.js');

const SIZE_1080P = 0, SIZE_720P = 1, SIZE_540P = 2, SIZE_270P = 4;

// Runs `steps` ({ now, frames, gpuMs, rowChanged }) from a show started at `index` at time 0 and
// returns the size index after each.
function indicesAfter(index, steps, state = rule.start(index, 0)) {
  return steps.map(step => (state = rule.next(state, step)).index);
}

test('one step: slow frames step down, fast ones up where the GPU time shows room, a spike does not', () => {
  const cases = [
    // [what, start index, step, index after]
    ['slow frames step down', SIZE_1080P, { now: 2500, frames: [60, 55, 70] }, SIZE_720P],
    ['frames just over the target step down', SIZE_540P, { now: 2500, frames: [41, 41] }, 3],
    ['at the target it stays', SIZE_540P, { now: 2500, frames: [40, 40, 40] }, SIZE_540P],
    ['not within 2 s of the last change', SIZE_1080P, { now: 1999, frames: [500] }, SIZE_1080P],
    ['the smallest size has nowhere to go', SIZE_270P, { now: 5000, frames: [900] }, SIZE_270P],
    ['a single spike among fast frames', SIZE_720P, { now: 3000, frames: [16, 17, 16, 400, 16] }, SIZE_720P],
    ['the one slow frame of a slow GPU counts', SIZE_1080P, { now: 6000, frames: [5000] }, SIZE_720P],
    ['no frames yet at this size', SIZE_1080P, { now: 9000, frames: [] }, SIZE_1080P],
    ['GPU time with room: up', SIZE_540P, { now: 2500, frames: [16, 16], gpuMs: 5 }, SIZE_720P],
    ['GPU time without room (17.5 ms here is 31 ms there)', SIZE_540P, { now: 2500, frames: [16, 16], gpuMs: 17.5 }, SIZE_540P],
    ['no GPU time and no change of row: no evidence', SIZE_540P, { now: 2500, frames: [16, 16] }, SIZE_540P],
    ['no GPU time, a change of row: a trial up', SIZE_540P, { now: 2500, frames: [16, 16], rowChanged: true }, SIZE_720P],
    ['the largest size has nowhere to go', SIZE_1080P, { now: 2500, frames: [5, 5], gpuMs: 1, rowChanged: true }, SIZE_1080P],
  ];
  for (const [what, index, step, expected] of cases)
    assert.equal(indicesAfter(index, [step])[0], expected, what);
});

test('a trial is kept when its frames keep the target and undone when they do not', () => {
  const fast = { frames: [20, 20, 20] }, slow = { frames: [60, 60, 60] };
  assert.deepEqual(indicesAfter(SIZE_540P, [{ now: 2500, ...fast, rowChanged: true }, { now: 3000, ...slow },
                                            { now: 4600, ...fast }]),
                   [SIZE_720P, SIZE_720P, SIZE_720P], 'kept: frames within the target after 2 s');
  assert.deepEqual(indicesAfter(SIZE_540P, [{ now: 2500, ...fast, rowChanged: true }, { now: 4600, ...slow },
                                            { now: 7000, ...fast, rowChanged: true },
                                            { now: 4600 + rule.REFUSAL_MS + 1, ...fast, rowChanged: true }]),
                   [SIZE_720P, SIZE_540P, SIZE_540P, SIZE_720P],
                   'undone, and not tried again until the refusal has passed');
});

// The show on a GPU whose frame time grows with the pixel count: 35 ms at 1280 x 720, so 79 ms
// at 1920 x 1080. Frames of the last second at the present size feed the rule; the schedule
// row changes every 5 s. Returns the times of the changes and the sizes they went to.
function simulate({ measuresGpu, seconds }) {
  const frameMs = index => 35 * (rule.SIZES[index][0] * rule.SIZES[index][1]) / (1280 * 720);
  let state = rule.start(SIZE_1080P, 0), frames = [], row = 0;
  const changes = [];
  for (let now = 0; now < seconds * 1000;) {
    now += frameMs(state.index);
    frames = frames.filter(end => end > now - rule.WINDOW_MS).concat([now]);
    const nowRow = Math.floor(now / 5000);
    const next = rule.next(state, {
      now, frames: frames.map(() => frameMs(state.index)), rowChanged: nowRow !== row,
      gpuMs: measuresGpu ? frameMs(state.index) : null,
    });
    row = nowRow;
    if (next.index !== state.index) {
      changes.push([now, next.index]);
      frames = [];
    }
    state = next;
  }
  return changes;
}

test('no flapping: the size settles, and a failed trial is not repeated at every row', () => {
  const withGpu = simulate({ measuresGpu: true, seconds: 120 });
  assert.deepEqual(withGpu.map(change => change[1]), [SIZE_720P], 'one step down, then no step up');
  const withTrials = simulate({ measuresGpu: false, seconds: 120 });
  const trials = Math.ceil(120_000 / rule.REFUSAL_MS);
  assert.ok(withTrials.length <= 1 + 2 * trials, `${withTrials.length} changes in 120 s: ${JSON.stringify(withTrials)}`);
  assert.equal(withTrials[withTrials.length - 1][1], SIZE_720P, 'every trial of 1920 x 1080 undone');
  for (let i = 1; i < withTrials.length; ++i)
    assert.ok(withTrials[i][0] - withTrials[i - 1][0] >= rule.HOLD_MS, 'no change within 2 s of another');
});

test('a size asked for is scaled down, keeping its aspect, to what may be drawn', () => {
  const gpu = [[16384, 16384], [16384, 16384]];
  const cases = [
    // [asked, limits, expected]
    [[1920, 1080], gpu, { width: 1920, height: 1080, scaled: false }],
    [[3840, 2160], gpu, { width: 3840, height: 2160, scaled: false }],
    [[99999, 99999], gpu, { width: 2160, height: 2160, scaled: true }],
    [[8000, 1000], gpu, { width: 3840, height: 480, scaled: true }],
    [[3840, 2160], [[4096, 4096], [3000, 3000]], { width: 3000, height: 1687, scaled: true }],
    [[1920, 1080], [[1000, 1000]], { width: 1000, height: 562, scaled: true }],
    [[100000, 1], gpu, { width: 3840, height: 1, scaled: true }],
  ];
  for (const [[width, height], limits, expected] of cases)
    assert.deepEqual(rule.fit(width, height, limits), expected, `${width} x ${height}`);
});

test('a hidden period is no frame interval: 60 frames of 33 ms and a 5 s hidden gap leave the size', () => {
  const frameMs = 33, hiddenMs = 5000;
  let log = rule.frameLog(), state = rule.start(SIZE_540P, 0), now = 0;
  const frame = () => {
    log = rule.logFrame(log, now);
    state = rule.next(state, { now, frames: rule.intervals(log) });
  };
  for (let i = 0; i <= 60; ++i, now += frameMs) frame();
  log = rule.logHidden(log);
  now += hiddenMs;
  frame();
  assert.equal(state.index, SIZE_540P, 'unchanged across the hidden gap');
  assert.ok(rule.intervals(log).every(ms => ms === frameMs), `intervals ${rule.intervals(log)}`);
  // The same gap with the page shown is a frame that took 5 s: the rule steps down.
  let shown = rule.frameLog();
  shown = rule.logFrame(rule.logFrame(shown, 10_000), 10_000 + hiddenMs);
  assert.equal(rule.next(rule.start(SIZE_540P, 0), { now: 10_000 + hiddenMs, frames: rule.intervals(shown) }).index, 3);
});

test('the size to start at follows the probe frame: the largest that fits in the headroom', () => {
  const probePixels = 240 * 135;
  const cases = [
    // [probe ms, expected index]: 1920 x 1080 is 64 probe frames, 480 x 270 is 4
    [0.1, SIZE_1080P],
    [30 / 64, SIZE_1080P],
    [30 / 64 + 0.01, SIZE_720P],
    [7, SIZE_270P],
    [7.5, SIZE_270P],
    [100, SIZE_270P],
  ];
  for (const [probeMs, expected] of cases)
    assert.equal(rule.opening(probeMs, probePixels), expected, `${probeMs} ms`);
  assert.equal(rule.opening(4, probePixels), 3, '4 ms: 640 x 360 is 28.4 ms, within 30');
});

test('a size asked for is read only as WxH in decimal digits, both positive', () => {
  const cases = [
    ['1280x720', { width: 1280, height: 720 }], ['1x2160', { width: 1, height: 2160 }],
    ['99999x99999', { width: 99999, height: 99999 }], ['007x3', { width: 7, height: 3 }],
    ['Infinityx100', null], ['1e400x5', null], ['1e3x500', null], ['320.5x180', null], ['0x0', null],
    ['0x5', null], ['-5x3', null], ['abc', null], ['12', null], ['', null], ['12x', null], [' 12x5', null],
    ['12X5', null], ['0x10x5', null], ['9'.repeat(400) + 'x5', null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(rule.parse(text), expected, JSON.stringify(text));
});

test('the kept size is recalled on the GPU it was found on, and only there', () => {
  const kept = rule.remember(SIZE_540P, 'SwiftShader Device');
  const cases = [
    [kept, 'SwiftShader Device', SIZE_540P],
    [kept, 'llvmpipe (LLVM 15.0.6, 256 bits)', null],
    [null, 'SwiftShader Device', null],
    ['not json', 'SwiftShader Device', null],
    [JSON.stringify({ renderer: 'SwiftShader Device', size: '1000x1000' }), 'SwiftShader Device', null],
  ];
  for (const [text, renderer, expected] of cases)
    assert.equal(rule.recall(text, renderer), expected, `${text} on ${renderer}`);
});
