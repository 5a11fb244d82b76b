// The page around the show: Start, the precompute's progress, the picture on every animation
// frame at a render size that fits the GPU, one clock for music and picture, Escape, full screen,
// and the messages for the end, a browser without WebGL2, a lost graphics context, a silent show
// and a page opened as a file. The show itself is drift.js, loaded from here.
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
// and turns the size rule off; for the tests, ?blocks=N precomputes N of the 23 blocks (a shorter
// piece) and ?limit=S ends the show after S seconds, not 180.
const address = new URLSearchParams(location.search);
const testBlocks = Number(address.get('blocks')) || 0;
const askedSize = (address.get('size') || '').split('x').map(n => Math.floor(Number(n)) || 0);
const fixedSize = askedSize.length === 2 && askedSize[0] > 0 && askedSize[1] > 0;
const testLimit = Number(address.get('limit')) || 0;

const SILENCE_CHECK_MS = 1000;  // the audio context must run this soon after Start
const IDLE_MS = 3000;           // the cursor and the Full screen button hide after this without a move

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
  followsAudio: false, base: 0, mark: 0, last: 0,
  pageSeconds: () => performance.now() / 1000,
  audioSeconds() {
    const audio = Module.audio;
    return audio.currentTime - (audio.baseLatency || 0);
  },
  read() {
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
  },
};

// The music: the soundtrack's AudioBuffer, started at once where the context runs, else as soon
// as it does, at the picture's time then.
const music = { buffer: null, origin: 0, pending: false, refusal: '', offset: 0, startedAt: 0 };

function startMusic(offset) {
  const audio = Module.audio;
  music.pending = false;
  music.offset = offset;
  music.startedAt = audio.currentTime;
  if (offset >= music.buffer.duration) return;
  const source = audio.createBufferSource();
  source.buffer = music.buffer;
  source.connect(audio.destination);
  source.start(0, offset);
  Module.playing = source;
  clock.followAudio(audio.currentTime);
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
const sizing = {
  rule: null, frames: [], lastFrameAt: null, row: 0, frameCount: 0,
  timer: null, queries: [], gpuTimes: [],
};

function gl() {
  return ui.show.getContext('webgl2');
}

function setRenderSize(width, height) {
  step(() => Module._webSetRenderSize(width, height));
  document.body.dataset.renderSize = `${width}x${height}`;
  (times.sizes = times.sizes || []).push([performance.now(), `${width}x${height}`]);
}

// The size asked for, scaled down to what the GPU and the browser can draw.
function fitAskedSize() {
  const context = gl();
  const renderbuffer = context.getParameter(context.MAX_RENDERBUFFER_SIZE);
  const viewport = context.getParameter(context.MAX_VIEWPORT_DIMS);
  let size = renderSize.fit(askedSize[0], askedSize[1], [[renderbuffer, renderbuffer], [viewport[0], viewport[1]]]);
  setRenderSize(size.width, size.height);
  const given = renderSize.fit(size.width, size.height, [[context.drawingBufferWidth, context.drawingBufferHeight]]);
  if (given.scaled) setRenderSize(given.width, given.height);
  if (size.scaled || given.scaled) {
    size = given;
    setNote('size', `The picture is drawn at ${size.width} \u00d7 ${size.height}, scaled down from the ` +
                    `${askedSize[0]} \u00d7 ${askedSize[1]} asked for, the most this GPU can draw.`);
  }
}

function startSizing() {
  sizing.frames = [];
  sizing.lastFrameAt = null;
  sizing.gpuTimes = [];
  if (fixedSize) return;
  const [width, height] = renderSize.SIZES[0];
  setRenderSize(width, height);
  sizing.rule = renderSize.start(0, performance.now());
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

// Between two frames: the size rule on the frame intervals of the last second at this size.
function adaptSize(now) {
  if (sizing.lastFrameAt !== null) sizing.frames.push({ end: now, ms: now - sizing.lastFrameAt });
  sizing.lastFrameAt = now;
  if (fixedSize) return;
  const recent = sizing.frames.filter(f => f.end > now - renderSize.WINDOW_MS);
  sizing.frames = recent.length ? recent : sizing.frames.slice(-1);
  const row = Module._webScheduleRow();
  const before = sizing.rule.index;
  sizing.rule = renderSize.next(sizing.rule, {
    now, frames: sizing.frames.map(f => f.ms), rowChanged: row !== sizing.row,
    gpuMs: sizing.gpuTimes.length ? renderSize.median(sizing.gpuTimes) : null,
  });
  sizing.row = row;
  if (sizing.rule.index === before) return;
  const [width, height] = renderSize.SIZES[sizing.rule.index];
  setRenderSize(width, height);
  sizing.frames = [];
  sizing.lastFrameAt = null;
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

// A lock is released when the page is hidden; it is taken again when it is shown.
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible' && state === 'playing') holdWakeLock();
});
ui.stage.addEventListener('mousemove', wake);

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
// elsewhere the finish waits for the compile.
function buildProgram(name, start, finish, then) {
  times[name + 'Start'] = performance.now();
  const program = step(start);
  const poll = () => {
    if (!step(() => Module._webProgramReady(program))) {
      nextFrame(poll);
      return;
    }
    step(finish);
    times[name + 'Built'] = performance.now();
    if (state === 'precompute') then();
  };
  poll();
}

const precompute = { left: 0, pictureBuilt: false };

// One step per animation frame: the blocks, with the picture program built before the last one,
// then the show on the frame after the last block.
function precomputeNext() {
  if (precompute.left === 1 && !precompute.pictureBuilt) {
    precompute.pictureBuilt = true;
    buildProgram('picture', () => Module._webStartPictureProgram(), () => Module._webFinishPictureProgram(),
                 () => nextFrame(precomputeNext));
    return;
  }
  if (precompute.left > 0) {
    precompute.left = step(() => Module._webPrecomputeBlock());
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
  precompute.pictureBuilt = false;
  const token = run;
  setTimeout(() => { if (token === run) checkSound(); }, SILENCE_CHECK_MS);
  afterPaint(() => {
    times.painted = performance.now();
    buildProgram('sound', () => Module._webStartSoundProgram(), () => Module._webFinishSoundProgram(),
                 () => nextFrame(precomputeNext));
  });
}

// ---- Playing --------------------------------------------------------------------------------
function frame(now) {
  if (state !== 'playing') return;
  startPendingMusic();
  adaptSize(now);
  const query = beginGpuTimer();
  step(() => Module._webFrame());
  if (state !== 'playing') return;
  endGpuTimer(query);
  if (times.firstFrame === undefined) times.firstFrame = performance.now();
  ++sizing.frameCount;
  requestAnimationFrame(frame);
}

function stopPlaying() {
  if (document.fullscreenElement) document.exitFullscreen();
  releaseWakeLock();
  clearTimeout(idleTimer);
  ui.stage.classList.remove('idle');
}

ui.start.addEventListener('click', () => {
  resumeAudio();
  startPrecompute();
});

ui.again.addEventListener('click', () => {
  resumeAudio();
  times = { click: performance.now() };
  startSizing();
  step(() => Module._webPlay());
});

// In full screen the browser keeps Escape for leaving it; a keyboard lock hands Escape to the
// show (holding it still leaves full screen) where the browser offers one.
ui.fullscreen.addEventListener('click', () => {
  ui.stage.requestFullscreen()
    .then(() => navigator.keyboard && navigator.keyboard.lock(['Escape']))
    .catch(() => {});
});

// Escape ends the show, or stops the precompute (answered once a compile that blocks has ended)
// and goes back to Start.
document.addEventListener('keydown', event => {
  if (event.key !== 'Escape') return;
  times.escape = performance.now();
  if (state === 'playing') {
    step(() => Module._webEnd());
  } else if (state === 'precompute') {
    ++run;
    state = 'ready';
    showMenu('The precompute was stopped. Start plays the show from the beginning.', ui.start);
  }
});

const Module = window.Module = {
  print: line => console.log(line),
  printErr: line => { lastError = line; console.warn(line); },
  audio: null,
  playing: null,
  page: {
    get times() { return times; },
    clock: () => clock.read(),
    // Where the music is at the output now (seconds into the soundtrack), or null.
    musicTime: () => (Module.playing ? music.offset + Math.max(0, clock.audioSeconds() - music.startedAt) : null),
    get frameCount() { return sizing.frameCount; },
    progress(done, total) {
      precompute.left = total - done;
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
      if (Module.playing) Module.playing.stop();
      Module.playing = null;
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
  onRuntimeInitialized() {
    step(() => Module._webOpenPage(testBlocks, testLimit));
    if (state !== 'opening') return;
    if (fixedSize) fitAskedSize();
    state = 'ready';
    showMenu('A real-time show: music and picture made by your GPU. Escape ends it.', ui.start);
  },
};

// A browser fetches no WebAssembly for a page opened from the file system.
if (location.protocol === 'file:') {
  state = 'failed';
  showMenu('This page must be served by a web server, not opened as a file: run bash tools/web.sh ' +
           'and open the address it prints.', null);
} else {
  const script = document.createElement('script');
  script.src = 'drift.js';
  document.body.appendChild(script);
}
})();
