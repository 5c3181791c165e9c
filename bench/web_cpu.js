// What the page costs the browser at one frame per refresh, against a page
// that shows only the still picture, in the same minutes: the processor
// time of the browser's processes (Chromium's renderers and GPU process,
// Firefox's content and parent processes) over a stretch of seconds, read
// from /proc, for each page in turn, ROUNDS times.
//
//   node bench/web_cpu.js ENGINE ROUNDS NAME=FOLDER[@FRAME][?QUERY] ...
//
// ENGINE     chromium or firefox (tests/web/engines.js starts it headless)
// NAME       what the page is called in the table; FOLDER the built page
//            (dist/snowscene-<version>-web); "still" is the still picture
//            (the folder's picture on the canvas, drawn once)
// ?QUERY     the page's address ends in it (?fps=60, say)
// @FRAME     bring the scene to this frame first at fps=1000, then measure
//            at one frame per refresh (a page with window.snowscene.setPace);
//            without it the page starts at one frame per refresh and is
//            measured from WARM seconds on (the sky full of flakes)
//
// Environment: WARM (default 30) and SECONDS (20); WIDTH x HEIGHT of the
// viewport (1280 x 900). Each page gets a browser of its own, started
// afresh. Prints a line per measurement and the medians.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { launch, sleep } = require('../tests/web/engines');

const [engine, roundsText, ...specs] = process.argv.slice(2);
if (!engine || !specs.length) {
  console.error('usage: node bench/web_cpu.js ENGINE ROUNDS NAME=FOLDER[@FRAME][?QUERY] ...');
  process.exit(2);
}
const rounds = Number(roundsText) || 1;
const warm = Number(process.env.WARM || 30), seconds = Number(process.env.SECONDS || 20);
const width = Number(process.env.WIDTH || 1280), height = Number(process.env.HEIGHT || 900);
const tick = 100;  // clock ticks a second in /proc (USER_HZ)

const pages = specs.map((s) => {
  const m = /^([^=]+)=([^@?]+)(?:@(\d+))?(\?.*)?$/.exec(s);
  if (!m) throw new Error(`not NAME=FOLDER[@FRAME][?QUERY]: ${s}`);
  return { name: m[1], folder: m[2], frame: m[3] ? Number(m[3]) : 0, query: m[4] || '' };
});

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.jpg': 'image/jpeg',
  '.png': 'image/png', '.ogg': 'audio/ogg', '.webmanifest': 'application/manifest+json' };
// The still picture, letterboxed as the page letterboxes its canvas.
const still = `<!doctype html><title>Still</title><link rel="icon" href="data:,">
<style>html, body { margin: 0; width: 100%; height: 100%; overflow: hidden; background: #000; }
#scene { position: fixed; inset: 0; width: 100%; height: 100%; object-fit: contain; display: block; }</style>
<canvas id="scene" width="1024" height="768"></canvas>
<script>const i = new Image(); i.onload = () => { document.getElementById('scene').getContext('2d').drawImage(i, 0, 0);
window.stillShown = true; }; i.src = 'imageVesk.jpg';</script>\n`;

function serve() {
  const server = http.createServer((req, res) => {
    const parts = decodeURIComponent(new URL(req.url, 'http://x').pathname).split('/').filter(Boolean);
    const page = pages[Number(parts[0])];
    const name = parts.slice(1).join('/') || 'index.html';
    let body = null;
    if (page && page.name === 'still' && name === 'index.html') body = Buffer.from(still);
    else if (page && !name.includes('..')) body = fs.existsSync(path.join(page.folder, name)) ? fs.readFileSync(path.join(page.folder, name)) : null;
    if (!body) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream' });
    res.end(body);
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}

// The browser's processes, by kind, and their processor time in ticks.
function processes(root) {
  const all = [];
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      all.push({ pid: Number(d), ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]),
        cmd: fs.readFileSync(`/proc/${d}/cmdline`, 'utf8').split('\0') });
    } catch (e) { /* gone */ }
  }
  const mine = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) if (!mine.has(p.pid) && mine.has(p.ppid)) { mine.add(p.pid); grew = true; }
  }
  return all.filter((p) => mine.has(p.pid)).map((p) => ({ ...p, kind: kindOf(p) }));
}

// Chromium's and Firefox's children may write their arguments as one line.
function kindOf(p) {
  const cmd = p.cmd.join(' ');
  const type = /--type=([a-z-]+)/.exec(cmd);
  if (type) return type[1] === 'gpu-process' ? 'gpu' : type[1] === 'renderer' ? 'renderer' : 'other';
  if (/-contentproc/.test(cmd)) return /\btab\b/.test(cmd) ? 'content' : /\bgpu\b/.test(cmd) ? 'gpu' : 'other';
  return 'browser';
}

function byKind(list) {
  const out = {};
  for (const p of list) out[p.kind] = (out[p.kind] || 0) + p.ticks;
  return out;
}

async function measure(server, index) {
  const page = pages[index];
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `snowscene-cpu-${engine}-`));
  const browser = await launch(engine, { profile });
  try {
    const base = `http://127.0.0.1:${server.address().port}/${index}/`;
    const url = page.name === 'still' ? base : page.frame ? `${base}?fps=1000` : `${base}${page.query}`;
    const tab = await browser.open(url, { width, height });
    if (page.name === 'still') {
      await tab.waitFor(() => window.stillShown === true, null, 30000);
      await sleep(warm * 1000);
    } else if (page.frame) {
      for (let last = -1; ;) {
        const f = await tab.evaluate(() => window.snowscene.frame());
        if (f >= page.frame) break;
        if (f === last) throw new Error(`the page stopped at frame ${f}`);
        last = f;
        await sleep(5000);
      }
      await tab.evaluate(() => window.snowscene.setPace(0));
      await sleep(5000);
    } else {
      await sleep(warm * 1000);
    }
    const pid = browser.raw.process().pid;
    const f0 = page.name === 'still' ? 0 : await tab.evaluate(() => window.snowscene.frame());
    const a = byKind(processes(pid)), t0 = Date.now();
    await sleep(seconds * 1000);
    const b = byKind(processes(pid)), t1 = Date.now();
    const f1 = page.name === 'still' ? 0 : await tab.evaluate(() => window.snowscene.frame());
    const share = {};
    for (const k of Object.keys(b)) share[k] = (100 * ((b[k] - (a[k] || 0)) / tick)) / ((t1 - t0) / 1000);
    share.all = Object.values(share).reduce((x, y) => x + y, 0);
    return { share, fps: (f1 - f0) / ((t1 - t0) / 1000), frame: f1 };
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

const median = (v) => {
  const s = [...v].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function main() {
  const server = await serve();
  const results = pages.map(() => []);
  let version = '';
  try {
    for (let r = 0; r < rounds; ++r) {
      for (let i = 0; i < pages.length; ++i) {
        const m = await measure(server, i);
        results[i].push(m);
        const parts = Object.entries(m.share).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ');
        console.log(`${engine} round ${r + 1} ${pages[i].name}: ${parts} (% of one core); ${m.fps.toFixed(1)} frames a second, at frame ${m.frame}`);
      }
    }
  } finally {
    server.close();
  }
  const kinds = [...new Set(results.flat().flatMap((m) => Object.keys(m.share)))];
  console.log(`medians (${engine}, ${width} x ${height}, ${seconds} s each, ${rounds} rounds${version}):`);
  const stillAll = pages.findIndex((p) => p.name === 'still');
  for (let i = 0; i < pages.length; ++i) {
    const parts = kinds.map((k) => `${k} ${median(results[i].map((m) => m.share[k] || 0)).toFixed(1)}`).join(', ');
    const all = median(results[i].map((m) => m.share.all));
    const ratio = stillAll >= 0 ? `; ${(all / median(results[stillAll].map((m) => m.share.all))).toFixed(2)} x the still page` : '';
    console.log(`  ${pages[i].name}: ${parts}${ratio}`);
  }
}

main().catch((e) => {
  console.error(`web_cpu.js: ${e.message}`);
  process.exit(1);
});
