// The page itself driven as a person would, in one browser: Start (painted at once, a compile
// that blocks, Escape meanwhile), playing, Escape, play again, a lost context, the run limit, the
// soundtrack's AudioBuffer, one clock for music and picture (a suspended context, a hidden tab),
// a silent show, the render size (adapted, asked for, too large), a page opened as a file, and a
// browser without WebGL2.
'use strict';

const os = require('node:os');
const path = require('node:path');

const { pathToFileURL } = require('node:url');

const { sleep } = require('./browsers');

// The page's own tests draw a small picture: a 1920 x 1080 frame takes seconds on a processor.
const PAGE_TEST_SIZE = '320x180';
const QUICK = `?blocks=1&size=${PAGE_TEST_SIZE}`;
const PAINTED_MS = 500;          // Start's text is on the screen this soon after the click
const STALL_MS = 3000;           // the stand-in slow driver's compile
const ESCAPE_AFTER_MS = 1200;    // after the click: inside that compile
const ESCAPE_TRIES = 3;
const FADE_FRAMES = 441;         // the soundtrack's last 10 ms at 44.1 kHz
const SUSPENDED_MS = 1500;
const RESUMED_MS = 2000;
const HIDDEN_MS = 5000;
// SwiftShader at 1920 x 1080 reaches a smaller size within 20 s where it has 8 cores or more. Its
// frame time grows as it has fewer, and the rule needs two frames to step: on 2 cores it took 24 s.
const ADAPT_SECONDS = 20 * Math.max(1, 8 / (os.availableParallelism?.() ?? os.cpus().length));
// Seconds from the first frame that the size is watched for, and the last of them whose frames
// are counted: in the tests, and for the figures.
const SETTLE = [12, 5];
const SETTLE_FIGURES = [60, 15];
const MOST_SIZE = [3840, 2160];
const IDLE_MS = 3000;            // the page hides the cursor and its button after this at rest

class Checks {
  constructor() {
    this.failed = [];
  }

  expect(ok, what) {
    console.log((ok ? 'PASS ' : 'FAIL ') + what);
    if (!ok) this.failed.push(what);
  }
}

// The value of `expression` once it is truthy, or null after `seconds`.
async function waitFor(page, expression, seconds) {
  try {
    return await (await page.waitForFunction(expression, { timeout: seconds * 1000, polling: 100 })).jsonValue();
  } catch (error) {
    if (error.name === 'TimeoutError') return null;
    throw error;
  }
}

const stateIs = state => `document.body.dataset.state === ${JSON.stringify(state)}`;

function visible(page, id) {
  return page.evaluate(name => {
    const element = document.getElementById(name);
    return element !== null && element.checkVisibility();
  }, id);
}

async function buttonAndCursor(page) {
  return page.evaluate(() => ({
    button: document.getElementById('fullscreen').checkVisibility({ visibilityProperty: true }),
    cursor: getComputedStyle(document.getElementById('show')).cursor,
  }));
}

// Firefox may hang tearing down a page whose audio context still runs on the sound server, so
// every page closes its context before it goes.
async function closePage(page) {
  await page.evaluate(settleMs => window.Module && Module.audio &&
                        Promise.race([Module.audio.close(), new Promise(done => setTimeout(done, settleMs))]),
                      AUDIO_SETTLE_MS).catch(() => {});
  await page.close();
}

async function startShow(page, url) {
  await page.goto(url);
  return playFromStart(page);
}

async function playFromStart(page) {
  if (!(await waitFor(page, stateIs('ready'), 60))) return false;
  await page.click('#start');
  return (await waitFor(page, stateIs('playing'), 300)) !== null;
}

// Firefox's audio context takes about a second to start on its sound server, and longer on a busy
// machine: in a full suite with the other tests running it once did not run within 5 s.
const AUDIO_START_SECONDS = 30;
const AUDIO_SETTLE_MS = 20_000;

async function audioAdvancing(page) {
  if (!(await waitFor(page, "Module.audio && Module.audio.state === 'running' && Module.playing !== null",
                      AUDIO_START_SECONDS))) return false;
  return page.evaluate(() => {
    const audio = Module.audio, before = audio.currentTime;
    return new Promise(done => setTimeout(() => done(audio.state === 'running' && audio.currentTime > before), 500));
  });
}

// Every console error and uncaught exception of `page`, into `errors`.
function collectErrors(page, errors = []) {
  page.on('console', message => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', error => errors.push(String(error)));
  return errors;
}

// A driver that compiles slowly, as Firefox's did on llvmpipe (4.3 s): the first status query
// of each shader waits. Shader caches make the real compiles here quick.
function slowCompiles(stallMs) {
  const query = WebGL2RenderingContext.prototype.getShaderParameter;
  WebGL2RenderingContext.prototype.getShaderParameter = function (shader, name) {
    if (!shader.stalled) {
      shader.stalled = true;
      const until = performance.now() + stallMs;
      while (performance.now() < until);
    }
    return query.call(this, shader, name);
  };
}

// The test's own look at Start: the time of the click, and the time and the status text two
// animation frames later, when what the click handler showed has surely been painted.
function watchStart() {
  document.addEventListener('click', () => {
    const seen = window.startSeen = { click: performance.now() };
    requestAnimationFrame(() => requestAnimationFrame(() => {
      seen.painted = performance.now();
      seen.text = document.getElementById('status').textContent;
    }));
  }, { capture: true, once: true });
}

// Whether `at` (ms of the page's clock) lies within one of the page's compiles.
function inCompile(times, at) {
  return ['sound', 'picture'].find(name => times[name + 'Start'] < at && at < times[name + 'Built']);
}

// One Start with slow compiles and an Escape sent ESCAPE_AFTER_MS after the click: what the page
// recorded, and the compile (if any) during which the Escape was sent. The click's call is not
// awaited first: Firefox answers it only once the page has run again, after the compile it started.
async function startAndEscape(browser, web) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(slowCompiles, STALL_MS);
  await page.evaluateOnNewDocument(watchStart);
  await page.goto(web + QUICK);
  await waitFor(page, stateIs('ready'), 60);
  const start = await (await page.$('#start')).clickablePoint();
  const click = page.mouse.click(start.x, start.y);
  await sleep(ESCAPE_AFTER_MS);
  const sent = Date.now();
  await Promise.all([click, page.keyboard.press('Escape')]);
  const back = await waitFor(page, stateIs('ready'), 30);
  const { times, seen, origin } = await page.evaluate('({ times: Module.page.times, seen: startSeen, origin: performance.timeOrigin })');
  const atStart = (await visible(page, 'start')) && !(await visible(page, 'stage'));
  await closePage(page);
  return { times, seen, back, atStart, compile: inCompile(times, sent - origin) };
}

async function testStart(checks, browser, web, figures) {
  // On a busy machine the click can reach the page late, so that the Escape is sent before the
  // compiles: such a try shows nothing about them and is made again.
  let run;
  for (let attempt = 1; attempt <= ESCAPE_TRIES; ++attempt) {
    run = await startAndEscape(browser, web);
    if (attempt === 1) checkStartPainted(checks, run, figures);
    if (run.compile !== undefined) break;
    console.log(`try ${attempt}: the Escape was sent outside the compiles ${JSON.stringify(run.times)}`);
  }
  const { times, compile } = run;
  checks.expect(compile !== undefined && run.back !== null && times.escape >= times[compile + 'Built'] && run.atStart,
                `Escape pressed during a compile that blocks (${compile}) is answered when it ends: back to Start`);
}

function checkStartPainted(checks, { times, seen }, figures) {
  const paintedMs = seen.painted - seen.click;
  figures.startToProgressMs = paintedMs;
  console.log(`Start to its text painted: ${paintedMs.toFixed(0)} ms; the sound program built ` +
              `${(times.soundBuilt - seen.click).toFixed(0)} ms after the click`);
  checks.expect(seen.text === 'Preparing the music\u2026' && paintedMs < PAINTED_MS && seen.painted < times.soundBuilt,
                `Start: "Preparing the music\u2026" painted ${paintedMs.toFixed(0)} ms after the click, ` +
                `before the sound program is compiled (${JSON.stringify(seen)})`);
}

async function testFirstFrame(checks, browser, web, figures, blocks) {
  const page = await browser.newPage();
  const query = blocks ? `?blocks=${blocks}` : '';
  const ok = await startShow(page, web + query + (query ? '&' : '?') + `size=${PAGE_TEST_SIZE}`);
  const times = await page.evaluate('Module.page.times');
  checks.expect(ok && times.firstFrame > times.pictureBuilt, 'the show starts on the frames after the precompute');
  const key = blocks ? 'startToFirstFrameMsOneBlock' : 'startToFirstFrameMs';
  figures[key] = times.firstFrame - times.click;
  console.log(`Start to the first frame (${blocks || 23} blocks): ${(figures[key] / 1000).toFixed(2)} s`);
  await closePage(page);
}

// Escape while the blocks are drawn goes back to Start.
async function testEscapeInPrecompute(checks, browser, web) {
  const page = await browser.newPage();
  await page.goto(web + `?size=${PAGE_TEST_SIZE}`);
  await waitFor(page, stateIs('ready'), 60);
  await page.click('#start');
  const drawing = await waitFor(page, "document.getElementById('progress').value >= 1", 60);
  await page.keyboard.press('Escape');
  const back = await waitFor(page, stateIs('ready'), 30);
  await sleep(500);
  checks.expect(drawing !== null && back !== null && (await page.evaluate(stateIs('ready'))) &&
                (await visible(page, 'start')) && !(await visible(page, 'precompute')),
                'Escape during the precompute stops it and returns to Start');
  await closePage(page);
}

// The AudioBuffer against the page's own words: (word - 16384) / 32768 but for the faded end.
async function checkSoundtrack(checks, page) {
  const found = await page.evaluate(fadeFrames => {
    const buffer = Module.playing.buffer;
    const frames = Module._webSampleFrames();
    const words = new Uint16Array(HEAPU8.buffer, Module._webSampleBuffer(), frames * 2);
    let unequal = 0, unfaded = 0;
    for (let c = 0; c < buffer.numberOfChannels; ++c) {
      const samples = buffer.getChannelData(c);
      for (let i = 0; i < frames; ++i) {
        const centred = Math.fround((words[2 * i + c] - 16384) / 32768);
        if (i < frames - fadeFrames) unequal += samples[i] !== centred;
        else unfaded += Math.abs(samples[i]) > Math.abs(centred) + 1e-7;
      }
    }
    const left = buffer.getChannelData(0);
    return { length: buffer.length, frames, unequal, unfaded, first: left[0], last: left[frames - 1] };
  }, FADE_FRAMES);
  checks.expect(found.length === found.frames && found.unequal === 0 && found.unfaded === 0,
                `the AudioBuffer holds the centred words, the last 10 ms faded (${JSON.stringify(found)})`);
  checks.expect(Math.abs(found.first) <= 1 / 32768 && Math.abs(found.last) <= 1 / 32768,
                `the AudioBuffer starts and ends at 0 (${found.first}, ${found.last})`);
}

// The frame interval the page keeps now, as the median of a second of animation frames.
function frameInterval(page) {
  return page.evaluate(() => new Promise(done => {
    const stamps = [];
    const tick = now => {
      stamps.push(now);
      if (now - stamps[0] < 1000) requestAnimationFrame(tick);
      else done(stamps.slice(1).map((t, i) => t - stamps[i]).sort((a, b) => a - b)[stamps.length >> 1]);
    };
    requestAnimationFrame(tick);
  }));
}

// The picture's time beside the music's on the first frame after the tab is shown again.
function timesOnReturn(page) {
  return page.evaluate(() => new Promise(done => {
    document.addEventListener('visibilitychange', () => requestAnimationFrame(() =>
      done({ picture: Module._webShowTime(), music: Module.page.musicTime() })), { once: true });
  }));
}

// A show that plays, its soundtrack checked, and the picture's time across a suspended audio
// context. suspend() and resume() are each given AUDIO_SETTLE_MS, and one that misses it is
// named, rather than the call waiting for the browser's 5-minute limit (as it did while the page
// read the output latency, which deadlocked Firefox's audio now and then).
async function clockSuspended(checks, browser, web) {
  const page = await browser.newPage();
  checks.expect(await startShow(page, web + QUICK) && (await audioAdvancing(page)), 'the clock test plays');
  await checkSoundtrack(checks, page);
  const suspended = await page.evaluate(async (ms, settleMs) => {
    const settled = (promise, name) => Promise.race([promise, new Promise((_, fail) =>
      setTimeout(() => fail(new Error(`${name}() did not settle in ${settleMs} ms`)), settleMs))]);
    try {
      await settled(Module.audio.suspend(), 'suspend');
      const frame = () => new Promise(done => requestAnimationFrame(done));
      await frame();
      await frame();
      const before = Module._webShowTime();
      await new Promise(done => setTimeout(done, ms));
      const after = Module._webShowTime();
      await settled(Module.audio.resume(), 'resume');
      return { before, after };
    } catch (error) {
      return { before: 0, after: NaN, stalled: error.message };
    }
  }, SUSPENDED_MS, AUDIO_SETTLE_MS);
  if (suspended.stalled) console.log(`the audio context's ${suspended.stalled}`);
  return { page, suspended };
}

async function testClock(checks, browser, web) {
  const { page, suspended } = await clockSuspended(checks, browser, web);
  // A resumed context takes a moment to play again (on 2 cores, about half a second).
  const resumed = await page.evaluate(ms => new Promise(done => {
    const before = Module._webShowTime();
    setTimeout(() => done(Module._webShowTime() - before), ms);
  }), RESUMED_MS);
  checks.expect(Math.abs(suspended.after - suspended.before) < 0.05 && resumed > RESUMED_MS / 2000,
                `the picture's time stops with a suspended audio context (${(suspended.after - suspended.before).toFixed(3)} s ` +
                `in ${SUSPENDED_MS} ms) and goes on when it resumes (${resumed.toFixed(3)} s in ${RESUMED_MS} ms)`);
  const interval = await frameInterval(page);
  const other = await browser.newPage();
  await other.bringToFront();
  const hidden = await page.evaluate('document.visibilityState');
  const returned = timesOnReturn(page);
  await sleep(HIDDEN_MS);
  await page.bringToFront();
  const back = await returned;
  const gap = Math.abs(back.picture - back.music) * 1000;
  checks.expect(hidden === 'hidden' && back.music !== null && gap <= interval,
                `after ${HIDDEN_MS / 1000} s hidden, the first frame's time is the music's: ${gap.toFixed(1)} ms apart, ` +
                `a frame is ${interval.toFixed(1)} ms`);
  await closePage(other);
  await closePage(page);
}

// A stand-in for an AudioContext that cannot start: the device is refused.
function refusedAudio() {
  window.AudioContext = class {
    constructor() {
      throw new DOMException('the test offers no audio device', 'NotSupportedError');
    }
  };
}

async function testSilentShow(checks, browser, web) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(refusedAudio);
  const playing = await startShow(page, web + QUICK);
  const line = await waitFor(page, "!document.getElementById('note').hidden && document.getElementById('note').textContent", 5);
  checks.expect(playing && typeof line === 'string' && line.includes('silently') && line.includes('no audio device'),
                `without a working audio context the page plays and says so: ${JSON.stringify(line)}`);
  await closePage(page);
}

async function renderSizeOf(page) {
  return (await page.evaluate('document.body.dataset.renderSize || ""')).split('x').map(Number);
}

// At the default size the page steps down until its frames keep the target. With `figures`, it
// is watched longer for the size it settles on.
async function testAdaptedSize(checks, browser, web, figures, name, watchLonger) {
  const page = await browser.newPage();
  await startShow(page, web + '?blocks=1');
  const smaller = await waitFor(page, "document.body.dataset.renderSize !== '1920x1080'", ADAPT_SECONDS);
  const [settle, count] = watchLonger ? SETTLE_FIGURES : SETTLE;
  await waitFor(page, `performance.now() - Module.page.times.firstFrame > ${(settle - count) * 1000}`, settle);
  const [size, frames] = await page.evaluate('[document.body.dataset.renderSize, Module.page.frameCount]');
  await sleep(count * 1000);
  const [sizeAfter, framesAfter, times] =
    await page.evaluate('[document.body.dataset.renderSize, Module.page.frameCount, Module.page.times]');
  const changes = times.sizes.map(([at, to]) => `${((at - times.firstFrame) / 1000).toFixed(1)} s ${to}`);
  const firstChange = times.sizes.length > 1 ? (times.sizes[1][0] - times.firstFrame) / 1000 : null;
  if (name === 'chromium')
    checks.expect(smaller !== null && firstChange !== null && firstChange < ADAPT_SECONDS,
                  `SwiftShader at 1920 x 1080 reaches a smaller size within ${ADAPT_SECONDS} s of playing ` +
                  `(${changes.join(', ')})`);
  figures.sizeChanges = changes;
  figures.settledSize = sizeAfter;
  figures.framesPerSecond = size === sizeAfter ? (framesAfter - frames) / count : null;
  console.log(`render sizes from the first frame: ${changes.join(', ')}; over the last ${count} s at ${sizeAfter}: ` +
              `${figures.framesPerSecond === null ? '(changed meanwhile)' : figures.framesPerSecond.toFixed(1)} frames a second`);
  await closePage(page);
}

// ?size= beyond what may be drawn plays at a size scaled down, and the page says so.
async function testTooLarge(checks, browser, web) {
  const page = await browser.newPage();
  await page.goto(web + '?blocks=1&size=99999x99999');
  await waitFor(page, stateIs('ready'), 60);
  const [width, height] = await renderSizeOf(page);
  const note = await page.$eval('#note', e => e.textContent);
  const limits = await page.evaluate(() => {
    const gl = document.getElementById('show').getContext('webgl2');
    return [gl.getParameter(gl.MAX_RENDERBUFFER_SIZE), ...gl.getParameter(gl.MAX_VIEWPORT_DIMS)];
  });
  checks.expect(width === height && width <= Math.min(...MOST_SIZE, ...limits) && width > 0 && note.includes('scaled down'),
                `?size=99999x99999 is drawn at ${width} x ${height}, and the page says so: ${JSON.stringify(note)}`);
  await page.click('#start');
  const playing = await waitFor(page, stateIs('playing'), 120);
  await page.keyboard.press('Escape');
  checks.expect(playing !== null && (await waitFor(page, stateIs('ended'), 120)) !== null,
                'the scaled-down size plays and Escape ends it');
  await closePage(page);
}

async function testFilePage(checks, browser, folder) {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(path.join(folder, 'index.html')).href);
  const text = await waitFor(page, "document.body.dataset.state === 'failed' && document.getElementById('status').textContent", 10);
  checks.expect(typeof text === 'string' && text.includes('bash tools/web.sh'),
                `opened as a file, the page says it must be served: ${JSON.stringify(text)}`);
  await closePage(page);
}

async function testShowCycle(checks, browser, web, out) {
  const page = await browser.newPage();
  const errors = collectErrors(page);
  await page.goto(web + QUICK);
  checks.expect((await waitFor(page, stateIs('ready'), 60)) !== null && (await visible(page, 'start')),
                'the page offers its Start button');
  await page.screenshot({ path: path.join(out, 'page-ready.png') });
  checks.expect(await playFromStart(page), 'Start precomputes and then plays');
  checks.expect(await audioAdvancing(page), 'playing: the audio context runs and its clock advances');
  await sleep(IDLE_MS + 500);
  const resting = await buttonAndCursor(page);
  await page.mouse.move(200, 200);
  await page.mouse.move(220, 210);
  const moved = await buttonAndCursor(page);
  checks.expect(!resting.button && resting.cursor === 'none' && moved.button && moved.cursor !== 'none',
                `the Full screen button and the cursor hide when the mouse rests and come back when it moves ` +
                JSON.stringify({ resting, moved }));
  await page.screenshot({ path: path.join(out, 'page-playing.png') });
  await page.keyboard.press('Escape');
  const ended = await waitFor(page, stateIs('ended'), 30);
  checks.expect(ended !== null && (await page.evaluate('Module.playing === null')) && (await visible(page, 'again')),
                'Escape ends the show: audio stopped, the page says so and offers to play again');
  await page.screenshot({ path: path.join(out, 'page-ended.png') });
  await page.click('#again');
  checks.expect((await waitFor(page, stateIs('playing'), 30)) !== null && (await audioAdvancing(page)),
                'Play again plays once more');
  checks.expect((await renderSizeOf(page)).join('x') === PAGE_TEST_SIZE, `?size=${PAGE_TEST_SIZE} keeps its size`);
  await page.evaluate(() => document.getElementById('show').getContext('webgl2')
    .getExtension('WEBGL_lose_context').loseContext());
  const lost = await waitFor(page, stateIs('lost'), 30);
  checks.expect(lost !== null && (await page.evaluate('Module.playing === null')) &&
                (await page.$eval('#status', e => e.textContent)).includes('lost'),
                'a lost context stops the show with a message');
  await page.screenshot({ path: path.join(out, 'page-lost.png') });
  await closePage(page);
  return errors;
}

async function testRunLimit(checks, browser, web, errors) {
  const page = await browser.newPage();
  collectErrors(page, errors);
  // The show plays for 1.5 s only, which a poll of its state can miss: the time it began to play
  // is read after it has ended instead.
  await page.goto(web + QUICK + '&limit=1.5');
  checks.expect((await waitFor(page, stateIs('ready'), 60)) !== null, 'a short run limit: the page is ready');
  await page.click('#start');
  const ended = await waitFor(page, stateIs('ended'), 300);
  const times = await page.evaluate('Module.page.times');
  checks.expect(times.playing !== undefined && ended !== null,
                `a short run limit: the show plays, and the limit ends it as Escape does (${JSON.stringify(times)})`);
  const fetched = await page.evaluate(() => performance.getEntriesByType('resource').map(r => r.name));
  const folder = web.slice(0, web.lastIndexOf('/') + 1);
  checks.expect(fetched.every(url => url.startsWith(folder)),
                `the page fetches only from its own folder ${JSON.stringify(fetched)}`);
  checks.expect(errors.length === 0, `no errors in the browser's console ${JSON.stringify(errors)}`);
  await closePage(page);
}

async function testWithoutWebgl2(checks, open, web, out) {
  const context = await open({ withoutWebgl2: true });
  try {
    const page = await context.browser.newPage();
    await page.goto(web);
    const failed = await waitFor(page, stateIs('failed'), 60);
    checks.expect(failed !== null && (await page.$eval('#status', e => e.textContent)).includes('WebGL2') &&
                  !(await visible(page, 'start')), 'without WebGL2 the page says so instead of offering Start');
    await page.screenshot({ path: path.join(out, 'page-no-webgl2.png') });
  } finally {
    await context.close();
  }
}

// `open(flags)` launches the browser `name` under test; `base` is the server's address and
// `folder` the page's folder on disk. With `full`, the first frame is also timed after all blocks.
async function testPage(checks, open, base, out, figures, { name, folder, full }) {
  const web = `${base}/web/index.html`;
  const context = await open();
  try {
    const browser = context.browser;
    const started = Date.now();
    // Each part named as it begins, so that a part that stalls shows in the output.
    const part = async (test, ...rest) => {
      console.log(`-- ${test.name} at ${((Date.now() - started) / 1000).toFixed(1)} s`);
      return test(checks, browser, web, ...rest);
    };
    await part(testStart, figures);
    await part(testFirstFrame, figures, 1);
    if (full) await part(testFirstFrame, figures, 0);
    await part(testEscapeInPrecompute);
    const errors = await part(testShowCycle, out);
    await part(testRunLimit, errors);
    await part(testClock);
    await part(testSilentShow);
    await part(testTooLarge);
    await part(testAdaptedSize, figures, name, full);
    await testFilePage(checks, browser, folder);
  } finally {
    await context.close();
  }
  await testWithoutWebgl2(checks, open, web, out);
}

module.exports = { Checks, testPage };
