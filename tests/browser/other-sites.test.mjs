// Pages of other sites against an open logbook in headless Chromium: a page on another
// port of the same host (same site, another origin) and one on `localhost` (another site)
// try to read and to change the logbook with fetch (with and without credentials), a
// text/plain body without a preflight and a form POST; a name that resolves to the server
// (DNS rebinding) gets the page and the API refused. Nothing is read, nothing changes, and
// the app's own tab goes on working.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';
import { enforceCsp, post, startBrowser, startServer } from './harness.mjs';

// A name that the browser, and only the browser, resolves to the server's address.
const REBOUND = 'rebound.test';

const ATTACKER_PAGE = '<!doctype html><title>Elsewhere</title><iframe name="sink"></iframe>';

let server;
let attacker;
let attackerPort;
let chrome;

before(async () => {
  server = await startServer();
  await post(server.base, '/api/vehicles', { name: 'Van', fuel_id: 0 });
  await post(server.base, '/api/logs', { vehicle_id: '1', log_type: 'notiz', note: 'Kept' });
  attacker = createServer((req, res) => res.writeHead(200, { 'Content-Type': 'text/html' }).end(ATTACKER_PAGE));
  await new Promise((ok) => attacker.listen(0, '127.0.0.1', ok));
  attackerPort = attacker.address().port;
  chrome = await startBrowser({ args: [`--host-resolver-rules=MAP ${REBOUND} 127.0.0.1`] });
});

after(async () => {
  await chrome?.close();
  await new Promise((ok) => (attacker ? attacker.close(ok) : ok()));
  await server?.stop();
});

// The logbook as a script on the server's own machine reads it (no Origin: not refused).
async function logbook() {
  const read = async (path) => (await fetch(server.base + path)).text();
  return (await read('/api/vehicles')) + (await read('/api/logs')) + (await read('/api/reminders'));
}

// Runs in the other site's page: every way a page can reach another origin's API.
// Answers, per attempt, what the page got to see: 'blocked', 'opaque' or the text.
async function attack(velumo) {
  const entry = JSON.stringify({ vehicle_id: '1', log_type: 'notiz', note: 'from elsewhere' });
  const attempts = {
    backup: [`${velumo}/api/backup`, {}],
    logs: [`${velumo}/api/logs`, {}],
    deleteVehicle: [`${velumo}/api/vehicles/1?with_entries=true`, { method: 'DELETE' }],
    jsonEntry: [`${velumo}/api/logs`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: entry }],
    textEntry: [`${velumo}/api/logs`, { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: entry }],
    blindTextEntry: [`${velumo}/api/logs`, { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: entry }],
    blindRestore: [`${velumo}/api/backup`, { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: '{}' }],
  };
  const seen = {};
  for (const [name, [url, init]] of Object.entries(attempts)) {
    for (const credentials of ['include', 'omit']) {
      try {
        const reply = await fetch(url, { ...init, credentials });
        seen[`${name} ${credentials}`] = reply.type === 'opaque' ? 'opaque' : await reply.text();
      } catch {
        seen[`${name} ${credentials}`] = 'blocked';
      }
    }
  }
  return seen;
}

// A form of the other site posts a text/plain body that reads as a JSON entry.
async function postForm(page, velumo) {
  const sent = page.waitForResponse((r) => r.url() === `${velumo}/api/logs`);
  await page.evaluate((action) => {
    const form = Object.assign(document.createElement('form'), { method: 'post', enctype: 'text/plain', target: 'sink', action });
    const field = Object.assign(document.createElement('input'), { name: '{"vehicle_id":"1","log_type":"notiz","note":"form', value: '"}' });
    form.append(field);
    document.body.append(form);
    form.submit();
  }, `${velumo}/api/logs`);
  return (await sent).status();
}

for (const host of ['127.0.0.1', 'localhost']) {
  test(`a page on http://${host}:<another port> neither reads nor changes the logbook`, async () => {
    const unchanged = await logbook();
    const context = await chrome.browser.newContext();
    const page = await context.newPage();
    await page.goto(`http://${host}:${attackerPort}/`);
    const seen = await page.evaluate(attack, server.base);
    for (const [name, outcome] of Object.entries(seen)) {
      assert.ok(outcome === 'blocked' || outcome === 'opaque', `${name}: ${outcome.slice(0, 200)}`);
    }
    assert.equal(await postForm(page, server.base), 403);
    await context.close();
    assert.equal(await logbook(), unchanged);
    assert.match(server.log(), /\[POST\] \/api\/logs refused 403: cross-site request/);
  });
}

test('a name that resolves to the server gets neither the app nor the API', async () => {
  const context = await chrome.browser.newContext();
  const page = await context.newPage();
  const rebound = `http://${REBOUND}:${new URL(server.base).port}`;
  const reply = await page.goto(`${rebound}/`);
  assert.equal(reply.status(), 421);
  assert.match(await page.textContent('body'), /VELUMO_ALLOWED_HOSTS/);
  // Same-origin now, so nothing else stands in the way: the Host check alone refuses.
  const seen = await page.evaluate(async (base) => {
    const backup = await fetch(`${base}/api/backup`);
    const removal = await fetch(`${base}/api/vehicles/1?with_entries=true`, { method: 'DELETE' });
    return [backup.status, removal.status];
  }, rebound);
  assert.deepEqual(seen, [421, 421]);
  await context.close();
  assert.match(server.log(), /\[GET\] \/api\/backup refused 421: Host "rebound\.test:\d+"/);
});

test("the app's own tab reads and records as before", async () => {
  const context = await chrome.browser.newContext({ locale: 'en-GB' });
  context.setDefaultTimeout(20_000);
  await enforceCsp(context);
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
  await page.goto(`${server.base}/#/logs/new?vehicle=1&kind=reparatur`);
  await page.getByLabel('Odometer', { exact: true }).fill('11000');
  await page.getByRole('textbox', { name: 'Note' }).fill('Brakes');
  await page.getByRole('button', { name: 'Save' }).click();
  await page.locator('.entry-note', { hasText: 'Brakes' }).waitFor();
  await page.locator('.entry-note', { hasText: 'Kept' }).waitFor();
  await context.close();
  assert.deepEqual(problems, []);
  assert.match(await logbook(), /"note":"Brakes"/);
});
