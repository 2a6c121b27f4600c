// The service worker: keeps the app's files and the last list of entries the server sent, so that
// the page opens while the server is down, read-only, with that list (see sync.js). Network first:
// every request goes to the server and the cache answers only when the server cannot be reached,
// so updated files reach the page on its next load. A list answered from the cache carries the
// header X-Orvanta-From-Cache: 1 (and the Date the server sent it with). Only GET requests are
// answered here; changes always go to the server. The caches' names carry VERSION: a worker with
// another VERSION drops the older caches when it takes over.
const VERSION = 3;
const APP_CACHE = `orvanta-app-v${VERSION}`;
const DATA_CACHE = `orvanta-data-v${VERSION}`;
const LIST = 'api/entries';
const FILES = [
  './',
  'app.css',
  'app.js',
  'agenda-view.js',
  'checkin-dialog.js',
  'api.js',
  'clock.js',
  'dates.js',
  'due.js',
  'edits.js',
  'filters.js',
  'form.js',
  'habits.js',
  'habits-view.js',
  'keyboard.js',
  'list-view.js',
  'messages.js',
  'month-view.js',
  'parts.js',
  'query.js',
  'quick-add.js',
  'quick-add-line.js',
  'repeats.js',
  'store.js',
  'sync.js',
  'tags.js',
  'templates.js',
  'undo.js',
  'views.js',
  'windowed.js',
  'manifest.webmanifest',
  'icon.svg',
  'icon-192.png',
];

self.addEventListener('install', (event) => {
  event.waitUntil(
    (async () => {
      const app = await caches.open(APP_CACHE);
      await app.addAll(FILES);
      // The list as it is now, so that a reload with the server down has one at once.
      try {
        const response = await fetch(LIST);
        if (response.ok) await (await caches.open(DATA_CACHE)).put(LIST, response);
      } catch {
        // The page's next read of the list keeps one.
      }
      await self.skipWaiting();
    })(),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      const keep = [APP_CACHE, DATA_CACHE];
      for (const name of await caches.keys()) if (!keep.includes(name)) await caches.delete(name);
      await self.clients.claim();
    })(),
  );
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  const path = url.pathname.slice(scope.pathname.length);
  if (path === LIST) event.respondWith(list(event));
  else if (!path.startsWith('api/')) event.respondWith(file(event, path === '' || path === 'index.html'));
});

// Asks the server first, keeping a good answer under `key` in the cache `name`; when the server
// cannot be reached, answers from that cache (through `fromCache`), else fails as the fetch did.
async function networkFirst(event, request, name, key, fromCache = (cached) => cached) {
  try {
    const response = await fetch(request);
    if (response.ok && response.type === 'basic') {
      const copy = response.clone();
      event.waitUntil(caches.open(name).then((cache) => cache.put(key, copy)));
    }
    return response;
  } catch (error) {
    const cached = await (await caches.open(name)).match(key);
    if (!cached) throw error;
    return fromCache(cached);
  }
}

// The list, marked when it comes from the cache, so that the page knows to be read-only.
function list(event) {
  return networkFirst(event, event.request, DATA_CACHE, LIST, (cached) => {
    const headers = new Headers(cached.headers);
    headers.set('X-Orvanta-From-Cache', '1');
    return new Response(cached.body, { status: cached.status, statusText: cached.statusText, headers });
  });
}

// Every page of the app (the view is in its query string) is index.html, kept as "./". The server
// is asked every time (cache: 'no-cache' revalidates what the browser's HTTP cache holds), so that
// a changed file is never served stale while the server runs.
function file(event, page) {
  const { request } = event;
  const key = page ? new URL('./', self.registration.scope).href : request;
  const fresh = request.mode === 'navigate' ? new Request(request.url, { cache: 'no-cache' }) : new Request(request, { cache: 'no-cache' });
  return networkFirst(event, fresh, APP_CACHE, key);
}
