// One user's journey through the app in headless Chromium against the real server:
// add a vehicle through the form, record two refuels and a service, read the report and
// both charts, filter and page the listing, switch the language, and check every page at
// phone width, with axe-core, under the Content-Security-Policy, without console errors.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { CSP, ROOT, enforceCsp, post, startBrowser, startServer } from './harness.mjs';

const AXE = readFileSync(join(ROOT, 'node_modules/axe-core/axe.min.js'), 'utf8');
const HTML_NAME = '<img src=x onerror="window.__pwned=1">Bus';
const HTML_NOTE = '<b>Ölwechsel</b><script>window.__pwned=2</script>';

let server;
let chrome;
let context;
let page;
const problems = [];

before(async () => {
  server = await startServer();
  chrome = await startBrowser();
  context = await chrome.browser.newContext({ viewport: { width: 1280, height: 900 }, locale: 'de-DE', timezoneId: 'America/New_York' });
  context.setDefaultTimeout(20_000);
  await enforceCsp(context);
  // CSP refusals reach the page as events; record them together with console errors.
  await context.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => console.error(`CSP refused ${e.violatedDirective}: ${e.blockedURI}`));
  });
  page = await context.newPage();
  page.on('console', (m) => m.type() === 'error' && problems.push(`${page.url()}: ${m.text()}`));
  page.on('pageerror', (e) => problems.push(`${page.url()}: ${e}`));
});

after(async () => {
  await context?.unrouteAll({ behavior: 'ignoreErrors' });
  await context?.close();
  await chrome?.close();
  await server?.stop();
});

const heading = () => page.locator('main h1');

// axe-core, run inside the page (evaluated through the DevTools protocol, which the
// page's CSP does not govern); only serious and critical findings fail.
async function axe(label) {
  await page.evaluate(AXE);
  const findings = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  assert.deepEqual(findings, [], `axe on ${label}`);
}

async function fillEntry({ kind, datetime, odometer, quantity, cost, note }) {
  await page.locator(`.kind-option:has(input[value="${kind}"])`).click();
  await page.getByLabel('Datum und Uhrzeit').fill(datetime);
  await page.getByLabel('Kilometerstand', { exact: true }).fill(odometer);
  if (quantity) await page.getByLabel('Menge').fill(quantity);
  if (cost) await page.getByLabel('Kosten').fill(cost);
  if (note) await page.getByRole('textbox', { name: 'Notiz' }).fill(note);
}

test('a vehicle goes from the form to its page with two refuels, a service and its charts', async () => {
  await page.goto(`${server.base}/`);
  await assert.doesNotReject(heading().filter({ hasText: 'Fahrzeuge' }).waitFor());
  await page.getByRole('link', { name: 'Fahrzeug anlegen' }).first().click();
  await heading().filter({ hasText: 'Fahrzeug anlegen' }).waitFor();

  // A failing API answer shows its message and keeps what was typed.
  await page.getByLabel('Name', { exact: true }).fill(HTML_NAME);
  await page.getByLabel('Kraftstoff').selectOption({ label: 'Diesel (L)' });
  await page.getByLabel('Kennzeichen').fill('B-XY 123');
  await page.getByLabel('Kilometerstand', { exact: true }).fill('9.500');
  await page.route('**/api/vehicles', (route) => route.continue({ postData: JSON.stringify({ name: 'x' }) }), { times: 1 });
  await page.getByRole('button', { name: 'Speichern' }).click();
  // The API's message in German, its own words kept in the folded detail.
  await page.locator('.alert > div > p', { hasText: 'Bitte einen Kraftstoff wählen.' }).waitFor();
  assert.equal(await page.locator('.alert details p').textContent(), 'fuel_id is required');
  assert.equal(await page.getByLabel('Name', { exact: true }).inputValue(), HTML_NAME);
  assert.deepEqual(
    problems.splice(0).map((p) => /status of 400/.test(p)),
    [true],
    'only the refused POST',
  );

  await page.getByRole('button', { name: 'Speichern' }).click();
  await heading().filter({ hasText: HTML_NAME }).waitFor();
  assert.match(page.url(), /#\/vehicles\/1$/);
  assert.equal(await page.locator('.facts dd').first().textContent(), '9.500 km');

  // First refuel, with the price per unit shown while typing.
  await page.locator('.vehicle-head').getByRole('link', { name: 'Tanken', exact: true }).click();
  await heading().filter({ hasText: 'Eintrag erfassen' }).waitFor();
  await page.locator('.hint', { hasText: 'Aktueller Stand: 9.500 km' }).waitFor();
  assert.equal(await page.getByLabel('Kraftstoff').inputValue(), '0');
  await fillEntry({ kind: 'tankung', datetime: '2024-05-01T10:00', odometer: '10000', quantity: '40', cost: '68,40' });
  assert.equal(await page.getByLabel('Preis').inputValue(), '1,710', 'the price follows from quantity and cost');
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.locator('.entry', { hasText: '68,40' }).waitFor();

  // A service whose note is HTML.
  await page.locator('.vehicle-head').getByRole('link', { name: 'Eintrag', exact: true }).click();
  await heading().filter({ hasText: 'Eintrag erfassen' }).waitFor();
  await fillEntry({ kind: 'wartung', datetime: '2024-05-20T08:30', odometer: '10300', cost: '189', note: HTML_NOTE });
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.locator('.entry-note').waitFor();
  assert.equal(await page.locator('.entry-note').textContent(), HTML_NOTE);

  // Second refuel; a reading below the current one is flagged, not refused.
  await page.locator('.vehicle-head').getByRole('link', { name: 'Tanken', exact: true }).click();
  await heading().filter({ hasText: 'Eintrag erfassen' }).waitFor();
  await page.getByLabel('Kilometerstand', { exact: true }).fill('9000');
  await page.locator('.hint.warn', { hasText: 'Niedriger als der aktuelle Stand (10.300 km)' }).waitFor();
  await fillEntry({ kind: 'tankung', datetime: '2024-06-02T18:00', odometer: '10.800', quantity: '36', cost: '61,20' });
  await page.getByRole('button', { name: 'Speichern' }).dblclick();
  await page.locator('.entry', { hasText: '61,20' }).waitFor();

  // The report and the entries: 36 L over the 800 km between the refuels; the times show
  // as picked, in any time zone.
  assert.equal(await page.locator('.stat-value').first().textContent(), '4,50 L/100 km');
  assert.equal(await page.locator('.entry').count(), 3, 'one tap, one entry');
  assert.deepEqual(await page.locator('.entry .consumption').allTextContents(), ['4,50 L/100 km']);
  assert.match(await page.locator('.entry-meta').first().textContent(), /^02\.06\.2024, 18:00 · 10\.800 km/);
  // The charts draw once their card has its width (a ResizeObserver's callback), after the
  // entries are shown.
  await page.waitForFunction(() => document.querySelectorAll('svg.chart-svg[role="group"]').length >= 3);
  assert.equal(await page.locator('svg.chart-svg[role="group"]').count(), 3);
  // The tables are built when first opened.
  assert.equal(await page.locator('.chart-table table').count(), 0);
  for (const summary of await page.locator('.chart-table summary').all()) await summary.click();
  // Each table is built on its details' toggle event, which comes after the click.
  await page.waitForFunction(() => document.querySelectorAll('.chart-table table').length === 3);
  assert.equal(await page.locator('.chart-table tbody tr').count(), 1 + 2 + 2, 'one consumption row, two months, two prices');
  assert.match(await page.locator('.chart-card', { hasText: 'Preis je L' }).locator('.chart-table tbody td').last().textContent(), /^1,710\s€\/L$/);
  assert.deepEqual(await page.evaluate(() => [window.__pwned, document.querySelectorAll('main img, main script, main b').length]), [undefined, 0]);
  await axe('vehicle page');

  // The period picker narrows the report to the chosen dates.
  await page.getByRole('radio', { name: 'Eigener' }).check();
  await page.getByLabel('Von').fill('2024-05-15');
  await page.getByLabel('Von').dispatchEvent('change');
  await page.locator('.entries-section .count', { hasText: '2' }).waitFor();
  assert.match(page.url(), /period=custom&from=2024-05-15/);
});

test('the listing filters and pages, and the language switch is remembered', async () => {
  const other = await post(server.base, '/api/vehicles', { name: 'Zweitwagen', fuel_id: 1 });
  for (let i = 1; i <= 30; i++) {
    await post(server.base, '/api/logs', {
      vehicle_id: String(other.id),
      log_type: 'notiz',
      odometer: String(i * 10),
      datetime: `2024-07-${String(i).padStart(2, '0')} 12:00:00`,
      note: `Notiz ${i}`,
    });
  }
  await page.getByRole('navigation', { name: 'Hauptnavigation' }).getByRole('link', { name: 'Einträge' }).click();
  await heading().filter({ hasText: 'Einträge' }).waitFor();
  await page.locator('.status', { hasText: '33 Einträge' }).waitFor();
  assert.equal(await page.locator('.pager-status').textContent(), '1–25 von 33');
  await page.getByRole('button', { name: 'Weiter' }).click();
  await page.locator('.pager-status', { hasText: '26–33 von 33' }).waitFor();
  assert.equal(await page.locator('.entry').count(), 8);
  // The second refuel's full-to-full figure, measured from the refuel before it: the API's
  // per-entry text would measure from the service in between (7,20).
  assert.deepEqual(await page.locator('.entry .consumption').allTextContents(), ['4,50 L/100 km']);

  await page.getByLabel('Art des Eintrags').selectOption('tankung');
  await page.locator('.status', { hasText: '2 Einträge' }).waitFor();
  assert.match(await page.locator('.cost-summary .total dd').textContent(), /^129,60/);
  await page.getByLabel('Fahrzeug', { exact: true }).selectOption({ label: 'Zweitwagen' });
  await page.locator('.empty', { hasText: 'Kein Eintrag' }).waitFor();
  assert.match(page.url(), /#\/logs\?kind=tankung&vehicle=2|#\/logs\?vehicle=2&kind=tankung/);

  // English, with numbers and dates to match; a reload keeps it.
  await page.getByLabel('Fahrzeug', { exact: true }).selectOption('');
  await page.getByRole('button', { name: 'Switch to English' }).click();
  await heading().filter({ hasText: 'Entries' }).waitFor();
  await page.locator('.entry-cost', { hasText: '€61.20' }).waitFor();
  await page.reload();
  await page.locator('.entry-meta', { hasText: '2 Jun 2024, 18:00' }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  await axe('entries');
});

test('every page fits a 360 px phone, passes axe-core in both themes and runs under the CSP', async () => {
  const views = ['#/vehicles', '#/vehicles/1', '#/logs', '#/logs/new?vehicle=1&kind=tankung', '#/vehicles/new', '#/settings', '#/import?vehicle=1', '#/nowhere'];
  await page.setViewportSize({ width: 360, height: 740 });
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const view of views) {
      await page.goto(`${server.base}/${view}`);
      await heading().waitFor();
      await page.waitForLoadState('networkidle');
      const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
      assert.ok(widths[0] <= widths[1], `${view} is ${widths[0]} px wide at ${widths[1]} px`);
      await axe(`${view} (${scheme})`);
    }
  }
  // The theme switch overrides the system and is remembered.
  await page.getByRole('button', { name: /Colour scheme/ }).click();
  await page.reload();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
  // ... and applied before the first frame is drawn, so the page never flashes in the other.
  const fresh = await page.context().newPage();
  await fresh.addInitScript(() => requestAnimationFrame(() => (window.firstFrameTheme = document.documentElement.dataset.theme ?? 'none')));
  await fresh.goto(`${server.base}/#/vehicles`);
  await fresh.waitForFunction(() => window.firstFrameTheme);
  assert.equal(await fresh.evaluate(() => window.firstFrameTheme), 'light');
  await fresh.close();

  // The start page as the server sends it, with or without its own CSP header.
  const response = await page.request.get(`${server.base}/`);
  const own = response.headers()['content-security-policy'];
  assert.ok(own === undefined || own === CSP, `server CSP: ${own}`);
  const plain = await chrome.browser.newPage();
  plain.on('console', (m) => m.type() === 'error' && problems.push(`plain: ${m.text()}`));
  await plain.goto(`${server.base}/#/vehicles`);
  await plain.locator('.vehicle-card').first().waitFor();
  await plain.close();
  assert.deepEqual(problems, []);
});

test('a lost connection keeps the entry on the device and sends it later, losing nothing typed', async () => {
  await page.goto(`${server.base}/#/logs/new?vehicle=1&kind=reparatur`);
  await heading().filter({ hasText: 'Record entry' }).waitFor();
  await page.getByLabel('Odometer', { exact: true }).fill('11000');
  await page.getByRole('textbox', { name: 'Note' }).fill('Bremsen');
  await page.route('**/api/logs', (route) => (route.request().method() === 'POST' ? route.abort('internetdisconnected') : route.fallback()));
  await page.getByRole('button', { name: 'Save' }).click();
  await heading().filter({ hasText: HTML_NAME }).waitFor();
  await page.locator('.queued', { hasText: 'Bremsen' }).filter({ hasText: 'Waiting to be sent' }).waitFor();
  await page.unroute('**/api/logs');
  // The queue also tries again by itself: it may have sent the entry before the click.
  await page
    .getByRole('button', { name: 'Send now' })
    .click({ timeout: 3000 })
    .catch(() => {});
  await page.locator('.entry-note', { hasText: 'Bremsen' }).waitFor();
  await page.locator('.queued').waitFor({ state: 'detached' });
  // The network failure above is the only expected console error.
  assert.deepEqual(
    problems.filter((p) => !p.includes('ERR_INTERNET_DISCONNECTED')),
    [],
  );
});

test('a read overtaken by a newer one is dropped: the newest filter wins and no error shows', async () => {
  const seen = problems.length;
  await page.goto(`${server.base}/#/logs`);
  await page.locator('.entry').first().waitFor();
  const aborted = [];
  const onFailed = (request) => new URL(request.url()).pathname === '/api/logs' && aborted.push(request.failure()?.errorText);
  page.on('requestfailed', onFailed);
  // The services' listing is held back until the refuels' has been chosen and shown.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  const services = (url) => url.pathname === '/api/logs' && url.searchParams.get('log_type') === 'wartung';
  await page.route(services, async (route) => {
    await held;
    await route.continue().catch(() => {}); // the page has dropped it meanwhile
  });
  await Promise.all([page.waitForRequest((request) => services(new URL(request.url()))), page.locator('select[name="kind"]').selectOption('wartung')]);
  await page.locator('select[name="kind"]').selectOption('tankung');
  await page.waitForFunction(() => {
    const rows = document.querySelectorAll('.entry');
    return rows.length === 2 && document.querySelectorAll('.entry.kind-tankung').length === 2;
  });
  release();
  await page.waitForLoadState('networkidle');
  assert.equal(await page.locator('.entry.kind-tankung').count(), 2);
  assert.equal(await page.locator('.entry:not(.kind-tankung)').count(), 0);
  assert.equal(await page.locator('.alert').count(), 0);
  assert.deepEqual(aborted, ['net::ERR_ABORTED']);
  page.off('requestfailed', onFailed);
  await page.unroute(services);
  assert.deepEqual(problems.slice(seen), [], 'an aborted read is no failure');
});

test('an address with a broken escape or an id that is not a whole number shows the not-found page', async () => {
  const seen = problems.length;
  for (const hash of ['#/vehicles/%E0%A4%A', '#/%', '#/vehicles/1%2Fconsumption']) {
    await page.goto(`${server.base}/${hash}`);
    await heading()
      .filter({ hasText: /Page not found|Seite nicht gefunden/ })
      .waitFor();
  }
  // The lost connection of an earlier test may still be reported late.
  assert.deepEqual(
    problems.slice(seen).filter((p) => !p.includes('ERR_INTERNET_DISCONNECTED')),
    [],
  );
});

test('a refuel from the start page on a phone: two figures give the third, an odd one is named first', async () => {
  const truck = await post(server.base, '/api/vehicles', { name: 'Tankwagen', fuel_id: 0, current_odometer: '50000' });
  for (const [odometer, quantity, cost] of [
    ['50600', '40', '68.00'],
    ['51200', '38', '64.60'],
  ]) {
    await post(server.base, '/api/logs', {
      vehicle_id: String(truck.id),
      log_type: 'tankung',
      fuel_id: '0',
      odometer,
      quantity,
      cost,
      datetime: `2024-08-0${odometer[2]} 12:00:00`,
    });
  }
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(`${server.base}/#/vehicles`);
  // A new document: the vehicle was added behind the app's back, and the page's preloaded
  // first list would still be the one it started with.
  await page.reload();
  await page.getByRole('link', { name: 'Refuel: Tankwagen' }).click();
  await heading().filter({ hasText: 'Record entry' }).waitFor();
  await page.locator('.when-text', { hasText: 'Tankwagen' }).waitFor();
  const save = await page.getByRole('button', { name: 'Save' }).boundingBox();
  assert.ok(save.y + save.height <= 844 - 64, `Save ends at ${save.y + save.height} px, below the first screen or under the tab bar`);

  // The last price is offered; quantity and price give the total; a total typed then makes
  // the price (now the figure typed longest ago) the computed one.
  await page.getByRole('button', { name: 'Last €1.700' }).click();
  assert.equal(await page.getByLabel('Price').inputValue(), '1.700');
  await page.getByLabel('Odometer', { exact: true }).fill('51800');
  await page.getByLabel('Quantity').fill('30');
  assert.equal(await page.getByLabel('Cost').inputValue(), '51.00');
  await page.getByLabel('Cost').fill('68');
  assert.equal(await page.getByLabel('Price').inputValue(), '2.267');

  // 680 L at 0.105 per litre: both figures named, stored once the user says so.
  await page.getByLabel('Quantity').fill('680');
  await page.getByLabel('Price').fill('0.105');
  assert.equal(await page.getByLabel('Cost').inputValue(), '71.40');
  await page.getByRole('button', { name: 'Save' }).click();
  const warning = page.locator('.plausibility');
  await warning.getByText('680 L is more than twice what this vehicle has ever taken (40 L).').waitFor();
  await warning.getByText(/^€0.105\/L is less than half the recent prices/).waitFor();
  const tabBarTop = (await page.locator('.mainnav').boundingBox()).y;
  const anyway = await warning.getByRole('button', { name: 'Save anyway' }).boundingBox();
  assert.ok(anyway.y + anyway.height <= tabBarTop, `Save anyway ends at ${anyway.y + anyway.height} px, under the tab bar (${tabBarTop} px)`);
  await axe('plausibility warning');
  await warning.getByRole('button', { name: 'Correct' }).click();
  assert.equal(await page.evaluate(() => document.activeElement.name), 'quantity');
  await page.getByRole('button', { name: 'Save' }).click();
  await warning.getByRole('button', { name: 'Save anyway' }).click();
  await heading().filter({ hasText: 'Tankwagen' }).waitFor();
  await page.locator('.entry', { hasText: '680 L' }).waitFor();
  // The toast spans the phone's width (less its margins) above the tab bar.
  await page.locator('#toast.show').waitFor();
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
  const toast = await page.locator('#toast').boundingBox();
  assert.ok(toast.y + toast.height <= tabBarTop, `the toast ends at ${toast.y + toast.height} px, under the tab bar (${tabBarTop} px)`);
  assert.ok(toast.width >= 390 - 2 * 12, `the toast is ${toast.width} px wide`);
  await page.setViewportSize({ width: 1280, height: 900 });
});

test('at 360 px, in either language, no figure leaves its card, no select cuts its text and links are big enough to tap', async () => {
  const ev = await post(server.base, '/api/vehicles', { name: 'Stromer', fuel_id: 4, current_odometer: '1000' });
  for (const [odometer, quantity] of [
    ['1100', '20'],
    ['1300', '34.2'],
  ]) {
    await post(server.base, '/api/logs', {
      vehicle_id: String(ev.id),
      log_type: 'tankung',
      fuel_id: '4',
      odometer,
      quantity,
      cost: '9.99',
      datetime: `2024-09-${odometer.slice(0, 2)} 12:00:00`,
    });
  }
  // A file to import, with dates and figures that must not break inside.
  const csv = [
    'Datum;Kilometerstand;Art;Menge;Kosten;Notiz',
    '04.09.2024 17:40;1.100;Laden;20,00;1.234,56;Wallbox zu Hause, über Nacht geladen',
    '13.09.2024 09:12;1.300;Laden;34,20;9,99;',
  ].join('\r\n');
  await page.setViewportSize({ width: 360, height: 740 });
  // English (as chosen before), then German.
  for (const language of ['en', 'de']) {
    await page.goto(`${server.base}/#/vehicles`);
    await page.reload();
    if (language === 'de') await page.getByRole('button', { name: 'Auf Deutsch umschalten' }).click();
    for (const view of ['#/vehicles', `#/vehicles/${ev.id}`, '#/logs', `#/logs/new?vehicle=${ev.id}&kind=tankung`, '#/settings', `#/import?vehicle=${ev.id}`]) {
      await page.goto(`${server.base}/${view}`);
      await heading().waitFor();
      await page.waitForLoadState('networkidle');
      if (view.startsWith('#/import')) {
        // The settings page before it has a file field of its own: wait for the import's.
        await page.locator('main .dropzone').waitFor();
        await page.locator('main input[name="file"]').setInputFiles({ name: 'stromer.csv', mimeType: 'text/csv', buffer: Buffer.from(csv, 'utf8') });
        await page.locator('table.preview tbody tr').first().waitFor();
      }
      const overflows = await page.evaluate(() =>
        [...document.querySelectorAll('main .card, main .stat')].flatMap((card) => {
          const box = card.getBoundingClientRect();
          // A region that scrolls sideways (the import's preview) may hold more than it shows.
          const scrolls = (el) => ['auto', 'scroll'].includes(getComputedStyle(el).overflowX);
          return [...card.querySelectorAll('*')]
            .filter((el) => el.getClientRects().length > 0 && !el.closest('svg, .visually-hidden') && !el.parentElement.closest('.table-wrap'))
            .filter((el) => el.getBoundingClientRect().right > box.right + 0.5 || (!scrolls(el) && el.scrollWidth > el.clientWidth + 0.5))
            .filter((el) => getComputedStyle(el).overflowX === 'visible' || (!scrolls(el) && el.scrollWidth > el.clientWidth + 0.5))
            .filter((el) => !['INPUT', 'SELECT', 'TEXTAREA'].includes(el.tagName))
            .map((el) => `${el.className || el.tagName}: ${el.textContent.slice(0, 40)}`);
        }),
      );
      assert.deepEqual(overflows, [], `${view} after "${language}"`);
      // A select shows its choice in one line that it cuts short: the text must fit between
      // its padding and Chromium's arrow (28 px with the inner padding).
      const cut = await page.evaluate(() => {
        const ruler = document.createElement('canvas').getContext('2d');
        return [...document.querySelectorAll('main select')]
          .filter((select) => select.getClientRects().length > 0 && select.selectedIndex >= 0)
          .filter((select) => {
            const style = getComputedStyle(select);
            ruler.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
            const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 28;
            return ruler.measureText(select.options[select.selectedIndex].text).width > room;
          })
          .map((select) => `${select.name}: ${select.options[select.selectedIndex].text}`);
      });
      assert.deepEqual(cut, [], `selects cut short on ${view} after "${language}"`);
      // The preview's cells break between words only, never inside a date or a figure.
      const broken = await page.evaluate(() =>
        [...document.querySelectorAll('.preview td')].flatMap((td) =>
          [...td.textContent.matchAll(/\d[\d.,:]*\d/g)]
            .filter((m) => {
              const range = document.createRange();
              range.setStart(td.firstChild, m.index);
              range.setEnd(td.firstChild, m.index + m[0].length);
              return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size > 1;
            })
            .map((m) => m[0]),
        ),
      );
      assert.deepEqual(broken, [], `figures broken across lines on ${view}`);
      const small = await page.evaluate(() =>
        [...document.querySelectorAll('main a.back, main .section-head > a, main .entry-vehicle')].filter((a) => a.getBoundingClientRect().height < 44).map((a) => a.textContent),
      );
      assert.deepEqual(small, [], `links under 44 px on ${view}`);
    }
  }
  // The electric vehicle's figures and words: charges, never refuels.
  await page.goto(`${server.base}/#/vehicles/${ev.id}`);
  await page.locator('.stat-value', { hasText: '17,10 kWh/100 km' }).waitFor();
  await page.locator('.stat-label', { hasText: 'Geladen' }).waitFor();
  await page.locator('.vehicle-head').getByRole('link', { name: 'Laden' }).waitFor();
  const charts = page.locator('.charts');
  await charts.getByRole('heading', { name: 'Verbrauch je Ladung' }).waitFor();
  await charts.getByText('1 Ladung mit 17,10 kWh/100 km.').waitFor();
  await charts.getByText(/^2 Ladungen, von /).waitFor();
  // With one charge there is no figure yet, and the report and chart say from when.
  const single = await post(server.base, '/api/vehicles', { name: 'Einzellader', fuel_id: 4, current_odometer: '500' });
  await post(server.base, '/api/logs', {
    vehicle_id: String(single.id),
    log_type: 'tankung',
    fuel_id: '4',
    odometer: '600',
    quantity: '15',
    cost: '6.00',
    datetime: '2024-09-20 12:00:00',
  });
  await page.goto(`${server.base}/#/vehicles/${single.id}`);
  await page.locator('.stat-note', { hasText: 'ab zwei Ladungen' }).waitFor();
  await charts.getByText('Ab der zweiten Ladung mit Kilometerstand erscheint hier der Verbrauch.').waitFor();
  assert.equal(
    await page
      .locator('main')
      .getByText(/Tankung/)
      .count(),
    0,
    "an electric vehicle's page names a refuel",
  );
  await page.setViewportSize({ width: 1280, height: 900 });
});

test('with miles chosen, a reading typed in miles is stored in kilometres and shows as typed, also in the edit form', async () => {
  const car = await post(server.base, '/api/vehicles', { name: 'Meilenwagen', fuel_id: 1, current_odometer: '16093.44' });
  await page.goto(`${server.base}/#/settings`);
  await Promise.all([page.waitForEvent('load'), page.getByLabel('Strecke').selectOption('mi')]);
  await page.goto(`${server.base}/#/vehicles/${car.id}`);
  await heading().filter({ hasText: 'Meilenwagen' }).waitFor();
  assert.equal(await page.locator('.facts dd').first().textContent(), '10.000 mi');
  assert.equal(await page.locator('.facts dt').first().textContent(), 'Meilenstand');
  await page.goto(`${server.base}/#/logs/new?vehicle=${car.id}&kind=wartung`);
  await page.locator('.hint', { hasText: 'Aktueller Stand: 10.000 mi' }).waitFor();
  await page.getByLabel('Meilenstand', { exact: true }).fill('10.250,55');
  await page.getByLabel('Kosten').fill('10');
  await page.getByRole('button', { name: 'Speichern' }).click();
  await page.locator('.entry-meta', { hasText: '10.250,55 mi' }).waitFor();
  const stored = await (await fetch(`${server.base}/api/logs?vehicle_id=${car.id}`)).json();
  assert.equal(stored.data[0].odometer, 16496.661139);
  // Edited, the reading comes back as typed, and saving it unchanged stores the same figure.
  await page.goto(`${server.base}/#/logs/${stored.data[0].id}/edit`);
  await page.waitForFunction(() => document.querySelector('input[name="odometer"]')?.value === '10250,55');
  await page.getByRole('button', { name: 'Speichern' }).click();
  await heading().filter({ hasText: 'Meilenwagen' }).waitFor();
  const again = await (await fetch(`${server.base}/api/logs?vehicle_id=${car.id}`)).json();
  assert.equal(again.data[0].odometer, 16496.661139);
  // Back to kilometres for whatever runs next.
  await page.goto(`${server.base}/#/settings`);
  await Promise.all([page.waitForEvent('load'), page.getByLabel('Strecke').selectOption('km')]);
});

test('a partial fill recorded through the form counts toward the next full fill', async () => {
  // A vehicle of its own, full at 10.000 km; then through the form a partial 20 L at
  // 10.300 and a full 25 L at 10.600: (20 + 25) L over 600 km.
  const van = await post(server.base, '/api/vehicles', { name: 'Teilwagen', fuel_id: 0 });
  await post(server.base, '/api/logs', { vehicle_id: String(van.id), log_type: 'tankung', odometer: '10000', quantity: '40', datetime: '2024-01-05 10:00:00' });
  for (const [odometer, quantity, full] of [
    ['10300', '20', false],
    ['10600', '25', true],
  ]) {
    await page.goto(`${server.base}/#/logs/new?vehicle=${van.id}&kind=tankung`);
    const fullTank = page.locator('input[name="full_tank"]');
    await fullTank.waitFor();
    assert.equal(await fullTank.isChecked(), true, 'full by default');
    await page.locator('input[name="datetime"]').fill(`2024-01-${full ? 20 : 10}T09:00`);
    await page.locator('input[name="odometer"]').fill(odometer);
    await page.locator('input[name="quantity"]').fill(quantity);
    if (!full) await fullTank.uncheck();
    await page.locator('.entry-form .form-actions button[type="submit"]').click();
    await page.waitForURL(new RegExp(`#/vehicles/${van.id}$`));
    // The saved form may stay on screen until the vehicle page is drawn; the next round
    // must find its own form, not this one with its box unticked.
    await page.locator('input[name="full_tank"]').waitFor({ state: 'detached' });
  }
  const reply = await fetch(`${server.base}/api/vehicles/${van.id}/statistics`);
  const { average, fills } = (await reply.json()).data.consumption;
  assert.deepEqual(
    fills.map((f) => [f.odometer, f.full_tank, f.missed_before, f.value]),
    [
      [10000, true, false, null],
      [10300, false, false, null],
      [10600, true, false, 7.5],
    ],
  );
  assert.equal(average, 7.5);

  // The vehicle page reads the same figures: the headline, the chart's table and the
  // entries, the partial fill marked and given no figure of its own.
  const stats = page.locator('.stats .stat-value').first();
  await stats.getByText('7,50 L/100 km').waitFor();
  const rows = page.locator('.entries-section .entry');
  await rows.filter({ hasText: '10.600 km' }).locator('.consumption', { hasText: '7,50 L/100 km' }).waitFor();
  const partial = rows.filter({ hasText: '10.300 km' });
  assert.equal(await partial.locator('.fill-mark').innerText(), 'Teilbetankung');
  assert.equal(await partial.locator('.consumption').count(), 0);

  // The rest of the example: a full fill after an unrecorded one starts a new chain.
  await post(server.base, '/api/logs', {
    vehicle_id: String(van.id),
    log_type: 'tankung',
    odometer: '11500',
    quantity: '30',
    datetime: '2024-02-20 10:00:00',
    missed_before: 'true',
  });
  await post(server.base, '/api/logs', { vehicle_id: String(van.id), log_type: 'tankung', odometer: '12000', quantity: '35', datetime: '2024-03-01 10:00:00' });
  await page.reload();
  await stats.getByText('7,27 L/100 km').waitFor();
  assert.equal(await rows.filter({ hasText: '11.500 km' }).locator('.fill-mark').innerText(), 'Tankung davor fehlt');
  await rows.filter({ hasText: '12.000 km' }).locator('.consumption', { hasText: '7,00 L/100 km' }).waitFor();
  // Listed by entry time, not by when they were recorded: the partial fill typed first sits below.
  assert.deepEqual(
    (await rows.locator('.entry-meta').allInnerTexts()).map((m) => m.split(' · ')[1]),
    ['12.000 km', '11.500 km', '10.600 km', '10.300 km', '10.000 km'],
  );
});
