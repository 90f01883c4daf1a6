// `make page-weight`: what the first page costs. Loads the start page with sample data in
// headless Chromium with an empty cache, PAGE_RUNS times (default 9), and prints the bytes
// of every reply (uncompressed: the server sends files as they are) and the median timings;
// then the entries listing at 100 per page, with the longest task that blocked the page
// while it rendered. A yardstick runs in turns with the app: the same browser painting a
// page of one heading and the app's style sheet, so a slow or busy machine shows in both.
// The first load has a budget: above PAGE_BUDGET bytes (default 150000) the script says so
// and exits with a failure, after printing every figure.
import { post, startBrowser, startServer } from '../tests/browser/harness.mjs';
import { seedSample } from '../tests/browser/sample.mjs';

const server = await startServer();
const { browser, close } = await startBrowser();

// Records when the app's views are complete, and every long task, from the first byte on.
function probe() {
  window.__probe = { longTasks: [] };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__probe.longTasks.push(Math.round(e.duration));
  }).observe({ type: 'longtask', buffered: true });
  const check = () => {
    const p = window.__probe;
    const cards = document.querySelectorAll('.vehicle-card');
    if (!p.cards && cards.length) p.cards = performance.now();
    if (!p.figures && cards.length && [...document.querySelectorAll('.vehicle-card dd:last-child')].every((d) => d.textContent !== '…')) p.figures = performance.now();
    if (!p.entries && document.querySelectorAll('.entry').length >= 100) p.entries = performance.now();
  };
  new MutationObserver(check).observe(document, { childList: true, subtree: true, characterData: true });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  const { van } = await seedSample(server.base);
  for (let i = 0; i < 100; i++) {
    await post(server.base, '/api/logs', {
      vehicle_id: String(van.id),
      log_type: 'notiz',
      odometer: '0',
      datetime: `2025-01-${String((i % 28) + 1).padStart(2, '0')} 12:00:00`,
      note: `Notiz ${i}`,
    });
  }
  const runs = [];
  const floor = [];
  let files;
  const runCount = Number(process.env.PAGE_RUNS) || 9;
  for (let run = 0; run < runCount; run++) {
    const bare = await browser.newContext({ viewport: { width: 390, height: 844 }, locale: 'de-DE' });
    const barePage = await bare.newPage();
    await barePage.route('**/yardstick', (r) =>
      r.fulfill({
        contentType: 'text/html',
        body: '<!doctype html><html lang="de"><head><link rel="stylesheet" href="/static/app.css"></head><body><h1>Velumo</h1></body></html>',
      }),
    );
    await barePage.goto(`${server.base}/yardstick`);
    await barePage.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0);
    floor.push(await barePage.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0].startTime));
    await bare.close();

    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, locale: 'de-DE' });
    await context.addInitScript(probe);
    const page = await context.newPage();
    const replies = [];
    page.on('requestfinished', async (request) => {
      const sizes = await request.sizes();
      replies.push({ url: request.url().replace(server.base, ''), bytes: sizes.responseBodySize });
    });
    await page.goto(`${server.base}/`);
    await page.waitForFunction(() => window.__probe.figures);
    await page.waitForLoadState('networkidle');
    const timing = await page.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      const fcp = performance.getEntriesByName('first-contentful-paint')[0];
      return { dcl: nav.domContentLoadedEventEnd, load: nav.loadEventEnd, fcp: fcp?.startTime, cards: window.__probe.cards, figures: window.__probe.figures };
    });
    runs.push({ ...timing, bytes: replies.reduce((s, r) => s + r.bytes, 0), count: replies.length });
    files = replies;
    await context.close();
  }
  console.log('First page (#/vehicles, 3 vehicles), last run, bytes per reply:');
  for (const f of files.sort((a, b) => b.bytes - a.bytes)) console.log(`  ${String(f.bytes).padStart(7)}  ${f.url}`);
  const m = (k) => median(runs.map((r) => r[k]));
  const load = (await import('node:os')).loadavg()[0].toFixed(1);
  console.log(`Total: ${m('bytes')} bytes in ${m('count')} replies (median of ${runs.length} cold loads)`);
  const budget = Number(process.env.PAGE_BUDGET) || 150000;
  if (m('bytes') > budget) {
    console.error(`Over budget: the first load takes ${m('bytes')} bytes, more than PAGE_BUDGET=${budget}`);
    process.exitCode = 1;
  } else {
    console.log(`Within budget: ${budget - m('bytes')} bytes below PAGE_BUDGET=${budget}`);
  }
  console.log(
    `Median ms: first contentful paint ${m('fcp').toFixed(0)}, DOMContentLoaded ${m('dcl').toFixed(0)}, load ${m('load').toFixed(0)}, cards shown ${m('cards').toFixed(0)}, every card's figures ${m('figures').toFixed(0)} (load average ${load})`,
  );
  console.log(
    `Yardstick: a page of one heading and the style sheet paints at ${median(floor).toFixed(0)} ms (median of ${floor.length}); cards shown ${(m('cards') - median(floor)).toFixed(0)} ms later`,
  );

  const context = await browser.newContext({ viewport: { width: 1280, height: 900 }, locale: 'de-DE' });
  await context.addInitScript(probe);
  const page = await context.newPage();
  await page.goto(`${server.base}/#/logs?size=100`);
  await page.waitForFunction(() => window.__probe.entries);
  const listing = await page.evaluate(() => ({ entries: window.__probe.entries, longTasks: window.__probe.longTasks }));
  // The rendering alone: build the 100 rows with the app's own code and lay them out.
  const render = await page.evaluate(async () => {
    const [{ entryItem }, { createFormat }, { createTranslator, loadTexts, SECTIONS }] = await Promise.all([
      import('/static/js/ui/entries.js'),
      import('/static/js/format.js'),
      import('/static/js/i18n.js'),
    ]);
    const { data } = await (await fetch('/api/logs?limit=100')).json();
    await loadTexts('de', SECTIONS);
    const t = createTranslator('de');
    const ctx = { t, fmt: createFormat(t.locale) };
    const times = [];
    for (let i = 0; i < 5; i++) {
      const start = performance.now();
      const list = document.createElement('ul');
      list.className = 'entries card';
      list.append(...data.map((log) => entryItem(ctx, log, { showVehicle: true })));
      document.querySelector('main').append(list);
      void document.body.offsetHeight;
      times.push(performance.now() - start);
      list.remove();
    }
    return times.sort((a, b) => a - b)[2];
  });
  console.log(
    `Listing of 100 entries: complete at ${listing.entries.toFixed(0)} ms after navigation; building and laying out the 100 rows takes ${render.toFixed(0)} ms (median of 5); long tasks (>50 ms) during the load: ${listing.longTasks.length ? listing.longTasks.join(', ') + ' ms' : 'none'}`,
  );
  await context.close();
} finally {
  await close();
  await server.stop();
}
