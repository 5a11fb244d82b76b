#!/usr/bin/env node
// The web page and its probe in a browser (Chromium on SwiftShader or Firefox ESR on llvmpipe),
// beside the native show.
//
//   drive.js native --capture C --reference R --out DIR   the native side, once for both browsers
//   drive.js browser --browser chromium|firefox --web-build B --modules M --out DIR [--figures]
//
// The probe runs the core's steps in the browser: both programs' reports, the whole precompute
// (words against drift-capture's, block by block), the level meter on the native sound, frames
// against drift-capture's. The page itself is then driven as a person would (page.js). Figures
// and screenshots go to DIR/<browser>. With --figures it also times one frame per schedule row.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const { launch } = require('./browsers');
const { serve } = require('./serve');
const { Checks, testPage } = require('./page');

const FRAME_SIZE = [960, 540];
const BLOCK_COUNT = 23;
const SAMPLE_FRAMES = 6_029_312;
const WORD_RANGE = [3840, 28799];
const MIN_CORRELATION = 0.9;
const SILENT_RMS = 16.0; // a native block whose words stay this close to 16384 is silent
const PIXEL_TOLERANCE = 8; // of 255, per channel
const LIT_LEVEL = 38; // a pixel is lit when a channel exceeds this (above the scan-line tint)
// The frames held to the native ones at 960 x 540, each in the middle of the row that shows it:
// [name, what the row shows, largest share of pixels that differ by more than PIXEL_TOLERANCE,
// largest gap between the shares of lit pixels]. The bounds come from what SwiftShader gives
// beside llvmpipe: a card differs in 4-5 % of its pixels. Where
// the hash noise fills the picture, sin's differences at large arguments give other noise cells
// and so other pixels: the outro differs in about half of them, the walls and the terrain in
// nearly all (91 % for the walls, whose lit shares were 0.075 apart), so there only the share of
// lit pixels is held (and the outro's gross match).
const FRAME_CASES = [['card', 'text card 1', 0.10, 0.02], ['walls', 'cell walls', null, 0.10],
                     ['terrain', 'terrain', null, 0.10], ['outro', 'logo outro', 0.60, 0.05]];
// Times the level meter is read at, in turn: forward through the piece, past the end of the
// sound, then back to the start (the tick replay starts afresh). The music keeps the meter full
// most of the time, so times where it is not are added from the native sound.
const LEVEL_TIMES = [0.0, 0.016, 0.5, 7.25, 20.0, 20.1, 33.3, 47.9, 60.0, 88.8, 101.0, 120.5, 134.0,
                     136.7, 140.0, 179.99, 2.0, 2.5];
const UNSATURATED_TIMES = 8;
const SCAN_STEP = 0.01; // seconds between the positions scanned for them
const WAVE_HEADER_BYTES = 44;

function options(argv) {
  const found = { mode: argv[0], figures: false };
  for (let i = 1; i < argv.length; ++i) {
    const name = argv[i].replace(/^--/, '');
    if (name === 'figures') found.figures = true;
    else found[name.replace(/-(.)/g, (_, c) => c.toUpperCase())] = argv[++i];
  }
  return found;
}

// The schedule's rows as the native side reads them from the picture program: { start, end, shows }.
function scheduleRows(reference) {
  return execFileSync(reference, ['schedule'], { encoding: 'utf8' }).trim().split('\n').map(line => {
    const [start, end, ...shows] = line.split(' ');
    return { start: Number(start), end: Number(end), shows: shows.join(' ') };
  });
}

const rowMiddle = row => (row.start + row.end) / 2;

function middleOfRowShowing(rows, shows) {
  const row = rows.find(r => r.shows === shows);
  if (!row) throw new Error(`no schedule row shows ${shows}`);
  return rowMiddle(row);
}

// [name, time, bounds...] of each frame held, and with --figures one frame in each row's middle.
function frameCases(reference, figures) {
  const rows = scheduleRows(reference);
  const held = FRAME_CASES.map(([name, shows, ...bounds]) => [name, middleOfRowShowing(rows, shows), ...bounds]);
  return held.concat(figures ? rows.map((row, i) => [`row ${i + 1}`, rowMiddle(row), null, null]) : []);
}

// --- The native side --------------------------------------------------------------------------

function leftWords(file) {
  const bytes = fs.readFileSync(file);
  const frames = (bytes.length - WAVE_HEADER_BYTES) / 4;
  const left = new Uint16Array(frames);
  for (let i = 0; i < frames; ++i) left[i] = bytes.readUInt16LE(WAVE_HEADER_BYTES + 4 * i);
  return left;
}

// Times, spread over the piece, at which the native left words give a level between 0 and 1.
function unsaturatedTimes(words) {
  const found = [];
  for (let step = 0; step < Math.floor(136.0 / SCAN_STEP); ++step) {
    const t = step * SCAN_STEP;
    const position = Math.floor(44100 * t);
    let sum = 0;
    for (let i = Math.max(position - 256, 0); i < Math.min(position + 256, words.length); ++i)
      sum += (words[i] - 16384) ** 2;
    const level = sum / 2 ** 20 * 3 / 256;
    if (level > 0.05 && level < 0.95 && (!found.length || t - found[found.length - 1] > 136.0 / (2 * UNSATURATED_TIMES)))
      found.push(t);
  }
  return found.slice(0, UNSATURATED_TIMES);
}

function prepareNative(args) {
  const native = path.join(args.out, 'native');
  fs.rmSync(native, { recursive: true, force: true });
  fs.mkdirSync(native, { recursive: true });
  const times = frameCases(args.reference, args.figures).map(c => c[1]);
  const start = Date.now();
  execFileSync(args.capture, ['--audio', path.join(native, 'native.wav'), '--size', FRAME_SIZE.join('x'),
                              '--at', times.join(','), '--frames', path.join(native, 'frames'), '--quiet']);
  console.log(`native drift-capture (precompute and ${times.length} frames at ${FRAME_SIZE.join('x')}): ` +
              `${((Date.now() - start) / 1000).toFixed(1)} s`);
  const levelTimes = LEVEL_TIMES.slice(0, -2).concat(unsaturatedTimes(leftWords(path.join(native, 'native.wav'))))
    .sort((a, b) => a - b).concat(LEVEL_TIMES.slice(-2));
  const levels = execFileSync(args.reference, ['level', path.join(native, 'native.wav'), ...levelTimes.map(String)],
                              { encoding: 'utf8' }).trim().split('\n').map(line => line.split(' ').map(Number));
  const frameTimes = Object.fromEntries(times.map((t, i) => [t, `frames/frame-${String(i).padStart(6, '0')}.png`]));
  fs.writeFileSync(path.join(native, 'expected.json'), JSON.stringify({ levelTimes, levels, frameTimes }));
  if (args.figures) fs.writeFileSync(path.join(native, 'timing.txt'),
    execFileSync(args.reference, ['timing', FRAME_SIZE.join('x'), ...times.map(String)], { encoding: 'utf8' }));
  return 0;
}

// --- The probe --------------------------------------------------------------------------------

function checkReport(checks, report, name) {
  const logs = [report.programLog, ...report.shaders.map(s => s.log)];
  checks.expect(report.linked === 1 && report.shaders.length === 2 && report.shaders.every(s => s.compiled === 1),
                `${name} program: both stages compile and the program links`);
  checks.expect(logs.every(log => log.trim() === ''), `${name} program: every log is empty ${JSON.stringify(logs)}`);
}

async function checkWords(checks, page, args, native, figures) {
  const blocks = await page.evaluate('probe.words()');
  const quiet = []; // not silent, yet below the bound
  for (const block of blocks) {
    const silent = block.nativeRms < SILENT_RMS;
    figures.blocks.push(block);
    console.log(`block ${String(block.block).padStart(2)}: correlation ${block.correlation.toFixed(4)}, rms page ` +
                `${block.pageRms.toFixed(0)} native ${block.nativeRms.toFixed(0)}, words ${block.min}..${block.max}` +
                (silent ? ' (silent)' : ''));
    checks.expect(block.unequal === 0, `block ${block.block}: left equals right`);
    checks.expect(WORD_RANGE[0] <= block.min && block.max <= WORD_RANGE[1],
                  `block ${block.block}: words in ${WORD_RANGE.join('..')}`);
    if (!silent && !(block.correlation > MIN_CORRELATION)) quiet.push(block);
  }
  console.log(`${quiet.length} non-silent blocks below ${MIN_CORRELATION}`);
  // The drums' hash noise depends on sin, which differs between implementations: a block that
  // it holds below is held to the instruments-only mix instead. The least correlated block is
  // always measured so, for the figures.
  const loud = blocks.filter(b => b.nativeRms >= SILENT_RMS);
  const least = loud.reduce((a, b) => (b.correlation < a.correlation ? b : a));
  const held = quiet.concat(quiet.includes(least) ? [] : [least]);
  execFileSync(args.reference, ['instruments-only', path.join(native, 'instruments.raw'), ...held.map(b => String(b.block))]);
  for (const [index, block] of held.entries()) {
    const only = await page.evaluate((b, i) => probe.instrumentsOnly(b, 'instruments.raw', i), block.block, index);
    figures.instrumentsOnly.push({ block: block.block, full: block.correlation, ...only });
    checks.expect(only.correlation > MIN_CORRELATION,
                  `block ${block.block}: full mix ${block.correlation.toFixed(4)}, instruments only ` +
                  `${only.correlation.toFixed(4)} > ${MIN_CORRELATION}`);
  }
}

async function checkLevels(checks, page, expected) {
  const got = await page.evaluate(times => probe.levels(times), expected.levelTimes);
  checks.expect(got.length === expected.levels.length, `the level meter read at ${got.length} times`);
  expected.levelTimes.forEach((t, i) => {
    const [scale, beats] = got[i] || [];
    const [wantScale, wantBeats] = expected.levels[i];
    checks.expect(Math.fround(wantScale) === scale && wantBeats === beats,
                  `level meter at ${t.toFixed(3)} s: iScale ${scale} iNBeats ${beats}, native ${wantScale} ${wantBeats}`);
  });
}

async function checkFrames(checks, page, out, cases, expected, figures) {
  for (const [name, t, mostDiffering, mostLitGap] of cases) {
    const result = await page.evaluate((...a) => probe.frame(...a), t, expected.frameTimes[t], PIXEL_TOLERANCE, LIT_LEVEL);
    const png = Buffer.from(result.png.split(',', 2)[1], 'base64');
    delete result.png;
    fs.writeFileSync(path.join(out, `page-${name.replace(/ /g, '')}-${t}.png`), png);
    figures.frames.push({ name, time: t, ...result });
    console.log(`frame ${name} at ${t} s: ${result.seconds.toFixed(1)} s, ${(100 * result.differing).toFixed(2)} % of ` +
                `pixels differ by more than ${PIXEL_TOLERANCE}/255, lit ${result.litPage.toFixed(3)} page ` +
                `${result.litNative.toFixed(3)} native`);
    if (mostDiffering !== null)
      checks.expect(result.differing < mostDiffering, `frame ${name} at ${t} s: under ${100 * mostDiffering} % of pixels differ`);
    if (mostLitGap !== null)
      checks.expect(Math.abs(result.litPage - result.litNative) < mostLitGap,
                    `frame ${name} at ${t} s: shares of lit pixels within ${mostLitGap}`);
  }
}

async function testProbe(checks, context, base, out, native, cases, figures) {
  const expected = JSON.parse(fs.readFileSync(path.join(native, 'expected.json'), 'utf8'));
  const page = await context.browser.newPage();
  await page.goto(`${base}/probe/probe.html`);
  await page.waitForFunction('window.probeReady === true', { timeout: 60_000 });
  await page.evaluate(size => probe.open(...size), FRAME_SIZE);
  const precompute = await page.evaluate('probe.precompute()');
  figures.pagePrecompute = precompute.seconds;
  console.log(`page precompute of ${BLOCK_COUNT} blocks: ${precompute.seconds.toFixed(2)} s`);
  checks.expect(precompute.frames === SAMPLE_FRAMES, `precompute gives ${SAMPLE_FRAMES} frames`);
  checkReport(checks, await page.evaluate('probe.report(0)'), 'sound');
  await checkWords(checks, page, context.args, native, figures);
  await page.evaluate('probe.loadNativeSound()');
  await checkLevels(checks, page, expected);
  await page.evaluate('probe.preparePicture()');
  checkReport(checks, await page.evaluate('probe.report(1)'), 'picture');
  await checkFrames(checks, page, out, cases, expected, figures);
  await page.close();
}

function printFigures(figures, native) {
  const lines = fs.readFileSync(path.join(native, 'timing.txt'), 'utf8').trim().split('\n').map(l => l.split(' '));
  const nativePrecompute = Number(lines.find(l => l[0] === 'precompute')[1]);
  const nativeFrames = Object.fromEntries(lines.filter(l => l[0] === 'frame').map(l => [Number(l[1]), Number(l[2])]));
  console.log(`precompute of ${BLOCK_COUNT} blocks: page ${figures.pagePrecompute.toFixed(2)} s, native ${nativePrecompute.toFixed(2)} s`);
  console.log(`frame at ${FRAME_SIZE.join('x')}        page s  native s  differing  lit page  lit native`);
  for (const f of figures.frames)
    console.log(`${f.name.padEnd(8)} at ${f.time.toFixed(1).padStart(6)} s  ${f.seconds.toFixed(2).padStart(6)}  ` +
                `${nativeFrames[f.time].toFixed(3).padStart(8)}  ${(100 * f.differing).toFixed(2).padStart(8)} %  ` +
                `${f.litPage.toFixed(3).padStart(8)}  ${f.litNative.toFixed(3).padStart(10)}`);
}

async function runBrowser(args) {
  for (const built of ['page/drift.js', 'page/drift.wasm', 'probe/probe.js']) {
    if (!fs.existsSync(path.join(args.webBuild, built))) {
      console.log(`${path.join(args.webBuild, built)} is missing: build the page first (bash tools/web.sh or tools/test.sh)`);
      return 1;
    }
  }
  const puppeteer = require(path.join(path.resolve(args.modules), 'puppeteer-core'));
  const native = path.join(args.out, 'native');
  const out = path.join(args.out, args.browser);
  fs.rmSync(out, { recursive: true, force: true });
  fs.mkdirSync(out, { recursive: true });
  const server = await serve({ web: path.join(args.webBuild, 'page'), probe: path.join(args.webBuild, 'probe'), native });
  const base = `http://127.0.0.1:${server.address().port}`;
  const checks = new Checks();
  const figures = { browser: args.browser, blocks: [], instrumentsOnly: [], frames: [] };
  const open = flags => launch(puppeteer, args.browser, out, flags);
  try {
    const context = { args, ...(await open()) };
    try {
      await testProbe(checks, context, base, out, native, frameCases(args.reference, args.figures), figures);
    } finally {
      await context.close();
    }
    await testPage(checks, open, base, out, figures,
                   { name: args.browser, folder: path.join(args.webBuild, 'page'), full: args.figures });
  } finally {
    server.close();
  }
  if (args.figures) printFigures(figures, native);
  fs.writeFileSync(path.join(out, 'figures.json'), JSON.stringify(figures, null, 1));
  console.log(`figures and screenshots: ${path.resolve(out)}`);
  console.log(checks.failed.length ? `${checks.failed.length} checks failed` : 'all checks passed');
  return checks.failed.length ? 1 : 0;
}

async function main() {
  const args = options(process.argv.slice(2));
  if (args.mode === 'native') return prepareNative(args);
  if (args.mode === 'browser') return runBrowser(args);
  console.log('usage: drive.js native --capture C --reference R --out DIR [--figures] | ' +
              'drive.js browser --browser chromium|firefox --web-build B --modules M --out DIR [--figures]');
  return 2;
}

main().then(code => process.exit(code), error => {
  console.error(error);
  process.exit(1);
});
