// snowscene's page: the browser's display, keyboard and sound around the
// WebAssembly module (app/web/page.cpp; the contract is in
// platform/web/web.h).
//
// Contract
// - Loads the module (snowscene.js, snowscene.wasm) and the four assets by
//   their names relative to the page, or, in the single file, from the
//   data: URLs in window.snowsceneEmbedded; starts the scene from them.
// - Display: one step per display refresh (requestAnimationFrame), or the
//   frames due at fps=N (1 to 1000) from the URL; frames=N stops after frame
//   N and keeps showing it. Each new frame goes onto the 1024 x 768 canvas
//   with putImageData, unscaled and unfiltered: the canvas's pixels read
//   back as the record tool's frame.png. CSS scales the canvas to the window,
//   letterboxed on black.
// - Keyboard and pointer: a click, a tap or a key (but Escape, which the
//   browser keeps for leaving full screen, and lone modifier keys) asks for
//   full screen and starts the tune. Until then a small hint says so.
// - Sound: the tune, decoded by the module a piece per frame, loops through
//   Web Audio from its first sample (an AudioBufferSourceNode with loop),
//   through an analyser (window.snowscene.level(), for tests), from the
//   first gesture on; not before, where browsers allow no sound anyway.
// - Errors: a missing or broken asset, a bad URL parameter or a failure of
//   the module is one line on the page naming the file or the cause; the
//   page then stops. Nothing is thrown uncaught.
// window.snowscene is there for tests: the state ("loading", "running",
// "failed"), the frame count, the time the first frame was shown, the
// audio context's state and the tune's level; and, once the scene runs,
// restart(bytes, grade), which platform/web/photo.js calls with the user's
// photo.
(function () {
  'use strict';

  // picture, matte, sprites, tune: filled in by the build from assets/names.txt.
  const assets = ['@SNOWSCENE_ASSET_picture@', '@SNOWSCENE_ASSET_matte@', '@SNOWSCENE_ASSET_sprites@', '@SNOWSCENE_ASSET_tune@'];
  const embedded = window.snowsceneEmbedded || null;
  const canvas = document.getElementById('scene');
  const hint = document.getElementById('hint');
  const message = document.getElementById('message');

  const page = {
    state: 'loading',
    firstFrameAt: null,  // performance.now() when the first frame was put on the canvas
    frame: () => 0,
    audioState: () => (audio.context ? audio.context.state : 'none'),
    level: () => audio.level(),
  };
  window.snowscene = page;

  function fail(line) {
    page.state = 'failed';
    message.textContent = line;
    message.hidden = false;
    hint.hidden = true;
    canvas.hidden = true;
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
      throw new Error(`cannot load ${name}: ${location.protocol === 'file:' ? 'a page opened from disk cannot read the files beside it; serve the folder, or open the single-file page' : 'cannot reach it'}`);
    }
    if (!response.ok) throw new Error(`cannot load ${name}: ${response.status} ${response.statusText || 'from the server'}`);
    return response;
  }

  async function fetchBytes(name) {
    return new Uint8Array(await (await fetchResponse(name)).arrayBuffer());
  }

  // The module, compiled while it downloads where the server says it is
  // WebAssembly (the browser then also keeps the compiled code for the next
  // visit), else from its bytes.
  async function instantiate(imports) {
    const response = await fetchResponse('snowscene.wasm');
    if (!embedded && WebAssembly.instantiateStreaming &&
        (response.headers.get('Content-Type') || '').split(';')[0].trim() === 'application/wasm') {
      return WebAssembly.instantiateStreaming(response, imports);
    }
    return WebAssembly.instantiate(await response.arrayBuffer(), imports);
  }

  function loadModule() {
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

  // ---- Sound ------------------------------------------------------------------
  const audio = {
    context: null,
    analyser: null,
    buffer: null,   // the whole tune, once decoded
    started: false,
    wanted: false,  // a gesture came
    start() {
      if (!this.wanted || this.started || !this.buffer) return;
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

  function gesture(event) {
    if (event.type === 'keydown' && (event.key === 'Escape' || ['Shift', 'Control', 'Alt', 'Meta'].includes(event.key))) return;
    audio.wanted = true;
    hint.hidden = true;
    const root = document.documentElement;
    if (!document.fullscreenElement && root.requestFullscreen) root.requestFullscreen().catch(() => {});
    if (page.state === 'failed') return;
    if (!audio.context) {
      // Created in the gesture, so that the browser lets it sound.
      const rate = tune.rate || undefined;
      audio.context = new AudioContext(rate ? { sampleRate: rate } : {});
      audio.analyser = audio.context.createAnalyser();
      audio.analyser.connect(audio.context.destination);
    } else if (audio.context.state === 'suspended') {
      audio.context.resume().catch(() => {});
    }
    audio.start();
  }

  const tune = { rate: 0 };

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
  }

  // ---- Start-up and frames -------------------------------------------------------
  async function main() {
    const params = new URLSearchParams(location.search);
    const fps = parameter(params, 'fps', 1, 1000, 0);
    if (fps === null) return fail('fps must be a whole number from 1 to 1000');
    const last = parameter(params, 'frames', 0, Number.MAX_SAFE_INTEGER, -1);
    if (last === null) return fail('frames must be a whole number of 0 or more');

    // Everything is asked for at once; the scene starts without waiting
    // for the tune, the largest file by far.
    const tuneName = assets[3];
    const tuneBytes = fetchBytes(tuneName);
    tuneBytes.catch(() => {});  // its failure is reported when it is awaited
    const [M, files] = await Promise.all([loadModule(), Promise.all(assets.slice(0, 3).map(fetchBytes))]);
    performance.mark('snowscene:loaded');
    files.forEach((bytes, i) => M.FS.writeFile(assets[i], bytes));
    const error = M.UTF8ToString(M._snow_start(fps, last));
    performance.mark('snowscene:started');
    files.forEach((bytes, i) => M.FS.unlink(assets[i]));
    if (error) return fail(error);

    page.frame = () => M._snow_frame();
    page.state = 'running';
    hint.hidden = audio.wanted;  // until the first gesture
    const context = canvas.getContext('2d', { alpha: false });
    const width = M._snow_width(), height = M._snow_height();
    canvas.width = width;
    canvas.height = height;
    const image = context.createImageData(width, height);
    let tuneOpen = false, tuneDone = false, scheduled = false;

    // A new scene from the user's photo (platform/web/photo.js): '' when it
    // runs, else why not, and this scene goes on.
    page.restart = (bytes, grade) => {
      // The room first: making it can grow the module's memory, which
      // replaces M.HEAPU8.
      const at = M._snow_photo_bytes(bytes.length);
      M.HEAPU8.set(bytes, at);
      const why = M.UTF8ToString(M._snow_photo(grade));
      if (!why && !scheduled && page.state === 'running') tick();
      return why;
    };

    function tick() {
      scheduled = false;
      try {
        if (last < 0 || M._snow_frame() < last) {
          if (M._snow_tick() > 0) {
            const at = M._snow_pixels();
            image.data.set(M.HEAPU8.subarray(at, at + width * height * 4));
            context.putImageData(image, 0, 0);
            if (page.firstFrameAt === null) page.firstFrameAt = performance.now();
          }
        }
        // A few milliseconds of the tune each refresh: the snow does not wait.
        if (tuneOpen && !tuneDone && M._snow_tune_decode(4)) {
          tuneDone = true;
          takeTune(M);
        }
      } catch (e) {
        return fail(`snowscene stopped: ${e.message || e}`);
      }
      if (page.state === 'running' && (!tuneDone || last < 0 || M._snow_frame() < last)) {
        scheduled = true;
        requestAnimationFrame(tick);
      }
    }
    tick();

    const bytes = await tuneBytes;
    M.HEAPU8.set(bytes, M._snow_tune_bytes(bytes.length));
    const tuneError = M.UTF8ToString(M._snow_tune_open());
    if (tuneError) return fail(tuneError);
    tune.rate = M._snow_tune_rate();
    tuneOpen = true;
  }

  addEventListener('pointerdown', gesture);
  addEventListener('keydown', gesture);
  main().catch((e) => fail(e.message || String(e)));
})();
