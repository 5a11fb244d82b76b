// The page around the show: Start, the precompute's progress, the picture on every animation
// frame at a render size that fits the GPU (started where a probe frame says it fits), one clock
// for music and picture, a pause while the page is hidden, Escape, full screen, and the messages
// for the end, a failed load, a browser without WebGL2, a lost graphics context, a silent show,
// a size that cannot be read and a page opened as a file. The show itself is drift.js, loaded
// from here.
'use strict';

// Kept out of the global scope, which drift.js shares; only Module is global.
(() => {
const element = id => document.getElementById(id);
const ui = {
  menu: element('menu'), status: element('status'), precompute: element('precompute'),
  progress: element('progress'), progressText: element('progress-text'), start: element('start'),
  again: element('again'), stage: element('stage'), show: element('show'), fullscreen: element('fullscreen'),
  note: element('note'),
};

// Settings from the address: ?size=WxH draws at that size (scaled down to what the GPU can draw)
// and turns the size rule off; ?fullscreen opens full screen with Start; for the tests, ?blocks=N
// precomputes N of the 23 blocks (a shorter piece) and ?limit=S ends the show after S seconds,
// not 180.
const address = new URLSearchParams(location.search);
const testBlocks = Number(address.get('blocks')) || 0;
const sizeText = address.get('size');
const askedSize = sizeText === null ? null : renderSize.parse(sizeText);
const fixedSize = askedSize !== null;
const testLimit = Number(address.get('limit')) || 0;
const startsFullscreen = address.has('fullscreen');

const SILENCE_CHECK_MS = 1000;  // the audio context must run this soon after Start
const IDLE_MS = 3000;           // the cursor and the Full screen button hide after this without a move
const FADE_SECONDS = 0.015;     // the music's gain ramps over this at a stop, and at a start mid-piece
// The music's starts and stops are scheduled this far ahead of the audio context's clock, which in
// Firefox lags what its audio thread has rendered (by more than a fade on a busy machine): a
// ramp that began in the past would end at once, in a click.
const AHEAD_SECONDS = 0.1;
const SUSPEND_AFTER_MS = 300;   // after the show ends, once its fade has played, the context is suspended
const STRIP_BUDGET_MS = 50;     // the precompute draws strips in one animation frame until this is spent
const PROBE_DRAWS = 2;          // timed probe frames, after the driver's first draw
const KEPT_SIZE = 'drift.renderSize';  // the settled render size, kept for the next visit

// opening, ready, precompute, playing, ended, failed, lost
let state = 'opening';
let lastError = '';
// Each Start begins a new run; the steps of an older one (cancelled by Escape) stop.
let run = 0;
// The page's timeline in ms of performance.now(), read by its tests.
let times = {};
const notes = { size: '', sound: '' };

function setNote(kind, text) {
  notes[kind] = text;
  ui.note.textContent = [notes.size, notes.sound].filter(Boolean).join(' ');
  ui.note.hidden = ui.note.textContent === '';
}

function showMenu(text, button) {
  ui.stage.hidden = true;
  ui.menu.hidden = false;
  ui.status.textContent = text;
  ui.precompute.hidden = state !== 'precompute';
  ui.start.hidden = button !== ui.start;
  ui.again.hidden = button !== ui.again;
  document.body.dataset.state = state;
}

// Runs one step of the show. Leaving the show unwinds out of it, which is not an error.
function step(call) {
  try {
    return call();
  } catch (e) {
    if (e === 'unwind') return undefined;
    state = 'failed';
    showMenu('The show stopped with an error: ' + e, null);
    return undefined;
  }
}

// ---- One clock ------------------------------------------------------------------------------
// The show's time follows the audio context's clock while the music plays from it, and the
// page's own time only where there is no running audio. Switching keeps the time continuous; it
// never runs backwards. A suspended context stops it, the run limit with it. The context's
// `outputLatency` is not read: Firefox answers each read by asking its audio server, and such a
// read now and then deadlocks with the audio callback, which freezes the page for good (seen
// with Firefox's sandboxed audio on Linux).
const clock = {
  followsAudio: false, paused: false, base: 0, mark: 0, last: 0,
  pageSeconds: () => performance.now() / 1000,
  audioSeconds() {
    const audio = Module.audio;
    return audio.currentTime - (audio.baseLatency || 0);
  },
  read() {
    if (this.paused) return this.base;
    const t = this.followsAudio ? this.base + Math.max(0, this.audioSeconds() - this.mark)
                                : this.base + this.pageSeconds() - this.mark;
    this.last = Math.max(this.last, t);
    return this.last;
  },
  // From now on the time follows the audio output, from the context time `startedAt`.
  followAudio(startedAt) {
    this.base = this.read();
    this.mark = startedAt;
    this.followsAudio = true;
  },
  followPage() {
    this.base = this.read();
    this.mark = this.pageSeconds();
    this.followsAudio = false;
    this.paused = false;
  },
  // Stands still until the next followPage.
  pause() {
    this.base = this.read();
    this.paused = true;
  },
};

// The music: the soundtrack's AudioBuffer, started at once where the context runs, else as soon
// as it does, at the picture's time then. Each start has a gain of its own between the source and
// the output, which ramps down before the source stops, and up where it starts mid-piece, so that
// neither clicks.
const music = { buffer: null, origin: 0, pending: false, refusal: '', offset: 0, startedAt: 0, gain: null };

// The clock follows the music from the moment it starts.
function startMusic(offset) {
  const audio = Module.audio;
  const at = audio.currentTime + AHEAD_SECONDS;
  music.pending = false;
  music.offset = offset;
  music.startedAt = at;
  if (offset >= music.buffer.duration) return;
  const source = audio.createBufferSource();
  const gain = audio.createGain();
  source.buffer = music.buffer;
  source.connect(gain).connect(audio.destination);
  // The soundtrack's own start is 0 already.
  if (offset > 0) {
    gain.gain.setValueAtTime(0, at);
    gain.gain.linearRampToValueAtTime(1, at + FADE_SECONDS);
  }
  source.start(at, offset);
  Module.playing = source;
  music.gain = gain;
  clock.followAudio(at);
}

function fadeOutMusic() {
  const at = Module.audio.currentTime + AHEAD_SECONDS, gain = music.gain.gain;
  gain.cancelScheduledValues(at);
  gain.setValueAtTime(1, at);
  gain.linearRampToValueAtTime(0, at + FADE_SECONDS);
  Module.playing.stop(at + FADE_SECONDS);
}

// Once the show has ended and its fade has played; Play again resumes it. Nothing waits for the
// suspension, which Firefox now and then takes seconds over.
function suspendAudioSoon() {
  setTimeout(() => {
    if (Module.audio && !['playing', 'precompute'].includes(state)) Module.audio.suspend().catch(() => {});
  }, SUSPEND_AFTER_MS);
}

function startPendingMusic() {
  if (music.pending && Module.audio && Module.audio.state === 'running') startMusic(clock.read() - music.origin);
}

// Browsers let audio start only from a gesture, so the AudioContext is made on the click.
function resumeAudio() {
  try {
    Module.audio = Module.audio || new AudioContext();
    Module.audio.onstatechange = onAudioState;
    Module.audio.resume().catch(e => { music.refusal = e.message || String(e); });
  } catch (e) {
    Module.audio = null;
    music.refusal = e.message || String(e);
  }
}

function onAudioState() {
  if (Module.audio.state === 'running') setNote('sound', '');
  if (state === 'playing') startPendingMusic();
}

function checkSound() {
  if (Module.audio && Module.audio.state === 'running') return;
  const why = music.refusal || (Module.audio ? `the audio context is ${Module.audio.state}` : '');
  setNote('sound', 'The show plays silently: the browser gives it no sound' + (why ? ` (${why}).` : '.'));
}

// ---- The render size ------------------------------------------------------------------------
// A show starts at the size the page settled on in an earlier show of this page, else at the one
// kept from an earlier visit on the same GPU, else where the probe frame says it fits.
const sizing = {
  rule: null, log: renderSize.frameLog(), row: 0, frameCount: 0,
  timer: null, queries: [], gpuTimes: [], probeMs: null,
};

function gl() {
  return ui.show.getContext('webgl2');
}

// The picture's box in the window takes the render size's shape.
function setRenderSize(width, height) {
  step(() => Module._webSetRenderSize(width, height));
  ui.show.style.setProperty('--width', width);
  ui.show.style.setProperty('--height', height);
  document.body.dataset.renderSize = `${width}x${height}`;
  (times.sizes = times.sizes || []).push([performance.now(), `${width}x${height}`]);
}

// The size asked for, scaled down to what the GPU and the browser can draw.
function fitAskedSize() {
  const context = gl();
  const renderbuffer = context.getParameter(context.MAX_RENDERBUFFER_SIZE);
  const viewport = context.getParameter(context.MAX_VIEWPORT_DIMS);
  let size = renderSize.fit(askedSize.width, askedSize.height, [[renderbuffer, renderbuffer], [viewport[0], viewport[1]]]);
  setRenderSize(size.width, size.height);
  const given = renderSize.fit(size.width, size.height, [[context.drawingBufferWidth, context.drawingBufferHeight]]);
  if (given.scaled) setRenderSize(given.width, given.height);
  if (size.scaled || given.scaled) {
    size = given;
    setNote('size', `The picture is drawn at ${size.width} \u00d7 ${size.height}, scaled down from the ` +
                    `${askedSize.width} \u00d7 ${askedSize.height} asked for, the most this GPU can draw.`);
  }
}

function refuseAskedSize() {
  setNote('size', `The size ?size=${sizeText} is not a width and a height in whole pixels, such as ` +
                  '?size=1280x720, so the page picks the size itself.');
}

function gpuRenderer() {
  const context = gl(), info = context.getExtension('WEBGL_debug_renderer_info');
  return String(context.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : context.RENDERER));
}

// Storage may be refused (a private window, a full quota): the page then only forgets the size.
function keptIndex() {
  try {
    return renderSize.recall(localStorage.getItem(KEPT_SIZE), gpuRenderer());
  } catch {
    return null;
  }
}

function keepSize(index) {
  try {
    localStorage.setItem(KEPT_SIZE, renderSize.remember(index, gpuRenderer()));
  } catch {
    // Nothing kept: the next visit probes again.
  }
}

// The size the rule has settled on: during a trial of a larger one, the size it came from.
function settledIndex() {
  return sizing.rule.trialFrom === null ? sizing.rule.index : sizing.rule.trialFrom;
}

function openingIndex() {
  if (sizing.rule !== null) return [settledIndex(), 'settled'];
  const kept = keptIndex();
  if (kept !== null) return [kept, 'kept'];
  if (sizing.probeMs !== null) return [renderSize.opening(sizing.probeMs, Module._webProbePixels()), 'probe'];
  return [0, 'default'];
}

function startSizing() {
  sizing.log = renderSize.frameLog();
  sizing.gpuTimes = [];
  if (fixedSize) return;
  const [index, from] = openingIndex();
  times.sizeFrom = from;
  const [width, height] = renderSize.SIZES[index];
  setRenderSize(width, height);
  sizing.rule = renderSize.start(index, performance.now());
  sizing.timer = sizing.timer === null ? gl().getExtension('EXT_disjoint_timer_query_webgl2') : sizing.timer;
}

// The GPU's draw times of the frames at the present size, where the browser measures them.
function beginGpuTimer() {
  const context = gl(), timer = sizing.timer;
  if (!timer) return null;
  const query = context.createQuery();
  context.beginQuery(timer.TIME_ELAPSED_EXT, query);
  return query;
}

function endGpuTimer(query) {
  const context = gl();
  if (!query) return;
  context.endQuery(sizing.timer.TIME_ELAPSED_EXT);
  sizing.queries.push({ query, index: sizing.rule.index });
  while (sizing.queries.length &&
         context.getQueryParameter(sizing.queries[0].query, context.QUERY_RESULT_AVAILABLE)) {
    const done = sizing.queries.shift();
    const disjoint = context.getParameter(sizing.timer.GPU_DISJOINT_EXT);
    if (!disjoint && done.index === sizing.rule.index)
      sizing.gpuTimes.push(context.getQueryParameter(done.query, context.QUERY_RESULT) / 1e6);
    context.deleteQuery(done.query);
  }
  sizing.gpuTimes = sizing.gpuTimes.slice(-8);
}

// Between two frames: the size rule on the frame intervals of the last second at this size. A
// size it keeps (not a trial of a larger one) is kept for the next visit too.
function adaptSize(now) {
  sizing.log = renderSize.logFrame(sizing.log, now);
  if (fixedSize) return;
  const row = Module._webScheduleRow();
  const before = sizing.rule.index;
  sizing.rule = renderSize.next(sizing.rule, {
    now, frames: renderSize.intervals(sizing.log), rowChanged: row !== sizing.row,
    gpuMs: sizing.gpuTimes.length ? renderSize.median(sizing.gpuTimes) : null,
  });
  sizing.row = row;
  if (sizing.rule.index === before) return;
  const [width, height] = renderSize.SIZES[sizing.rule.index];
  setRenderSize(width, height);
  if (sizing.rule.trialFrom === null) keepSize(sizing.rule.index);
  sizing.log = renderSize.frameLog();
  sizing.gpuTimes = [];
}

// ---- A viewer's habits ----------------------------------------------------------------------
let idleTimer = 0;
let wakeLock = null;

function wake() {
  ui.stage.classList.remove('idle');
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => ui.stage.classList.add('idle'), IDLE_MS);
}

function holdWakeLock() {
  if (!navigator.wakeLock) return;
  navigator.wakeLock.request('screen').then(lock => {
    if (state === 'playing') wakeLock = lock;
    else lock.release();
  }).catch(() => {});
}

function releaseWakeLock() {
  if (wakeLock) wakeLock.release().catch(() => {});
  wakeLock = null;
}

ui.stage.addEventListener('mousemove', wake);

// ---- Full screen ----------------------------------------------------------------------------
// The whole page goes full screen, so that a Start with ?fullscreen shows its progress there too.
// A keyboard lock hands Escape to the page where the browser offers one; the page then leaves
// full screen itself on the first Escape. Elsewhere the browser leaves it on Escape before the
// page may see the key: a key pressed before the browser left full screen is that key, not a
// second one.
const fullscreen = { leftAt: -Infinity, leaving: false };

function enterFullscreen() {
  document.documentElement.requestFullscreen()
    .then(() => navigator.keyboard && navigator.keyboard.lock(['Escape']))
    .catch(() => {});
}

function leaveFullscreen() {
  fullscreen.leaving = true;
  document.exitFullscreen().catch(() => {});
}

function toggleFullscreen() {
  if (document.fullscreenElement) leaveFullscreen();
  else enterFullscreen();
}

document.addEventListener('fullscreenchange', () => {
  const on = document.fullscreenElement !== null;
  ui.fullscreen.textContent = on ? 'Exit full screen' : 'Full screen';
  if (!on && !fullscreen.leaving) fullscreen.leftAt = performance.now();
  if (!on) fullscreen.leaving = false;
});

// Whether this Escape only left full screen, as the first Escape there does.
function escapeLeftFullscreen(event) {
  if (document.fullscreenElement) {
    leaveFullscreen();
    return true;
  }
  return event.timeStamp <= fullscreen.leftAt;
}

// ---- The precompute -------------------------------------------------------------------------
// The next animation frame of this run, if it is still the current one.
function nextFrame(then) {
  const token = run;
  requestAnimationFrame(() => { if (token === run && state === 'precompute') then(); });
}

// Animation-frame callbacks run before that frame's paint, so text set now is surely on the
// screen in the second callback from now.
function afterPaint(then) {
  nextFrame(() => nextFrame(then));
}

// Builds a program in two steps. Where the browser compiles in the background, its completion is
// polled once per animation frame, so the page goes on drawing and answers Escape meanwhile;
// elsewhere the finish waits for the compile. `then` gets what the finish returns.
function buildProgram(name, start, finish, then) {
  times[name + 'Start'] = performance.now();
  const program = step(start);
  const poll = () => {
    if (!step(() => Module._webProgramReady(program))) {
      nextFrame(poll);
      return;
    }
    const built = step(finish);
    times[name + 'Built'] = performance.now();
    if (state === 'precompute') then(built);
  };
  poll();
}

// `then` once the GPU has done what was asked of it so far, polled once per animation frame, so
// that the page answers meanwhile.
function afterGpu(then) {
  const context = gl();
  const fence = context.fenceSync(context.SYNC_GPU_COMMANDS_COMPLETE, 0);
  context.flush();
  const poll = () => {
    if (context.getSyncParameter(fence, context.SYNC_STATUS) !== context.SIGNALED) {
      nextFrame(poll);
      return;
    }
    context.deleteSync(fence);
    then();
  };
  nextFrame(poll);
}

// The probe frame's time: its first draw (the driver's first of the program, which may compile
// it for seconds) runs in the background; then the least of the timed draws, each in an
// animation frame of its own.
function probeGpu(then) {
  buildProgram('probe', () => Module._webStartProbe(), () => Module._webFinishProbe(), () => {
    step(() => Module._webDrawProbe(0));
    const timed = [];
    const draw = () => {
      const begun = performance.now();
      step(() => Module._webDrawProbe(1));
      timed.push(performance.now() - begun);
      if (timed.length < PROBE_DRAWS) {
        nextFrame(draw);
        return;
      }
      times.probeDraws = timed;
      sizing.probeMs = Math.min(...timed);
      then();
    };
    afterGpu(() => {
      times.probeFirstDrawn = performance.now();
      draw();
    });
  });
}

const precompute = { stripsLeft: 0, stripsPerBlock: 0, lastBlockPrepared: false };

// Before the last block: the probe frame where the start size is not known yet, and the picture
// program.
function prepareLastBlock(then) {
  const buildPicture = () => buildProgram('picture', () => Module._webStartPictureProgram(),
                                          () => Module._webFinishPictureProgram(), then);
  if (fixedSize || sizing.probeMs !== null || sizing.rule !== null || keptIndex() !== null) buildPicture();
  else probeGpu(buildPicture);
}

// The strips of the sound blocks, as many in one animation frame as its budget allows, but none
// of the last block before that block is prepared.
function drawStrips() {
  const begun = performance.now();
  do {
    precompute.stripsLeft = step(() => Module._webPrecomputeStrip());
    times.firstStripDrawn = times.firstStripDrawn || performance.now();
  } while (state === 'precompute' && precompute.stripsLeft > precompute.stripsPerBlock &&
           performance.now() - begun < STRIP_BUDGET_MS);
}

// One step per animation frame: the strips, the last block prepared before it, then the show on
// the frame after the last strip.
function precomputeNext() {
  if (precompute.stripsLeft === precompute.stripsPerBlock && !precompute.lastBlockPrepared) {
    precompute.lastBlockPrepared = true;
    prepareLastBlock(() => nextFrame(precomputeNext));
    return;
  }
  if (precompute.stripsLeft > 0) {
    drawStrips();
    if (state === 'precompute') nextFrame(precomputeNext);
    return;
  }
  startSizing();
  step(() => Module._webStartShow());
}

function startPrecompute() {
  ++run;
  times = { click: performance.now() };
  state = 'precompute';
  showMenu('Preparing the music\u2026', null);
  ui.progressText.textContent = '';
  ui.progress.removeAttribute('value');
  precompute.lastBlockPrepared = false;
  precompute.stripsPerBlock = Module._webStripsPerBlock();
  const token = run;
  setTimeout(() => { if (token === run) checkSound(); }, SILENCE_CHECK_MS);
  afterPaint(() => {
    times.painted = performance.now();
    buildProgram('sound', () => Module._webStartSoundProgram(), () => Module._webFinishSoundProgram(), strips => {
      precompute.stripsLeft = strips;
      nextFrame(precomputeNext);
    });
  });
}

// ---- Playing --------------------------------------------------------------------------------
// A hidden page pauses, music and picture together, and goes on from there when it is shown: two
// tabs never play over each other. The pause stops the music's source (with its fade) rather than
// the audio context, so that nothing waits for the context.
const show = { paused: false, frameRequest: 0 };

function frame(now) {
  show.frameRequest = 0;
  if (state !== 'playing' || show.paused) return;
  startPendingMusic();
  adaptSize(now);
  const query = beginGpuTimer();
  step(() => Module._webFrame());
  if (state !== 'playing') return;
  endGpuTimer(query);
  if (times.firstFrame === undefined) times.firstFrame = performance.now();
  ++sizing.frameCount;
  show.frameRequest = requestAnimationFrame(frame);
}

function pauseShow() {
  show.paused = true;
  cancelAnimationFrame(show.frameRequest);
  Module.page.stopMusic();
  clock.pause();
}

function resumeShow() {
  show.paused = false;
  clock.followPage();
  music.pending = music.buffer !== null;
  startPendingMusic();
  holdWakeLock();
  show.frameRequest = requestAnimationFrame(frame);
}

// An interval across a hidden period is no frame interval. A wake lock is released when the page
// is hidden; it is taken again when it is shown.
document.addEventListener('visibilitychange', () => {
  const hidden = document.visibilityState === 'hidden';
  if (hidden) sizing.log = renderSize.logHidden(sizing.log);
  if (state !== 'playing') return;
  if (hidden) pauseShow();
  else if (show.paused) resumeShow();
});

function stopPlaying() {
  if (document.fullscreenElement) leaveFullscreen();
  releaseWakeLock();
  clearTimeout(idleTimer);
  ui.stage.classList.remove('idle');
  show.paused = false;
  if (sizing.rule !== null && !fixedSize) keepSize(settledIndex());
  suspendAudioSoon();
}

ui.start.addEventListener('click', () => {
  if (startsFullscreen) enterFullscreen();
  resumeAudio();
  startPrecompute();
});

ui.again.addEventListener('click', () => {
  resumeAudio();
  times = { click: performance.now() };
  startSizing();
  step(() => Module._webPlay());
});

ui.fullscreen.addEventListener('click', toggleFullscreen);

// F toggles full screen. Escape leaves full screen first; out of it, Escape ends the show, or stops
// the precompute (answered once a compile that blocks has ended) and goes back to Start.
document.addEventListener('keydown', event => {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  if (event.key === 'f' || event.key === 'F') toggleFullscreen();
  if (event.key !== 'Escape' || escapeLeftFullscreen(event)) return;
  times.escape = performance.now();
  if (state === 'playing') {
    step(() => Module._webEnd());
  } else if (state === 'precompute') {
    ++run;
    state = 'ready';
    showMenu('The precompute was stopped. Start plays the show from the beginning.', ui.start);
  }
});

// The show's console lines (the compile reports, the blocks) are for the native console only.
const Module = window.Module = {
  print: () => {},
  printErr: line => { lastError = line; console.warn(line); },
  audio: null,
  playing: null,
  page: {
    get times() { return times; },
    clock: () => clock.read(),
    // Where the music is at the output now (seconds into the soundtrack), or null.
    musicTime: () => (Module.playing ? music.offset + Math.max(0, clock.audioSeconds() - music.startedAt) : null),
    get frameCount() { return sizing.frameCount; },
    // The present start's gain node, between its source and the output, for the tests.
    musicOutput: () => music.gain,
    progress(done, total) {
      ui.progress.max = total;
      ui.progress.value = done;
      ui.progressText.textContent = `${done} of ${total} blocks`;
    },
    playMusic(buffer) {
      Module.page.stopMusic();
      music.buffer = buffer;
      music.origin = clock.read();
      music.pending = true;
      startPendingMusic();
    },
    stopMusic() {
      if (Module.playing) fadeOutMusic();
      Module.playing = null;
      music.gain = null;
      music.pending = false;
      if (clock.followsAudio) clock.followPage();
    },
    play() {
      state = 'playing';
      times.playing = performance.now();
      document.body.dataset.state = state;
      ui.menu.hidden = true;
      ui.stage.hidden = false;
      holdWakeLock();
      wake();
      frame(performance.now());
    },
    exit(code) {
      stopPlaying();
      if (state === 'opening') {
        state = 'failed';
        showMenu('This browser offers no WebGL2, which the show needs to draw its picture and ' +
                 'make its music. Try a browser with WebGL2 turned on.', null);
      } else if (code === 0) {
        state = 'ended';
        showMenu('The show has ended.', ui.again);
      } else {
        state = 'failed';
        showMenu('The show cannot go on: ' + lastError, null);
      }
    },
    contextLost() {
      stopPlaying();
      ++run;
      state = 'lost';
      showMenu('The graphics context was lost (the GPU was reset or is busy elsewhere), so the ' +
               'show has stopped. Reload the page to start again.', null);
    },
  },
  // The show's WebAssembly did not load or start, or it stopped: the line says so at once. The
  // first cause is said; the abort it leads to comes again with the error it became.
  onAbort(what) {
    if (state === 'failed') return;
    const opening = state === 'opening';
    state = 'failed';
    if (opening) failedToLoad(`its WebAssembly, drift.wasm (${what})`);
    else showMenu('The show stopped with an error: ' + what, null);
  },
  onRuntimeInitialized() {
    step(() => Module._webOpenPage(testBlocks, testLimit));
    if (state !== 'opening') return;
    if (fixedSize) fitAskedSize();
    if (sizeText !== null && !fixedSize) refuseAskedSize();
    state = 'ready';
    showMenu('A real-time show: music and picture made by your GPU. Escape ends it.', ui.start);
  },
};

function failedToLoad(what) {
  state = 'failed';
  window.pageLoadFailed(what);
}

// A browser fetches no WebAssembly for a page opened from the file system.
if (location.protocol === 'file:') {
  state = 'failed';
  showMenu('This page plays only from a web server: a browser will not run the show from a file ' +
           'opened on its own. Serve this folder, for example with python3 -m http.server in it, ' +
           'and open the address that prints (http://localhost:8000/).', null);
} else {
  const script = document.createElement('script');
  script.src = 'drift.js';
  script.onerror = () => failedToLoad('the show itself, drift.js');
  document.body.appendChild(script);
}
})();
