// Reminders in headless Chromium against the real server: an oil change every 15,000 km added
// to a vehicle driven at a steady pace, its predicted date in words, the start page's badge,
// and Done through the entry form, which records the service and moves the reminder on by
// 15,000 km. German on a phone, English on a desktop, axe on each screen; a reminder edited,
// deleted and put back; offline the list as last seen, read-only; the settings' calendar
// address for all vehicles and for one.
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
  // Reads without a connection are expected to fail.
  const expected = /Failed to load resource: net::ERR_INTERNET_DISCONNECTED/;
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

// The store's form of a local time some days ago, at ten in the morning.
function daysAgo(days) {
  const d = new Date();
  d.setDate(d.getDate() - days);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} 10:00:00`;
}

// Three refuels over the last 60 days at 50 km a day, the last at 52,900 km: a reminder at
// 54,000 km falls due in 22 days.
async function drivenVehicle(name) {
  const vehicle = await post(server.base, '/api/vehicles', { name, fuel_id: 1 });
  for (const [days, odometer] of [
    [60, '50000'],
    [30, '51500'],
    [2, '52900'],
  ])
    await post(server.base, '/api/logs', { vehicle_id: String(vehicle.id), log_type: 'tankung', datetime: daysAgo(days), odometer, quantity: '40', cost: '70' });
  return vehicle;
}

const getJson = async (path) => (await (await fetch(server.base + path)).json()).data;

const CASES = [
  {
    lang: 'de',
    viewport: { width: 390, height: 844 },
    vehicle: 'Golf',
    title: 'Ölwechsel',
    text: {
      add: 'Erinnerung anlegen',
      name: 'Titel',
      reading: 'Bei Kilometerstand',
      repeat: 'Alle … km',
      save: 'Speichern',
      when: 'in etwa 3 Wochen, bei 54.000 km',
      status: 'Bald fällig',
      badge: '1 bald fällig',
      done: '„Ölwechsel“ als erledigt eintragen',
      cost: 'Kosten',
      moved: 'bei 67.900 km',
      toast: /„Ölwechsel“ erledigt\. Nächster Termin: .*bei 67\.900 km\./,
    },
  },
  {
    lang: 'en',
    viewport: { width: 1280, height: 800 },
    vehicle: 'Polo',
    title: 'Oil change',
    text: {
      add: 'Add reminder',
      name: 'Title',
      reading: 'At odometer',
      repeat: 'Every … km',
      save: 'Save',
      when: 'in about 3 weeks, at 54,000 km',
      status: 'Due soon',
      badge: '1 due soon',
      done: 'Record “Oil change” as done',
      cost: 'Cost',
      moved: 'at 67,900 km',
      toast: /“Oil change” done\. Next: .*at 67,900 km\./,
    },
  },
];

for (const { lang, viewport, vehicle: name, title, text } of CASES) {
  test(`${lang}, ${viewport.width} px: an oil change every 15,000 km is predicted, flagged on the start page and moved on when done`, async () => {
    const vehicle = await drivenVehicle(name);
    const { context, page } = await open(lang, viewport);
    await page.goto(`${server.base}/#/vehicles/${vehicle.id}`);
    await page.locator('.reminders-section .empty').waitFor();
    await page.getByRole('link', { name: text.add }).click();

    await page.getByLabel(text.name, { exact: true }).waitFor();
    await axe(page, `reminder-form-${lang}`);
    await page.getByLabel(text.name, { exact: true }).fill(title);
    await page.getByLabel(text.reading, { exact: true }).fill(lang === 'de' ? '54.000' : '54,000');
    await page.getByLabel(text.repeat, { exact: true }).fill('15000');
    await page.getByRole('button', { name: text.save }).click();

    // Back on the vehicle page, when it falls due in words.
    const item = page.locator('.reminder', { hasText: title });
    await item.locator('.reminder-when', { hasText: text.when }).waitFor();
    assert.equal(await item.locator('.reminder-status').textContent(), text.status);
    await axe(page, `vehicle-reminders-${lang}`);

    // The start page's card names it and leads to it.
    await page.goto(`${server.base}/#/vehicles`);
    const card = page.locator('.vehicle-card', { hasText: name });
    const badge = card.locator('.reminder-badges');
    await badge.filter({ hasText: text.badge }).waitFor();
    await axe(page, `vehicles-badge-${lang}`);
    await badge.click();
    await page.waitForFunction(() => document.activeElement?.id === 'reminders-title');

    // Done: the entry form filled in from the reminder.
    await item.getByRole('link', { name: text.done }).click();
    await page.waitForFunction(() => document.querySelector('input[name="odometer"]')?.value === '52900');
    assert.equal(await page.locator('textarea[name="note"]').inputValue(), title);
    assert.equal(await page.locator('input[name="kind"]:checked').inputValue(), 'wartung');
    await axe(page, `reminder-done-${lang}`);
    await page
      .getByLabel(text.cost, { exact: false })
      .first()
      .fill(lang === 'de' ? '89,90' : '89.90');
    await page.getByRole('button', { name: text.save }).click();

    await page.locator('#toast', { hasText: text.toast }).waitFor();
    await item.locator('.reminder-when', { hasText: text.moved }).waitFor();
    await page.locator('.entry', { hasText: title }).waitFor();

    const [stored] = (await (await fetch(`${server.base}/api/reminders?vehicle_id=${vehicle.id}`)).json()).data;
    assert.equal(stored.due_odometer, 67900);
    const log = await getJson(`/api/logs/${stored.last_log_id}`);
    assert.deepEqual([log.log_type, log.odometer, log.cost, log.note], ['wartung', 52900, 89.9, title]);
    await context.close();
  });
}

// The store's form of a date some days ahead.
function daysAhead(days) {
  return daysAgo(-days).slice(0, 10);
}

test('a reminder is edited, and deleted and put back with Undo, keeping what it was', async () => {
  const vehicle = await post(server.base, '/api/vehicles', { name: 'Fiesta', fuel_id: 1 });
  const due = daysAhead(60);
  await post(server.base, '/api/reminders', { vehicle_id: String(vehicle.id), title: 'Inspection', due_date: due, repeat_months: '12', note: 'Garage Meyer' });
  const { context, page } = await open('en', { width: 1280, height: 800 });
  await page.goto(`${server.base}/#/vehicles/${vehicle.id}`);
  await page.getByRole('link', { name: 'Edit “Inspection”' }).click();
  await page.waitForFunction(() => document.querySelector('input[name="title"]')?.value === 'Inspection');
  assert.equal(await page.getByLabel('Every … months', { exact: true }).inputValue(), '12');
  await page.getByLabel('Title', { exact: true }).fill('Annual inspection');
  await page.getByLabel('Every … months', { exact: true }).fill('');
  await page.getByRole('button', { name: 'Save' }).click();
  const item = page.locator('.reminder', { hasText: 'Annual inspection' });
  await item.waitFor();
  const listed = async () => (await (await fetch(`${server.base}/api/reminders?vehicle_id=${vehicle.id}`)).json()).data;
  const essence = (r) => [r.title, r.due_date, r.repeat_months, r.note, r.soon_days, r.soon_km];
  const edited = essence((await listed())[0]);
  assert.deepEqual(edited, ['Annual inspection', due, null, 'Garage Meyer', 30, 1000]);

  await item.getByRole('button', { name: 'Delete “Annual inspection”' }).click();
  await page.locator('#toast', { hasText: 'Reminder deleted.' }).waitFor();
  await item.waitFor({ state: 'detached' });
  assert.deepEqual(await listed(), []);
  await page.locator('#toast').getByRole('button', { name: 'Undo' }).click();
  await item.waitFor();
  assert.deepEqual((await listed()).map(essence), [edited]);
  await context.close();
});

test('offline the reminders show as last seen, with nothing to change', async () => {
  const vehicle = await post(server.base, '/api/vehicles', { name: 'Twingo', fuel_id: 1 });
  await post(server.base, '/api/reminders', { vehicle_id: String(vehicle.id), title: 'TÜV', due_date: daysAhead(200) });
  const { context, page } = await open('de', { width: 390, height: 844 });
  await page.goto(`${server.base}/#/vehicles/${vehicle.id}`);
  await page.locator('.reminder', { hasText: 'TÜV' }).locator('.reminder-done').waitFor();
  await page.evaluate(() => (window.location.hash = '#/vehicles'));
  await page.locator('.vehicle-card', { hasText: 'Twingo' }).waitFor();
  await context.setOffline(true);
  await page.evaluate((id) => (window.location.hash = `#/vehicles/${id}`), vehicle.id);
  const section = page.locator('.reminders-section');
  await section.locator('p', { hasText: 'Ohne Verbindung lassen sich Erinnerungen nur ansehen.' }).waitFor();
  assert.equal(await section.locator('.reminder', { hasText: 'TÜV' }).count(), 1);
  assert.equal(await section.locator('a:visible, button:visible').count(), 0);
  await context.setOffline(false);
  await context.close();
});

test('the settings give the calendar address to copy, for all vehicles or one', async () => {
  const vehicle = await post(server.base, '/api/vehicles', { name: 'Corsa', fuel_id: 1 });
  const { context, page } = await open('en', { width: 1280, height: 800 });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.base });
  await page.goto(`${server.base}/#/settings`);
  const address = page.getByLabel('Calendar address');
  assert.equal(await address.inputValue(), `${server.base}/api/reminders.ics`);
  await page.getByLabel('For', { exact: true }).selectOption({ label: 'Corsa' });
  assert.equal(await address.inputValue(), `${server.base}/api/reminders.ics?vehicle_id=${vehicle.id}`);
  await page.getByRole('button', { name: 'Copy' }).click();
  await page.locator('.calendar-card .status', { hasText: 'Address copied.' }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), `${server.base}/api/reminders.ics?vehicle_id=${vehicle.id}`);
  await axe(page, 'settings-calendar-en');
  // The address answers with the calendar.
  const feed = await fetch(`${server.base}/api/reminders.ics?vehicle_id=${vehicle.id}`);
  assert.equal(feed.headers.get('content-type'), 'text/calendar; charset=utf-8');
  await context.close();
});
