// The page in Debian's chromium (headless), driven by puppeteer-core: the
// folder served from 127.0.0.1 and the single file opened from disk.
//
//   node page_test.js FOLDER SINGLE_FILE NATIVE_FRAMES SHOTS [PHOTO PHOTO_FRAMES]
//
// FOLDER         dist/snowscene-<version>-web
// SINGLE_FILE    dist/snowscene-<version>.html
// NATIVE_FRAMES  a folder with N/frame.png from the native record tool for
//                each N the page is compared at
// SHOTS          where the screenshots go, to be looked at
// PHOTO          a camera's photo, and PHOTO_FRAMES a folder with N/frame.png
// PHOTO_FRAMES   from the native record tool --photo PHOTO for each N the
//                page is compared at after taking the photo
//
// One browser for all of it. Each check prints one line; the first failure
// ends the run with status 1.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');

const [folder, singleFile, nativeFrames, shots, photo, photoFrames] = process.argv.slice(2);
if (!shots) {
  console.error('usage: node page_test.js FOLDER SINGLE_FILE NATIVE_FRAMES SHOTS');
  process.exit(2);
}
fs.mkdirSync(shots, { recursive: true });

function fail(what) {
  throw new Error(what);
}
const say = (line) => console.log(`web test: ${line}`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- The server: the folder at /web/, and broken copies of it beside ----------
// /web/        the folder as built
// /broken/     the picture replaced by text
// /missing/    without the sprite sheet
// /badtune/    the tune cut to its first 3000 bytes
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.jpg': 'image/jpeg', '.png': 'image/png', '.ogg': 'audio/ogg', '.md': 'text/plain',
};
// The assets' names from their one list ("role file name" a line).
const names = Object.fromEntries(fs.readFileSync(path.join(__dirname, '../../assets/names.txt'), 'utf8')
  .split('\n').filter((l) => /^[a-z]+ /.test(l)).map((l) => [l.slice(0, l.indexOf(' ')), l.slice(l.indexOf(' ') + 1)]));
const tune = names.tune;
const variants = {
  web: {},
  broken: { [names.picture]: Buffer.from('this is not a picture\n') },
  missing: { [names.sprites]: null },
  badtune: { [tune]: fs.readFileSync(path.join(folder, tune)).subarray(0, 3000) },
};
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const parts = decodeURIComponent(url.pathname).split('/').filter(Boolean);
  const variant = variants[parts[0]];
  const name = parts.slice(1).join('/') || 'index.html';
  let body;
  if (variant && name in variant) {
    body = variant[name];
  } else if (variant && !name.includes('..')) {
    try {
      body = fs.readFileSync(path.join(folder, name));
    } catch (e) {
      body = null;
    }
  }
  if (!body) {
    res.writeHead(404, 'File not found', { 'Content-Type': 'text/plain' });
    res.end('not found\n');
    return;
  }
  res.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream' });
  res.end(body);
});

// ---- Helpers ---------------------------------------------------------------------
// The canvas's pixels as RGB bytes (alpha dropped; it is always 255).
async function canvasRgb(page) {
  const b64 = await page.evaluate(() => {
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

async function waitFor(page, fn, arg, what, timeout = 60000) {
  try {
    await page.waitForFunction(fn, { timeout, polling: 50 }, arg);
  } catch (e) {
    const state = await page.evaluate(() => [window.snowscene && window.snowscene.state,
      document.getElementById('message').textContent,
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

async function main() {
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'snowscene-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--autoplay-policy=user-gesture-required'],
  });
  // Every console error and uncaught exception of a page in normal use.
  const problems = [];
  async function open(url, viewport = { width: 1280, height: 800 }) {
    const page = await browser.newPage();
    await page.setViewport(viewport);
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`${url}: console: ${m.text()}`); });
    page.on('pageerror', (e) => problems.push(`${url}: uncaught: ${e.message}`));
    await page.goto(url, { waitUntil: 'load' });
    return page;
  }

  try {
    // -- The code the page loads --
    const code = ['snowscene.js', 'snowscene.wasm', 'page.js', 'photo.js'].map((f) => fs.statSync(path.join(folder, f)).size);
    const total = code.reduce((a, b) => a + b, 0);
    say(`code the page loads: ${code.join(' + ')} = ${total} bytes`);
    if (total > 1.5 * 1024 * 1024) fail(`the page's code is ${total} bytes, more than 1.5 MB`);

    // -- The picture shows and the snow moves; the hint; the first frame --
    let page = await open(`${base}/web/`);
    await waitFor(page, () => window.snowscene.frame() >= 30, null, 'the page never ran 30 frames');
    // performance.now() counts from the start of the page's navigation.
    const [first, loaded, started] = await page.evaluate(() => [window.snowscene.firstFrameAt,
      ...['snowscene:loaded', 'snowscene:started'].map((m) => performance.getEntriesByName(m)[0].startTime)]);
    const a = await canvasRgb(page);
    await sleep(500);
    const b = await canvasRgb(page);
    const moved = differingPixels(a, b);
    if (moved < 20) fail(`the snow does not move: ${moved} pixels changed in half a second`);
    const background = pngRgb(path.join(nativeFrames, '1', 'frame.png'));
    const unlike = differingPixels(a, background);
    if (unlike > a.length / 3 / 10) fail(`the canvas is not the picture: ${unlike} pixels differ from frame 1`);
    const hint = await page.$eval('#hint', (e) => !e.hidden && e.textContent);
    if (!hint) fail('no hint says how to start the tune');
    say(`the picture shows and the snow moves (${moved} pixels changed in 0.5 s); first frame ${first.toFixed(0)} ms after the page began loading (code and pictures in at ${loaded.toFixed(0)} ms, scene started at ${started.toFixed(0)} ms); hint "${hint}"`);
    await page.screenshot({ path: path.join(shots, 'desktop.png') });
    checkLetterbox(path.join(shots, 'desktop.png'), 1280, 800, 1, 'desktop');

    // -- The tune: not before a gesture, after a click --
    await sleep(1500);
    const before = await page.evaluate(() => [window.snowscene.audioState(), window.snowscene.level()]);
    if (before[0] !== 'none' || before[1] !== 0) fail(`sound before any gesture: ${before}`);
    await page.mouse.click(640, 400);
    await waitFor(page, () => window.snowscene.level() > 0.001, null, 'the tune never reached the audio output after a click', 30000);
    const after = await page.evaluate(() => [window.snowscene.audioState(), window.snowscene.level()]);
    if (after[0] !== 'running') fail(`the audio context is ${after[0]} after a click`);
    const hintGone = await page.$eval('#hint', (e) => e.hidden);
    if (!hintGone) fail('the hint stays after the click');
    say(`the tune: silent before a gesture (no audio context), playing after a click (level ${after[1].toFixed(3)})`);
    await page.close();

    // -- fps=N paces the steps; a key starts the tune, but Escape (the browser's) does not --
    page = await open(`${base}/web/?fps=5`);
    await waitFor(page, () => window.snowscene.frame() >= 1, null, 'fps=5 never ran a frame');
    const f0 = await page.evaluate(() => window.snowscene.frame());
    await page.keyboard.press('Escape');
    await sleep(2000);
    const f1 = await page.evaluate(() => window.snowscene.frame());
    if (f1 - f0 < 5 || f1 - f0 > 15) fail(`fps=5 ran ${f1 - f0} frames in 2 s`);
    if (await page.evaluate(() => window.snowscene.audioState()) !== 'none') fail('Escape started the tune');
    await page.keyboard.press('Space');
    await waitFor(page, () => window.snowscene.level() > 0.001, null, 'the tune never started after a key', 30000);
    say(`fps=5: ${f1 - f0} frames in 2 s; Escape leaves the tune alone, another key starts it`);
    await page.close();

    // -- frames=N: the canvas is the record tool's frame.png --
    const ns = fs.readdirSync(nativeFrames).map(Number).filter((n) => n > 0).sort((x, y) => x - y);
    for (const n of ns) {
      // Many frames at the top pace, so the long runs take seconds.
      page = await open(`${base}/web/?frames=${n}${n > 100 ? '&fps=1000' : ''}`);
      await waitFor(page, (k) => window.snowscene.frame() === k, n, `the page never reached frame ${n}`, 120000);
      await sleep(300);
      const frame = await page.evaluate(() => window.snowscene.frame());
      if (frame !== n) fail(`frames=${n} went on to frame ${frame}`);
      const got = await canvasRgb(page);
      const want = pngRgb(path.join(nativeFrames, String(n), 'frame.png'));
      if (!got.equals(want)) fail(`frame ${n}: ${differingPixels(got, want)} pixels differ from the record tool's frame.png`);
      say(`frames=${n}: the canvas equals the record tool's frame.png byte for byte`);
      await page.close();
    }

    // -- Your photo: the file input, frames=N the record tool's frame.png for the photo;
    //    a bad photo is a line on the page and the scene goes on; a photo dropped on the page --
    if (photo) {
      for (const n of fs.readdirSync(photoFrames).map(Number).sort((x, y) => x - y)) {
        page = await open(`${base}/web/?frames=${n}&fps=1000`);
        await waitFor(page, (k) => window.snowscene.frame() === k, n, `the page never reached frame ${n}`, 120000);
        const input = await page.$('#photo-input');
        if (!input) fail('the page has no file input for a photo');
        const shown = await page.$eval('#photo-button', (e) => e.getBoundingClientRect().width > 0 && e.textContent);
        if (shown !== 'Your photo') fail(`the photo button shows "${shown}"`);
        await input.uploadFile(photo);
        await waitFor(page, (name) => window.snowscene.photo === name, path.basename(photo), 'the page never took the photo');
        await waitFor(page, (k) => window.snowscene.frame() === k, n, `on the photo the page never reached frame ${n}`,
          120000);
        await sleep(300);
        const want = pngRgb(path.join(photoFrames, String(n), 'frame.png'));
        let got = await canvasRgb(page);
        if (!got.equals(want)) fail(`the photo's frame ${n}: ${differingPixels(got, want)} pixels differ from the record tool's frame.png`);
        await page.screenshot({ path: path.join(shots, `photo-${n}.png`) });
        say(`Your photo: after ${path.basename(photo)}, frames=${n} ends on the record tool's frame.png for the photo byte for byte`);

        const bad = path.join(os.tmpdir(), `not-a-photo-${process.pid}.jpg`);
        fs.writeFileSync(bad, 'this is not a photo\n');
        await input.uploadFile(bad);
        fs.rmSync(bad);
        await waitFor(page, () => !document.getElementById('photo-message').hidden, null, 'a bad photo said nothing');
        const line = await page.$eval('#photo-message', (e) => e.textContent);
        const expected = `cannot load ${path.basename(bad)}: not a PNG or JPEG file`;
        if (line !== expected) fail(`a bad photo: the page says "${line}", not "${expected}"`);
        const state = await page.evaluate(() => [window.snowscene.state, window.snowscene.photo]);
        got = await canvasRgb(page);
        if (state[0] !== 'running' || state[1] !== path.basename(photo) || !got.equals(want)) {
          fail(`a bad photo did not keep the scene: ${JSON.stringify(state)}, ${differingPixels(got, want)} pixels changed`);
        }
        await page.screenshot({ path: path.join(shots, 'photo-bad.png') });
        say(`a bad photo: "${line}", and the photo's scene goes on`);

        // A photo dropped on the page, too small to use: its reason, and the scene goes on.
        const dropped = await page.evaluate(async () => {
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
        await page.close();
      }
    }

    // -- Broken assets and a bad parameter: one line naming the file or the cause --
    for (const [variant, want] of [
      ['broken', `cannot load ${names.picture}: not a PNG or JPEG file`],
      ['missing', `cannot load ${names.sprites}: 404 File not found`],
      ['badtune', `cannot load ${tune}: `],
      ['web/?fps=0', 'fps must be a whole number from 1 to 1000'],
    ]) {
      const p = await browser.newPage();
      const errors = [];
      p.on('pageerror', (e) => errors.push(e.message));
      await p.goto(`${base}/${variant}/`, { waitUntil: 'load' });
      await waitFor(p, () => window.snowscene.state === 'failed', null, `${variant}: the page does not fail`);
      const line = await p.$eval('#message', (e) => [e.textContent, e.getClientRects().length === 1 &&
        e.getBoundingClientRect().height < 2 * parseFloat(getComputedStyle(e).lineHeight)]);
      if (!line[0].startsWith(want)) fail(`${variant}: the page says "${line[0]}", not "${want}..."`);
      if (line[0].includes('\n') || !line[1]) fail(`${variant}: the message is more than one line: "${line[0]}"`);
      if (errors.length) fail(`${variant}: uncaught: ${errors.join('; ')}`);
      say(`${variant}: "${line[0]}"`);
      if (variant === 'broken') await p.screenshot({ path: path.join(shots, 'broken.png') });
      await p.close();
    }

    // -- The single file from disk --
    page = await open(`file://${path.resolve(singleFile)}?frames=5`);
    await waitFor(page, () => window.snowscene.frame() === 5, null, 'the single file never reached frame 5');
    const single = await canvasRgb(page);
    const want5 = pngRgb(path.join(nativeFrames, '5', 'frame.png'));
    if (!single.equals(want5)) fail(`the single file's frame 5: ${differingPixels(single, want5)} pixels differ`);
    say('the single file runs from file:// and its frame 5 equals the record tool\'s');
    await page.close();

    // -- A phone held upright: the whole picture, no scrolling; a tap starts the tune --
    page = await open(`${base}/web/`, { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    await waitFor(page, () => window.snowscene.frame() >= 10, null, 'the page never ran on the phone');
    const fit = await page.evaluate(() => {
      const c = document.getElementById('scene').getBoundingClientRect();
      const d = document.documentElement;
      return { scrollW: d.scrollWidth, scrollH: d.scrollHeight, w: innerWidth, h: innerHeight,
        box: [c.left, c.top, c.right, c.bottom] };
    });
    if (fit.scrollW > fit.w || fit.scrollH > fit.h) fail(`the phone page scrolls: ${JSON.stringify(fit)}`);
    const [l, t, r, bt] = fit.box;
    // object-fit: contain shows the 4:3 picture whole, as wide as the phone.
    const shown = Math.min((r - l) / 1024, (bt - t) / 768);
    if (l < 0 || t < 0 || r > fit.w || bt > fit.h || Math.abs(shown * 1024 - fit.w) > 1) {
      fail(`the picture does not fit the phone's screen: ${JSON.stringify(fit)}`);
    }
    await page.screenshot({ path: path.join(shots, 'phone.png') });
    checkLetterbox(path.join(shots, 'phone.png'), fit.w, fit.h, 3, 'phone');
    await page.touchscreen.tap(195, 420);
    await waitFor(page, () => window.snowscene.level() > 0.001, null, 'the tune never started after a tap', 30000);
    say(`a phone (${fit.w} x ${fit.h}) shows the whole picture ${(1024 * shown).toFixed(0)} x ${(768 * shown).toFixed(0)} without scrolling; a tap starts the tune`);
    await page.close();

    if (problems.length) fail(`console errors in normal use:\n  ${problems.join('\n  ')}`);
    say('no console errors and nothing uncaught in normal use');
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().then(() => say('passed'), (e) => {
  console.error(`web test: FAILED: ${e.message}`);
  process.exit(1);
});
