// `make screenshots`: a vehicle's page with sample data, at desktop and phone size, into
// docs/screenshots/. Extra views for a look during development: SHOTS=all.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, startBrowser, startServer } from '../tests/browser/harness.mjs';
import { seedSample } from '../tests/browser/sample.mjs';

const out = process.env.SHOTS_DIR ?? join(ROOT, 'docs/screenshots');
mkdirSync(out, { recursive: true });
const server = await startServer();
const { browser, close } = await startBrowser();
try {
  const { van } = await seedSample(server.base);
  const sizes = {
    desktop: { viewport: { width: 1280, height: 900 }, deviceScaleFactor: 1 },
    phone: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
  };
  const shots = [['vehicle', `#/vehicles/${van.id}`]];
  if (process.env.SHOTS === 'all') {
    shots.push(['vehicles', '#/vehicles'], ['logs', '#/logs'], ['entry', `#/logs/new?vehicle=${van.id}&kind=tankung`], ['vehicle-new', '#/vehicles/new']);
  }
  for (const [size, options] of Object.entries(sizes)) {
    for (const theme of process.env.SHOTS === 'all' ? ['light', 'dark'] : ['light']) {
      const context = await browser.newContext({ ...options, locale: 'de-DE', colorScheme: theme, timezoneId: 'Europe/Berlin' });
      const page = await context.newPage();
      for (const [name, hash] of shots) {
        await page.goto(`${server.base}/${hash}`);
        await page.waitForSelector('main h1');
        await page.waitForLoadState('networkidle');
        await page.waitForTimeout(150);
        const suffix = theme === 'light' ? '' : '-dark';
        // On a phone the vehicle's page ends after the charts: the entries below are a
        // long list that says little in a picture.
        const end = size === 'phone' && name === 'vehicle' ? await page.evaluate(() => document.querySelector('.charts').getBoundingClientRect().bottom + window.scrollY + 96) : null;
        // A viewport as tall as the picture keeps the phone's tab bar at its bottom edge.
        const height = end ?? (await page.evaluate(() => document.documentElement.scrollHeight));
        await page.setViewportSize({ width: options.viewport.width, height: Math.ceil(height) });
        await page.waitForTimeout(100);
        await page.screenshot({ path: join(out, `${name}-${size}${suffix}.png`) });
        await page.setViewportSize(options.viewport);
      }
      await context.close();
    }
  }
  console.log(`screenshots written to ${out}`);
} finally {
  await close();
  await server.stop();
}
