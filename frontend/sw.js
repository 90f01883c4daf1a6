// The service worker: keeps the app's files so that the installed app opens without a
// network, one release at a time. API replies are never cached here: the app keeps the data
// it saw last itself, with the time it was fetched (js/data-cache.js).
//
// Served as /static/sw.js with "Service-Worker-Allowed: /" and registered with scope "/".
//
// release.js names the release: its files and a SHA-256 of them (written by
// `make release-manifest`). A release that changes any file changes release.js, so the
// browser installs this worker anew; the new worker fetches the whole release into a cache
// of its own and takes over only once every file is there and matches the version. Pages
// open at that moment keep the release they started with (their files stay in its cache
// until the page goes) and offer a reload onto the new one (js/release-ui.js): old and new
// modules never meet in one page, and no form is dropped.
importScripts('/static/release.js');

const RELEASE = self.VELUMO_RELEASE;
const PREFIX = 'velumo-app-';
const CACHE = `${PREFIX}${RELEASE.version}`;

// The same digest as scripts/release-manifest.mjs: "<url>\n<byte length>\n<bytes>" per file.
async function digest(entries) {
  const encoder = new TextEncoder();
  const parts = entries.flatMap(([url, bytes]) => [encoder.encode(`${url}\n${bytes.byteLength}\n`), new Uint8Array(bytes)]);
  const whole = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    whole.set(p, at);
    at += p.length;
  }
  const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', whole));
  return [...hash].map((b) => b.toString(16).padStart(2, '0')).join('');
}

// Every file of the release from the network (past the HTTP cache), all or nothing: a file
// missing, or one that changed on the server meanwhile, fails the install, and the worker
// in charge stays with its release.
async function fetchRelease() {
  const responses = await Promise.all(
    RELEASE.files.map(async (url) => {
      const response = await fetch(url, { cache: 'reload' });
      if (!response.ok) throw new Error(`${url}: ${response.status}`);
      return response;
    }),
  );
  const bodies = await Promise.all(responses.map((r) => r.clone().arrayBuffer()));
  const version = await digest(RELEASE.files.map((url, i) => [url, bodies[i]]));
  if (version !== RELEASE.version) throw new Error(`the server's files are not release ${RELEASE.version}`);
  await caches.delete(CACHE);
  const cache = await caches.open(CACHE);
  await Promise.all(RELEASE.files.map((url, i) => cache.put(url, responses[i])));
}

self.addEventListener('install', (event) => {
  event.waitUntil(fetchRelease().then(() => self.skipWaiting()));
});

// Which release each open page runs, kept in a cache of its own (a worker may be stopped
// between events): {current: the cache of the release in charge, pages: {client id: cache}}.
const PAGES = 'velumo-pages';
const PAGES_KEY = '/pages';
let pinned = null;

function readPins() {
  pinned ??= caches
    .open(PAGES)
    .then((cache) => cache.match(PAGES_KEY))
    .then((response) => response?.json() ?? {})
    .then((p) => ({ current: p.current ?? null, pages: p.pages ?? {} }))
    .catch(() => ({ current: null, pages: {} }));
  return pinned;
}

async function writePins(pins) {
  pinned = Promise.resolve(pins);
  const cache = await caches.open(PAGES);
  await cache.put(PAGES_KEY, new Response(JSON.stringify(pins), { headers: { 'Content-Type': 'application/json' } }));
}

// Releases no open page runs any more go, with the pins of pages that are gone.
async function dropUnused() {
  const pins = await readPins();
  const pages = {};
  for (const [id, cache] of Object.entries(pins.pages)) if (await self.clients.get(id)) pages[id] = cache;
  const kept = new Set([CACHE, ...Object.values(pages)]);
  const unused = (await caches.keys()).filter((n) => n.startsWith(PREFIX) && !kept.has(n));
  await Promise.all(unused.map((n) => caches.delete(n)));
  if (Object.keys(pages).length !== Object.keys(pins.pages).length) await writePins({ ...pins, pages });
}

// The new release is whole: it takes over, and the pages open now stay on the release they
// run, served from its cache until they reload. Pages of the worker from before releases
// ("velumo-app-v<N>" caches) know nothing of releases: the worker reloads those itself.
async function takeOver() {
  const pins = await readPins();
  const names = await caches.keys();
  // The release in charge until now (a worker of before the pins: the one other release).
  const previous = pins.current ?? names.find((n) => /^velumo-app-[0-9a-f]{64}$/.test(n) && n !== CACHE) ?? null;
  const pages = { ...pins.pages };
  if (previous && previous !== CACHE && names.includes(previous)) {
    // The pages this registration controls ran the previous release.
    for (const page of await self.clients.matchAll({ type: 'window' })) pages[page.id] ??= previous;
  }
  await writePins({ current: CACHE, pages });
  await dropUnused();
  await self.clients.claim();
  if (!names.some((n) => /^velumo-app-v\d+$/.test(n))) return;
  // Not awaited: a page's navigation waits for this activation to end.
  for (const page of await self.clients.matchAll({ type: 'window' })) page.navigate(page.url).catch(() => {});
}

self.addEventListener('activate', (event) => event.waitUntil(takeOver()));

// Only the app's own files: GET, same origin, "/" or below "/static/".
function isAppFile(url) {
  return url.origin === self.location.origin && (url.pathname === '/' || url.pathname === '/index.html' || url.pathname.startsWith('/static/'));
}

// Files of the release come from its cache only, never refreshed one by one; anything else
// (not part of the release) goes to the network.
self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.pathname.startsWith('/api/') || !isAppFile(url)) return;
  // Every address of the app is the one page; its state is in the hash. A new page gets
  // the release in charge; a page's own files come from the release it started with, which
  // goes once no page runs it.
  const navigation = request.mode === 'navigate';
  const key = navigation || url.pathname === '/index.html' ? '/' : url.pathname;
  event.waitUntil(readPins().then((pins) => (Object.keys(pins.pages).length > 0 ? dropUnused() : undefined)));
  event.respondWith(
    (navigation ? Promise.resolve(CACHE) : readPins().then((pins) => pins.pages[event.clientId] ?? CACHE))
      .then((cacheName) => caches.match(key, { cacheName }))
      .then((cached) => cached ?? fetch(request)),
  );
});
