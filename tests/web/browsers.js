// The two browsers the web tests drive with puppeteer-core, both from Debian: Chromium over CDP
// (headless, WebGL2 on SwiftShader) and Firefox ESR over WebDriver BiDi. Firefox offers WebGL2
// only with an X display and runs an AudioContext only with a sound server, so it gets an Xvfb
// and a pulseaudio (a null sink) of its own, started here and stopped with the browser.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

// A call the browser does not answer in this time fails the test rather than stalling it.
const PROTOCOL_TIMEOUT_MS = 300_000;
const WINDOW = { width: 1280, height: 720 };
const SERVICE_START_MS = 10_000;

const CHROMIUM_FLAGS = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  '--autoplay-policy=no-user-gesture-required', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run',
  `--window-size=${WINDOW.width},${WINDOW.height}`]
  // Chromium will not start its sandbox as root; a user's run keeps it.
  .concat(process.getuid?.() === 0 ? ['--no-sandbox'] : []);

const FIREFOX_PREFS = {
  'media.autoplay.default': 0,
  'media.autoplay.block-webaudio': false,
  'media.cubeb.backend': 'pulse',
  'toolkit.telemetry.reportingpolicy.firstRun': false,
  'browser.shell.checkDefaultBrowser': false,
  // A check that runs long on a busy machine must not stop at the slow-script prompt, which nobody
  // answers here.
  'dom.max_script_run_time': 0,
};

function sleep(ms) {
  return new Promise(done => setTimeout(done, ms));
}

async function waitForFile(file, what) {
  const deadline = Date.now() + SERVICE_START_MS;
  while (!fs.existsSync(file)) {
    if (Date.now() > deadline) throw new Error(`${what} did not start`);
    await sleep(50);
  }
}

// An Xvfb on a display number it picks itself (-displayfd) and reports on its fd 3; -noreset, since
// a server left without clients resets and refuses the clients that connect meanwhile.
function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'],
                     { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), SERVICE_START_MS);
    xvfb.stdio[3].on('data', chunk => {
      text += chunk;
      if (text.includes('\n')) {
        clearTimeout(timer);
        resolve({ process: xvfb, display: ':' + text.trim() });
      }
    });
    xvfb.on('exit', code => reject(new Error('Xvfb exited with ' + code)));
  });
}

// A pulseaudio of the test's own, with a null sink and its socket in `folder`.
async function startPulse(folder) {
  const socket = path.join(folder, 'native');
  const script = path.join(folder, 'default.pa');
  fs.writeFileSync(script, 'load-module module-null-sink sink_name=drift\n' +
                   `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}\n`);
  const env = { ...process.env, HOME: folder, XDG_RUNTIME_DIR: folder, XDG_CONFIG_HOME: folder };
  const pulse = spawn('pulseaudio', ['-n', '-F', script, '--daemonize=no', '--exit-idle-time=-1',
                                     '--use-pid-file=no', '--disable-shm=yes', '--log-target=stderr'],
                      { env, stdio: ['ignore', 'ignore', fs.openSync(path.join(folder, 'pulse.log'), 'w')] });
  await waitForFile(socket, 'pulseaudio');
  return { process: pulse, server: 'unix:' + socket };
}

function stop(child) {
  if (child && child.exitCode === null) child.kill('SIGTERM');
}

// Launches `name` ('chromium' or 'firefox'); `withoutWebgl2` turns WebGL2 off. The result's
// close() also stops the browser's own services.
async function launch(puppeteer, name, scratch, { withoutWebgl2 = false } = {}) {
  if (name === 'chromium') {
    const browser = await puppeteer.launch({
      executablePath: '/usr/bin/chromium', headless: true, protocolTimeout: PROTOCOL_TIMEOUT_MS,
      args: CHROMIUM_FLAGS.concat(withoutWebgl2 ? ['--disable-webgl2'] : []),
      defaultViewport: WINDOW,
    });
    return { browser, close: () => browser.close() };
  }
  const folder = fs.mkdtempSync(path.join(path.resolve(scratch), 'firefox-'));
  const xvfb = await startXvfb();
  let pulse = null;
  try {
    pulse = await startPulse(folder);
    const browser = await puppeteer.launch({
      browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true,
      protocolTimeout: PROTOCOL_TIMEOUT_MS, defaultViewport: WINDOW,
      env: { ...process.env, DISPLAY: xvfb.display, PULSE_SERVER: pulse.server },
      extraPrefsFirefox: { ...FIREFOX_PREFS, ...(withoutWebgl2 ? { 'webgl.enable-webgl2': false } : {}) },
    });
    return {
      browser,
      close: async () => {
        await browser.close();
        stop(pulse.process);
        stop(xvfb.process);
      },
    };
  } catch (error) {
    stop(pulse && pulse.process);
    stop(xvfb.process);
    throw error;
  }
}

module.exports = { launch, sleep };
