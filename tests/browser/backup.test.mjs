// The settings page's backup in headless Chromium against two real servers: the file it
// downloads is the server's document, and choosing it on an empty logbook shows what it
// holds, then restores it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { enforceCsp, post, startBrowser, startServer } from './harness.mjs';

let source;
let empty;
let chrome;
let context;

before(async () => {
  [source, empty] = await Promise.all([startServer(), startServer()]);
  chrome = await startBrowser();
  context = await chrome.browser.newContext({ locale: 'en-GB', acceptDownloads: true });
  context.setDefaultTimeout(20_000);
  await enforceCsp(context);
});

after(async () => {
  await context?.unrouteAll({ behavior: 'ignoreErrors' });
  await context?.close();
  await chrome?.close();
  await source?.stop();
  await empty?.stop();
});

test('a backup downloaded from one logbook restores into an empty one', async () => {
  await post(source.base, '/api/vehicles', { name: 'Van', fuel_id: 0, current_odometer: '5000' });
  await post(source.base, '/api/logs', { vehicle_id: '1', log_type: 'tankung', fuel_id: '0', odometer: '10000', quantity: '40' });

  const page = await context.newPage();
  await page.goto(`${source.base}/#/settings`);
  const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Download backup' }).click()]);
  const text = readFileSync(await download.path(), 'utf8');
  assert.equal(JSON.parse(text).format, 'velumo-backup');
  await page.getByText('Backup with 1 vehicle and 1 entry created.').waitFor();

  await page.goto(`${empty.base}/#/settings`);
  await page.getByLabel('Choose a backup file').setInputFiles({ name: 'velumo-backup.json', mimeType: 'application/json', buffer: Buffer.from(text) });
  await page.getByText(/The file holds 1 vehicle, 1 entry and 5 fuels/).waitFor();
  await page.getByRole('button', { name: 'Restore backup' }).click();
  await page.getByText('Restored: 1 vehicle and 1 entry.').waitFor();
  const listed = await (await fetch(`${empty.base}/api/logs`)).text();
  assert.equal(listed, await (await fetch(`${source.base}/api/logs`)).text());

  // A second try meets a logbook in use and says so.
  await page.getByRole('button', { name: 'Restore backup' }).click();
  await page.getByText('A backup can only be restored into an empty logbook; this one already holds data.').waitFor();
  // The server's own words stay folded below, for a report.
  await page.locator('details.alert-detail', { hasText: 'logbook is not empty' }).waitFor({ state: 'attached' });
  await page.close();
});
