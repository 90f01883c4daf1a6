// The same figure on every screen and in the export, and a queue that does not wait for the
// network to come back when it was the server that was gone, in headless Chromium against the
// real server.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { readImportFile } from '../../frontend/js/csv-import.js';
import { consumptionAs, readUnits } from '../../frontend/js/units.js';
import { enforceCsp, post, startBrowser, startServer } from './harness.mjs';
import { seedSample } from './sample.mjs';

let server;
let chrome;
const problems = [];

before(async () => {
  server = await startServer();
  chrome = await startBrowser();
});

after(async () => {
  await chrome?.close();
  await server?.stop();
  assert.deepEqual(problems, []);
});

async function open(units) {
  const context = await chrome.browser.newContext({ viewport: { width: 1280, height: 900 }, locale: 'en-US', acceptDownloads: true });
  context.setDefaultTimeout(20_000);
  await enforceCsp(context);
  await context.addInitScript((u) => {
    localStorage.setItem('velumo.lang', 'en');
    localStorage.setItem('velumo.units', JSON.stringify(u));
  }, units);
  const page = await context.newPage();
  // While the server is down every request fails, as it should.
  const expected = /Failed to load resource: net::ERR_CONNECTION_REFUSED/;
  page.on('console', (m) => m.type() === 'error' && !expected.test(m.text()) && problems.push(`${page.url()}: ${m.text()}`));
  page.on('pageerror', (e) => problems.push(`${page.url()}: ${e}`));
  return { context, page };
}

const json = async (path) => (await (await fetch(server.base + path)).json()).data;

test("the export's consumption column is the statistics' full-to-full figure of every row, in the unit chosen", async () => {
  const { van } = await seedSample(server.base);
  // A partial fill and a service between two refuels: neither may carry a figure of its own.
  const listed = await (await fetch(`${server.base}/api/logs?vehicle_id=${van.id}&limit=1`)).json();
  const last = listed.data[0];
  const at = (minutes) => `2026-12-14 10:${String(minutes).padStart(2, '0')}:00`;
  await post(server.base, '/api/logs', {
    vehicle_id: String(van.id),
    log_type: 'tankung',
    fuel_id: '0',
    datetime: at(0),
    odometer: String(last.odometer + 300),
    quantity: '9',
    cost: '15',
    full_tank: 'false',
  });
  await post(server.base, '/api/logs', { vehicle_id: String(van.id), log_type: 'wartung', datetime: at(10), odometer: String(last.odometer + 310), cost: '120' });
  await post(server.base, '/api/logs', {
    vehicle_id: String(van.id),
    log_type: 'tankung',
    fuel_id: '0',
    datetime: at(20),
    odometer: String(last.odometer + 700),
    quantity: '27',
    cost: '45',
  });

  const units = readUnits({ distance: 'mi', volume: 'usgal', consumption: 'mpgus' });
  const { context, page } = await open(units);
  await page.goto(`${server.base}/#/logs?vehicle=${van.id}`);
  await page.locator('.entry').first().waitFor();
  const [file] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export CSV' }).click()]);
  const csv = readImportFile(readFileSync(await file.path()));
  await context.close();

  const statistics = await json(`/api/vehicles/${van.id}/statistics`);
  const figures = new Map(statistics.consumption.fills.map((f) => [f.log_id, f.value]));
  const logs = (await (await fetch(`${server.base}/api/logs?vehicle_id=${van.id}&limit=500`)).json()).data;
  assert.equal(csv.header[8], 'consumption (mpg (US))');
  assert.equal(csv.rows.length, logs.length);
  const want = logs.map((log) => (Number.isFinite(figures.get(log.id)) ? consumptionAs(figures.get(log.id), 'L', units).value.toFixed(2) : ''));
  assert.deepEqual(
    csv.rows.map((r) => r.fields[8]),
    want,
  );
  // The partial fill and the service are empty; the full fill after them has the chain's figure.
  assert.deepEqual(
    csv.rows.slice(0, 3).map((r) => r.fields[8] !== ''),
    [true, false, false],
  );
  // Readings typed whole go out whole in miles' shortest exact form, never nine decimals.
  assert.ok(csv.rows.every((r) => !/\.\d{8,}/.test(r.fields[3])));
});

test('an entry queued while the server restarts is sent with the page left open', async () => {
  const vehicle = await post(server.base, '/api/vehicles', { name: 'Kombi', fuel_id: 1 });
  const { context, page } = await open(readUnits({}));
  await page.goto(`${server.base}/#/logs/new?vehicle=${vehicle.id}&kind=tankung`);
  await page.waitForFunction(() => document.querySelector('select[name="vehicle"]')?.value !== '');
  await page.getByLabel('Odometer', { exact: true }).fill('12000');
  await page.getByLabel('Quantity', { exact: false }).fill('40');
  await page.getByLabel('Cost', { exact: false }).fill('70');
  await server.restart(async () => {
    // Saved while the server is down: the browser still says it is online.
    await page.getByRole('button', { name: 'Save' }).click();
    await page.locator('.offline-banner', { hasText: '1 entry' }).waitFor();
  });
  // Nothing on the page is touched: the queue's timer finds the server back.
  await page.locator('.offline-banner').waitFor({ state: 'hidden', timeout: 40_000 });
  const stored = await (await fetch(`${server.base}/api/logs?vehicle_id=${vehicle.id}`)).json();
  assert.deepEqual(
    stored.data.map((l) => [l.odometer, l.quantity, l.cost]),
    [[12000, 40, 70]],
  );
  await context.close();
});
