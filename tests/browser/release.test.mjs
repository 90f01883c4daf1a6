// A new release reaches an open app whole and when the user says so: the copy of the front
// end the server serves gets changed modules that depend on each other and a new manifest.
// The page keeps its own release (its screens still load its modules, a form keeps what is
// typed) and offers the new one; a reload moves onto it, the old cache goes, and every
// screen works on the new modules. A page without the worker reloads onto a new release
// before it would load a screen's code of it.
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
const appCaches = async (page) => (await cacheNames(page)).filter((n) => n.startsWith('velumo-app-'));
// Once the page of the old release has gone, its cache goes too.
const onlyCache = (page, version) =>
  page.waitForFunction(async (name) => {
    const names = (await caches.keys()).filter((n) => n.startsWith('velumo-app-'));
    return names.length === 1 && names[0] === name;
  }, `velumo-app-${version}`);

async function newPage(options = {}) {
  const context = await chrome.browser.newContext({ locale: 'de-DE', viewport: { width: 1100, height: 900 }, ...options });
  context.setDefaultTimeout(15_000);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`${page.url()}: ${e}`));
  page.on('console', (m) => m.type() === 'error' && problems.push(`${page.url()}: ${m.text()}`));
  return { context, page, problems };
}

const go = (page, hash) => page.evaluate((h) => (window.location.hash = h), hash);
const prompt = (page) => page.locator('.release-banner');

test('a new release is installed whole and every screen works on it', async () => {
  const v = await post(server.base, '/api/vehicles', { name: 'Neue Version', fuel_id: 1 });
  for (const [datetime, odometer] of [
    ['2024-05-01 10:00:00', '1000'],
    ['2024-06-01 10:00:00', '1600'],
  ]) {
    await post(server.base, '/api/logs', { vehicle_id: String(v.id), log_type: 'tankung', datetime, odometer, quantity: '40', cost: '70', fuel_id: '1' });
  }
  const { context, page, problems } = await newPage();

  await page.goto(`${server.base}/#/vehicles`);
  await page.locator('.vehicle-card').first().waitFor();
  await page.waitForFunction(() => Boolean(navigator.serviceWorker?.controller));
  const [first] = await appCaches(page);
  assert.match(first, /^velumo-app-[0-9a-f]{64}$/);

  const version = releaseTwo(join(server.dir, 'frontend'));
  let loads = 0;
  page.on('load', () => loads++);
  // The reload is served by the old release; the browser finds the new one meanwhile, and
  // the page offers it once it is whole.
  await page.reload();
  await prompt(page).getByText('Neue Version:').waitFor();
  await prompt(page).getByRole('button', { name: 'Neu laden' }).click();
  await page.waitForEvent('load');
  await page.locator('.vehicle-card').first().waitFor();
  await onlyCache(page, version);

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
  assert.equal(loads, 2, 'the reload asked for, and the one from the prompt onto the new release');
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
    assert.deepEqual(await appCaches(page), ['velumo-app-v2']);
    writeFileSync(join(dir, 'js/app.js'), app);
    writeFileSync(join(dir, 'sw.js'), worker);
    let loads = 0;
    page.on('load', () => loads++);
    await page.reload();
    await page.waitForEvent('load');
    await page.locator('main h1', { hasText: 'Fahrzeuge' }).waitFor();
    assert.equal(loads, 2);
    assert.deepEqual(await appCaches(page), [`velumo-app-${manifestText(dir).match(/version: '(\w+)'/)[1]}`]);
  } finally {
    await context.close();
    await legacy.stop();
  }
});

test('a release that comes while a form holds changes waits for the user, and the page keeps its own release', async () => {
  const open = await startServer({ copy: true });
  const { context, page, problems } = await newPage();
  try {
    const v = await post(open.base, '/api/vehicles', { name: 'Alter Stand', fuel_id: 1 });
    for (const [datetime, odometer] of [
      ['2024-05-01 10:00:00', '1000'],
      ['2024-06-01 10:00:00', '1600'],
    ]) {
      await post(open.base, '/api/logs', { vehicle_id: String(v.id), log_type: 'tankung', datetime, odometer, quantity: '40', cost: '70', fuel_id: '1' });
    }
    // Installed on the first visit; the page of this session starts under the worker.
    await page.goto(`${open.base}/#/vehicles/${v.id}/edit`);
    await page.waitForFunction(() => Boolean(navigator.serviceWorker?.controller));
    await page.reload();
    await page.locator('main h1', { hasText: 'Fahrzeug bearbeiten' }).waitFor();
    const name = page.getByLabel('Name', { exact: true });
    await name.fill('Neuer Name, nicht gespeichert');

    const version = releaseTwo(join(open.dir, 'frontend'));
    let loads = 0;
    page.on('load', () => loads++);
    // The browser looks for a new worker on navigations; a long session asks now and then.
    await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
    await prompt(page).getByText('Neue Version:').waitFor();
    assert.equal(await name.inputValue(), 'Neuer Name, nicht gespeichert');
    // A reload asked for while the form holds changes is asked once more.
    await prompt(page).getByRole('button', { name: 'Neu laden' }).click();
    await prompt(page).getByText('Ihre Änderungen auf dieser Seite sind noch nicht gespeichert.').waitFor();
    assert.equal(await name.inputValue(), 'Neuer Name, nicht gespeichert');
    assert.equal(loads, 0);

    // A screen first shown now still runs on the page's release, from its cache.
    await go(page, `#/vehicles/${v.id}`);
    await page.locator('main h1', { hasText: 'Alter Stand' }).waitFor();
    await page.waitForFunction(() => document.querySelectorAll('svg.chart-svg').length === 3);
    assert.equal(await page.locator('svg.chart-svg[data-release]').count(), 0);
    assert.equal((await appCaches(page)).length, 2);

    // Nothing typed on this screen: the prompt reloads at once, onto the new release.
    await prompt(page).getByRole('button').click();
    await page.waitForEvent('load');
    await page.waitForFunction(() => document.querySelectorAll('svg.chart-svg[data-release="2"]').length === 3);
    await onlyCache(page, version);
    assert.equal(await prompt(page).count(), 0);
    assert.equal(loads, 1);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await open.stop();
  }
});

// Release two of this test adds an export to a module of the start page and uses it in the
// settings' code: the settings of release two beside the start page of release one fail to
// load.
function releaseWithNewExport(dir) {
  const edit = (file, change) => writeFileSync(join(dir, file), change(readFileSync(join(dir, file), 'utf8')));
  edit('js/dom.js', (text) => `${text}export const releaseMark = '2';\n`);
  edit('js/views/settings.js', (text) =>
    text
      .replace("import { h, icon } from '../dom.js';", "import { h, icon, releaseMark } from '../dom.js';")
      .replace("h('h1', { tabindex: '-1' }, t('settings.title'))", "h('h1', { tabindex: '-1', 'data-release': releaseMark }, t('settings.title'))"),
  );
  writeFileSync(join(dir, 'release.js'), manifestText(dir));
}

test('a page without the worker reloads onto a new release before it loads a screen of it', async () => {
  const open = await startServer({ copy: true });
  const { context, page, problems } = await newPage({ serviceWorkers: 'block' });
  try {
    await page.goto(`${open.base}/#/vehicles`);
    await page.locator('main h1', { hasText: 'Fahrzeuge' }).waitFor();
    // The page has asked the server for its release once the app is idle.
    await page.waitForFunction(() => performance.getEntriesByName(`${location.origin}/static/release.js`).length > 0);
    releaseWithNewExport(join(open.dir, 'frontend'));
    let loads = 0;
    page.on('load', () => loads++);
    await go(page, '#/settings');
    await page.locator('main h1[data-release="2"]', { hasText: 'Einstellungen' }).waitFor();
    assert.equal(loads, 1);
    assert.equal(await page.locator('main .alert').count(), 0);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await open.stop();
  }
});
