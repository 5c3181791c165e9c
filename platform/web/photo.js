// snowscene's page: snow on the user's own photo. A "Your photo" button (a
// file input, so that every browser's picker, and a test, can drive it) and
// a photo dropped anywhere on the page; the photo never leaves the browser.
//
// Contract
// - The photo's bytes go to the page's window.snowscene.restart(bytes,
//   grade) (platform/web/page.js), which decodes it in the module and starts
//   the snowfall again on it: the picture and matte made from it, frame 0,
//   the same fps= and frames= as before, so that with frames=N the canvas
//   ends as the record tool's frame.png for that photo and N.
// - grade= from the URL (auto, moonlit, none; default auto) says whether a
//   bright photo is darkened so that the flakes show.
// - A photo that cannot be used (not a picture, cut short, too small, a
//   decompression bomb, unreadable) is one line on the page naming the file
//   and the cause, and the scene that ran goes on. The line goes when a
//   photo is taken.
// - Clicking the button or pressing a key on it does not ask for full
//   screen (the page's gesture): it opens the picker only. Like a video's
//   controls, the button shows while the pointer moves (or it has the
//   keyboard's focus) and fades three seconds after, so that the picture
//   is left alone; it is hidden in full screen.
// window.snowscene.photo is the name of the photo the scene runs on, or
// null.
(function () {
  'use strict';
  const grades = { auto: 0, moonlit: 1, none: 2 };
  const asked = new URLSearchParams(location.search).get('grade');
  const grade = asked === null ? 0 : grades[asked];

  const style = document.createElement('style');
  style.textContent = `
    #photo-button { position: fixed; top: 10px; right: 10px; padding: 5px 12px; border-radius: 4px;
                    background: rgba(0, 0, 0, 0.5); color: rgba(255, 255, 255, 0.85); cursor: pointer;
                    font: 13px/1.3 system-ui, sans-serif; user-select: none; -webkit-user-select: none;
                    opacity: 0; pointer-events: none; transition: opacity 0.4s; }
    #photo-button.shown, #photo-button:focus-within { opacity: 1; pointer-events: auto; }
    #photo-button:hover, #photo-button:focus-within { background: rgba(0, 0, 0, 0.7); color: #fff; }
    #photo-input { position: absolute; width: 1px; height: 1px; opacity: 0; overflow: hidden; }
    #photo-message { position: fixed; left: 50%; top: 44px; transform: translateX(-50%); max-width: 90%;
                     padding: 5px 12px; border-radius: 4px; background: rgba(120, 0, 0, 0.8); color: #fff;
                     font: 14px/1.4 system-ui, sans-serif; white-space: nowrap; overflow: hidden;
                     text-overflow: ellipsis; }
    :fullscreen #photo-button { display: none; }`;
  document.head.appendChild(style);

  const button = document.createElement('label');
  button.id = 'photo-button';
  button.textContent = 'Your photo';
  const input = document.createElement('input');
  input.id = 'photo-input';
  input.type = 'file';
  input.accept = 'image/jpeg,image/png,.jpg,.jpeg,.png';
  button.appendChild(input);
  const message = document.createElement('div');
  message.id = 'photo-message';
  message.setAttribute('role', 'alert');
  message.hidden = true;
  document.body.append(button, message);

  function say(line) {
    message.textContent = line;
    message.hidden = false;
  }

  async function use(file) {
    const page = window.snowscene;
    if (grade === undefined) return say('grade must be auto, moonlit or none');
    if (!page || page.state !== 'running' || !page.restart) return say(`${file.name}: the scene has not started yet`);
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      return say(`cannot load ${file.name}: ${e.message || e}`);
    }
    const why = page.restart(bytes, grade);
    if (why) return say(`cannot load ${file.name}: ${why}`);
    message.hidden = true;
    page.photo = file.name;
  }

  let fade = 0;
  addEventListener('pointermove', () => {
    button.classList.add('shown');
    clearTimeout(fade);
    fade = setTimeout(() => button.classList.remove('shown'), 3000);
  });

  // The page's own click and key handling asks for full screen: not here.
  for (const type of ['pointerdown', 'pointerup', 'keydown']) button.addEventListener(type, (e) => e.stopPropagation());
  input.addEventListener('change', () => {
    const file = input.files[0];
    input.value = '';
    if (file) use(file);
  });
  addEventListener('dragover', (e) => {
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  });
  addEventListener('drop', (e) => {
    e.preventDefault();
    const file = e.dataTransfer.files[0];
    if (file) use(file);
  });
})();
