// The app without a network and the move of a history in and out, in headless Chromium
// against the real server: an entry recorded offline waits, survives a reload and is stored
// exactly once when the connection is back; a send whose answer is lost after the server
// stored it is not stored twice; the listing exported in both CSV dialects imports into a
// new vehicle with equal entries, a second import stores nothing, and a bad row is reported
// by its line while the rest is stored.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { post, startBrowser, startServer } from './harness.mjs';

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
});

async function newPage(options = {}) {
  const context = await chrome.browser.newContext({ locale: 'de-DE', viewport: { width: 1100, height: 900 }, ...options });
  context.setDefaultTimeout(10_000);
  const page = await context.newPage();
  page.on('pageerror', (e) => problems.push(`${page.url()}: ${e}`));
  return { context, page };
}

async function logsOf(vehicleId) {
  const r = await fetch(`${server.base}/api/logs?vehicle_id=${vehicleId}&limit=1000`);
  return (await r.json()).data;
}

// What an entry is, without its id, vehicle and derived parts.
const essence = (logs) =>
  logs
    .map(({ log_type, datetime, odometer, quantity, cost, unit, note }) => ({ log_type, datetime, odometer, quantity, cost, unit, note }))
    .sort((a, b) => (a.datetime + a.log_type < b.datetime + b.log_type ? -1 : 1));

async function fillRefuel(page, { datetime, odometer, quantity, cost }) {
  await page.locator('.kind-option:has(input[value="tankung"])').click();
  await page.getByLabel('Datum und Uhrzeit').fill(datetime);
  await page.locator('input[name="odometer"]').fill(odometer);
  await page.getByLabel('Menge').fill(quantity);
  await page.getByLabel('Kosten').fill(cost);
}

test('an entry recorded offline waits, survives a reload and is stored exactly once', async () => {
  const v = await post(server.base, '/api/vehicles', { name: 'Offline-Golf', fuel_id: 1 });
  const { context, page } = await newPage();
  // Online first: the service worker installs and the pages seen are kept.
  await page.goto(`${server.base}/#/vehicles/${v.id}`);
  await page.locator('main h1', { hasText: 'Offline-Golf' }).waitFor();
  await page.waitForFunction(() => navigator.serviceWorker?.controller !== null && navigator.serviceWorker?.controller !== undefined);
  await page.goto(`${server.base}/#/logs/new?vehicle=${v.id}&kind=tankung`);
  await page.locator('.hint', { hasText: 'Aktueller Stand' }).waitFor();

  await context.setOffline(true);
  await page.reload();
  await page.locator('.offline-banner', { hasText: 'Sie sind offline.' }).waitFor();
  await fillRefuel(page, { datetime: '2024-05-01T10:00', odometer: '10000', quantity: '40', cost: '68,40' });
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.locator('main h1', { hasText: 'Offline-Golf' }).waitFor();
  const waiting = page.locator('.queued[data-state="waiting"]', { hasText: 'Wartet auf das Senden' });
  await waiting.waitFor();
  await waiting.getByText(/· 40 L · 68,40/).waitFor();
  await page.locator('.offline-banner', { hasText: 'Angezeigt wird der Stand vom' }).waitFor();

  // The queue is on the device: a reload (still offline) shows it again; nothing was sent.
  await page.reload();
  await waiting.waitFor();
  assert.equal((await logsOf(v.id)).length, 0);

  await context.setOffline(false);
  await waiting.waitFor({ state: 'detached' });
  await page.locator('.entry', { hasText: '68,40' }).waitFor();
  // Another start sends nothing more.
  await page.reload();
  await page.locator('.entry', { hasText: '68,40' }).waitFor();
  const stored = await logsOf(v.id);
  assert.deepEqual(
    stored.map((l) => [l.datetime, l.odometer, l.quantity, l.cost]),
    [['2024-05-01T10:00:00Z', 10000, 40, 68.4]],
  );
  // The worker kept the app's files, never an API reply.
  const cached = await page.evaluate(async () =>
    (await Promise.all((await caches.keys()).map(async (n) => (await (await caches.open(n)).keys()).map((r) => new URL(r.url).pathname)))).flat(),
  );
  assert.ok(cached.includes('/') && cached.includes('/static/js/app.js'), cached.join(' '));
  assert.deepEqual(
    cached.filter((p) => p.startsWith('/api/')),
    [],
  );
  await context.close();
});

test('a send whose answer is lost after the server stored it is stored once', async () => {
  const v = await post(server.base, '/api/vehicles', { name: 'Funkloch', fuel_id: 1 });
  // Request interception and a service worker do not mix; this test needs only the queue.
  const { context, page } = await newPage({ serviceWorkers: 'block' });
  await page.goto(`${server.base}/#/logs/new?vehicle=${v.id}&kind=tankung`);
  await page.locator('.hint', { hasText: 'Aktueller Stand' }).waitFor();
  await page.route(
    '**/api/logs',
    async (route) => {
      await route.fetch(); // the server stores it ...
      await route.abort('connectionreset'); // ... and the answer never arrives
    },
    { times: 1 },
  );
  await fillRefuel(page, { datetime: '2024-06-01T08:00', odometer: '20000', quantity: '50', cost: '90' });
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.locator('main h1', { hasText: 'Funkloch' }).waitFor();
  assert.equal((await logsOf(v.id)).length, 1);
  // The queue looks before it sends again, at the latest on the next start.
  await page.reload();
  await page.locator('.entry', { hasText: '90,00' }).waitFor();
  await page.locator('.queued').waitFor({ state: 'detached' });
  assert.equal((await logsOf(v.id)).length, 1);
  await context.close();
});

test('a queued entry the API refuses stays with its message until corrected', async () => {
  const v = await post(server.base, '/api/vehicles', { name: 'Abgelehnt', fuel_id: 1 });
  const { context, page } = await newPage({ serviceWorkers: 'block' });
  // In miles: the queue holds kilometres, and Correct must show them as the miles typed.
  await context.addInitScript(() => localStorage.setItem('velumo.units', JSON.stringify({ distance: 'mi' })));
  // Without the worker, the views' code must have been loaded before the network goes.
  await page.goto(`${server.base}/#/vehicles/${v.id}`);
  await page.locator('main h1', { hasText: 'Abgelehnt' }).waitFor();
  await page.evaluate((id) => (window.location.hash = `#/logs/new?vehicle=${id}&kind=tankung`), v.id);
  await page.locator('.hint', { hasText: 'Aktueller Stand' }).waitFor();
  await context.setOffline(true);
  await fillRefuel(page, { datetime: '2024-07-01T12:00', odometer: '30000', quantity: '45', cost: '80' });
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.locator('.queued[data-state="waiting"]').waitFor();
  // The first send reaches the real server without its kind, which it refuses.
  await page.route('**/api/logs', (route) => route.continue({ postData: JSON.stringify({ vehicle_id: String(v.id) }) }), { times: 1 });
  await context.setOffline(false);
  const refused = page.locator('.queued[data-state="refused"]', { hasText: 'Vom Server abgelehnt: vehicle_id and log_type are required' });
  await refused.waitFor();
  await page.reload();
  await refused.waitFor();
  assert.equal((await logsOf(v.id)).length, 0);
  await refused.getByRole('button', { name: 'Korrigieren' }).click();
  await page.locator('main h1', { hasText: 'Eintrag erfassen' }).waitFor();
  assert.equal(await page.getByLabel('Kosten').inputValue(), '80');
  assert.equal(await page.locator('input[name="odometer"]').inputValue(), '30000');
  await page.getByLabel('Kosten').fill('81,50');
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.locator('.entry', { hasText: '81,50' }).waitFor();
  await page.locator('.queued').waitFor({ state: 'detached' });
  assert.deepEqual(
    (await logsOf(v.id)).map((l) => [l.odometer, l.cost]),
    [[48280.32, 81.5]],
  );
  await context.close();
});

test('the listing exported in both dialects imports into a new vehicle with equal entries', async () => {
  const source = await post(server.base, '/api/vehicles', { name: 'Quelle', fuel_id: 1 });
  const entries = [
    { log_type: 'tankung', datetime: '2024-03-01 09:15:00', odometer: '1000', quantity: '41.37', cost: '70.5', fuel_id: '1' },
    { log_type: 'wartung', datetime: '2024-03-10 00:00:00', odometer: '1500.5', cost: '1234.56', note: 'Öl; Filter, "Zündkerzen"\nund Bremsflüssigkeit' },
    { log_type: 'tankung', datetime: '2024-04-01 18:00:00', odometer: '2000', quantity: '38', cost: '66', fuel_id: '1', note: '=1+1' },
    { log_type: 'notiz', datetime: '2024-04-02 07:00:00', odometer: '0', note: 'Reifen: Ganzjahr' },
  ];
  for (const e of entries) await post(server.base, '/api/logs', { vehicle_id: String(source.id), ...e });
  const want = essence(await logsOf(source.id));

  const { context, page } = await newPage({ acceptDownloads: true });
  for (const dialect of ['semicolon', 'comma']) {
    await page.goto(`${server.base}/#/logs?vehicle=${source.id}`);
    await page.locator('.status', { hasText: '4 Einträge' }).waitFor();
    await page.getByLabel('Format').selectOption(dialect);
    const [file] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'CSV exportieren' }).click()]);
    const bytes = readFileSync(await file.path());
    assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'UTF-8 byte-order mark');
    assert.ok(
      bytes
        .toString('utf8')
        .split('\r\n')[0]
        .includes(dialect === 'comma' ? 'Fahrzeug,Art,Datum' : 'Fahrzeug;Art;Datum'),
    );

    const target = await post(server.base, '/api/vehicles', { name: `Ziel ${dialect}`, fuel_id: 1 });
    await page.goto(`${server.base}/#/import?vehicle=${target.id}`);
    for (const round of [1, 2]) {
      await page.getByLabel('Datei', { exact: true }).setInputFiles({ name: `export-${dialect}.csv`, mimeType: 'text/csv', buffer: bytes });
      await page.locator('table.preview tbody tr').first().waitFor();
      assert.equal(await page.getByLabel('Dezimalzeichen').inputValue(), dialect === 'comma' ? '.' : ',');
      await page.getByRole('button', { name: 'Importieren' }).click();
      const report = page.locator('.import-report');
      await report.locator('[data-figure="stored"]').waitFor();
      assert.equal(await report.locator('[data-figure="stored"]').textContent(), round === 1 ? '4 Einträge gespeichert' : '0 Einträge gespeichert', `${dialect} round ${round}`);
      assert.equal(
        await report.locator('[data-figure="skipped"]').textContent(),
        round === 1 ? '0 Zeilen übersprungen (schon vorhanden)' : '4 Zeilen übersprungen (schon vorhanden)',
      );
    }
    assert.deepEqual(essence(await logsOf(target.id)), want, dialect);
  }

  // A bad row is reported by its line; the others are stored.
  const target = await post(server.base, '/api/vehicles', { name: 'Tabelle', fuel_id: 1 });
  const csv = [
    'Datum;Kilometerstand;Liter;Betrag;Typ;Bemerkung',
    '01.05.2024;10.000;40,5;68,40;Tanken;',
    '31.04.2024;10.300;;;Wartung;kein Tag',
    '03.06.2024;10.900;;189;Wartung;Öl',
  ].join('\r\n');
  await page.goto(`${server.base}/#/import?vehicle=${target.id}`);
  // The last round's import stays on screen until this one is drawn: a file given to it
  // would be lost with it.
  await page.locator('.import-report [data-figure="stored"]').waitFor({ state: 'detached' });
  await page.getByLabel('Datei', { exact: true }).setInputFiles({ name: 'tabelle.csv', mimeType: 'text/csv', buffer: Buffer.from(csv, 'utf8') });
  await page.locator('table.preview tbody tr').first().waitFor();
  await page.getByRole('button', { name: 'Importieren' }).click();
  await page.locator('[data-figure="stored"]', { hasText: '2 Einträge gespeichert' }).waitFor();
  assert.deepEqual(await page.locator('table.refusals tbody tr').allTextContents(), ['3Datum „31.04.2024“ nicht lesbar']);
  assert.deepEqual((await logsOf(target.id)).map((l) => [l.log_type, l.datetime, l.cost]).sort(), [
    ['tankung', '2024-05-01T00:00:00Z', 68.4],
    ['wartung', '2024-06-03T00:00:00Z', 189],
  ]);

  // A broken file posts nothing and names the line.
  await page.getByLabel('Datei', { exact: true }).setInputFiles({ name: 'kaputt.csv', mimeType: 'text/csv', buffer: Buffer.from('Datum;Betrag\n01.05.2024;"5\n02.05.2024;6\n') });
  await page.locator('[role="alert"] .alert', { hasText: 'Zeile 2: Ein Anführungszeichen wird nicht geschlossen.' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Importieren' }).isDisabled(), true);
  await context.close();
  assert.deepEqual(problems, []);
});

test('hostile files and dates: a 20,000-column file is refused with its limit, a 9,000-year span draws by year', async () => {
  const v = await post(server.base, '/api/vehicles', { name: 'Zeitreise', fuel_id: 1 });
  for (const datetime of ['1000-01-01 00:00:00', '9999-12-31 00:00:00']) {
    await post(server.base, '/api/logs', { vehicle_id: String(v.id), log_type: 'wartung', datetime, odometer: '1', cost: '10' });
  }
  const { context, page } = await newPage({ serviceWorkers: 'block' });
  await page.goto(`${server.base}/#/import?vehicle=${v.id}`);
  const wide = `${Array.from({ length: 20_000 }, (_, i) => `c${i}`).join(';')}\n${'1;'.repeat(19_999)}1\n`;
  await page.getByLabel('Datei', { exact: true }).setInputFiles({ name: 'breit.csv', mimeType: 'text/csv', buffer: Buffer.from(wide) });
  await page.locator('[role="alert"] .alert', { hasText: 'Zeile 1: mehr als 64 Spalten. Velumo liest höchstens 64.' }).waitFor();
  assert.equal(await page.locator('table.preview').count(), 0);

  await page.goto(`${server.base}/#/vehicles/${v.id}?period=all`);
  const card = page.locator('.chart-card', { hasText: 'Kosten pro Jahr' });
  await card.locator('.chart-note', { hasText: 'Frühere Kosten (10,00 €) vor 9880 sind nicht dargestellt.' }).waitFor();
  // A bar for each year the caption names, 9880 to 9999, and a row for each in the table.
  // The bars are drawn once the card has its width, the table once it is opened.
  await card.locator('g.bar-slot').nth(119).waitFor({ state: 'attached' });
  assert.equal(await card.locator('g.bar-slot').count(), 120);
  assert.deepEqual(await card.locator('g.bar-slot').evaluateAll((els) => [els[0].dataset.period, els.at(-1).dataset.period]), ['9880', '9999']);
  await card.locator('summary').click();
  await card.locator('tbody tr').nth(119).waitFor();
  assert.equal(await card.locator('tbody tr').count(), 120);
  await context.close();
  assert.deepEqual(problems, []);
});

test('a queued entry whose vehicle the server lacks is refused with its message, and the entry behind it is stored', async () => {
  const v = await post(server.base, '/api/vehicles', { name: 'Weiter', fuel_id: 1 });
  const { context, page } = await newPage({ serviceWorkers: 'block' });
  // The entry form loads the queue's code; without the worker it must be there before the
  // network goes.
  await page.goto(`${server.base}/#/logs/new?vehicle=${v.id}`);
  await page.locator('.hint', { hasText: 'Aktueller Stand' }).waitFor();
  await page.evaluate(() => (window.location.hash = '#/logs'));
  await page.locator('main h1', { hasText: 'Einträge' }).waitFor();
  await context.setOffline(true);
  // Recorded on this device for a vehicle the server does not have (another database, say),
  // then an ordinary one behind it.
  await page.evaluate(async (id) => {
    const { recordLog } = await import('/static/js/offline.js');
    await recordLog({ vehicle_id: '999999', log_type: 'notiz', datetime: '2024-08-01 09:00:00', odometer: '1', note: 'Geisterfahrzeug' });
    await recordLog({ vehicle_id: String(id), log_type: 'notiz', datetime: '2024-08-02 09:00:00', odometer: '2', note: 'Dahinter' });
  }, v.id);
  await page.locator('.queued[data-state="waiting"]', { hasText: 'Dahinter' }).waitFor();
  await context.setOffline(false);
  const refused = page.locator('.queued[data-state="refused"]', { hasText: 'Geisterfahrzeug' });
  await refused.locator('.hint', { hasText: 'Das Fahrzeug dieses Eintrags wurde aus dem Fahrtenbuch entfernt.' }).waitFor();
  await page.locator('.queued', { hasText: 'Dahinter' }).waitFor({ state: 'detached' });
  assert.deepEqual(
    (await logsOf(v.id)).map((l) => l.note),
    ['Dahinter'],
  );
  // Still there after a reload, until discarded.
  await page.reload();
  await refused.waitFor();
  await refused.getByRole('button', { name: 'Verwerfen' }).click();
  await page.locator('.queued').waitFor({ state: 'detached' });
  await context.close();
  assert.deepEqual(problems, []);
});
