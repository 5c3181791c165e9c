// snowscene's page: the browser's display, keyboard and sound around the
// WebAssembly module (app/web/page.cpp; the contract is in
// platform/web/web.h).
//
// Contract
// - Checks first that the browser has WebAssembly and its SIMD, which the
//   module needs, and says so on the page when it does not.
// - Loads the module (snowscene.js, snowscene.wasm) and the four assets by
//   their names relative to the page, or, in the single file, from the
//   data: URLs in window.snowsceneEmbedded; starts the scene from them.
//   start(files) starts it again, with any of the picture, matte or sprite
//   sheet replaced by the bytes given under the asset's name (the tune
//   plays on); window.snowscene.start is that function. Once the scene
//   runs, window.snowscene.restart(bytes, grade) starts it again on the
//   user's photo (platform/web/photo.js calls it): "" when it runs, else
//   why not, and the scene that ran goes on.
// - Display: one step per display refresh (requestAnimationFrame), or the
//   frames due at fps=N (@SNOWSCENE_MIN_FPS@ to @SNOWSCENE_MAX_FPS@) from the URL; where the user asks for
//   reduced motion (prefers-reduced-motion) and the URL names no pace, a
//   calm one (calmFps). frames=N stops after frame N and keeps showing it.
//   Only the rows that changed since the frame shown go onto the 1024 x 768
//   canvas (putImageData's dirty rectangle, straight from the module's
//   memory), unscaled and unfiltered: the canvas's pixels read back as the
//   record tool's frame.png. CSS scales the canvas to the window,
//   letterboxed on black.
// - Keyboard and pointer: a click, a tap or a key (but Escape, which the
//   browser keeps for leaving full screen, and lone modifier keys) starts
//   the tune and, where the page may have it (document.fullscreenEnabled),
//   asks for full screen: the audio first, as WebKit lets a context sound
//   only when the gesture starts it before anything else. A tap counts when
//   the finger lifts, as browsers let it start sound only then. A small
//   hint says what to do until the tune really plays.
// - Sound: the tune, decoded by the module a piece per frame, loops through
//   Web Audio from its first sample (an AudioBufferSourceNode with loop),
//   through an analyser (window.snowscene.level(), for tests), from the
//   first gesture on; not before, where browsers allow no sound anyway.
// - Offline: served over http(s), the page registers sw.js, which keeps
//   the page and its files for a visit without the network.
// - Errors: a missing or broken asset or module file, a bad URL parameter
//   or a failure of the module is one line on the page naming the file or
//   the cause; the page then stops. Nothing is thrown uncaught.
// window.snowscene is there for tests: the state ("loading", "running",
// "failed"), the frame count, the time the first frame was shown, the
// pace (and setPace, to change it), the audio context's state and the
// tune's level.
(function () {
  'use strict';

  // picture, matte, sprites, tune: filled in by the build from assets/names.txt.
  const assets = ['@SNOWSCENE_ASSET_picture@', '@SNOWSCENE_ASSET_matte@', '@SNOWSCENE_ASSET_sprites@', '@SNOWSCENE_ASSET_tune@'];
  // The pace where the user asks for reduced motion: a third of the usual
  // refresh's, the snow falling slowly.
  const calmFps = 20;
  // The largest frame number the page counts to exactly (a double's whole numbers).
  const maxFrame = Number.MAX_SAFE_INTEGER;
  const embedded = window.snowsceneEmbedded || null;
  const canvas = document.getElementById('scene');
  const hint = document.getElementById('hint');
  const message = document.getElementById('message');

  const page = {
    state: 'loading',
    firstFrameAt: null,  // performance.now() when the first frame was put on the canvas
    fps: 0,              // the pace asked of the module: 0 is one frame per refresh
    frame: () => 0,
    audioState: () => (audio.context ? audio.context.state : 'none'),
    level: () => audio.level(),
    start: (files) => start(files),
  };
  window.snowscene = page;

  function fail(line) {
    page.state = 'failed';
    message.textContent = line;
    message.hidden = false;
    hint.hidden = true;
    canvas.hidden = true;
  }

  // What the browser lacks of what the module needs, or null.
  function missingFeature() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.validate !== 'function') return 'WebAssembly';
    // A function that returns i32x4.splat(0): valid only where SIMD is.
    const simd = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0, 65, 0, 253, 17, 11]);
    try {
      if (!WebAssembly.validate(simd)) return 'WebAssembly SIMD';
    } catch (e) {
      return 'WebAssembly SIMD';
    }
    return null;
  }

  // A whole number from min to max, the default when absent, or null.
  function parameter(params, name, min, max, absent) {
    const text = params.get(name);
    if (text === null) return absent;
    if (!/^[0-9]+$/.test(text)) return null;
    const n = Number(text);
    return n >= min && n <= max ? n : null;
  }

  async function fetchResponse(name) {
    const url = embedded ? embedded[name] : encodeURIComponent(name);
    let response;
    try {
      response = await fetch(url);
    } catch (e) {
      throw new Error(`cannot load ${name}: ${location.protocol === 'file:' ? 'this browser lets no page opened from disk read the files beside it; serve the folder, or open the single-file page' : 'cannot reach it'}`);
    }
    if (!response.ok) throw new Error(`cannot load ${name}: ${response.status} ${response.statusText || 'from the server'}`);
    return response;
  }

  async function fetchBytes(name) {
    return new Uint8Array(await (await fetchResponse(name)).arrayBuffer());
  }

  // What came instead of a file of ours: the server's error page, say.
  function sentInstead(response) {
    const type = (response.headers.get('Content-Type') || '').split(';')[0].trim();
    return type ? `the server sent ${type}` : 'it is something else';
  }

  // The module, compiled while it downloads where the server says it is
  // WebAssembly (the browser then also keeps the compiled code for the next
  // visit), else from its bytes.
  async function instantiate(imports) {
    const name = 'snowscene.wasm';
    const response = await fetchResponse(name);
    try {
      if (!embedded && WebAssembly.instantiateStreaming &&
          (response.headers.get('Content-Type') || '').split(';')[0].trim() === 'application/wasm') {
        return await WebAssembly.instantiateStreaming(response, imports);
      }
      const bytes = new Uint8Array(await response.clone().arrayBuffer());
      if (bytes.length < 4 || bytes[0] !== 0 || bytes[1] !== 0x61 || bytes[2] !== 0x73 || bytes[3] !== 0x6d) {
        throw new Error(`not a WebAssembly module (${sentInstead(response)})`);
      }
      return await WebAssembly.instantiate(bytes, imports);
    } catch (e) {
      throw new Error(`cannot load ${name}: ${e.message || e}`);
    }
  }

  // Why snowscene.js gave no createSnowscene: the file missing, or
  // something else in its place.
  async function scriptProblem() {
    const name = 'snowscene.js';
    if (embedded) return `cannot load ${name}: the page is incomplete`;
    const response = await fetchResponse(name);
    return `cannot load ${name}: not the module's script (${sentInstead(response)})`;
  }

  function loadModule() {
    if (typeof createSnowscene !== 'function') return scriptProblem().then((line) => { throw new Error(line); });
    return new Promise((resolve, reject) => {
      createSnowscene({
        instantiateWasm(imports, done) {
          instantiate(imports).then((r) => done(r.instance, r.module), reject);
          return {};
        },
        print: (text) => console.log(text),
        printErr: (text) => console.warn(text),
      }).then(resolve, reject);
    });
  }

  // ---- Sound and the hint -------------------------------------------------------
  const audio = {
    context: null,
    analyser: null,
    buffer: null,   // the whole tune, once decoded
    started: false,
    wanted: false,  // a gesture came
    playing() {
      return this.started && this.context.state === 'running';
    },
    start() {
      if (!this.wanted || this.started || !this.buffer || !this.context) return;
      this.started = true;
      const source = this.context.createBufferSource();
      source.buffer = this.buffer;
      source.loop = true;
      source.connect(this.analyser);
      source.start();
    },
    level() {
      if (!this.analyser) return 0;
      const samples = new Float32Array(this.analyser.fftSize);
      this.analyser.getFloatTimeDomainData(samples);
      let sum = 0;
      for (const v of samples) sum += v * v;
      return Math.sqrt(sum / samples.length);
    },
  };

  // The hint, until the tune plays: what to do, or, once a gesture has
  // started the audio, that the tune is on its way.
  function showHint() {
    if (page.state !== 'running' || audio.playing()) {
      hint.hidden = true;
      return;
    }
    const running = audio.context && audio.context.state === 'running';
    hint.textContent = running ? 'The music starts in a moment'
      : document.fullscreenEnabled ? 'Click, tap or press a key: full screen and music'
        : 'Click, tap or press a key: music';
    hint.hidden = false;
  }

  const modifiers = ['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'OS'];

  function gesture(event) {
    if (event.type === 'keydown' && (event.key === 'Escape' || modifiers.includes(event.key))) return;
    // A mouse button counts as it goes down, a finger or a pen as it lifts.
    if (event.type === 'pointerdown' && event.pointerType && event.pointerType !== 'mouse') return;
    if (event.type === 'pointerup' && (!event.pointerType || event.pointerType === 'mouse')) return;
    if (page.state === 'failed') return;
    audio.wanted = true;
    if (!audio.context) {
      // Made in the gesture, so that the browser lets it sound.
      const rate = tune.rate || undefined;
      audio.context = new AudioContext(rate ? { sampleRate: rate } : {});
      audio.analyser = audio.context.createAnalyser();
      audio.analyser.connect(audio.context.destination);
      audio.context.addEventListener('statechange', showHint);
    }
    if (audio.context.state !== 'running') audio.context.resume().then(showHint, () => {});
    audio.start();
    showHint();
    if (document.fullscreenEnabled && !document.fullscreenElement && document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  const tune = { rate: 0, opened: null };

  // The decoded channels, copied out of the module into a Web Audio buffer.
  function takeTune(M) {
    const channels = M._snow_tune_channels(), frames = M._snow_tune_frames(), rate = M._snow_tune_rate();
    const buffer = new AudioBuffer({ numberOfChannels: channels, length: frames, sampleRate: rate });
    for (let c = 0; c < channels; ++c) {
      const at = M._snow_tune_channel(c) >> 2;
      buffer.copyToChannel(M.HEAPF32.subarray(at, at + frames), c);
    }
    M._snow_tune_release();
    audio.buffer = buffer;
    audio.start();
    showHint();
  }

  // The tune, fetched once and handed to the module's decoder; decoded a
  // few milliseconds each refresh from then on (decodeTune).
  async function openTune(M, bytesPromise) {
    const bytes = await bytesPromise;
    // (The call may grow the module's memory, which replaces HEAPU8: the
    // view is read after it.)
    const at = M._snow_tune_bytes(bytes.length);
    M.HEAPU8.set(bytes, at);
    const tuneError = M.UTF8ToString(M._snow_tune_open());
    if (tuneError) throw new Error(tuneError);
    tune.rate = M._snow_tune_rate();
  }

  let tuneDone = false;
  function decodeTune(M) {
    if (tune.opened !== 'open' || tuneDone) return;
    // A few milliseconds of the tune each refresh: the snow does not wait.
    if (M._snow_tune_decode(4)) {
      tuneDone = true;
      takeTune(M);
    }
  }

  // ---- Start-up and frames -------------------------------------------------------
  let modulePromise = null;  // the module, loaded once
  let run = 0;               // which start the frame loop belongs to

  // The changed rectangles of the last frame the module made ready, as
  // [x, y, w, h], from the module's list; the whole frame where it has none.
  function changedRects(M, width, height) {
    if (!M._snow_changed_count) return [[0, 0, width, height]];
    const n = M._snow_changed_count(), at = M._snow_changed() >> 2, rects = [];
    for (let i = 0; i < n; ++i) rects.push(M.HEAP32.subarray(at + 4 * i, at + 4 * i + 4));
    return rects;
  }

  // Starts (or starts again) the scene from the assets, with the bytes in
  // `files` (by asset name) in place of those fetched.
  async function start(files = {}) {
    const missing = missingFeature();
    if (missing) {
      return fail(`snowscene needs a browser with ${missing}: Chrome or Edge 91, Firefox 89, Safari 16.4 (iOS 16.4) or later, with WebAssembly turned on`);
    }
    const params = new URLSearchParams(location.search);
    const motion = window.matchMedia ? matchMedia('(prefers-reduced-motion: reduce)') : null;
    const fps = parameter(params, 'fps', @SNOWSCENE_MIN_FPS@, @SNOWSCENE_MAX_FPS@, motion && motion.matches ? calmFps : 0);
    if (fps === null) return fail('fps must be a whole number from @SNOWSCENE_MIN_FPS@ to @SNOWSCENE_MAX_FPS@');
    const last = parameter(params, 'frames', 0, maxFrame, -1);
    if (last === null) return fail(`frames must be a whole number from 0 to ${maxFrame}`);
    const mine = ++run;
    page.state = 'loading';
    page.fps = fps;

    // Everything is asked for at once; the scene starts without waiting
    // for the tune, the largest file by far.
    const first = !modulePromise;
    if (first) modulePromise = loadModule();
    const tuneBytes = first ? fetchBytes(assets[3]) : null;
    if (tuneBytes) tuneBytes.catch(() => {});  // its failure is reported when it is awaited
    const [M, pictures] = await Promise.all([modulePromise,
      Promise.all(assets.slice(0, 3).map((name) => files[name] || fetchBytes(name)))]);
    if (mine !== run) return;
    performance.mark('snowscene:loaded');
    pictures.forEach((bytes, i) => M.FS.writeFile(assets[i], bytes));
    const error = M.UTF8ToString(M._snow_start(fps, last));
    performance.mark('snowscene:started');
    pictures.forEach((bytes, i) => M.FS.unlink(assets[i]));
    if (error) return fail(error);

    page.frame = () => M._snow_frame();
    // Another pace from now on: 0 is one frame per refresh (for the
    // benchmarks, which bring the scene to a late frame quickly).
    page.setPace = (n) => {
      page.fps = n;
      M._snow_pace(n);
    };
    // Where the URL names no pace, the user's wish for reduced motion is
    // followed as it changes.
    if (first && motion && params.get('fps') === null && motion.addEventListener) {
      motion.addEventListener('change', () => {
        if (page.state === 'running') page.setPace(motion.matches ? calmFps : 0);
      });
    }
    page.state = 'running';
    canvas.hidden = false;
    message.hidden = true;
    showHint();
    const context = canvas.getContext('2d', { alpha: false });
    const width = M._snow_width(), height = M._snow_height();
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    // The module's frame as the canvas's image, without a copy; made again
    // when the module's memory grows (its old buffer is then detached).
    let image = null;
    function frameImage() {
      const at = M._snow_pixels();
      if (!image || image.data.buffer !== M.HEAPU8.buffer || image.data.byteOffset !== at) {
        image = new ImageData(new Uint8ClampedArray(M.HEAPU8.buffer, at, width * height * 4), width, height);
      }
      return image;
    }

    let scheduled = false;
    page.restart = (bytes, grade) => {
      // The room first: making it can grow the module's memory, which
      // replaces M.HEAPU8.
      const at = M._snow_photo_bytes(bytes.length);
      M.HEAPU8.set(bytes, at);
      const why = M.UTF8ToString(M._snow_photo(grade));
      if (!why && !scheduled && mine === run && page.state === 'running') tick();
      return why;
    };

    function tick() {
      scheduled = false;
      if (mine !== run) return;
      try {
        if (last < 0 || M._snow_frame() < last) {
          if (M._snow_tick() > 0) {
            const frame = frameImage();
            for (const [x, y, w, h] of changedRects(M, width, height)) context.putImageData(frame, 0, 0, x, y, w, h);
            if (page.firstFrameAt === null) page.firstFrameAt = performance.now();
          }
        }
        decodeTune(M);
      } catch (e) {
        return fail(`snowscene stopped: ${e.message || e}`);
      }
      if (page.state === 'running' && (!tuneDone || last < 0 || M._snow_frame() < last)) {
        scheduled = true;
        requestAnimationFrame(tick);
      }
    }
    tick();

    if (first) {
      registerOffline();
      try {
        await openTune(M, tuneBytes);
        tune.opened = 'open';
      } catch (e) {
        tune.opened = 'failed';
        throw e;
      }
    }
  }

  // Served over http(s), the service worker keeps the page for a visit
  // without the network; a page from disk, or the single file, has none.
  function registerOffline() {
    if (embedded || !('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }

  addEventListener('pointerdown', gesture);
  addEventListener('pointerup', gesture);
  addEventListener('keydown', gesture);
  start().catch((e) => fail(e.message || String(e)));
})();
