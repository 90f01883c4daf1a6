// A new release reaches an installed app whole: the copy of the front end the server serves
// gets two changed modules that depend on each other and a new manifest; a reload brings
// the new release in at once (one more reload, by the page itself), the old cache goes,
// and every screen works on the new modules.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { manifestText } from '../../scripts/release-manifest.mjs';
import { post, startBrowser, startServer } from './harness.mjs';

let server;
let chrome;

before(async () => {
  server = await startServer({ copy: true });
  chrome = await startBrowser();
});

after(async () => {
  await chrome?.close();
  await server?.stop();
});

// Renames an export of scale.js and its use in chart.js, and marks the charts: a page that
// mixed the two releases would fail to load chart.js.
function releaseTwo(dir) {
  const edit = (file, change) => writeFileSync(join(dir, file), change(readFileSync(join(dir, file), 'utf8')));
  edit('js/scale.js', (text) => text.replace('export function niceTicks(', 'export function roundTicks('));
  edit('js/chart.js', (text) => text.replaceAll('niceTicks', 'roundTicks').replace("class: 'chart-svg',", "class: 'chart-svg', 'data-release': '2',"));
  const manifest = manifestText(dir);
  writeFileSync(join(dir, 'release.js'), manifest);
  return manifest.match(/version: '(\w+)'/)[1];
}

const cacheNames = (page) => page.evaluate(() => caches.keys());

test('a new release is installed whole and every screen works on it', async () => {
  const v = await post(server.base, '/api/vehicles', { name: 'Neue Version', fuel_id: 1 });
  for (const [datetime, odometer] of [
    ['2024-05-01 10:00:00', '1000'],
    ['2024-06-01 10:00:00', '1600'],
  ]) {
    await post(server.base, '/api/logs', { vehicle_id: String(v.id), log_type: 'tankung', datetime, odometer, quantity: '40', cost: '70', fuel_id: '1' });
  }
  const context = await chrome.browser.newContext({ locale: 'de-DE', viewport: { width: 1100, height: 900 } });
  context.setDefaultTimeout(15_000);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`${page.url()}: ${e}`));
  page.on('console', (m) => m.type() === 'error' && problems.push(`${page.url()}: ${m.text()}`));

  await page.goto(`${server.base}/#/vehicles`);
  await page.locator('.vehicle-card').first().waitFor();
  await page.waitForFunction(() => Boolean(navigator.serviceWorker?.controller));
  const [first] = await cacheNames(page);
  assert.match(first, /^velumo-app-[0-9a-f]{64}$/);

  const version = releaseTwo(join(server.dir, 'frontend'));
  let loads = 0;
  page.on('load', () => loads++);
  // The reload is served by the old release; the browser finds the new one meanwhile, and
  // the page moves onto it once it is whole.
  await page.reload();
  await page.waitForEvent('load');
  await page.locator('.vehicle-card').first().waitFor();
  assert.deepEqual(await cacheNames(page), [`velumo-app-${version}`]);

  const screens = [
    [`#/vehicles/${v.id}`, 'Neue Version'],
    ['#/logs', 'Einträge'],
    [`#/logs/new?vehicle=${v.id}`, 'Eintrag erfassen'],
    ['#/vehicles/new', 'Fahrzeug anlegen'],
    [`#/import?vehicle=${v.id}`, 'Import'],
    ['#/settings', 'Einstellungen'],
    ['#/vehicles', 'Fahrzeuge'],
  ];
  for (const [hash, title] of screens) {
    await page.evaluate((h) => (window.location.hash = h), hash);
    await page.locator('main h1', { hasText: title }).waitFor();
    // Every chart is drawn by the new release's modules.
    if (hash === `#/vehicles/${v.id}`) await page.waitForFunction(() => document.querySelectorAll('svg.chart-svg[data-release="2"]').length === 3);
    assert.equal(await page.locator('main .alert').count(), 0, hash);
  }
  assert.equal(loads, 2, 'the reload asked for, and one by the page onto the new release');
  assert.deepEqual(problems, []);
  await context.close();
});

// The worker from before releases: one cache named by a number, files served from it. Its
// pages (app.js without the reload onto a new release) know nothing of releases.
const LEGACY_WORKER = `const CACHE = 'velumo-app-v2';
self.addEventListener('install', (e) => e.waitUntil(caches.open(CACHE).then((c) => c.addAll(['/', '/static/js/app.js'])).then(() => self.skipWaiting())));
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (e) => {
  if (new URL(e.request.url).pathname.startsWith('/api/')) return;
  e.respondWith(caches.match(e.request.mode === 'navigate' ? '/' : e.request).then((r) => r ?? fetch(e.request)));
});
`;

test('an app installed before releases moves onto the first release with one reload by the worker', async () => {
  const legacy = await startServer({ copy: true });
  const dir = join(legacy.dir, 'frontend');
  const read = (file) => readFileSync(join(dir, file), 'utf8');
  const [app, worker] = [read('js/app.js'), read('sw.js')];
  writeFileSync(join(dir, 'js/app.js'), app.replace(/^if \(navigator\.serviceWorker\?\.controller\).*$/m, ''));
  writeFileSync(join(dir, 'sw.js'), LEGACY_WORKER);
  const context = await chrome.browser.newContext({ locale: 'de-DE' });
  context.setDefaultTimeout(15_000);
  const page = await context.newPage();
  try {
    await page.goto(`${legacy.base}/#/vehicles`);
    await page.waitForFunction(() => Boolean(navigator.serviceWorker?.controller));
    assert.deepEqual(await cacheNames(page), ['velumo-app-v2']);
    writeFileSync(join(dir, 'js/app.js'), app);
    writeFileSync(join(dir, 'sw.js'), worker);
    let loads = 0;
    page.on('load', () => loads++);
    await page.reload();
    await page.waitForEvent('load');
    await page.locator('main h1', { hasText: 'Fahrzeuge' }).waitFor();
    assert.equal(loads, 2);
    assert.deepEqual(await cacheNames(page), [`velumo-app-${manifestText(dir).match(/version: '(\w+)'/)[1]}`]);
  } finally {
    await context.close();
    await legacy.stop();
  }
});
