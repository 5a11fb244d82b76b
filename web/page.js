// The page around the show: the Start button, the precompute's progress (one block per animation
// frame), the picture on every animation frame, Escape, full screen, and the messages for the
// end, a browser without WebGL2 and a lost graphics context. The show itself is drift.js.
'use strict';

const element = id => document.getElementById(id);
const ui = {
  menu: element('menu'), status: element('status'), precompute: element('precompute'),
  progress: element('progress'), progressText: element('progress-text'), start: element('start'),
  again: element('again'), stage: element('stage'), fullscreen: element('fullscreen'),
};

// Test-only settings from the address: ?blocks=N precomputes N of the 23 blocks (a shorter
// piece), ?size=WxH draws a smaller picture, ?limit=S ends the show after S seconds, not 180.
const address = new URLSearchParams(location.search);
const testBlocks = Number(address.get('blocks')) || 0;
const [testWidth, testHeight] = (address.get('size') || '0x0').split('x').map(n => Number(n) || 0);
const testLimit = Number(address.get('limit')) || 0;

// opening, ready, precompute, playing, ended, failed, lost
let state = 'opening';
let lastError = '';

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

function precomputeNext() {
  if (state !== 'precompute') return;
  const more = step(() => Module._webPrecomputeBlock());
  if (state !== 'precompute') return;
  if (more) requestAnimationFrame(precomputeNext);
  else step(() => Module._webStartShow());
}

function frame() {
  if (state !== 'playing') return;
  step(() => Module._webFrame());
  if (state === 'playing') requestAnimationFrame(frame);
}

// Browsers let audio start only from a gesture, so the AudioContext is made on the click.
function resumeAudio() {
  try {
    Module.audio = Module.audio || new AudioContext();
    Module.audio.resume();
  } catch (e) {
    Module.audio = null;
  }
}

ui.start.addEventListener('click', () => {
  resumeAudio();
  state = 'precompute';
  showMenu('Precomputing the music\u2026', null);
  step(() => Module._webBeginPrecompute());
  requestAnimationFrame(precomputeNext);
});

ui.again.addEventListener('click', () => {
  resumeAudio();
  step(() => Module._webPlay());
});

// In full screen the browser keeps Escape for leaving it; a keyboard lock hands Escape to the
// show (holding it still leaves full screen) where the browser offers one.
ui.fullscreen.addEventListener('click', () => {
  ui.stage.requestFullscreen()
    .then(() => navigator.keyboard && navigator.keyboard.lock(['Escape']))
    .catch(() => {});
});

document.addEventListener('keydown', event => {
  if (event.key === 'Escape' && state === 'playing') step(() => Module._webEnd());
});

var Module = {
  print: line => console.log(line),
  printErr: line => { lastError = line; console.warn(line); },
  audio: null,
  playing: null,
  page: {
    progress(done, total) {
      ui.progress.max = total;
      ui.progress.value = done;
      ui.progressText.textContent = `${done} of ${total} blocks`;
    },
    play() {
      state = 'playing';
      document.body.dataset.state = state;
      ui.menu.hidden = true;
      ui.stage.hidden = false;
      requestAnimationFrame(frame);
    },
    exit(code) {
      if (document.fullscreenElement) document.exitFullscreen();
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
      if (document.fullscreenElement) document.exitFullscreen();
      state = 'lost';
      showMenu('The graphics context was lost (the GPU was reset or is busy elsewhere), so the ' +
               'show has stopped. Reload the page to start again.', null);
    },
  },
  onRuntimeInitialized() {
    step(() => Module._webOpenPage(testBlocks, testWidth, testHeight, testLimit));
    if (state !== 'opening') return;
    state = 'ready';
    showMenu('A real-time show: music and picture made by your GPU. Escape ends it.', ui.start);
  },
};
