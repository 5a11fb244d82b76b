// The page itself driven as a person would, in one browser: Start (painted at once, a compile
// that blocks, Escape meanwhile), playing, Escape (the music faded out), play again, a lost
// context, the run limit, the soundtrack's AudioBuffer, one clock for music and picture (a
// suspended context, a hidden tab that pauses the show), full screen and Escape there, a silent
// show, the render size (chosen at the start, kept for Play again and the next visit, asked for,
// refused, too large and its shape), a load that fails, a page opened as a file, and a browser
// without WebGL2.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const { pathToFileURL } = require('node:url');

const { sleep } = require('./browsers');
const { serve } = require('./serve');

// The page's own tests draw a small picture: a 1920 x 1080 frame takes seconds on a processor.
const PAGE_TEST_SIZE = '320x180';
const QUICK = `?blocks=1&size=${PAGE_TEST_SIZE}`;
const PAINTED_MS = 500;          // Start's text is on the screen this soon after the click
const HOLD_SECONDS = 60;         // for the page's first compile to reach the test's hold
const FADE_FRAMES = 441;         // the soundtrack's last 10 ms at 44.1 kHz
const SUSPENDED_MS = 1500;
const RESUMED_MS = 2000;
const HIDDEN_MS = 5000;
const LOAD_FAILED_SECONDS = 10;  // a failed load is said within this (a slow one is never called failed)
// Sizes that are not WxH in decimal digits with both positive: each gets the page's line and the
// page's own size. The first is also played.
const BAD_SIZES = ['Infinityx100', '1e400x5', '1e3x500', '0x0', '-5x3', 'abc', '12'];
// The tap after the music's gain node: a stretch of this many loud render quanta before Escape,
// and this many silent ones after the stop; a quantum is loud above LOUD.
const LOUD_QUANTA = 40;
const SILENT_QUANTA = 4;
const LOUD = 0.02;
const TAIL_FRAMES = 44;          // the last 1 ms before the stop
const TAIL_SHARE = 0.2;          // ... is at most this share of the music's level before the fade,
const LONGEST_FADE_FRAMES = 882; // which begins at most 20 ms before the stop
const BEFORE_FADE_FRAMES = 441;  // the music's level: its peak in the 10 ms before that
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

// Every page of the show opens as a first visit: the render size kept by an earlier one is
// cleared.
async function openPage(browser) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => localStorage.clear());
  return page;
}

// A driver whose compile blocks the page, as Firefox's did on llvmpipe (4.3 s), held by the test:
// the page's first shader status query (the sound program's) spins until the test releases it.
// Only a spin keeps the page from running meanwhile, as a compile does (a synchronous request
// would run Firefox's event loop inside it, where a key is lost); so a worker of the page's
// tells the test's own server that the hold has begun, and ends the spin through memory the two
// share once the server answers. Shared memory needs a page isolated from other origins, which
// the headers ISOLATED give. Shader caches make the real compiles here quick.
const ISOLATED = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };

async function compileHold() {
  let reached, answer = null;
  const inside = new Promise(done => { reached = done; });
  const server = http.createServer((request, response) => {
    answer = () => response.writeHead(204, { 'Access-Control-Allow-Origin': '*' }).end();
    reached(true);
  });
  await new Promise(done => server.listen(0, '127.0.0.1', done));
  return {
    url: `http://127.0.0.1:${server.address().port}/compile`, inside,
    release() {
      if (answer) answer();
      answer = null;
    },
    close: () => server.close(),
  };
}

function holdFirstShaderQuery(url) {
  const BEGUN = 0, RELEASED = 1;
  const flags = new Int32Array(new SharedArrayBuffer(8));
  const worker = `onmessage = ({ data: [url, flags] }) => {
    Atomics.wait(flags, ${BEGUN}, 0);
    fetch(url).then(() => Atomics.store(flags, ${RELEASED}, 1));
  };`;
  new Worker(URL.createObjectURL(new Blob([worker], { type: 'text/javascript' }))).postMessage([url, flags]);
  const query = WebGL2RenderingContext.prototype.getShaderParameter;
  let held = false;
  WebGL2RenderingContext.prototype.getShaderParameter = function (shader, name) {
    if (!held) {
      held = true;
      Atomics.store(flags, BEGUN, 1);
      Atomics.notify(flags, BEGUN);
      while (Atomics.load(flags, RELEASED) === 0);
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

// One Start whose sound program's compile the test holds, with an Escape sent while it holds:
// what the page recorded. Neither the click's call nor the key's is awaited before the release:
// each is answered only once the page runs again.
async function startAndEscape(browser, folder) {
  const hold = await compileHold();
  const server = await serve({ web: folder }, ISOLATED);
  const page = await openPage(browser);
  try {
    await page.evaluateOnNewDocument(holdFirstShaderQuery, hold.url);
    await page.evaluateOnNewDocument(watchStart);
    await page.goto(`http://127.0.0.1:${server.address().port}/web/index.html${QUICK}`);
    await waitFor(page, stateIs('ready'), 60);
    const start = await (await page.$('#start')).clickablePoint();
    const click = page.mouse.click(start.x, start.y);
    const held = await Promise.race([hold.inside, sleep(HOLD_SECONDS * 1000).then(() => false)]);
    const escape = page.keyboard.press('Escape');
    hold.release();
    await Promise.all([click, escape]);
    const back = await waitFor(page, stateIs('ready'), 30);
    const { times, seen } = await page.evaluate('({ times: Module.page.times, seen: startSeen })');
    const atStart = (await visible(page, 'start')) && !(await visible(page, 'stage'));
    return { times, seen, held, back, atStart };
  } finally {
    hold.release();
    hold.close();
    await closePage(page);
    server.close();
  }
}

async function testStart(checks, browser, web, figures, folder) {
  const run = await startAndEscape(browser, folder);
  checkStartPainted(checks, run, figures);
  const { times } = run;
  checks.expect(run.held, `the sound program's compile reached the test's hold within ${HOLD_SECONDS} s`);
  checks.expect(run.held && run.back !== null && times.escape >= times.soundBuilt && run.atStart,
                `Escape pressed while the sound program's compile blocks is answered when it ends: back to Start ` +
                JSON.stringify(times));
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
  const page = await openPage(browser);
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
  const page = await openPage(browser);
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
  const page = await openPage(browser);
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
  await testHiddenPause(checks, browser, page);
  await closePage(page);
}

// A hidden page pauses, music and picture, and goes on from where it was when it is shown.
async function testHiddenPause(checks, browser, page) {
  const interval = await frameInterval(page);
  const other = await browser.newPage();
  await other.bringToFront();
  const clockAndPicture = '[Module.page.clock(), Module._webShowTime()]';
  const paused = await waitFor(page, `document.visibilityState === 'hidden' && Module.playing === null && ${clockAndPicture}`, 30);
  const returned = timesOnReturn(page);
  await sleep(HIDDEN_MS);
  const [stillSilent, clockAfter] = await page.evaluate('[Module.playing === null, Module.page.clock()]');
  await page.bringToFront();
  const back = await returned;
  checks.expect(paused !== null && stillSilent && clockAfter === paused[0],
                `hidden, the page pauses: no music, and the show's clock stands at ${paused && paused[0]} s ` +
                `(${clockAfter} s after ${HIDDEN_MS / 1000} s hidden)`);
  const gap = Math.abs(back.picture - back.music) * 1000;
  const resumedAt = paused ? paused[1] : NaN;
  checks.expect(back.music !== null && gap <= interval && back.picture - resumedAt < 2 * interval / 1000,
                `shown again, music and picture go on from ${resumedAt} s: the first frame at ${back.picture} s, ` +
                `the music ${gap.toFixed(1)} ms apart, a frame is ${interval.toFixed(1)} ms`);
  await closePage(other);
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
  const page = await openPage(browser);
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

// At the default size the page starts where its probe frame says the GPU keeps the target (on
// SwiftShader never 1920 x 1080, whose frames take seconds), plays again at the size it settled
// on, and keeps that for the next visit on the same GPU. With `figures`, it is watched longer for
// the size it settles on.
async function testAdaptedSize(checks, browser, web, figures, name, watchLonger) {
  const page = await openPage(browser);
  await startShow(page, web + '?blocks=1');
  await waitFor(page, 'Module.page.frameCount > 0', 60);
  const opening = await page.evaluate('Module.page.times');
  const [settle, count] = watchLonger ? SETTLE_FIGURES : SETTLE;
  await waitFor(page, `performance.now() - Module.page.times.firstFrame > ${(settle - count) * 1000}`, settle);
  const [size, frames] = await page.evaluate('[document.body.dataset.renderSize, Module.page.frameCount]');
  await sleep(count * 1000);
  const [sizeAfter, framesAfter, times] =
    await page.evaluate('[document.body.dataset.renderSize, Module.page.frameCount, Module.page.times]');
  const changes = times.sizes.map(([at, to]) => `${((at - times.firstFrame) / 1000).toFixed(1)} s ${to}`);
  checks.expect(opening.sizeFrom === 'probe' && opening.probeDraws.length > 0,
                `the first show of a visit starts at the size its probe frame chose (${opening.sizeFrom}, ` +
                `probe frames ${JSON.stringify(opening.probeDraws)} ms)`);
  if (name === 'chromium')
    checks.expect(times.sizes[0][1] !== '1920x1080',
                  `SwiftShader's first frame is not drawn at 1920 x 1080 (${changes.join(', ')})`);
  await testPlayAgainSize(checks, page);
  await testKeptSize(checks, browser, web);
  figures.sizeChanges = changes;
  figures.settledSize = sizeAfter;
  figures.framesPerSecond = size === sizeAfter ? (framesAfter - frames) / count : null;
  console.log(`render sizes from the first frame: ${changes.join(', ')}; over the last ${count} s at ${sizeAfter}: ` +
              `${figures.framesPerSecond === null ? '(changed meanwhile)' : figures.framesPerSecond.toFixed(1)} frames a second`);
}

const keptSize = page => page.evaluate("JSON.parse(localStorage.getItem('drift.renderSize') || '{}').size");

// Play again in the same page starts at the size the last show settled on.
async function testPlayAgainSize(checks, page) {
  await page.keyboard.press('Escape');
  const ended = await waitFor(page, stateIs('ended'), 30);
  const kept = await keptSize(page);
  const frames = await page.evaluate('Module.page.frameCount');
  await page.click('#again');
  const again = await waitFor(page, `Module.page.frameCount > ${frames} && Module.page.times.sizes[0][1]`, 60);
  checks.expect(ended !== null && typeof kept === 'string' && again === kept,
                `Play again starts at the size the show settled on: ${again}, kept ${kept}`);
  await page.keyboard.press('Escape');
  await waitFor(page, stateIs('ended'), 30);
  await closePage(page);
}

// The next visit on the same GPU starts at the kept size, with no probe.
async function testKeptSize(checks, browser, web) {
  const page = await browser.newPage();
  await startShow(page, web + '?blocks=1');
  const times = await waitFor(page, 'Module.page.frameCount > 0 && Module.page.times', 60);
  const kept = await keptSize(page);
  checks.expect(times !== null && times.sizeFrom === 'kept' && times.sizes[0][1] === kept && times.probeDraws === undefined,
                `the next visit starts at the kept size ${kept}: ${times && times.sizeFrom} ${times && times.sizes[0][1]}`);
  await closePage(page);
}

// ?size= beyond what may be drawn plays at a size scaled down, and the page says so.
async function testTooLarge(checks, browser, web) {
  const page = await openPage(browser);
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
  const box = await pictureBox(page);
  checks.expect(Math.abs(box.width - box.height * width / height) <= 1 && box.fits,
                `the picture keeps the shape of ${width} x ${height} in the window: ${JSON.stringify(box)}`);
  await page.keyboard.press('Escape');
  checks.expect(playing !== null && (await waitFor(page, stateIs('ended'), 120)) !== null,
                'the scaled-down size plays and Escape ends it');
  await closePage(page);
}

// The letterbox: the picture's box on the page, and whether it fills the window one way.
function pictureBox(page) {
  return page.evaluate(() => {
    const { width, height } = document.getElementById('show').getBoundingClientRect();
    const fits = width <= innerWidth + 1 && height <= innerHeight + 1 &&
                 (Math.abs(width - innerWidth) <= 1 || Math.abs(height - innerHeight) <= 1);
    return { width, height, fits };
  });
}

// A ?size= that cannot be read: the page's line, its own size rule, never NaN nor a 0 x 0 canvas.
async function testBadSizes(checks, browser, web) {
  for (const text of BAD_SIZES) {
    const page = await openPage(browser);
    await page.goto(web + `?blocks=1&size=${encodeURIComponent(text)}`);
    const ready = await waitFor(page, stateIs('ready'), 60);
    if (text === BAD_SIZES[0]) {
      await page.click('#start');
      await waitFor(page, 'Module.page.frameCount > 0', 300);
    }
    const seen = await page.evaluate(() => {
      const canvas = document.getElementById('show');
      return { size: document.body.dataset.renderSize || '', canvas: [canvas.width, canvas.height],
               note: document.getElementById('note').textContent, state: document.body.dataset.state };
    });
    const played = text !== BAD_SIZES[0] || (seen.state === 'playing' && /^[0-9]+x[0-9]+$/.test(seen.size));
    checks.expect(ready !== null && played && !seen.size.includes('NaN') && seen.canvas.every(side => side > 0) &&
                  seen.note.includes(`?size=${text} is not`),
                  `?size=${text} is refused with the page's line, at a size of its own ${JSON.stringify(seen)}`);
    await closePage(page);
  }
}

// A served folder whose drift.wasm answers 404: the page says the load failed, at once.
async function testFailedLoad(checks, browser, folder, out) {
  const broken = fs.mkdtempSync(path.join(path.resolve(out), 'without-wasm-'));
  for (const file of fs.readdirSync(folder).filter(name => name !== 'drift.wasm'))
    fs.copyFileSync(path.join(folder, file), path.join(broken, file));
  const server = await serve({ web: broken });
  const page = await openPage(browser);
  try {
    await page.goto(`http://127.0.0.1:${server.address().port}/web/index.html`);
    const text = await waitFor(page, `${stateIs('failed')} && document.getElementById('status').textContent`,
                               LOAD_FAILED_SECONDS);
    checks.expect(typeof text === 'string' && text.includes('drift.wasm') && !text.includes('Loading'),
                  `with drift.wasm answering 404 the page leaves "Loading\u2026" within ${LOAD_FAILED_SECONDS} s ` +
                  `for the line that says so: ${JSON.stringify(text)}`);
  } finally {
    await closePage(page);
    server.close();
  }
}

// What reaches the output after the music's gain node, recorded in the page by an AudioWorklet,
// one render quantum (of the left channel) at a time.
function tapMusic(loud) {
  const processor = `registerProcessor('tap', class extends AudioWorkletProcessor {
    process(inputs) {
      const left = inputs[0][0];
      this.port.postMessage(left ? left.slice() : new Float32Array(128));
      return true;
    }
  });`;
  const audio = Module.audio;
  const url = URL.createObjectURL(new Blob([processor], { type: 'text/javascript' }));
  return audio.audioWorklet.addModule(url).then(() => {
    const tap = new AudioWorkletNode(audio, 'tap');
    const tapped = window.tapped = { quanta: [], loud: 0, silentSince: 0 };
    tap.port.onmessage = ({ data }) => {
      tapped.quanta.push(data);
      const peak = data.reduce((most, x) => Math.max(most, Math.abs(x)), 0);
      tapped.loud = peak > loud ? tapped.loud + 1 : 0;
      tapped.silentSince = peak === 0 ? tapped.silentSince + 1 : 0;
    };
    Module.page.musicOutput().connect(tap);
    tap.connect(audio.destination);
  });
}

// The recording's end: the last 1 ms before the stop against the music's level in the 10 ms
// before its fade began.
function tappedEnd(tailFrames, beforeFrames, longestFadeFrames) {
  const samples = Float32Array.from(window.tapped.quanta.flatMap(quantum => Array.from(quantum)));
  let stop = samples.length;
  while (stop > 0 && samples[stop - 1] === 0) --stop;
  const peak = (from, to) => samples.slice(Math.max(0, from), to).reduce((most, x) => Math.max(most, Math.abs(x)), 0);
  const fadeFrom = stop - longestFadeFrames;
  return { stop, tail: peak(stop - tailFrames, stop), before: peak(fadeFrom - beforeFrames, fadeFrom) };
}

async function testFadeOnEscape(checks, browser, web) {
  const page = await openPage(browser);
  const playing = (await startShow(page, web + QUICK)) && (await audioAdvancing(page));
  await page.evaluate(tapMusic, LOUD);
  const loud = await waitFor(page, `window.tapped.loud >= ${LOUD_QUANTA}`, 30);
  await page.keyboard.press('Escape');
  const silent = await waitFor(page, `${stateIs('ended')} && window.tapped.silentSince >= ${SILENT_QUANTA}`, 30);
  const end = await page.evaluate(tappedEnd, TAIL_FRAMES, BEFORE_FADE_FRAMES, LONGEST_FADE_FRAMES);
  checks.expect(playing && loud !== null && silent !== null && end.before > LOUD && end.tail <= TAIL_SHARE * end.before,
                `Escape fades the music out: the output's last 1 ms before the stop peaks at ${end.tail.toFixed(4)}, ` +
                `the 10 ms before the fade at ${end.before.toFixed(4)} (the tap heard ${LOUD_QUANTA} loud quanta: ` +
                `${loud !== null}; then ${SILENT_QUANTA} silent ones: ${silent !== null})`);
  await closePage(page);
}

// F opens full screen and the button says how to leave it; Escape there leaves full screen and the
// show goes on; the next Escape ends it.
async function testFullscreen(checks, browser, web) {
  const page = await openPage(browser);
  const playing = await startShow(page, web + QUICK);
  const label = text => `document.getElementById('fullscreen').textContent === '${text}'`;
  await page.keyboard.press('f');
  const entered = await waitFor(page, `document.fullscreenElement !== null && ${label('Exit full screen')}`, 30);
  await page.keyboard.press('Escape');
  const left = await waitFor(page, `document.fullscreenElement === null && ${label('Full screen')}`, 30);
  const frames = await page.evaluate('Module.page.frameCount');
  const goesOn = await waitFor(page, `${stateIs('playing')} && Module.page.frameCount > ${frames + 2}`, 60);
  checks.expect(playing && entered !== null && left !== null && goesOn !== null,
                `F opens full screen with the button saying "Exit full screen": ${entered !== null}; Escape there ` +
                `leaves it, the button saying "Full screen": ${left !== null}; the show goes on, frames drawn: ` +
                `${goesOn !== null}`);
  await page.keyboard.press('Escape');
  checks.expect((await waitFor(page, stateIs('ended'), 30)) !== null, 'out of full screen, Escape ends the show');
  await closePage(page);
}

async function testFilePage(checks, browser, folder) {
  const page = await openPage(browser);
  await page.goto(pathToFileURL(path.join(folder, 'index.html')).href);
  const text = await waitFor(page, "document.body.dataset.state === 'failed' && document.getElementById('status').textContent", 10);
  checks.expect(typeof text === 'string' && text.includes('web server') && text.includes('python3 -m http.server'),
                `opened as a file, the page says to serve its folder, and how: ${JSON.stringify(text)}`);
  await closePage(page);
}

async function testShowCycle(checks, browser, web, out) {
  const page = await openPage(browser);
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
  const page = await openPage(browser);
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
    await part(testStart, figures, folder);
    await part(testFirstFrame, figures, 1);
    if (full) await part(testFirstFrame, figures, 0);
    await part(testEscapeInPrecompute);
    const errors = await part(testShowCycle, out);
    await part(testRunLimit, errors);
    await part(testClock);
    await part(testFadeOnEscape);
    await part(testFullscreen);
    await part(testSilentShow);
    await part(testTooLarge);
    await part(testBadSizes);
    await part(testAdaptedSize, figures, name, full);
    await testFailedLoad(checks, browser, folder, out);
    await testFilePage(checks, browser, folder);
  } finally {
    await context.close();
  }
  await testWithoutWebgl2(checks, open, web, out);
}

module.exports = { Checks, testPage };
