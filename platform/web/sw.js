// snowscene's service worker: keeps the page and the files it loads, so
// that it opens without the network, and follows what the server serves.
//
// Contract
// - Installed, it keeps a copy of each file of the page (the list and the
//   build's key below are filled in by tools/web/installable.py).
// - Every request for a file of the page's folder goes to the network
//   first: what the server sends is shown and kept (so a new version, or a
//   picture of the user's own under the asset's name, shows at once); only
//   when the server cannot be reached is the kept copy shown. An error the
//   server sends (a 404) is shown as it is and not kept.
// - A new build (another key) replaces the copies of the one before.
'use strict';

const files = @SNOWSCENE_OFFLINE_FILES@;
const prefix = `snowscene ${self.registration.scope} `;
const cacheName = `${prefix}@SNOWSCENE_OFFLINE_KEY@`;

self.addEventListener('install', (event) => {
  // Each file on its own: one that is missing does not keep the others out.
  event.waitUntil(caches.open(cacheName)
    .then((cache) => Promise.all(files.map((f) => cache.add(new Request(f, { cache: 'reload' })).catch(() => {}))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith(prefix) && k !== cacheName).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || !request.url.startsWith(self.registration.scope)) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok && response.type === 'basic') {
      const copy = response.clone();
      event.waitUntil(caches.open(cacheName).then((cache) => cache.put(request, copy)).catch(() => {}));
    }
    return response;
  }, () => caches.open(cacheName)
    .then((cache) => cache.match(request, { ignoreSearch: true }))
    .then((kept) => kept || Response.error())));
});
