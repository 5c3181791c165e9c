// The page in one engine (tests/web/engines.js: Debian's chromium,
// firefox-esr or WebKitGTK), as its users meet it: the folder served from
// 127.0.0.1, the single file opened from disk.
//
//   node page_test.js ENGINE FOLDER SINGLE_FILE NATIVE_FRAMES SHOTS [PHOTO PHOTO_FRAMES]
//
// ENGINE         chromium, firefox or webkit
// FOLDER         dist/snowscene-<version>-web
// SINGLE_FILE    dist/snowscene-<version>.html
// NATIVE_FRAMES  a folder with N/frame.png from the native record tool for
//                each N the page is compared at
// SHOTS          where the screenshots go, to be looked at
// PHOTO          a camera's photo, and PHOTO_FRAMES a folder with N/frame.png
// PHOTO_FRAMES   from the native record tool --photo PHOTO for each N the
//                page is compared at after taking the photo (Chromium and
//                Firefox, whose drivers hand a file input a file)
//
// One browser start for all of it. Each check prints one line; the first
// failure ends the run with status 1.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { launch, problemsCatcher, sleep } = require('./engines');

const [engine, folder, singleFile, nativeFrames, shots, photo, photoFrames] = process.argv.slice(2);
if (!shots) {
  console.error('usage: node page_test.js ENGINE FOLDER SINGLE_FILE NATIVE_FRAMES SHOTS');
  process.exit(2);
}
fs.mkdirSync(shots, { recursive: true });
const webkit = engine === 'webkit';

function fail(what) {
  throw new Error(what);
}
const say = (line) => console.log(`web test (${engine}): ${line}`);

// ---- The server: the folder at /web/, and broken copies of it beside ----------
// /web/        the folder as built
// /broken/     the picture replaced by text
// /missing/    without the sprite sheet
// /badtune/    the tune cut to its first 3000 bytes
// /nojs/, /nowasm/      without snowscene.js, snowscene.wasm
// /htmljs/, /htmlwasm/  snowscene.js, snowscene.wasm a server's HTML page, sent as found
// /slowtune/   the tune sent only after 4 s
// /embed.html  the page in an <iframe> from another origin (localhost), with no allow
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.jpg': 'image/jpeg', '.png': 'image/png', '.ogg': 'audio/ogg', '.md': 'text/plain',
  '.webmanifest': 'application/manifest+json',
};
// The assets' names from their one list ("role file name" a line).
const names = Object.fromEntries(fs.readFileSync(path.join(__dirname, '../../assets/names.txt'), 'utf8')
  .split('\n').filter((l) => /^[a-z]+ /.test(l)).map((l) => [l.slice(0, l.indexOf(' ')), l.slice(l.indexOf(' ') + 1)]));
const tune = names.tune;
const errorPage = Buffer.from('<!doctype html><title>Not here</title><p>Sorry, that page is not here.</p>\n');
const variants = {
  web: {},
  broken: { [names.picture]: Buffer.from('this is not a picture\n') },
  missing: { [names.sprites]: null },
  badtune: { [tune]: fs.readFileSync(path.join(folder, tune)).subarray(0, 3000) },
  nojs: { 'snowscene.js': null },
  nowasm: { 'snowscene.wasm': null },
  htmljs: { 'snowscene.js': errorPage },
  htmlwasm: { 'snowscene.wasm': errorPage },
  slowtune: {},
};
const slow = { variant: 'slowtune', name: tune, ms: 4000 };
const fullscreenSpy = `<script>window.__fullscreenAsked = false;
Element.prototype.requestFullscreen = function () { window.__fullscreenAsked = true; return Promise.reject(new TypeError('not allowed')); };</script>`;

// A server of the folder `root` (read at each request) under the variants;
// for WebKit, whose driver reports no console, every HTML page it sends
// catches its own problems (engines.js).
function serve(root, withVariants) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const parts = decodeURIComponent(url.pathname).split('/').filter(Boolean);
    let name, variant, body = null;
    if (withVariants && parts.length === 1 && parts[0] === 'embed.html') {
      const port = server.address().port;
      name = 'embed.html';
      body = Buffer.from(`<!doctype html><title>A page that shows the snow</title><link rel="icon" href="data:,"><p>Our snow:</p>
<iframe src="http://localhost:${port}/web/" width="640" height="480"></iframe>\n`);
    } else {
      variant = withVariants ? variants[parts[0]] : {};
      name = (withVariants ? parts.slice(1) : parts).join('/') || 'index.html';
      if (variant && name in variant) {
        body = variant[name];
      } else if (variant && !name.includes('..')) {
        try {
          body = fs.readFileSync(path.join(root, name));
        } catch (e) {
          body = null;
        }
      }
    }
    if (!body) {
      res.writeHead(404, 'File not found', { 'Content-Type': 'text/html' });
      res.end(errorPage);
      return;
    }
    const type = body === errorPage ? types['.html'] : types[path.extname(name)] || 'application/octet-stream';
    const delay = withVariants && parts[0] === slow.variant && name === slow.name ? slow.ms : 0;
    if (webkit && type.startsWith('text/html')) body = Buffer.from(body.toString().replace(/<head>|<title>/, (m) => problemsCatcher + m));
    // The page as another site frames it (from localhost): whether it asks
    // for full screen, which a frame without allow="fullscreen" may not have
    // (Chromium logs that where no page's console sees it).
    if (type.startsWith('text/html') && (req.headers.host || '').startsWith('localhost')) {
      body = Buffer.from(body.toString().replace(/<head>|<title>/, (m) => `${fullscreenSpy}${m}`));
    }
    setTimeout(() => {
      res.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-cache' });
      res.end(body);
    }, delay);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// ---- Helpers ---------------------------------------------------------------------
// The canvas's pixels as RGB bytes (alpha dropped; it is always 255).
async function canvasRgb(tab) {
  const b64 = await tab.evaluate(() => {
    const c = document.getElementById('scene');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const rgb = new Uint8Array((d.length / 4) * 3);
    for (let i = 0, j = 0; i < d.length; i += 4, j += 3) {
      rgb[j] = d[i]; rgb[j + 1] = d[i + 1]; rgb[j + 2] = d[i + 2];
    }
    let s = '';
    for (let i = 0; i < rgb.length; i += 0x8000) s += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return Buffer.from(b64, 'base64');
}

// A PNG's pixels as RGB bytes, by ImageMagick.
function pngRgb(file) {
  return execFileSync('convert', [file, '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 });
}

async function waitFor(tab, fn, arg, what, timeout = 60000) {
  try {
    await tab.waitFor(fn, arg, timeout);
  } catch (e) {
    const state = await tab.evaluate(() => [window.snowscene && window.snowscene.state,
      document.getElementById('message') && document.getElementById('message').textContent,
      (document.getElementById('photo-message') || {}).textContent]).catch(() => ['?', '?']);
    fail(`${what} (state ${state[0]}, message "${state[1]}"${state[2] ? `, photo message "${state[2]}"` : ''})`);
  }
}

// The brightest sample in a rectangle of a screenshot (device pixels), by
// ImageMagick: 0 where it is all black.
function brightest(file, x, y, w, h) {
  const crop = `${Math.round(w)}x${Math.round(h)}+${Math.round(x)}+${Math.round(y)}`;
  return Number(execFileSync('convert', [file, '-crop', crop, '+repage', '-format', '%[max]', 'info:']).toString());
}

// The picture letterboxed on black in a screenshot of a width x height
// (CSS pixels) viewport at `scale` device pixels per CSS pixel: the bars
// beside or above and below it black, the picture's own middle not.
function checkLetterbox(file, width, height, scale, where) {
  const s = Math.min(width / 1024, height / 768), pw = 1024 * s, ph = 768 * s;
  const left = (width - pw) / 2, top = (height - ph) / 2;
  const bars = left > 2 ? [[0, 0, left - 1, height], [width - left + 1, 0, left - 1, height]]
    : [[0, 0, width, top - 1], [0, height - top + 1, width, top - 60]];  // the hint sits at the bottom
  for (const [x, y, w, h] of bars) {
    if (brightest(file, x * scale, y * scale, w * scale, h * scale) !== 0) fail(`${where}: the bars around the picture are not black`);
  }
  if (brightest(file, (left + pw / 4) * scale, (top + ph / 4) * scale, (pw / 2) * scale, (ph / 2) * scale) === 0) {
    fail(`${where}: no picture in the middle of the screen`);
  }
}

function differingPixels(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 3) if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) ++n;
  return n;
}

const audioState = (tab) => tab.evaluate(() => [window.snowscene.audioState(), window.snowscene.level(),
  !document.getElementById('hint').hidden]);

// The page's one-line message, and whether it is one line.
const messageLine = (tab) => tab.evaluate(() => {
  const e = document.getElementById('message');
  return [e.textContent, e.getClientRects().length === 1 &&
    e.getBoundingClientRect().height < 2 * parseFloat(getComputedStyle(e).lineHeight)];
});

async function noProblems(tab, where) {
  const problems = await tab.problems();
  if (problems.length) fail(`${where}: console errors or uncaught exceptions:\n  ${problems.join('\n  ')}`);
}

// ---- The checks --------------------------------------------------------------------
async function main() {
  const server = await serve(folder, true);
  const base = `http://127.0.0.1:${server.address().port}`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `snowscene-${engine}-`));
  const browser = await launch(engine, { profile, driverLog: path.join(shots, 'webkit-driver.log') });
  say(`${browser.version}`);
  let second = null;
  try {
    // -- The code the page loads --
    const code = ['snowscene.js', 'snowscene.wasm', 'page.js', 'photo.js'].map((f) => fs.statSync(path.join(folder, f)).size);
    const total = code.reduce((a, b) => a + b, 0);
    say(`code the page loads: ${code.join(' + ')} = ${total} bytes`);
    if (total > 1.5 * 1024 * 1024) fail(`the page's code is ${total} bytes, more than 1.5 MB`);

    // -- The picture shows and the snow moves; the hint; the first frame --
    let tab = await browser.open(`${base}/web/`);
    await waitFor(tab, () => window.snowscene.frame() >= 30, null, 'the page never ran 30 frames');
    // performance.now() counts from the start of the page's navigation.
    const [first, loaded, started] = await tab.evaluate(() => [window.snowscene.firstFrameAt,
      ...['snowscene:loaded', 'snowscene:started'].map((m) => performance.getEntriesByName(m)[0].startTime)]);
    const a = await canvasRgb(tab);
    await sleep(500);
    const b = await canvasRgb(tab);
    const moved = differingPixels(a, b);
    if (moved < 20) fail(`the snow does not move: ${moved} pixels changed in half a second`);
    const background = pngRgb(path.join(nativeFrames, '1', 'frame.png'));
    const unlike = differingPixels(a, background);
    if (unlike > a.length / 3 / 10) fail(`the canvas is not the picture: ${unlike} pixels differ from frame 1`);
    const hint = await tab.evaluate(() => !document.getElementById('hint').hidden && document.getElementById('hint').textContent);
    if (!hint) fail('no hint says how to start the tune');
    say(`the picture shows and the snow moves (${moved} pixels changed in 0.5 s); first frame ${first.toFixed(0)} ms after the page began loading (code and pictures in at ${loaded.toFixed(0)} ms, scene started at ${started.toFixed(0)} ms); hint "${hint}"`);
    await tab.screenshot(path.join(shots, `${engine}-desktop.png`));
    const [vw, vh, dpr] = await tab.evaluate(() => [innerWidth, innerHeight, devicePixelRatio]);
    checkLetterbox(path.join(shots, `${engine}-desktop.png`), vw, vh, dpr, 'desktop');

    // -- The tune: not before a gesture, from the first click on --
    await sleep(1500);
    const before = await audioState(tab);
    if (before[0] !== 'none' || before[1] !== 0) fail(`sound before any gesture: ${before}`);
    await tab.click(vw / 2, vh / 2);
    await waitFor(tab, () => window.snowscene.level() > 0.001, null, 'the tune never reached the audio output after the first click', 30000);
    const after = await audioState(tab);
    if (after[0] !== 'running') fail(`the audio context is ${after[0]} after a click`);
    await waitFor(tab, () => document.getElementById('hint').hidden, null, 'the hint stays while the tune plays', 5000);
    const full = await tab.evaluate(() => [document.fullscreenEnabled, !!document.fullscreenElement]);
    say(`the tune: silent before a gesture (no audio context), playing from the first click (level ${after[1].toFixed(3)}), the hint gone; full screen ${full[0] ? (full[1] ? 'on' : 'asked for, not given here') : 'not offered'}`);
    await noProblems(tab, 'the page in normal use');
    await tab.close();

    // -- A click while the tune is still on its way: the hint stays, saying
    // so, until the tune plays --
    tab = await browser.open(`${base}/slowtune/`);
    await waitFor(tab, () => window.snowscene.frame() >= 10, null, 'the page never ran 10 frames');
    await tab.click(vw / 2, vh / 2);
    await waitFor(tab, () => window.snowscene.audioState() === 'running', null, 'the audio never started after a click', 3000);
    const waiting = await tab.evaluate(() => [!document.getElementById('hint').hidden, document.getElementById('hint').textContent,
      window.snowscene.level()]);
    if (!waiting[0] || waiting[2] > 0.001) fail(`while the tune is on its way: hint ${waiting[0] ? 'shown' : 'hidden'}, level ${waiting[2]}`);
    await waitFor(tab, () => window.snowscene.level() > 0.001, null, 'the tune never played once it came', 30000);
    await waitFor(tab, () => document.getElementById('hint').hidden, null, 'the hint stays while the tune plays', 5000);
    say(`a click before the tune has come: the hint says "${waiting[1]}" until it plays`);
    await noProblems(tab, 'the tune on its way');
    await tab.close();

    // -- fps=N paces the steps; a key starts the tune, but Escape (the browser's) does not --
    tab = await browser.open(`${base}/web/?fps=5`);
    await waitFor(tab, () => window.snowscene.frame() >= 1, null, 'fps=5 never ran a frame');
    const f0 = await tab.evaluate(() => window.snowscene.frame());
    await tab.key('Escape');
    await sleep(2000);
    const f1 = await tab.evaluate(() => window.snowscene.frame());
    if (f1 - f0 < 5 || f1 - f0 > 15) fail(`fps=5 ran ${f1 - f0} frames in 2 s`);
    if ((await audioState(tab))[0] !== 'none') fail('Escape started the tune');
    await tab.key('Space');
    await waitFor(tab, () => window.snowscene.level() > 0.001, null, 'the tune never started after the first key', 30000);
    say(`fps=5: ${f1 - f0} frames in 2 s; Escape leaves the tune alone, the first other key starts it`);
    await noProblems(tab, 'fps=5');
    await tab.close();

    // -- frames=N: the canvas is the record tool's frame.png --
    const ns = fs.readdirSync(nativeFrames).map(Number).filter((n) => n > 0).sort((x, y) => x - y);
    for (const n of ns) {
      // Many frames at the top pace, so the long runs take seconds.
      tab = await browser.open(`${base}/web/?frames=${n}${n > 100 ? '&fps=1000' : ''}`);
      await waitFor(tab, (k) => window.snowscene.frame() === k, n, `the page never reached frame ${n}`, 120000);
      await sleep(300);
      const frame = await tab.evaluate(() => window.snowscene.frame());
      if (frame !== n) fail(`frames=${n} went on to frame ${frame}`);
      const got = await canvasRgb(tab);
      const want = pngRgb(path.join(nativeFrames, String(n), 'frame.png'));
      if (!got.equals(want)) fail(`frame ${n}: ${differingPixels(got, want)} pixels differ from the record tool's frame.png`);
      say(`frames=${n}: the canvas equals the record tool's frame.png byte for byte`);
      if (n === 240) {
        // Started again (as a picture of the user's own starts it): the
        // same frames from the first on.
        await tab.evaluate(() => { window.snowscene.start(); });
        await waitFor(tab, () => window.snowscene.frame() < 240, null, 'start() did not start the scene again', 5000);
        await waitFor(tab, (k) => window.snowscene.frame() === k, n, `started again, the page never reached frame ${n}`, 120000);
        await sleep(300);
        const again = await canvasRgb(tab);
        if (!again.equals(want)) fail(`started again, frame ${n}: ${differingPixels(again, want)} pixels differ`);
        say(`started again: frame ${n} again equals the record tool's`);
      }
      await tab.close();
    }

    // -- Your photo: the file input, frames=N the record tool's frame.png for the photo;
    //    a bad photo is a line on the page and the scene goes on; a photo dropped on the page --
    if (photo && !webkit) {
      for (const n of fs.readdirSync(photoFrames).map(Number).sort((x, y) => x - y)) {
        tab = await browser.open(`${base}/web/?frames=${n}&fps=1000`);
        const page = tab.page;
        await waitFor(tab, (k) => window.snowscene.frame() === k, n, `the page never reached frame ${n}`, 120000);
        const input = await page.$('#photo-input');
        if (!input) fail('the page has no file input for a photo');
        const shown = await page.$eval('#photo-button', (e) => e.getBoundingClientRect().width > 0 && e.textContent);
        if (shown !== 'Your photo') fail(`the photo button shows "${shown}"`);
        await input.uploadFile(photo);
        await waitFor(tab, (name) => window.snowscene.photo === name, path.basename(photo), 'the page never took the photo');
        await waitFor(tab, (k) => window.snowscene.frame() === k, n, `on the photo the page never reached frame ${n}`,
          120000);
        await sleep(300);
        const want = pngRgb(path.join(photoFrames, String(n), 'frame.png'));
        let got = await canvasRgb(tab);
        if (!got.equals(want)) fail(`the photo's frame ${n}: ${differingPixels(got, want)} pixels differ from the record tool's frame.png`);
        await tab.screenshot(path.join(shots, `${engine}-photo-${n}.png`));
        say(`Your photo: after ${path.basename(photo)}, frames=${n} ends on the record tool's frame.png for the photo byte for byte`);

        const bad = path.join(os.tmpdir(), `not-a-photo-${process.pid}.jpg`);
        fs.writeFileSync(bad, 'this is not a photo\n');
        await input.uploadFile(bad);
        await waitFor(tab, () => !document.getElementById('photo-message').hidden, null, 'a bad photo said nothing');
        fs.rmSync(bad);
        const line = await page.$eval('#photo-message', (e) => e.textContent);
        const expected = `cannot load ${path.basename(bad)}: not a PNG or JPEG file`;
        if (line !== expected) fail(`a bad photo: the page says "${line}", not "${expected}"`);
        const state = await tab.evaluate(() => [window.snowscene.state, window.snowscene.photo]);
        got = await canvasRgb(tab);
        if (state[0] !== 'running' || state[1] !== path.basename(photo) || !got.equals(want)) {
          fail(`a bad photo did not keep the scene: ${JSON.stringify(state)}, ${differingPixels(got, want)} pixels changed`);
        }
        await tab.screenshot(path.join(shots, `${engine}-photo-bad.png`));
        say(`a bad photo: "${line}", and the photo's scene goes on`);

        // A photo dropped on the page, too small to use: its reason, and the scene goes on.
        const dropped = await tab.evaluate(async () => {
          const c = document.createElement('canvas');
          c.width = 40, c.height = 300;
          const blob = await new Promise((r) => c.toBlob(r, 'image/png'));
          const data = new DataTransfer();
          data.items.add(new File([blob], 'tiny.png', { type: 'image/png' }));
          document.getElementById('scene').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true,
            cancelable: true }));
          await new Promise((r) => setTimeout(r, 500));
          return [document.getElementById('photo-message').textContent, window.snowscene.state];
        });
        if (dropped[0] !== 'cannot load tiny.png: the photo is 40 x 300, smaller than 64 x 64' || dropped[1] !== 'running') {
          fail(`a small photo dropped on the page: ${JSON.stringify(dropped)}`);
        }
        say(`a photo dropped on the page is taken: "${dropped[0]}"`);
        await tab.close();
      }
    }

    // -- Broken files and bad parameters: one line naming the file or the cause --
    for (const [where, want] of [
      ['broken/', `cannot load ${names.picture}: not a PNG or JPEG file`],
      ['missing/', `cannot load ${names.sprites}: 404 File not found`],
      ['badtune/', `cannot load ${tune}: `],
      ['nojs/', 'cannot load snowscene.js: 404 File not found'],
      ['htmljs/', 'cannot load snowscene.js: not the module\'s script (the server sent text/html)'],
      ['nowasm/', 'cannot load snowscene.wasm: 404 File not found'],
      ['htmlwasm/', 'cannot load snowscene.wasm: not a WebAssembly module (the server sent text/html)'],
      ['web/?fps=0', 'fps must be a whole number from 1 to 1000'],
      ['web/?fps=1001', 'fps must be a whole number from 1 to 1000'],
      ['web/?fps=2.5', 'fps must be a whole number from 1 to 1000'],
      ['web/?fps=', 'fps must be a whole number from 1 to 1000'],
      ['web/?frames=-1', 'frames must be a whole number from 0 to 9007199254740991'],
      ['web/?frames=9007199254740992', 'frames must be a whole number from 0 to 9007199254740991'],
    ]) {
      const t = await browser.open(`${base}/${where}`);
      await waitFor(t, () => window.snowscene.state === 'failed', null, `${where}: the page does not fail`);
      const line = await messageLine(t);
      if (line[0] !== want && !(want.endsWith(': ') && line[0].startsWith(want))) fail(`${where}: the page says "${line[0]}", not "${want}"`);
      if (line[0].includes('\n') || !line[1]) fail(`${where}: the message is more than one line: "${line[0]}"`);
      // A script that is an HTML page is a syntax error no page can catch.
      const uncaught = (await t.problems()).filter((p) => /^(uncaught|unhandled)/.test(p) &&
        !(where === 'htmljs/' && /SyntaxError|Unexpected token|expected expression/.test(p)));
      if (uncaught.length) fail(`${where}: ${uncaught.join('; ')}`);
      say(`${where}: "${line[0]}"`);
      if (where === 'broken/') await t.screenshot(path.join(shots, `${engine}-broken.png`));
      await t.close();
    }
    // The bounds themselves run.
    for (const where of ['web/?fps=1', 'web/?fps=1000', 'web/?frames=9007199254740991']) {
      const t = await browser.open(`${base}/${where}`);
      await waitFor(t, () => window.snowscene.state === 'running' && window.snowscene.frame() >= 1, null, `${where}: the page does not run`);
      await t.close();
    }
    say('fps=1, fps=1000 and frames=9007199254740991 run');

    // -- The single file from disk --
    let single = path.resolve(singleFile);
    if (webkit) {
      single = path.join(profile, 'single.html');
      fs.writeFileSync(single, fs.readFileSync(singleFile, 'utf8').replace('<head>', `<head>${problemsCatcher}`));
    }
    tab = await browser.open(`file://${single}?frames=5`);
    await waitFor(tab, () => window.snowscene.frame() === 5, null, 'the single file never reached frame 5');
    const singleRgb = await canvasRgb(tab);
    const want5 = pngRgb(path.join(nativeFrames, '5', 'frame.png'));
    if (!singleRgb.equals(want5)) fail(`the single file's frame 5: ${differingPixels(singleRgb, want5)} pixels differ`);
    await noProblems(tab, 'the single file');
    say('the single file runs from file:// and its frame 5 equals the record tool\'s');
    await tab.close();

    // -- The folder's index.html from disk: Firefox runs it, the others let it
    // read nothing beside it, and the page says what to do --
    tab = await browser.open(`file://${path.resolve(folder, 'index.html')}?frames=5`);
    await waitFor(tab, () => window.snowscene.frame() === 5 || window.snowscene.state === 'failed', null,
      'the folder from disk neither runs nor fails');
    const fromDisk = await tab.evaluate(() => window.snowscene.state);
    if (fromDisk === 'failed') {
      const line = await messageLine(tab);
      if (!/^cannot load .+: this browser lets no page opened from disk read the files beside it; serve the folder, or open the single-file page$/.test(line[0])) {
        fail(`the folder from disk says "${line[0]}"`);
      }
      if (engine === 'firefox') fail(`Firefox no longer runs the folder from disk: "${line[0]}"`);
      say(`the folder's index.html from disk: "${line[0]}"`);
    } else {
      const got = await canvasRgb(tab);
      if (!got.equals(want5)) fail(`the folder from disk, frame 5: ${differingPixels(got, want5)} pixels differ`);
      say('the folder\'s index.html from disk runs, frame 5 exact');
    }
    await tab.close();

    // -- A phone held upright: the whole picture, no scrolling; a tap starts the tune --
    tab = await browser.open(`${base}/web/`, { width: 390, height: 844, phone: true });
    await waitFor(tab, () => window.snowscene.frame() >= 10, null, 'the page never ran on the phone');
    const fit = await tab.evaluate(() => {
      const c = document.getElementById('scene').getBoundingClientRect();
      const d = document.documentElement;
      return { scrollW: d.scrollWidth, scrollH: d.scrollHeight, w: innerWidth, h: innerHeight, dpr: devicePixelRatio,
        box: [c.left, c.top, c.right, c.bottom] };
    });
    if (fit.scrollW > fit.w || fit.scrollH > fit.h) fail(`the phone page scrolls: ${JSON.stringify(fit)}`);
    if (fit.w >= fit.h) fail(`the phone is not upright: ${fit.w} x ${fit.h}`);
    const [l, t, r, bt] = fit.box;
    // object-fit: contain shows the 4:3 picture whole, as wide as the phone.
    const shown = Math.min((r - l) / 1024, (bt - t) / 768);
    if (l < 0 || t < 0 || r > fit.w || bt > fit.h || Math.abs(shown * 1024 - fit.w) > 1) {
      fail(`the picture does not fit the phone's screen: ${JSON.stringify(fit)}`);
    }
    await tab.screenshot(path.join(shots, `${engine}-phone.png`));
    checkLetterbox(path.join(shots, `${engine}-phone.png`), fit.w, fit.h, fit.dpr, 'phone');
    await tab.tap(fit.w / 2, fit.h / 2);
    await waitFor(tab, () => window.snowscene.level() > 0.001, null, 'the tune never started after the first tap', 30000);
    await noProblems(tab, 'the phone');
    say(`a phone (${fit.w} x ${fit.h}) shows the whole picture ${(1024 * shown).toFixed(0)} x ${(768 * shown).toFixed(0)} without scrolling; the first tap starts the tune`);
    await tab.close();

    // -- Embedded in another site's page without allow: no error, the tune on a click --
    tab = await browser.open(`${base}/embed.html`);
    const inner = `http://localhost:${server.address().port}/web/`;
    const frameReady = async () => {
      for (let i = 0; i < 600; ++i) {
        const ok = await tab.inFrame(inner).evaluate(() => !!window.snowscene && window.snowscene.frame() >= 10).catch(() => false);
        if (ok) return;
        await sleep(50);
      }
      fail('the embedded page never ran');
    };
    await frameReady();
    const box = await tab.evaluate(() => {
      const r = document.querySelector('iframe').getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    });
    await tab.click(box[0], box[1]);
    let embeddedLevel = 0;
    for (let i = 0; i < 300 && embeddedLevel <= 0.001; ++i) {
      await sleep(100);
      embeddedLevel = await tab.inFrame(inner).evaluate(() => window.snowscene.level());
    }
    if (embeddedLevel <= 0.001) fail('the embedded page never played the tune after a click');
    const [embeddedFull, asked] = await tab.inFrame(inner).evaluate(() => [document.fullscreenEnabled, window.__fullscreenAsked]);
    if (embeddedFull) fail('the page embedded without allow="fullscreen" says it may go full screen');
    if (asked !== false) fail(`the page embedded without allow="fullscreen" asked for full screen (${asked})`);
    await noProblems(tab, 'the embedded page');
    say(`embedded without allow: the tune after a click (level ${embeddedLevel.toFixed(3)}), no full screen asked, no console error`);
    await tab.close();

    // -- Reduced motion: a calm pace where the URL names none (Chromium emulates the preference) --
    if (engine === 'chromium') {
      tab = await browser.open(`${base}/web/`, { width: 1280, height: 800, media: [{ name: 'prefers-reduced-motion', value: 'reduce' }] });
      await waitFor(tab, () => window.snowscene.frame() >= 1, null, 'the calm page never ran');
      const c0 = await tab.evaluate(() => window.snowscene.frame());
      await sleep(2000);
      const [c1, calmFps] = await tab.evaluate(() => [window.snowscene.frame(), window.snowscene.fps]);
      if (calmFps < 10 || calmFps > 30 || c1 - c0 > calmFps * 2 + 8) fail(`reduced motion: ${c1 - c0} frames in 2 s at a pace of ${calmFps}`);
      await tab.close();
      tab = await browser.open(`${base}/web/?fps=50`, { width: 1280, height: 800, media: [{ name: 'prefers-reduced-motion', value: 'reduce' }] });
      await waitFor(tab, () => window.snowscene.frame() >= 1, null, 'the page never ran');
      if ((await tab.evaluate(() => window.snowscene.fps)) !== 50) fail('reduced motion overrides the fps the URL names');
      await tab.close();
      // The wish changed while the page runs: the pace follows it.
      tab = await browser.open(`${base}/web/`);
      await waitFor(tab, () => window.snowscene.frame() >= 1, null, 'the page never ran');
      await tab.page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
      await waitFor(tab, (k) => window.snowscene.fps === k, calmFps, 'the pace does not calm when reduced motion is asked for', 5000);
      const d0 = await tab.evaluate(() => window.snowscene.frame());
      await sleep(2000);
      const d1 = await tab.evaluate(() => window.snowscene.frame());
      if (d1 - d0 > calmFps * 2 + 8) fail(`reduced motion asked for while running: ${d1 - d0} frames in 2 s`);
      await tab.page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'no-preference' }]);
      await waitFor(tab, () => window.snowscene.fps === 0, null, 'the pace does not come back when reduced motion is no longer asked for', 5000);
      await tab.close();
      say(`reduced motion: ${c1 - c0} frames in 2 s (a pace of ${calmFps}), also when asked for while the page runs (${d1 - d0}); fps=50 in the URL still 50`);
    }

    // -- JavaScript turned off: a line that says so (Chromium turns it off) --
    if (engine === 'chromium') {
      const page = await browser.raw.newPage();
      await page.setJavaScriptEnabled(false);
      await page.goto(`${base}/web/`, { waitUntil: 'load' });
      const line = await page.evaluate(() => {
        const e = document.getElementById('noscript');
        return e && e.getClientRects().length ? e.textContent : null;
      });
      if (!line || !line.includes('needs JavaScript')) fail(`with JavaScript off the page shows "${line}"`);
      say(`with JavaScript off: "${line}"`);
      await page.close();
    }

    // -- No WebAssembly, no SIMD: a plain line naming what is needed --
    if (!webkit) {
      for (const [what, before] of [
        ['WebAssembly', () => { delete window.WebAssembly; }],
        ['WebAssembly SIMD', () => {
          const validate = WebAssembly.validate;
          // As an engine without SIMD: a module that uses a vector type is invalid.
          WebAssembly.validate = (bytes) => !new Uint8Array(bytes).includes(123) && validate(bytes);
        }],
      ]) {
        const t = await browser.open(`${base}/web/`, { width: 1280, height: 800, before });
        await waitFor(t, () => window.snowscene.state === 'failed', null, `without ${what}: the page does not fail`);
        const line = await messageLine(t);
        if (!line[0].startsWith(`snowscene needs a browser with ${what}:`)) fail(`without ${what}: the page says "${line[0]}"`);
        if ((await t.problems()).length) fail(`without ${what}: ${(await t.problems()).join('; ')}`);
        say(`without ${what}: "${line[0]}"`);
        await t.close();
      }
    }

    // -- An app: installable (Chromium says), open offline, following the server --
    if (engine === 'chromium') {
      tab = await browser.open(`${base}/web/`);
      await waitFor(tab, () => window.snowscene.state === 'running', null, 'the page never ran');
      await tab.evaluate(() => navigator.serviceWorker.ready.then(() => true));
      const cdp = await tab.page.createCDPSession();
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      const manifest = await cdp.send('Page.getAppManifest');
      if (installabilityErrors.length) fail(`Chromium finds installability errors: ${JSON.stringify(installabilityErrors)}`);
      if (manifest.errors.length) fail(`Chromium finds errors in the manifest: ${JSON.stringify(manifest.errors)}`);
      say('installable: Chromium finds no installability error and no error in the manifest');
      await tab.close();
    }
    // A folder of its own on a server of its own, to change and to stop.
    const copy = path.join(profile, 'served');
    fs.cpSync(folder, copy, { recursive: true });
    second = await serve(copy, false);
    const app = `http://127.0.0.1:${second.address().port}/`;
    tab = await browser.open(app);
    await waitFor(tab, () => window.snowscene.state === 'running', null, 'the app never ran');
    const controlled = async (t) => {
      for (let i = 0; i < 200; ++i) {
        if (await t.evaluate(() => !!navigator.serviceWorker.controller)) return;
        await sleep(50);
      }
      fail('no service worker controls the page');
    };
    await controlled(tab);
    await tab.close();
    // A new version served: the next visit shows it.
    const index = path.join(copy, 'index.html');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<title>Snow scene</title>', '<title>Snow scene, again</title>'));
    tab = await browser.open(app);
    await waitFor(tab, () => window.snowscene.state === 'running', null, 'the app never ran again');
    const title = await tab.evaluate(() => document.title);
    if (title !== 'Snow scene, again') fail(`the second visit shows "${title}", not the version served`);
    await controlled(tab);
    await tab.close();
    // The server gone: the page still opens and runs its frames exactly.
    second.closeAllConnections();
    await new Promise((r) => second.close(r));
    second = null;
    tab = await browser.open(`${app}?frames=5`);
    await waitFor(tab, () => window.snowscene.frame() === 5, null, 'the app does not run with the server stopped');
    const offline = await canvasRgb(tab);
    if (!offline.equals(want5)) fail(`offline, frame 5: ${differingPixels(offline, want5)} pixels differ`);
    const offlineTitle = await tab.evaluate(() => document.title);
    if (offlineTitle !== 'Snow scene, again') fail(`offline, the page is "${offlineTitle}", not the last version served`);
    await tab.close();
    say('offline: a visit with the server stopped runs the last version served, frame 5 exact');

    say('no console errors and nothing uncaught in normal use');
  } finally {
    await browser.close();
    server.closeAllConnections();
    server.close();
    if (second) {
      second.closeAllConnections();
      second.close();
    }
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().then(() => say('passed'), (e) => {
  console.error(`web test (${engine}): FAILED: ${e.message}`);
  process.exit(1);
});
