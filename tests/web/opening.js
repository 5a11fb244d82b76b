#!/usr/bin/env node
// The page's opening as its audience meets it, in one browser, for the figures (a benchmark that
// prints, never a test that fails on a time):
//
//   opening.js --browser chromium|firefox --page DIR --modules M --out DIR
//
// The whole show from Start: Start to the first frame; the first frame to the first second whose
// frames come at the settled size's rate; the main thread's longest tasks after Start (Chromium's
// `longtask` entries; in Firefox the lag of a 20 ms timer), each named by the page's phase; the
// first frame's render size beside the settled one, and the size of Play again's first frame.
// The machine's load average is printed beside each. DIR/<browser>/opening.json keeps them.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const { launch } = require('./browsers');
const { serve } = require('./serve');

const WATCH_SECONDS = 60;        // watched from the first frame
const COUNT_SECONDS = 15;        // the last of them, whose frames at the settled size give its rate
const STEADY_SHARE = 0.8;        // a second is steady with this share of the settled rate's frames
const TIMER_MS = 20;             // Firefox's stand-in for long tasks: the lag of this timer
const TASKS_SHOWN = 5;
const READY_SECONDS = 60;
const PLAYING_SECONDS = 600;     // the whole precompute on a loaded machine

function options(argv) {
  const found = {};
  for (let i = 0; i < argv.length; i += 2) found[argv[i].replace(/^--/, '')] = argv[i + 1];
  return found;
}

function loadAverage() {
  return Number(fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);
}

// In the page before its own scripts: its long tasks and its frames, as the audience sees them.
// The stored render size is cleared, so every measurement opens as a first visit.
function watchOpening(timerMs) {
  localStorage.clear();
  const seen = window.openingSeen = { tasks: [], frames: [] };
  if (PerformanceObserver.supportedEntryTypes.includes('longtask')) {
    new PerformanceObserver(list => {
      for (const entry of list.getEntries()) seen.tasks.push([entry.startTime, entry.duration]);
    }).observe({ type: 'longtask' });
  } else {
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      if (now - last > 2 * timerMs) seen.tasks.push([last, now - last - timerMs]);
      last = now;
    }, timerMs);
  }
  // A frame of the page's is one on which its frame count moved on.
  let count = 0;
  const look = now => {
    const drawn = window.Module && Module.page ? Module.page.frameCount : 0;
    if (drawn !== count) seen.frames.push([now, document.body.dataset.renderSize]);
    count = drawn;
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

const seenOf = page => page.evaluate('({ seen: openingSeen, times: Module.page.times })');

function waitFor(page, expression, seconds, what) {
  return page.waitForFunction(expression, { timeout: seconds * 1000, polling: 100 }).catch(error => {
    throw new Error(`waited ${seconds} s for ${what}: ${error.message}`);
  });
}

// The phase of the page that a task starting at `at` ran in: a compile, a program's first draw
// (the sound program's first strip, the probe's first frame, the show's first frame), the
// precompute or the show.
function phaseAt(times, at) {
  const compiles = ['probe', 'sound', 'picture'].filter(name => times[name + 'Start'] <= at && at < times[name + 'Built']);
  if (compiles.length) return `${compiles[0]} compile`;
  const firstDraws = [['sound', times.soundBuilt, times.firstStripDrawn], ['probe', times.probeBuilt, times.probeFirstDrawn],
                      ['picture', times.playing, times.firstFrame]];
  const firstDraw = firstDraws.find(([, from, to]) => from <= at && at <= to);
  if (firstDraw) return `${firstDraw[0]}'s first draw`;
  if (times.firstFrame !== undefined && at >= times.firstFrame) return 'playing';
  return 'precompute';
}

// The time from the first frame to the first second whose frames are at the settled size (the
// one most of the last frames were drawn at) and come at its rate, or null.
function steadyAfter(frames, firstFrame, size, rate) {
  const needed = Math.max(1, STEADY_SHARE * rate);
  for (const [start] of frames) {
    const second = frames.filter(([at]) => at >= start && at < start + 1000);
    if (second.length >= needed && second.every(([, s]) => s === size)) return (start - firstFrame) / 1000;
  }
  return null;
}

function mostFrequent(values) {
  const counts = new Map();
  for (const value of values) counts.set(value, (counts.get(value) || 0) + 1);
  return [...counts].sort((a, b) => b[1] - a[1])[0][0];
}

// Frames a second at `size`, from the median interval between consecutive frames at it.
function rateAt(frames, size) {
  const intervals = frames.slice(1).map(([at, s], i) => (s === size && frames[i][1] === size ? at - frames[i][0] : null))
    .filter(ms => ms !== null).sort((a, b) => a - b);
  return intervals.length ? 1000 / intervals[intervals.length >> 1] : null;
}

function summarise({ seen, times }) {
  const frames = seen.frames.filter(([at]) => at >= times.firstFrame);
  const end = frames[frames.length - 1][0];
  const counted = frames.filter(([at]) => at > end - COUNT_SECONDS * 1000);
  const settled = mostFrequent(counted.map(([, size]) => size));
  const rate = rateAt(counted, settled);
  const tasks = seen.tasks.filter(([at]) => at >= times.click).sort((a, b) => b[1] - a[1])
    .map(([at, ms]) => ({ afterStartS: (at - times.click) / 1000, ms, phase: phaseAt(times, at) }));
  return {
    startToFirstFrameS: (times.firstFrame - times.click) / 1000,
    firstFrameToSteadyS: rate === null ? null : steadyAfter(frames, times.firstFrame, settled, rate),
    longestTaskMs: tasks.length ? tasks[0].ms : 0,
    longestTasks: tasks.slice(0, TASKS_SHOWN),
    firstSize: frames[0][1], settledSize: settled, settledFramesPerSecond: rate,
    times,
    sizes: (times.sizes || []).map(([at, size]) => `${((at - times.firstFrame) / 1000).toFixed(1)} s ${size}`),
  };
}

async function measureOpening(browser, url) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(watchOpening, TIMER_MS);
  const load = [loadAverage()];
  await page.goto(url);
  await waitFor(page, "document.body.dataset.state === 'ready'", READY_SECONDS, 'the page ready');
  await page.click('#start');
  await waitFor(page, 'Module.page.times.firstFrame !== undefined', PLAYING_SECONDS, 'the first frame');
  await waitFor(page, `performance.now() - Module.page.times.firstFrame > ${WATCH_SECONDS * 1000}`,
                2 * WATCH_SECONDS, `${WATCH_SECONDS} s of frames`);
  const opening = summarise(await seenOf(page));
  load.push(loadAverage());
  await page.keyboard.press('Escape');
  await waitFor(page, "document.body.dataset.state === 'ended'", READY_SECONDS, 'the show ended');
  const framesBefore = await page.evaluate('Module.page.frameCount');
  await page.click('#again');
  await waitFor(page, `Module.page.frameCount > ${framesBefore}`, READY_SECONDS, "Play again's first frame");
  const again = await page.evaluate('Module.page.times');
  opening.playAgainSize = (again.sizes || []).length ? again.sizes[0][1] : await page.evaluate('document.body.dataset.renderSize');
  load.push(loadAverage());
  opening.loadAverage = load;
  await page.evaluate(() => Module.audio && Module.audio.close()).catch(() => {});
  await page.close();
  return opening;
}

function print(name, o) {
  const f = (value, digits) => (value === null ? 'n/a' : value.toFixed(digits));
  console.log(`${name}: load average ${o.loadAverage.map(l => l.toFixed(1)).join(' / ')} (Start, watched, Play again)`);
  console.log(`  Start to the first frame: ${f(o.startToFirstFrameS, 2)} s`);
  console.log(`  first frame to steady frames: ${f(o.firstFrameToSteadyS, 1)} s ` +
              `(${f(o.settledFramesPerSecond, 1)} frames a second at ${o.settledSize})`);
  console.log(`  longest task after Start: ${o.longestTaskMs.toFixed(0)} ms; the longest: ` +
              o.longestTasks.map(t => `${t.ms.toFixed(0)} ms at ${t.afterStartS.toFixed(1)} s (${t.phase})`).join(', '));
  console.log(`  first frame at ${o.firstSize}, settled at ${o.settledSize}, Play again at ${o.playAgainSize}`);
  console.log(`  sizes from the first frame: ${o.sizes.join(', ')}`);
}

async function main() {
  const args = options(process.argv.slice(2));
  const puppeteer = require(path.join(path.resolve(args.modules), 'puppeteer-core'));
  const out = path.join(args.out, args.browser);
  fs.mkdirSync(out, { recursive: true });
  const server = await serve({ web: path.resolve(args.page) });
  const context = await launch(puppeteer, args.browser, out);
  try {
    const opening = await measureOpening(context.browser, `http://127.0.0.1:${server.address().port}/web/index.html`);
    print(`the opening in ${args.browser}`, opening);
    fs.writeFileSync(path.join(out, 'opening.json'), JSON.stringify(opening, null, 1));
  } finally {
    await context.close();
    server.close();
  }
}

main().then(() => process.exit(0), error => {
  console.error(error);
  process.exit(1);
});
