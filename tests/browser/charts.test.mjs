// The vehicle page's charts over four years of sample data on a phone: the cost chart draws
// one bar for every month its caption names, no two axis labels touch, every point gives
// its figure on focus, and the dashed average is the report's figure.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startBrowser, startServer } from './harness.mjs';
import { seedSample } from './sample.mjs';

let server;
let chrome;
let page;
const problems = [];

before(async () => {
  server = await startServer();
  chrome = await startBrowser();
  const context = await chrome.browser.newContext({ viewport: { width: 390, height: 844 }, locale: 'de-DE', timezoneId: 'Europe/Berlin', hasTouch: true });
  context.setDefaultTimeout(20_000);
  page = await context.newPage();
  page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
  page.on('pageerror', (e) => problems.push(String(e)));
});

after(async () => {
  await chrome?.close();
  await server?.stop();
});

// "Januar 2023" -> months since year 0, read with the same names the page uses.
const MONTHS = Array.from({ length: 12 }, (_, i) => new Intl.DateTimeFormat('de-DE', { month: 'long', timeZone: 'UTC' }).format(Date.UTC(2024, i, 1)));
function monthIndex(text) {
  const [name, year] = text.split(' ');
  assert.ok(MONTHS.includes(name), `a month: ${text}`);
  return Number(year) * 12 + MONTHS.indexOf(name);
}

test('four years on a phone: a bar per month of the caption, labels apart, figures on focus, one average', async () => {
  const { van } = await seedSample(server.base);
  await page.goto(`${server.base}/#/vehicles/${van.id}?period=all`);
  const costs = page.locator('.chart-card', { hasText: 'Kosten pro Monat' });
  await costs.locator('g.bar-slot').first().waitFor();

  // The caption's range ("Januar 2023 bis Dezember 2026, …") and the bars agree.
  const caption = await costs.locator('p.muted').first().textContent();
  const [, from, to] = /^(\S+ \d{4}) bis (\S+ \d{4}),/.exec(caption) ?? [];
  assert.ok(from && to, caption);
  const periods = await costs.locator('g.bar-slot').evaluateAll((els) => els.map((el) => el.dataset.period));
  assert.ok(monthIndex(to) - monthIndex(from) >= 36, `four years: ${caption}`);
  assert.equal(periods.length, monthIndex(to) - monthIndex(from) + 1, caption);
  assert.deepEqual([periods[0], periods.at(-1)], [from, to]);

  // The labels under each axis keep apart and stay inside the chart: every chart, once each
  // has drawn at its card's width (the cost chart may come first).
  await page.waitForFunction(() => document.querySelectorAll('svg.chart-svg').length >= 3);
  for (const svg of await page.locator('svg.chart-svg').all()) {
    const boxes = await svg.evaluate((el) => {
      const bottom = el.getBoundingClientRect().bottom;
      const frame = el.getBoundingClientRect();
      return [...el.querySelectorAll('text.tick')]
        .map((t) => t.getBoundingClientRect())
        .filter((r) => r.bottom > bottom - 20)
        .map((r) => ({ left: r.left, right: r.right, inside: r.left >= frame.left - 1 && r.right <= frame.right + 1 }));
    });
    assert.ok(boxes.length >= 2, 'dates under the axis');
    boxes.sort((a, b) => a.left - b.left);
    boxes.forEach((b, i) => {
      assert.ok(b.inside, 'inside the chart');
      if (i > 0) assert.ok(b.left >= boxes[i - 1].right, `labels ${i - 1} and ${i} overlap`);
    });
  }

  // A tap on a bar and the keys on the points name their figures above the plot; the axis
  // names its unit.
  const consumption = page.locator('.chart-card', { hasText: 'Verbrauch je Tankung' });
  assert.equal(await consumption.locator('text.axis-unit').textContent(), 'L/100 km');
  assert.equal(await costs.locator('text.axis-unit').textContent(), '€');
  await costs.locator('g.bar-slot').last().tap();
  assert.match(await costs.locator('text.readout').textContent(), new RegExp(`^${to}: [\\d.]+,\\d\\d\\s€$`));
  const marks = consumption.locator('g.mark');
  await marks.last().focus();
  await page.keyboard.press('ArrowLeft');
  const label = await marks.nth((await marks.count()) - 2).getAttribute('aria-label');
  assert.equal(await consumption.locator('text.readout').textContent(), label);
  assert.match(label, /^\d\d\.\d\d\.\d{4}: \d+,\d\d L\/100 km$/);

  // The dashed line is the average the caption names, and that is the report's figure.
  const headline = (await page.locator('.stat-value').first().textContent()).trim();
  assert.match(await consumption.locator('p.muted').first().textContent(), new RegExp(`Durchschnitt, ${headline.replace(/[/]/g, '\\/')}\\.`));
  assert.deepEqual(problems, []);
});
