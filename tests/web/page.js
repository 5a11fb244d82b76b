// The page itself driven as a person would, in one browser: Start, playing, Escape, play again,
// a lost context, the run limit, and a browser without WebGL2.
'use strict';

const path = require('node:path');

const { sleep } = require('./browsers');

// The page's own tests draw a small picture: a 1920 x 1080 frame takes seconds on a processor.
const PAGE_TEST_SIZE = '320x180';
const QUICK = `?blocks=1&size=${PAGE_TEST_SIZE}`;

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

async function startShow(page, url) {
  await page.goto(url);
  if (!(await waitFor(page, stateIs('ready'), 60))) return false;
  await page.click('#start');
  return (await waitFor(page, stateIs('playing'), 300)) !== null;
}

function audioAdvancing(page) {
  return page.evaluate(() => {
    const audio = Module.audio, before = audio && audio.currentTime;
    return new Promise(done => setTimeout(() => done(audio !== null && audio.state === 'running' &&
                                                     Module.playing !== null && audio.currentTime > before), 500));
  });
}

// Every console error and uncaught exception of `page`, into `errors`.
function collectErrors(page, errors = []) {
  page.on('console', message => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', error => errors.push(String(error)));
  return errors;
}

async function testShowCycle(checks, browser, web, out) {
  const page = await browser.newPage();
  const errors = collectErrors(page);
  await page.goto(web + QUICK);
  checks.expect((await waitFor(page, stateIs('ready'), 60)) !== null && (await visible(page, 'start')),
                'the page offers its Start button');
  await page.screenshot({ path: path.join(out, 'page-ready.png') });
  checks.expect(await startShow(page, web + QUICK), 'Start precomputes and then plays');
  checks.expect(await audioAdvancing(page), 'playing: the audio context runs and its clock advances');
  await sleep(2000);
  await page.screenshot({ path: path.join(out, 'page-playing.png') });
  await page.keyboard.press('Escape');
  const ended = await waitFor(page, stateIs('ended'), 30);
  checks.expect(ended !== null && (await page.evaluate('Module.playing === null')) && (await visible(page, 'again')),
                'Escape ends the show: audio stopped, the page says so and offers to play again');
  await page.screenshot({ path: path.join(out, 'page-ended.png') });
  await page.click('#again');
  checks.expect((await waitFor(page, stateIs('playing'), 30)) !== null && (await audioAdvancing(page)),
                'Play again plays once more');
  await page.evaluate(() => document.getElementById('show').getContext('webgl2')
    .getExtension('WEBGL_lose_context').loseContext());
  const lost = await waitFor(page, stateIs('lost'), 30);
  checks.expect(lost !== null && (await page.evaluate('Module.playing === null')) &&
                (await page.$eval('#status', e => e.textContent)).includes('lost'),
                'a lost context stops the show with a message');
  await page.screenshot({ path: path.join(out, 'page-lost.png') });
  await page.close();
  return errors;
}

async function testRunLimit(checks, browser, web, errors) {
  const page = await browser.newPage();
  collectErrors(page, errors);
  checks.expect(await startShow(page, web + QUICK + '&limit=1.5'), 'a short run limit: the show plays');
  checks.expect((await waitFor(page, stateIs('ended'), 60)) !== null, 'the run limit ends the show as Escape does');
  const fetched = await page.evaluate(() => performance.getEntriesByType('resource').map(r => r.name));
  const folder = web.slice(0, web.lastIndexOf('/') + 1);
  checks.expect(fetched.every(url => url.startsWith(folder)),
                `the page fetches only from its own folder ${JSON.stringify(fetched)}`);
  checks.expect(errors.length === 0, `no errors in the browser's console ${JSON.stringify(errors)}`);
  await page.close();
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

// `open(flags)` launches the browser under test; `base` is the server's address.
async function testPage(checks, open, base, out) {
  const web = `${base}/web/index.html`;
  const context = await open();
  try {
    const errors = await testShowCycle(checks, context.browser, web, out);
    await testRunLimit(checks, context.browser, web, errors);
  } finally {
    await context.close();
  }
  await testWithoutWebgl2(checks, open, web, out);
}

module.exports = { Checks, testPage, waitFor };
