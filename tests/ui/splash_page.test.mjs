// The splash page in headless Chromium. The page is served from ui/ by a loopback server, and a scripted
// stand-in for the shell's bridge (window.mekadoShell) decides when and how the two commands answer and
// when "sidecar://failed" arrives, so every order of the page's asynchronous inputs can be replayed.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
// The test command installs the driver into the build folder and names it here.
const modules = process.env.PAGE_TEST_MODULES ?? path.join(here, 'node_modules');
const { chromium } = createRequire(path.join(modules, 'index.js'))('playwright-core');
const uiDir = process.env.UI_DIR ?? path.resolve(here, '../../ui');
const screenshotDir = process.env.SCREENSHOT_DIR ?? path.join(here, 'screenshots');
const browserPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

const STRINGS = (() => {
  const text = readFileSync(path.join(uiDir, 'strings.js'), 'utf8');
  return JSON.parse(text.slice(text.indexOf('{'), text.lastIndexOf('}') + 1));
})();
const EN = STRINGS.en;
const TR = STRINGS.tr;

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.svg': 'image/svg+xml' };

let server;
let origin;
let browser;

before(async () => {
  server = createServer((request, response) => {
    const name = new URL(request.url, 'http://127.0.0.1').pathname.replace(/^\/+/, '') || 'index.html';
    if (!['index.html', 'strings.js', 'icon.svg'].includes(name)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[path.extname(name)] });
    response.end(readFileSync(path.join(uiDir, name)));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: browserPath, args: ['--no-sandbox'] });
  mkdirSync(screenshotDir, { recursive: true });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
});

// Runs in the page before its own scripts. Each command is answered as `plan` says: {value}, {error},
// or "held" (answered later by the test through window.__shell.answer). Unknown commands are refused
// the way the framework refuses them. Events reach only handlers whose subscription has completed.
function installFakeShell(plan) {
  const calls = [];
  const held = new Map();
  const handlers = new Map();
  const answerWith = (how, resolve, reject) => {
    if ('error' in how) reject(new Error(how.error));
    else resolve(how.value);
  };
  const invoke = (command, args) => {
    calls.push({ command, args });
    if (!(command in plan)) return Promise.reject(new Error(`command ${command} not found`));
    return new Promise((resolve, reject) => {
      if (plan[command] === 'held') held.set(command, { resolve, reject });
      else answerWith(plan[command], resolve, reject);
    });
  };
  const listen = (event, handler) => {
    calls.push({ command: 'listen', args: { event } });
    return Promise.resolve().then(() => {
      const list = handlers.get(event) ?? [];
      list.push(handler);
      handlers.set(event, list);
      return () => Promise.resolve();
    });
  };
  window.mekadoShell = Object.freeze({ invoke, listen });
  window.__shell = {
    calls,
    listening: (event) => (handlers.get(event) ?? []).length,
    // A missing payload is left out of the event object altogether.
    emit: (event, ...payload) => {
      for (const handler of handlers.get(event) ?? [])
        handler(payload.length ? { event, payload: payload[0] } : { event });
    },
    answer: (command, how) => {
      const call = held.get(command);
      held.delete(command);
      answerWith(how, call.resolve, call.reject);
    },
    isHeld: (command) => held.has(command),
  };
}

// Opens the splash page with the given bridge plan (null: no bridge at all). Page errors are collected
// and checked when the test ends: the page must never throw, whatever it is sent.
async function openSplash(t, { shell = {}, strings, clock = false, media } = {}) {
  const page = await browser.newPage({ viewport: { width: 960, height: 600 } });
  t.after(() => page.close());
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  t.after(() => assert.deepEqual(errors, [], 'the page threw'));
  if (media) await page.emulateMedia(media);
  if (clock) {
    // Paused: the page's timers move only when the test moves the clock.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  if (strings !== undefined) {
    await page.route('**/strings.js', (route) =>
      strings === null ? route.fulfill({ status: 404 }) : route.fulfill({ contentType: 'text/javascript', body: strings }));
  }
  if (shell !== null) await page.addInitScript(installFakeShell, shell);
  await page.goto(`${origin}/index.html`);
  return page;
}

// What a person sees (and what a screen reader reads) on the page now.
function view(page) {
  return page.evaluate(() => {
    const shown = (selector) => getComputedStyle(document.querySelector(selector)).display !== 'none';
    const text = (selector) => document.querySelector(selector).textContent;
    return {
      lang: document.documentElement.lang,
      failed: document.body.classList.contains('failed'),
      loadingShown: shown('.loading'),
      errorShown: shown('.error'),
      title: text('.loading h1'),
      status: text('#status'),
      progressLabel: document.querySelector('.bar').getAttribute('aria-label'),
      failedTitle: text('.error h1'),
      failedBody: text('.error p'),
      reason: text('#reason'),
    };
  });
}

const loadingIn = (table, lang) => ({
  lang,
  failed: false,
  loadingShown: true,
  errorShown: false,
  title: table.title,
  status: table.body,
  progressLabel: table.progressLabel,
  failedTitle: table.failedTitle,
  failedBody: table.failedBody,
  reason: '',
});

const failedIn = (table, lang, { title = table.failedTitle, body = table.failedBody, reason }) => ({
  ...loadingIn(table, lang),
  failed: true,
  loadingShown: false,
  errorShown: true,
  failedTitle: title,
  failedBody: body,
  reason,
});

const untilListening = (page) => page.waitForFunction(() => window.__shell.listening('sidecar://failed') > 0);
const emitFailure = (page, ...payload) =>
  page.evaluate((args) => window.__shell.emit('sidecar://failed', ...args), payload);
const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
const shoot = (page, name) => page.screenshot({ path: path.join(screenshotDir, name) });

const quiet = { splash_locale: { value: 'en' }, splash_failure: { value: null } };

describe('loading state', () => {
  test('paints in English from the start and asks the shell only what it may', async (t) => {
    const page = await openSplash(t, { shell: quiet });
    await untilListening(page);
    await settle(page);
    assert.deepEqual(await view(page), loadingIn(EN, 'en'));
    const calls = await page.evaluate(() => window.__shell.calls.map((call) => call.command + ' ' + JSON.stringify(call.args)));
    assert.deepEqual(calls.sort(), ['listen {"event":"sidecar://failed"}', 'splash_failure {}', 'splash_locale {}']);
    assert.equal(await page.title(), 'Mekado');
    await shoot(page, 'splash-loading.png');
  });

  test('the locale answer "tr" turns every text Turkish', async (t) => {
    const page = await openSplash(t, { shell: { ...quiet, splash_locale: { value: 'tr' } } });
    await page.waitForFunction(() => document.documentElement.lang === 'tr');
    assert.deepEqual(await view(page), loadingIn(TR, 'tr'));
    await shoot(page, 'splash-turkish.png');
  });

  const englishAnswers = [
    ['a rejected command', { error: 'Command splash_locale not allowed by ACL' }],
    ['an unsupported language', { value: 'de' }],
    ['a language in capitals', { value: 'TR' }],
    ['an empty answer', { value: '' }],
    ['a number', { value: 42 }],
    ['null', { value: null }],
    ['a name inherited by every object', { value: 'constructor' }],
  ];
  for (const [name, answer] of englishAnswers) {
    test(`stays English after ${name}`, async (t) => {
      const page = await openSplash(t, { shell: { ...quiet, splash_locale: 'held' } });
      await page.waitForFunction(() => window.__shell.isHeld('splash_locale'));
      await page.evaluate((how) => window.__shell.answer('splash_locale', how), answer);
      await settle(page);
      assert.deepEqual(await view(page), loadingIn(EN, 'en'));
    });
  }

  test('a pending-failure answer of null or a rejection leaves the loading state', async (t) => {
    for (const answer of [{ value: null }, { error: 'gone' }]) {
      const page = await openSplash(t, { shell: { ...quiet, splash_failure: answer } });
      await untilListening(page);
      await settle(page);
      assert.deepEqual(await view(page), loadingIn(EN, 'en'), JSON.stringify(answer));
    }
  });

  test('an empty text in the Turkish table falls back to English', async (t) => {
    const tables = { en: EN, tr: { ...TR, title: '', body: undefined } };
    const page = await openSplash(t, {
      shell: { ...quiet, splash_locale: { value: 'tr' } },
      strings: `window.__MEKADO_SPLASH__ = ${JSON.stringify(tables)};`,
    });
    await page.waitForFunction(() => document.documentElement.lang === 'tr');
    assert.deepEqual(await view(page), { ...loadingIn(TR, 'tr'), title: EN.title, status: EN.body });
  });
});

describe('failed state', () => {
  const notInstalled = { code: 'not-installed', detail: '/Volumes/Mekado/Mekado.app' };
  // Each failure as it comes from the shell, and the failed state it must leave in English.
  const cases = [
    ['not-installed has its own title and body, then the path', notInstalled, {
      title: 'Move Mekado to Applications',
      body: 'Quit Mekado, drag it onto the Applications folder in the installer window, then open it from there.',
      reason: `${EN['error.not-installed']}\n\n/Volumes/Mekado/Mekado.app`,
    }],
    ['spawn keeps the general title, the detail under the message', { code: 'spawn', detail: 'No such file or directory' }, {
      reason: 'The engine process could not be started.\n\nNo such file or directory',
    }],
    ['stdout without detail has no blank line', { code: 'stdout', detail: null }, {
      reason: "The engine's output channel could not be read.",
    }],
    ['an empty detail counts as none', { code: 'timeout', detail: '' }, { reason: EN['error.timeout'] }],
    ['the detail is shown verbatim', { code: 'protocol', detail: 'bad token — {"x":\n  <b>' }, {
      reason: `${EN['error.protocol']}\n\nbad token — {"x":\n  <b>`,
    }],
    ['an unknown code reads "Unknown error."', { code: 'melted', detail: null }, { reason: 'Unknown error.' }],
    ['a code that names an inherited member is unknown too', { code: '__proto__', detail: null }, { reason: 'Unknown error.' }],
    ['an event without payload', undefined, { reason: 'Unknown error.' }],
    ['an event with a null payload', null, { reason: 'Unknown error.' }],
  ];

  for (const [name, payload, expected] of cases) {
    test(`event: ${name}`, async (t) => {
      const page = await openSplash(t, { shell: quiet });
      await untilListening(page);
      await emitFailure(page, ...(payload === undefined ? [] : [payload]));
      assert.deepEqual(await view(page), failedIn(EN, 'en', expected));
      const styles = await page.evaluate(() => {
        const reason = getComputedStyle(document.querySelector('#reason'));
        return { whiteSpace: reason.whiteSpace, userSelect: reason.userSelect, bodySelect: getComputedStyle(document.body).userSelect };
      });
      assert.deepEqual(styles, { whiteSpace: 'pre-wrap', userSelect: 'text', bodySelect: 'none' });
    });
  }

  test('a failure pending before the page subscribed is fetched and shown', async (t) => {
    const page = await openSplash(t, { shell: { ...quiet, splash_failure: { value: notInstalled } } });
    await page.waitForFunction(() => document.body.classList.contains('failed'));
    assert.deepEqual(await view(page), failedIn(EN, 'en', cases[0][2]));
    await shoot(page, 'splash-failed.png');
  });

  test('a failure before the locale answer "tr" ends all Turkish, its own title included', async (t) => {
    const page = await openSplash(t, { shell: { ...quiet, splash_locale: 'held' } });
    await untilListening(page);
    await emitFailure(page, notInstalled);
    assert.deepEqual(await view(page), failedIn(EN, 'en', cases[0][2]));
    await page.evaluate(() => window.__shell.answer('splash_locale', { value: 'tr' }));
    await page.waitForFunction(() => document.documentElement.lang === 'tr');
    assert.deepEqual(await view(page), failedIn(TR, 'tr', {
      title: "Mekado'i Uygulamalar'a taşıyın",
      body: TR['failedBodyFor.not-installed'],
      reason: `${TR['error.not-installed']}\n\n/Volumes/Mekado/Mekado.app`,
    }));
    await shoot(page, 'splash-failed-turkish.png');
  });

  test('a later failure replaces the shown one and never brings the loading state back', async (t) => {
    const page = await openSplash(t, { shell: quiet });
    await untilListening(page);
    await emitFailure(page, notInstalled);
    await emitFailure(page, { code: 'server-lost', detail: '/tmp/engine.log' });
    assert.deepEqual(await view(page), failedIn(EN, 'en', { reason: `${EN['error.server-lost']}\n\n/tmp/engine.log` }));
  });

  test('the fetched pending failure and the event may arrive in either order', async (t) => {
    const page = await openSplash(t, { shell: { ...quiet, splash_failure: 'held' } });
    await untilListening(page);
    const spawn = { code: 'spawn', detail: 'denied' };
    await emitFailure(page, spawn);
    await page.evaluate((value) => window.__shell.answer('splash_failure', { value }), spawn);
    await settle(page);
    assert.deepEqual(await view(page), failedIn(EN, 'en', { reason: `${EN['error.spawn']}\n\ndenied` }));
  });
});

describe('without its usual surroundings', () => {
  test('no bridge: English, loading, and the 25-second line still comes', async (t) => {
    const page = await openSplash(t, { shell: null, clock: true });
    assert.deepEqual(await view(page), loadingIn(EN, 'en'));
    await page.clock.runFor(25000);
    assert.deepEqual(await view(page), { ...loadingIn(EN, 'en'), status: EN.stillWorking });
  });

  test('strings.js missing: every text empty, and a failure still switches the state', async (t) => {
    const empty = { lang: 'en', title: '', status: '', progressLabel: '', failedTitle: '', failedBody: '' };
    const page = await openSplash(t, { shell: { ...quiet, splash_locale: { value: 'tr' } }, strings: null });
    await untilListening(page);
    await settle(page);
    assert.deepEqual(await view(page), { ...loadingIn(EN, 'en'), ...empty });
    await emitFailure(page, { code: 'spawn', detail: 'denied' });
    assert.deepEqual(await view(page), { ...failedIn(EN, 'en', { reason: '\n\ndenied' }), ...empty });
  });

  test('strings.js that defines no table behaves the same', async (t) => {
    const page = await openSplash(t, { shell: quiet, strings: 'window.__MEKADO_SPLASH__ = 7;' });
    await untilListening(page);
    assert.equal((await view(page)).title, '');
  });
});

describe('the 25-second line', () => {
  test('appears at 25 s, not before, in the language current then', async (t) => {
    const page = await openSplash(t, { shell: { ...quiet, splash_locale: { value: 'tr' } }, clock: true });
    await page.waitForFunction(() => document.documentElement.lang === 'tr');
    await page.clock.runFor(24900);
    assert.equal((await view(page)).status, TR.body);
    await page.clock.runFor(100);
    assert.equal((await view(page)).status, TR.stillWorking);
  });

  test('a locale answer after the line keeps the line, in the new language', async (t) => {
    const page = await openSplash(t, { shell: { ...quiet, splash_locale: 'held' }, clock: true });
    await page.waitForFunction(() => window.__shell.isHeld('splash_locale'));
    await page.clock.runFor(25000);
    assert.equal((await view(page)).status, EN.stillWorking);
    await page.evaluate(() => window.__shell.answer('splash_locale', { value: 'tr' }));
    await page.waitForFunction(() => document.documentElement.lang === 'tr');
    assert.equal((await view(page)).status, TR.stillWorking);
  });

  test('changes the status line in the failed state too', async (t) => {
    const page = await openSplash(t, { shell: quiet, clock: true });
    await untilListening(page);
    await emitFailure(page, { code: 'timeout', detail: null });
    await page.clock.runFor(25000);
    assert.deepEqual(await view(page), { ...failedIn(EN, 'en', { reason: EN['error.timeout'] }), status: EN.stillWorking });
  });
});

describe('style', () => {
  // The colours the page paints with, and the bar's moving part.
  const look = (page) => page.evaluate(() => {
    const body = getComputedStyle(document.body);
    const bar = document.querySelector('.bar');
    const moving = getComputedStyle(bar, '::after');
    return {
      background: body.backgroundColor,
      foreground: body.color,
      muted: getComputedStyle(document.querySelector('#status')).color,
      animation: moving.animationName,
      duration: moving.animationDuration,
      movingWidth: Math.round(parseFloat(moving.width) / bar.getBoundingClientRect().width * 100),
      movingColour: moving.backgroundColor,
    };
  });
  // The mark's own blue at its centre row, on a screenshot: it must not follow the scheme.
  const markIsOwnBlue = async (page) => {
    const box = await page.locator('.mark').boundingBox();
    const shot = await page.screenshot({ clip: { x: box.x + 36, y: box.y + 10, width: 1, height: 1 } });
    return shot.length > 0 && (await page.evaluate(async (bytes) => {
      const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(1, 1);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      return Array.from(context.getImageData(0, 0, 1, 1).data.slice(0, 3));
    }, [...shot]));
  };

  test('light scheme, with motion', async (t) => {
    const page = await openSplash(t, { shell: quiet, media: { colorScheme: 'light', reducedMotion: 'no-preference' } });
    assert.deepEqual(await look(page), {
      background: 'rgb(255, 255, 255)', foreground: 'rgb(27, 27, 33)', muted: 'rgb(91, 91, 102)',
      animation: 'slide', duration: '1.4s', movingWidth: 40, movingColour: 'rgb(42, 20, 180)',
    });
    assert.deepEqual(await markIsOwnBlue(page), [42, 20, 180]);
  });

  test('dark scheme keeps the mark in its own colours', async (t) => {
    const page = await openSplash(t, { shell: quiet, media: { colorScheme: 'dark', reducedMotion: 'no-preference' } });
    assert.deepEqual(await look(page), {
      background: 'rgb(19, 19, 24)', foreground: 'rgb(229, 225, 233)', muted: 'rgb(201, 197, 208)',
      animation: 'slide', duration: '1.4s', movingWidth: 40, movingColour: 'rgb(191, 192, 255)',
    });
    assert.deepEqual(await markIsOwnBlue(page), [42, 20, 180]);
    await shoot(page, 'splash-dark.png');
    await untilListening(page);
    await emitFailure(page, { code: 'spawn', detail: 'No such file or directory' });
    await shoot(page, 'splash-dark-failed.png');
  });

  test('reduced motion: a still, full bar', async (t) => {
    const page = await openSplash(t, { shell: quiet, media: { reducedMotion: 'reduce' } });
    const { animation, movingWidth } = await look(page);
    assert.deepEqual({ animation, movingWidth }, { animation: 'none', movingWidth: 100 });
  });
});
