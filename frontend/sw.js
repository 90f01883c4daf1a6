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
// between events): {pages: {client id: cache of the release it started with}}. A page is
// pinned when its navigation is answered, by the worker in charge then.
const PAGES = 'velumo-pages';
const PAGES_KEY = '/pages';
let pinned = null;

function readPins() {
  pinned ??= caches
    .open(PAGES)
    .then((cache) => cache.match(PAGES_KEY))
    .then((response) => response?.json() ?? {})
    .then((p) => ({ pages: p.pages ?? {} }))
    .catch(() => ({ pages: {} }));
  return pinned;
}

// Changes the pins one change at a time (each waits for the one before): change(pins)
// gives the pages to keep, or null to leave them as they are. A change that fails (storage
// full, say) leaves them as they were.
function updatePins(change) {
  pinned = readPins().then(async (pins) => {
    try {
      const pages = await change(pins);
      if (pages === null) return pins;
      const next = { pages };
      const cache = await caches.open(PAGES);
      await cache.put(PAGES_KEY, new Response(JSON.stringify(next), { headers: { 'Content-Type': 'application/json' } }));
      return next;
    } catch {
      return pins;
    }
  });
  return pinned;
}

// Forgets the pins of pages gone (of those that `which` names) and deletes the releases no
// open page runs any more. A page whose navigation is under way is no client yet: it is
// kept by leaving it out of `which`.
function dropUnused(which = () => true) {
  return updatePins(async ({ pages }) => {
    const open = {};
    for (const [id, cache] of Object.entries(pages)) if (!which(id, cache) || (await self.clients.get(id))) open[id] = cache;
    const kept = new Set([CACHE, ...Object.values(open)]);
    const unused = (await caches.keys()).filter((n) => n.startsWith(PREFIX) && !kept.has(n));
    await Promise.all(unused.map((n) => caches.delete(n)));
    return Object.keys(open).length === Object.keys(pages).length ? null : open;
  });
}

// Pages of the release in charge are forgotten only now and then: they matter once a new
// release comes, and their pins are small.
const PINS_KEPT = 50;

// A new page keeps the release in charge.
function pinNewPage(id) {
  return updatePins(({ pages }) => ({ ...pages, [id]: CACHE })).then(({ pages }) =>
    dropUnused((other, cache) => other !== id && (cache !== CACHE || Object.keys(pages).length > PINS_KEPT)),
  );
}

// The new release is whole: it takes over, and the pages open now stay on the release they
// started with, served from its cache until they reload. Pages of the worker from before
// releases ("velumo-app-v<N>" caches) know nothing of releases: the worker reloads those
// itself.
async function takeOver() {
  const names = await caches.keys();
  // Pages opened under a worker that pinned none ran the one other release.
  const previous = names.find((n) => /^velumo-app-[0-9a-f]{64}$/.test(n) && n !== CACHE);
  if (previous) {
    const open = await self.clients.matchAll({ type: 'window' });
    await updatePins(({ pages }) => (open.some((page) => !pages[page.id]) ? Object.fromEntries([...open.map((page) => [page.id, previous]), ...Object.entries(pages)]) : null));
  }
  await dropUnused();
  await self.clients.claim();
  if (!names.some((n) => /^velumo-app-v\d+$/.test(n))) return;
  // Not awaited: a page's navigation waits for this activation to end.
  for (const page of await self.clients.matchAll({ type: 'window' })) page.navigate(page.url).catch(() => {});
}

self.addEventListener('activate', (event) => event.waitUntil(takeOver()));

// A page asks which release this worker installs (js/offline-ui.js).
self.addEventListener('message', (event) => event.ports[0]?.postMessage(RELEASE.version));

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
  // the release in charge and keeps it; a page's own files come from the release it started
  // with, which goes once no page runs it.
  const key = request.mode === 'navigate' || url.pathname === '/index.html' ? '/' : url.pathname;
  if (request.mode === 'navigate') {
    if (event.resultingClientId) event.waitUntil(pinNewPage(event.resultingClientId));
    event.respondWith(caches.match(key, { cacheName: CACHE }).then((cached) => cached ?? fetch(request)));
    return;
  }
  // While a page runs an older release, each request looks whether it is gone.
  event.waitUntil(readPins().then(({ pages }) => (Object.values(pages).some((cache) => cache !== CACHE) ? dropUnused((id, cache) => cache !== CACHE) : undefined)));
  event.respondWith(
    readPins()
      .then(({ pages }) => caches.match(key, { cacheName: pages[event.clientId] ?? CACHE }))
      .then((cached) => cached ?? fetch(request)),
  );
});
