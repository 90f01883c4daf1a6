// The service worker: keeps the app's own files so that the installed app opens without a
// network. Files are served from the cache at once and refreshed from the network behind
// (the next start shows the new version). API replies are never cached here: the app keeps
// the data it saw last itself, with the time it was fetched (js/data-cache.js).
//
// Served as /static/sw.js with "Service-Worker-Allowed: /" and registered with scope "/".

// A new name drops the old cache on activation; raise it when the list below changes.
const CACHE = 'velumo-app-v3';

// Every file of the app (tests/frontend/offline.test.mjs compares it with the directory;
// notes such as README.md are no part of it).
const APP_FILES = [
  '/',
  '/static/app.css',
  '/static/icons/apple-touch-icon.png',
  '/static/icons/icon-192.png',
  '/static/icons/icon-512.png',
  '/static/icons/icon-maskable-512.png',
  '/static/icons/icon-maskable.svg',
  '/static/icons/icon.svg',
  '/static/icons/sprite.svg',
  '/static/js/api.js',
  '/static/js/app.js',
  '/static/js/backup-file.js',
  '/static/js/boot.js',
  '/static/js/chart.js',
  '/static/js/csv-export.js',
  '/static/js/csv-import.js',
  '/static/js/csv.js',
  '/static/js/data-cache.js',
  '/static/js/dom.js',
  '/static/js/download.js',
  '/static/js/drafts.js',
  '/static/js/entry-match.js',
  '/static/js/format.js',
  '/static/js/i18n.js',
  '/static/js/idb.js',
  '/static/js/offline-ui.js',
  '/static/js/offline.js',
  '/static/js/outbox.js',
  '/static/js/router.js',
  '/static/js/scale.js',
  '/static/js/stats.js',
  '/static/js/texts-offline.js',
  '/static/js/ui/entries.js',
  '/static/js/ui/feedback.js',
  '/static/js/ui/fields.js',
  '/static/js/ui/pager.js',
  '/static/js/ui/queue.js',
  '/static/js/views/entry-form.js',
  '/static/js/views/import.js',
  '/static/js/views/logs.js',
  '/static/js/views/settings.js',
  '/static/js/views/vehicle-form.js',
  '/static/js/views/vehicle.js',
  '/static/js/views/vehicle/charts.js',
  '/static/js/views/vehicle/entries.js',
  '/static/js/views/vehicle/report.js',
  '/static/js/views/vehicles.js',
  '/static/manifest.webmanifest',
];

self.addEventListener('install', (event) => {
  // All or nothing: a missing file fails the install and the previous worker stays.
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(APP_FILES.map((url) => new Request(url, { cache: 'no-cache' }))))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((n) => n.startsWith('velumo-app-') && n !== CACHE).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()),
  );
});

// Only the app's own files: GET, same origin, "/" or below "/static/".
function isAppFile(url) {
  return url.origin === self.location.origin && (url.pathname === '/' || url.pathname === '/index.html' || url.pathname.startsWith('/static/'));
}

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.pathname.startsWith('/api/') || !isAppFile(url)) return;
  // Every address of the app is the one page; its state is in the hash.
  const key = request.mode === 'navigate' || url.pathname === '/index.html' ? '/' : url.pathname;
  const refresh = fetch(request.mode === 'navigate' ? '/' : request, { cache: 'no-cache' }).then(async (response) => {
    if (response.ok && response.type === 'basic') {
      const cache = await caches.open(CACHE);
      await cache.put(key, response.clone());
    }
    return response;
  });
  event.respondWith(
    caches.match(key, { cacheName: CACHE }).then((cached) => {
      if (cached) {
        event.waitUntil(refresh.catch(() => {}));
        return cached;
      }
      return refresh;
    }),
  );
});
