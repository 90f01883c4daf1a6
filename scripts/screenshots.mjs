// `make screenshots`: a vehicle's page and the refuel form with sample data, at desktop and
// phone size (the form as the first screen shows it, Save included), and the vehicle page's
// reminders, the reminder form and the settings' calendar address on their own, into
// docs/screenshots/. For a look at every view during development, SHOTS=all adds the other
// screens, a small phone (360 px) and the dark theme (into SHOTS_DIR, say, to compare a
// change's before and after).
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, post, startBrowser, startServer } from '../tests/browser/harness.mjs';
import { seedSample } from '../tests/browser/sample.mjs';

const out = process.env.SHOTS_DIR ?? join(ROOT, 'docs/screenshots');
mkdirSync(out, { recursive: true });
const server = await startServer();
const { browser, close } = await startBrowser();
try {
  const { van } = await seedSample(server.base);
  // Reminders of the van: one soon by distance, one by date, one far off, one done.
  const reminder = (body) => post(server.base, '/api/reminders', { vehicle_id: String(van.id), ...body });
  const { current_odometer: reading } = (await (await fetch(`${server.base}/api/vehicles/${van.id}`)).json()).data;
  await reminder({ title: 'Ölwechsel', due_odometer: String(Math.round(reading / 100) * 100 + 800), repeat_km: '15000', repeat_months: '12' });
  await reminder({ title: 'Hauptuntersuchung (TÜV)', due_date: '2027-05-31', repeat_months: '24', note: 'Termin bei der Prüfstelle vereinbaren' });
  await reminder({ title: 'Sommerreifen montieren', due_date: '2027-04-10', repeat_months: '12' });
  await reminder({ title: 'Zahnriemen', due_odometer: '180000', log_type: 'reparatur' });
  const all = process.env.SHOTS === 'all';
  const sizes = {
    desktop: { viewport: { width: 1280, height: all ? 800 : 900 }, deviceScaleFactor: 1 },
    phone: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
  };
  const shots = [
    ['vehicle', `#/vehicles/${van.id}`],
    ['entry', `#/logs/new?vehicle=${van.id}&kind=tankung`],
  ];
  if (all) {
    sizes.small = { viewport: { width: 360, height: 740 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
    shots.push(
      ['vehicles', '#/vehicles'],
      ['logs', '#/logs'],
      ['vehicle-new', '#/vehicles/new'],
      ['settings', '#/settings'],
      ['import', `#/import?vehicle=${van.id}`],
      ['not-found', '#/nowhere'],
    );
  }
  for (const [size, options] of Object.entries(sizes)) {
    for (const theme of all ? ['light', 'dark'] : ['light']) {
      const context = await browser.newContext({ ...options, locale: 'de-DE', colorScheme: theme, timezoneId: 'Europe/Berlin' });
      const page = await context.newPage();
      for (const [name, hash] of shots) {
        await page.goto(`${server.base}/${hash}`);
        await page.waitForSelector('main h1');
        await page.waitForLoadState('networkidle');
        // A listing still being read would be pictured as its loading note.
        await page.waitForFunction(() => !document.querySelector('main .loading'));
        await page.waitForTimeout(150);
        const suffix = theme === 'light' ? '' : '-dark';
        // On a phone the vehicle's page ends after the charts: the entries below are a
        // long list that says little in a picture.
        const end =
          !all && size === 'phone' && name === 'vehicle' ? await page.evaluate(() => document.querySelector('.charts').getBoundingClientRect().bottom + window.scrollY + 96) : null;
        // A viewport as tall as the picture keeps the phone's tab bar at its bottom edge.
        const firstScreen = !all && size === 'phone' && name === 'entry' ? options.viewport.height : null;
        const height = end ?? firstScreen ?? (await page.evaluate(() => document.documentElement.scrollHeight));
        await page.setViewportSize({ width: options.viewport.width, height: Math.ceil(height) });
        await page.waitForTimeout(100);
        await page.screenshot({ path: join(out, `${name}-${size}${suffix}.png`) });
        await page.setViewportSize(options.viewport);
      }
      await context.close();
    }
  }
  // Parts of screens, light theme: [name, address, the part pictured, the margin around it
  // that shows a card's rim and shadow].
  const parts = [
    ['reminders', `#/vehicles/${van.id}`, '.reminders-section', 12],
    ['reminder-form', `#/reminders/new?vehicle=${van.id}`, 'main', 0],
    ['calendar', '#/settings', '.calendar-card', 12],
  ];
  for (const [size, options] of Object.entries(sizes)) {
    if (size === 'small') continue;
    const context = await browser.newContext({ ...options, locale: 'de-DE', colorScheme: 'light', timezoneId: 'Europe/Berlin' });
    const page = await context.newPage();
    for (const [name, hash, part, margin] of parts) {
      await page.goto(`${server.base}/${hash}`);
      await page.waitForSelector('main h1');
      await page.waitForLoadState('networkidle');
      await page.waitForFunction(() => !document.querySelector('main .loading'));
      // As tall as the page, so that the header and the tab bar cover nothing of the part.
      await page.setViewportSize({ width: options.viewport.width, height: Math.ceil(await page.evaluate(() => document.documentElement.scrollHeight)) });
      await page.waitForTimeout(150);
      const box = await page.locator(part).first().boundingBox();
      const x = Math.max(0, box.x - margin);
      const y = Math.max(0, box.y - margin);
      const clip = { x, y, width: Math.min(options.viewport.width - x, box.width + 2 * margin), height: box.height + 2 * margin };
      await page.screenshot({ path: join(out, `${name}-${size}.png`), clip });
      await page.setViewportSize(options.viewport);
    }
    await context.close();
  }
  console.log(`screenshots written to ${out}`);
} finally {
  await close();
  await server.stop();
}
