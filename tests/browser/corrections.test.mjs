// Correcting the record in headless Chromium against the real server: a typo in a reading
// fixed from the phone (the vehicle's reading follows), an entry deleted and put back with
// Undo, a correction that meets a change made elsewhere (412), online and from the offline
// queue, and a vehicle edited and deleted with its entries. German on a phone, English on a desktop, axe on each screen.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { ROOT, enforceCsp, post, startBrowser, startServer } from './harness.mjs';

const AXE = readFileSync(join(ROOT, 'node_modules/axe-core/axe.min.js'), 'utf8');
const SHOTS = process.env.VELUMO_SHOTS;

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

async function open(lang, viewport) {
  const context = await chrome.browser.newContext({ viewport, locale: lang === 'de' ? 'de-DE' : 'en-GB' });
  context.setDefaultTimeout(20_000);
  await enforceCsp(context);
  await context.addInitScript((l) => localStorage.setItem('velumo.lang', l), lang);
  const page = await context.newPage();
  // The browser reports every 4xx; the 412 of a conflict and the 404 of a removed vehicle
  // are expected here.
  const expected = /Failed to load resource: (the server responded with a status of (412|404)|net::ERR_INTERNET_DISCONNECTED)/;
  page.on('console', (m) => m.type() === 'error' && !expected.test(m.text()) && problems.push(`${page.url()}: ${m.text()}`));
  page.on('pageerror', (e) => problems.push(`${page.url()}: ${e}`));
  return { context, page };
}

async function axe(page, label) {
  await page.evaluate(AXE);
  const findings = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  assert.deepEqual(findings, [], `axe on ${label}`);
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: join(SHOTS, `${label}.png`), fullPage: true });
  }
}

async function vehicleWithRefuel(name, odometer) {
  const vehicle = await post(server.base, '/api/vehicles', { name, fuel_id: 1, current_odometer: '5000' });
  const log = await post(server.base, '/api/logs', {
    vehicle_id: String(vehicle.id),
    log_type: 'tankung',
    datetime: '2024-05-01 10:00:00',
    odometer,
    quantity: '40',
    cost: '70',
  });
  return { vehicle, log };
}

const reading = (page) => page.locator('.facts div', { has: page.locator('dt', { hasText: /Kilometerstand|Odometer/ }) }).locator('dd');

test('a typo in a reading is fixed in two taps from a phone, and the vehicle page follows', async () => {
  const { vehicle } = await vehicleWithRefuel('Golf', '108000');
  const { context, page } = await open('de', { width: 390, height: 844 });
  await page.goto(`${server.base}/#/vehicles/${vehicle.id}`);
  await reading(page).filter({ hasText: '108.000' }).waitFor();
  await page.locator('.entry').getByRole('link', { name: 'Bearbeiten' }).click();
  await page.locator('h1', { hasText: 'Eintrag bearbeiten' }).waitFor();
  const odometer = page.getByLabel('Kilometerstand', { exact: true });
  await page.waitForFunction(() => document.querySelector('input[name="odometer"]')?.value === '108000');
  await axe(page, 'edit-entry-de-phone');
  await odometer.fill('10800');
  // The entry set the reading: the correction is not "lower than the current reading".
  assert.equal(await page.locator('.hint.warn').count(), 0);
  await page.getByRole('button', { name: 'Speichern' }).click();
  await reading(page).filter({ hasText: '10.800' }).waitFor();
  assert.match(await page.locator('.entry-meta').textContent(), /10\.800/);
  await axe(page, 'vehicle-after-edit-de-phone');
  await context.close();
});

test('a deleted entry goes at once and comes back with Undo', async () => {
  const { vehicle } = await vehicleWithRefuel('Polo', '12000');
  const { context, page } = await open('en', { width: 1280, height: 900 });
  await page.goto(`${server.base}/#/vehicles/${vehicle.id}`);
  await page.locator('.entry').waitFor();
  await page.locator('.entry').getByRole('button', { name: 'Delete' }).click();
  await page.locator('#toast', { hasText: 'Entry deleted.' }).waitFor();
  await page.locator('.entry').waitFor({ state: 'detached' });
  await reading(page).filter({ hasText: '5,000' }).waitFor();
  await axe(page, 'deleted-entry-en-desktop');
  await page.locator('#toast').getByRole('button', { name: 'Undo' }).click();
  await page.locator('.entry').waitFor();
  await reading(page).filter({ hasText: '12,000' }).waitFor();
  const listed = await (await fetch(`${server.base}/api/logs?vehicle_id=${vehicle.id}`)).json();
  assert.equal(listed.total, 1);
  assert.equal(listed.data[0].odometer, 12000);
  await context.close();
});

test('an entry counted in a unit of its own keeps it through an edit and a delete with Undo', async () => {
  const vehicle = await post(server.base, '/api/vehicles', { name: 'Trecker', fuel_id: 1 });
  const log = await post(server.base, '/api/logs', { vehicle_id: String(vehicle.id), log_type: 'wartung', datetime: '2024-05-01 10:00:00', quantity: '2', unit: 'h', cost: '90' });
  const units = async () => (await (await fetch(`${server.base}/api/logs?vehicle_id=${vehicle.id}`)).json()).data.map((l) => [l.cost, l.unit]);
  const { context, page } = await open('en', { width: 1280, height: 900 });
  await page.goto(`${server.base}/#/logs/${log.id}/edit`);
  await page.waitForFunction(() => document.querySelector('input[name="cost"]')?.value === '90');
  await page.getByLabel('Cost', { exact: false }).fill('95');
  await page.getByRole('button', { name: 'Save' }).click();
  await page.locator('.entry').waitFor();
  assert.deepEqual(await units(), [[95, 'h']]);
  await page.locator('.entry').getByRole('button', { name: 'Delete' }).click();
  await page.locator('.entry').waitFor({ state: 'detached' });
  await page.locator('#toast').getByRole('button', { name: 'Undo' }).click();
  await page.locator('.entry').waitFor();
  assert.deepEqual(await units(), [[95, 'h']]);
  await context.close();
});

test('a correction that meets a change made elsewhere shows both and keeps the one chosen', async () => {
  const { vehicle, log } = await vehicleWithRefuel('Fiesta', '20000');
  const { context, page } = await open('en', { width: 1280, height: 900 });
  await page.goto(`${server.base}/#/logs/${log.id}/edit`);
  await page.waitForFunction(() => document.querySelector('input[name="odometer"]')?.value === '20000');
  // Someone else changes the cost meanwhile.
  const body = { vehicle_id: String(vehicle.id), log_type: 'tankung', datetime: '2024-05-01 10:00:00', odometer: '20000', quantity: '40', cost: '80' };
  assert.equal((await fetch(`${server.base}/api/logs/${log.id}`, { method: 'PUT', body: JSON.stringify(body) })).status, 200);
  await page.getByLabel('Odometer', { exact: true }).fill('20500');
  await page.getByRole('button', { name: 'Save' }).click();
  const conflict = page.locator('.conflict');
  await conflict.waitFor();
  // The reading typed here and the cost changed elsewhere, which is not "yours".
  assert.deepEqual(await conflict.locator('tbody tr').allInnerTexts(), ['Odometer\t20,000 km\t20,500 km', 'Cost\t£80.00\tnot changed']);
  await axe(page, 'conflict-en-desktop');
  await conflict.getByRole('button', { name: 'Keep mine' }).click();
  await page.locator('.vehicle-page h1', { hasText: 'Fiesta' }).waitFor();
  // Keep mine keeps both changes.
  const stored = (await (await fetch(`${server.base}/api/logs/${log.id}`)).json()).data;
  assert.deepEqual([stored.odometer, stored.cost], [20500, 80]);
  await context.close();
});

test('an entry opened and saved in miles and gallons changes nothing stored; a changed note changes only the note', async () => {
  const vehicle = await post(server.base, '/api/vehicles', { name: 'Mustang', fuel_id: 1 });
  const log = await post(server.base, '/api/logs', {
    vehicle_id: String(vehicle.id),
    log_type: 'tankung',
    datetime: '2024-05-01 10:00:42',
    odometer: '101600',
    quantity: '52',
    cost: '88.4',
    note: 'Autobahn',
  });
  const storedNow = async () => (await (await fetch(`${server.base}/api/logs/${log.id}`)).json()).data;
  const original = await storedNow();
  const { context, page } = await open('en', { width: 1280, height: 900 });
  await context.addInitScript(() => localStorage.setItem('velumo.units', JSON.stringify({ distance: 'mi', volume: 'usgal' })));
  const sent = [];
  page.on('request', (r) => r.method() === 'PUT' && sent.push(JSON.parse(r.postData())));
  for (const note of ['Autobahn', 'Autobahn, Stau']) {
    await page.goto(`${server.base}/#/logs/${log.id}/edit`);
    await page.waitForFunction(() => document.querySelector('input[name="quantity"]')?.value === '13.737');
    await page.getByRole('textbox', { name: 'Note' }).fill(note);
    await page.getByRole('button', { name: 'Save' }).click();
    await page.locator('.vehicle-page h1', { hasText: 'Mustang' }).waitFor();
    // The figures, shown converted, went back exactly as stored.
    assert.deepEqual({ ...(await storedNow()), updated_at: undefined }, { ...original, note, updated_at: undefined }, note);
  }
  assert.deepEqual(
    sent.map((b) => [b.odometer, b.quantity, b.datetime]),
    [
      ['101600', '52', '2024-05-01 10:00:42'],
      ['101600', '52', '2024-05-01 10:00:42'],
    ],
  );
  // A reading typed whole shows whole in miles too.
  assert.match(await page.locator('.entry-meta').first().textContent(), /63,131 mi/);
  await context.close();
});

test('a vehicle is edited, and deleted with its entries only after the count was confirmed', async () => {
  const { vehicle } = await vehicleWithRefuel('Astra', '30000');
  const { context, page } = await open('de', { width: 390, height: 844 });
  await page.goto(`${server.base}/#/vehicles/${vehicle.id}`);
  await page.getByRole('link', { name: 'Fahrzeug bearbeiten' }).click();
  const name = page.getByLabel('Name', { exact: true });
  await page.waitForFunction(() => document.querySelector('input[name="name"]')?.value === 'Astra');
  // The reading came from the entry, so it is left to follow the entries.
  assert.equal(await page.getByLabel('Kilometerstand', { exact: true }).inputValue(), '');
  await axe(page, 'edit-vehicle-de-phone');
  await name.fill('Astra Kombi');
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.locator('.vehicle-page h1', { hasText: 'Astra Kombi' }).waitFor();
  await reading(page).filter({ hasText: '30.000' }).waitFor();
  await page.getByRole('button', { name: 'Fahrzeug löschen' }).click();
  await page.locator('.vehicle-removal', { hasText: '„Astra Kombi“ und seinen 1 Eintrag löschen?' }).waitFor();
  await axe(page, 'delete-vehicle-de-phone');
  await page.getByRole('button', { name: 'Endgültig löschen' }).click();
  await page.locator('h1', { hasText: 'Fahrzeuge' }).waitFor();
  assert.equal((await fetch(`${server.base}/api/vehicles/${vehicle.id}`)).status, 404);
  await context.close();
});

test('an edit made offline waits in the queue and, meeting a change made elsewhere, shows both', async () => {
  const { vehicle, log } = await vehicleWithRefuel('Corsa', '40000');
  const { context, page } = await open('de', { width: 390, height: 844 });
  await page.goto(`${server.base}/#/vehicles/${vehicle.id}`);
  await page.locator('.entry').getByRole('link', { name: 'Bearbeiten' }).click();
  await page.waitForFunction(() => document.querySelector('input[name="odometer"]')?.value === '40000');
  await context.setOffline(true);
  await page.getByLabel('Kilometerstand', { exact: true }).fill('40400');
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.locator('.queue .queued', { hasText: '(Änderung)' }).waitFor();
  // Meanwhile the cost is changed from elsewhere.
  const body = { vehicle_id: String(vehicle.id), log_type: 'tankung', datetime: '2024-05-01 10:00:00', odometer: '40000', quantity: '40', cost: '90' };
  assert.equal((await fetch(`${server.base}/api/logs/${log.id}`, { method: 'PUT', body: JSON.stringify(body) })).status, 200);
  await context.setOffline(false);
  const conflict = page.locator('.queue .queued[data-state="conflict"]');
  await conflict.waitFor();
  assert.deepEqual(await conflict.locator('tbody th').allTextContents(), ['Kilometerstand', 'Kosten']);
  assert.equal(await conflict.locator('tbody tr').nth(1).locator('td').nth(1).textContent(), 'nicht geändert');
  // A row's name never breaks inside the word at 390 px: each takes one line.
  const lines = await conflict.locator('tbody th').evaluateAll((cells) =>
    cells.map((c) => {
      const range = document.createRange();
      range.selectNodeContents(c);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    }),
  );
  assert.deepEqual(lines, [1, 1]);
  await axe(page, 'queued-conflict-de-phone');
  await conflict.getByRole('button', { name: 'Meine behalten' }).click();
  await conflict.waitFor({ state: 'detached' });
  const stored = (await (await fetch(`${server.base}/api/logs/${log.id}`)).json()).data;
  assert.deepEqual([stored.odometer, stored.cost], [40400, 90]);
  await context.close();
});
