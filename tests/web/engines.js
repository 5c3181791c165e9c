// The three engines the page's tests drive, behind one small interface:
//
//   const browser = await launch(ENGINE, { profile })   'chromium', 'firefox' or 'webkit'
//   const tab = await browser.open(url, viewport)       viewport: { width, height, phone }
//   await tab.evaluate(fn, arg)                         fn runs in the page; its value comes back
//   await tab.waitFor(fn, arg, timeout)                 until fn(arg) is true in the page
//   await tab.click(x, y); await tab.tap(x, y); await tab.key('Escape' | 'Space')
//   await tab.screenshot(file); await tab.problems()    console errors and uncaught exceptions
//   await tab.close(); await browser.close()
//
// Chromium (Debian's chromium) and Firefox (Debian's firefox-esr, over
// WebDriver BiDi) through puppeteer-core; WebKitGTK through Debian's
// WebKitWebDriver, spoken to in plain WebDriver over HTTP, with its
// MiniBrowser on the X display in DISPLAY. Each engine plays into the
// PulseAudio server in PULSE_SERVER, which the caller starts.
//
// WebDriver has no console of its own: for WebKit the caller's server puts
// problemsCatcher at the top of each page it serves (tab.problems reads
// what it caught), and WebKit's touch actions arrive as a mouse's.
'use strict';
const fs = require('fs');
const net = require('net');
const { spawn } = require('child_process');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Catches the page's console errors and uncaught exceptions in the page
// itself, into window.__problems, for an engine whose driver reports none.
const problemsCatcher = `<script>(function () {
  const p = window.__problems = [];
  addEventListener('error', (e) => p.push('uncaught: ' + (e.message || e)));
  addEventListener('unhandledrejection', (e) => p.push('unhandled: ' + (e.reason && e.reason.message || e.reason)));
  const error = console.error;
  console.error = function (...a) { p.push('console: ' + a.join(' ')); return error.apply(console, a); };
})();</script>`;

// ---- Chromium and Firefox: puppeteer-core ------------------------------------------
async function launchPuppeteer(engine, options) {
  const puppeteer = require('puppeteer-core');
  const root = process.getuid && process.getuid() === 0;
  const browser = engine === 'chromium'
    ? await puppeteer.launch({
      executablePath: options.chromium || '/usr/bin/chromium',
      headless: true,
      userDataDir: options.profile,
      args: ['--headless', ...(root ? ['--no-sandbox'] : []), '--disable-gpu', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic',
        '--autoplay-policy=user-gesture-required'],
    })
    : await puppeteer.launch({
      browser: 'firefox',
      executablePath: options.firefox || '/usr/bin/firefox-esr',
      headless: true,
      userDataDir: options.profile,
      extraPrefsFirefox: {
        // As a user's Firefox: no sound before a gesture.
        'media.autoplay.default': 1,
        'media.autoplay.blocking_policy': 0,
        'dom.serviceWorkers.enabled': true,
      },
    });
  const version = await browser.version();
  return {
    engine,
    version,
    raw: browser,
    async open(url, viewport = { width: 1280, height: 800 }) {
      const page = await browser.newPage();
      await page.setViewport(viewport.phone
        ? { width: viewport.width, height: viewport.height, deviceScaleFactor: 3, isMobile: engine === 'chromium', hasTouch: true }
        : { width: viewport.width, height: viewport.height });
      const problems = [];
      page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
      page.on('pageerror', (e) => problems.push(`uncaught: ${e.message}`));
      if (viewport.before) await page.evaluateOnNewDocument(viewport.before);
      if (viewport.media) await page.emulateMediaFeatures(viewport.media);
      await page.goto(url, { waitUntil: 'load' });
      return {
        page,
        problems: async () => problems,
        evaluate: (fn, arg) => page.evaluate(fn, arg),
        async waitFor(fn, arg, timeout) {
          await page.waitForFunction(fn, { timeout, polling: 50 }, arg);
        },
        click: (x, y) => page.mouse.click(x, y),
        tap: (x, y) => page.touchscreen.tap(x, y),
        // Firefox's BiDi input knows the space bar by its character.
        key: (name) => page.keyboard.press(engine === 'firefox' && name === 'Space' ? ' ' : name),
        screenshot: (file) => page.screenshot({ path: file }),
        // The frame whose URL starts with `prefix`, evaluated in.
        inFrame: (prefix) => {
          const frame = page.frames().find((f) => f.url().startsWith(prefix));
          if (!frame) throw new Error(`no frame at ${prefix}`);
          return { evaluate: (fn, arg) => frame.evaluate(fn, arg) };
        },
        close: () => page.close(),
      };
    },
    close: () => browser.close(),
  };
}

// ---- WebKitGTK: WebKitWebDriver ----------------------------------------------------
function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function miniBrowser() {
  for (const dir of ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']) {
    for (const api of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
      const f = `${dir}/${api}/MiniBrowser`;
      if (fs.existsSync(f)) return f;
    }
  }
  throw new Error('no MiniBrowser of WebKitGTK (package libwebkit2gtk-4.1-0)');
}

async function launchWebKit(options) {
  const port = await freePort();
  const driver = spawn(options.webkitDriver || 'WebKitWebDriver', [`--port=${port}`],
    { stdio: ['ignore', 'ignore', options.driverLog ? fs.openSync(options.driverLog, 'a') : 'ignore'] });
  let exited = null;
  driver.on('exit', (code) => { exited = code; });
  async function send(method, path, body) {
    let response, json;
    try {
      response = await fetch(`http://127.0.0.1:${port}${path}`, {
        method, headers: { 'Content-Type': 'application/json; charset=utf-8' }, body: body ? JSON.stringify(body) : undefined,
        signal: AbortSignal.timeout(90000),
      });
      json = await response.json();
    } catch (e) {
      throw new Error(`WebDriver ${method} ${path}: ${e.message}`);
    }
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${json.value && (json.value.message || json.value.error)}`);
    return json.value;
  }
  for (let i = 0; ; ++i) {
    if (exited !== null) throw new Error(`WebKitWebDriver ended with status ${exited}`);
    try {
      await send('GET', '/status');
      break;
    } catch (e) {
      if (i > 100) throw new Error('WebKitWebDriver never answered');
      await sleep(100);
    }
  }
  const session = await send('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: miniBrowser(), args: ['--automation'] } } },
  });
  const s = `/session/${session.sessionId}`;
  const version = `WebKitGTK ${session.capabilities.browserVersion}`;
  // Scripts go over as text: `fn` is a function of one argument.
  const run = (fn, arg) => send('POST', `${s}/execute/sync`, { script: `return (${fn})(arguments[0]);`, args: [arg === undefined ? null : arg] });
  const keys = { Escape: '\uE00C', Space: ' ' };
  async function pointer(type, x, y) {
    await send('POST', `${s}/actions`, {
      actions: [{
        type: 'pointer', id: type, parameters: { pointerType: type },
        actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y) }, { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 }],
      }],
    });
    await send('DELETE', `${s}/actions`);
  }
  return {
    engine: 'webkit',
    version,
    async open(url, viewport = { width: 1280, height: 800 }) {
      // The window, less MiniBrowser's toolbar, is the viewport; a window
      // narrower than the toolbar's least width is not had.
      await send('POST', `${s}/window/rect`, { width: viewport.width, height: viewport.height + 38 });
      await send('POST', `${s}/url`, { url });
      let caught = null;  // what the page caught, once it is closed
      return {
        problems: async () => caught || run(() => window.__problems || ['the page caught nothing: no catcher in it']),
        evaluate: run,
        async waitFor(fn, arg, timeout) {
          const until = Date.now() + timeout;
          for (;;) {
            if (await run(fn, arg)) return;
            if (Date.now() > until) throw new Error('timed out');
            await sleep(50);
          }
        },
        click: (x, y) => pointer('mouse', x, y),
        tap: (x, y) => pointer('touch', x, y),
        async key(name) {
          const value = keys[name] || name;
          await send('POST', `${s}/actions`, { actions: [{ type: 'key', id: 'keys', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }] });
          await send('DELETE', `${s}/actions`);
        },
        async screenshot(file) {
          fs.writeFileSync(file, Buffer.from(await send('GET', `${s}/screenshot`), 'base64'));
        },
        inFrame: (prefix) => ({
          async evaluate(fn, arg) {
            const frames = await send('POST', `${s}/elements`, { using: 'css selector', value: 'iframe' });
            const srcs = await Promise.all(frames.map((f) => send('GET', `${s}/element/${Object.values(f)[0]}/property/src`)));
            const at = srcs.findIndex((u) => u.startsWith(prefix));
            if (at < 0) throw new Error(`no frame at ${prefix}`);
            await send('POST', `${s}/frame`, { id: frames[at] });
            try {
              return await run(fn, arg);
            } finally {
              await send('POST', `${s}/frame/parent`, {});
            }
          },
        }),
        async close() {
          caught = await run(() => window.__problems || ['the page caught nothing: no catcher in it']).catch((e) => [String(e)]);
          await send('POST', `${s}/url`, { url: 'about:blank' });
        },
      };
    },
    async close() {
      await send('DELETE', s).catch(() => {});
      driver.kill();
    },
  };
}

async function launch(engine, options = {}) {
  if (engine === 'chromium' || engine === 'firefox') return launchPuppeteer(engine, options);
  if (engine === 'webkit') return launchWebKit(options);
  throw new Error(`no engine ${engine}: chromium, firefox or webkit`);
}

module.exports = { launch, problemsCatcher, sleep };
