// The offline queue's rules, the data cache and the release manifest, with node's
// test runner. The API here is a small in-memory stand-in that stores what it is sent, so
// the tests can count stored copies; the browser test drives the real server.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { runInNewContext } from 'node:vm';
import { cacheKey, createDataCache } from '../../frontend/js/data-cache.js';
import { sameEntry } from '../../frontend/js/entry-match.js';
import { afterSend, createOutbox, memoryStore, sendOrder } from '../../frontend/js/outbox.js';
import { manifestText, releaseFiles, releaseVersion } from '../../scripts/release-manifest.mjs';

const ROOT = new URL('../..', import.meta.url).pathname;
const entry = (n, extra = {}) => ({
  vehicle_id: '1',
  log_type: 'tankung',
  datetime: `2024-05-0${n} 10:00:00`,
  odometer: `${10000 + n * 100}`,
  quantity: '40.0',
  cost: '70.10',
  ...extra,
});
const networkError = () => Object.assign(new Error(''), { kind: 'network', status: 0 });

// Stores like the API (listing shows times in the listed form); `plan` says per POST what
// happens: 'ok', 'lost' (stored, answer lost), 'down' (not stored, no answer), or a status.
// Like the server, an entry naming a vehicle or fuel it does not have fails with 500.
const httpError = (status, message) => Object.assign(new Error(message), { kind: 'http', status });
function fakeApi(plan = [], { vehicles = ['1'], fuels = [{ id: 1 }] } = {}) {
  const stored = [];
  let posts = 0;
  return {
    stored,
    posts: () => posts,
    async createLog(body) {
      const step = plan[posts++] ?? 'ok';
      if (step === 'down') throw networkError();
      if (typeof step === 'number') throw httpError(step, `refused ${step}`);
      if (!vehicles.includes(body.vehicle_id) || (body.fuel_id && !fuels.some((f) => String(f.id) === body.fuel_id))) throw httpError(500, 'failed to create log');
      stored.push({
        ...body,
        vehicle_id: Number(body.vehicle_id),
        odometer: Number(body.odometer),
        quantity: Number(body.quantity),
        cost: Number(body.cost),
        datetime: `${body.datetime.replace(' ', 'T')}Z`,
      });
      if (step === 'lost') throw networkError();
      return {};
    },
    async getVehicle(id) {
      if (this.offline) throw networkError();
      if (!vehicles.includes(id)) throw httpError(404, 'vehicle not found');
      return { id: Number(id) };
    },
    async listFuels() {
      if (this.offline) throw networkError();
      return fuels;
    },
    async listLogs(q) {
      if (this.offline) throw networkError();
      const data = stored.filter((l) => String(l.vehicle_id) === q.vehicle_id && l.log_type === q.log_type && l.datetime === `${q.date_from.replace(' ', 'T')}Z`);
      return { data };
    },
  };
}

test('entries are sent in recorded order and each is stored exactly once, also when an answer is lost', async () => {
  const store = memoryStore();
  const api = fakeApi(['lost', 'down', 'ok', 'ok']);
  const box = createOutbox(store, api);
  for (const n of [1, 2, 3]) await box.add(entry(n));

  // First pass: #1 is stored but its answer lost; the pass stops there, keeping the order.
  assert.deepEqual(await box.flush(), { sent: 0, refused: 0, offline: true });
  assert.equal(api.stored.length, 1);
  assert.deepEqual(
    (await box.items()).map((i) => [i.body.odometer, i.uncertain]),
    [
      ['10100', true],
      ['10200', false],
      ['10300', false],
    ],
  );

  // Second pass: #1 is found in the listing and dropped unsent; #2 gets no answer.
  assert.deepEqual(await box.flush(), { sent: 1, refused: 0, offline: true });
  assert.equal(api.posts(), 2);
  // Third pass: #2 (not stored) and #3 go through.
  assert.deepEqual(await box.flush(), { sent: 2, refused: 0, offline: false });
  assert.deepEqual(await box.items(), []);
  assert.deepEqual(
    api.stored.map((l) => l.odometer),
    [10100, 10200, 10300],
  );
});

test('a refused entry stays with the API message, the rest are sent; retry and discard', async () => {
  const store = memoryStore();
  const api = fakeApi([400, 'ok', 'ok']);
  const box = createOutbox(store, api);
  const bad = await box.add(entry(1, { note: 'x'.repeat(10001) }));
  await box.add(entry(2));
  assert.deepEqual(await box.flush(), { sent: 1, refused: 1, offline: false });
  const [kept] = await box.items();
  assert.equal(kept.id, bad.id);
  assert.equal(kept.state, 'refused');
  assert.equal(kept.message, 'refused 400');
  // Refused entries are not sent again by a pass, only after the user's retry.
  assert.deepEqual(await box.flush(), { sent: 0, refused: 0, offline: false });
  await box.retry(bad.id, entry(1, { note: 'short' }));
  assert.deepEqual(await box.flush(), { sent: 1, refused: 0, offline: false });
  assert.equal(api.stored.at(-1).note, 'short');
  const other = await box.add(entry(3));
  await box.discard(other.id);
  assert.deepEqual(await box.items(), []);
});

test('an entry whose vehicle or fuel is gone is refused once its failure repeats, and never holds back the entries behind it', async () => {
  const cases = [
    ['vehicle', entry(1, { vehicle_id: '9' })],
    ['fuel', entry(1, { fuel_id: '7' })],
  ];
  for (const [missing, body] of cases) {
    const api = fakeApi([], { vehicles: ['1'] });
    const box = createOutbox(memoryStore(), api);
    await box.add(body);
    await box.add(entry(2));
    assert.deepEqual(await box.flush(), { sent: 1, refused: 1, offline: false }, missing);
    assert.equal(api.posts(), 3, 'the failing entry is sent twice, the next once');
    const [kept] = await box.items();
    assert.deepEqual([kept.state, kept.message, kept.missing, kept.uncertain], ['refused', 'failed to create log', missing, false]);
    // Later entries go straight through; the refused one waits for the user.
    await box.add(entry(3));
    assert.deepEqual(await box.flush(), { sent: 1, refused: 0, offline: false });
    assert.deepEqual(
      api.stored.map((l) => l.odometer),
      [10200, 10300],
    );
  }
});

test('a server failure lets the entries behind it through; a second in a row ends the pass', async () => {
  const api = fakeApi([500, 'ok', 503, 503]);
  const box = createOutbox(memoryStore(), api);
  for (const n of [1, 2, 3, 4]) await box.add(entry(n));
  // #1 fails with its vehicle and fuel present: it waits and #2 is stored. #3 and #4 fail in
  // a row, so the pass stops there and #5 waits for the next.
  await box.add(entry(5));
  assert.deepEqual(await box.flush(), { sent: 1, refused: 0, offline: false });
  assert.deepEqual(
    (await box.items()).map((i) => [i.body.odometer, i.state, i.message]),
    [
      ['10100', 'waiting', 'refused 500'],
      ['10300', 'waiting', 'refused 503'],
      ['10400', 'waiting', 'refused 503'],
      ['10500', 'waiting', ''],
    ],
  );
  assert.equal(api.posts(), 4);
  // The server is back: everything is stored, each once.
  assert.deepEqual(await box.flush(), { sent: 4, refused: 0, offline: false });
  assert.deepEqual(
    api.stored.map((l) => l.odometer),
    [10200, 10100, 10300, 10400, 10500],
  );
});

test('an uncertain entry whose check itself gets no answer is neither sent nor dropped', async () => {
  const api = fakeApi(['lost']);
  const box = createOutbox(memoryStore(), api);
  await box.add(entry(1));
  await box.flush();
  api.offline = true;
  assert.deepEqual(await box.flush(), { sent: 0, refused: 0, offline: true });
  assert.equal(api.posts(), 1);
  assert.equal((await box.items()).length, 1);
});

test('concurrent passes never send one entry twice', async () => {
  const api = fakeApi();
  const box = createOutbox(memoryStore(), api);
  for (const n of [1, 2, 3]) await box.add(entry(n));
  await Promise.all([box.flush(), box.flush(), box.flush()]);
  assert.equal(api.stored.length, 3);
});

test('send rules: order, answers and what counts as the same entry', () => {
  assert.deepEqual(
    sendOrder([
      { id: 3, state: 'waiting' },
      { id: 1, state: 'refused' },
      { id: 2, state: 'waiting' },
    ]).map((i) => i.id),
    [2, 3],
  );
  const item = { id: 1, state: 'waiting', uncertain: true, message: '' };
  assert.deepEqual(afterSend(item, { ok: true }), { drop: true });
  assert.equal(afterSend(item, { kind: 'http', status: 413, message: 'too big' }).item.state, 'refused');
  assert.equal(afterSend(item, { kind: 'http', status: 413, message: 'too big' }).item.uncertain, false);
  assert.deepEqual(afterSend(item, { kind: 'http', status: 500, message: 'failed to create log' }), {
    item: { ...item, message: 'failed to create log', uncertain: true },
    stop: true,
  });

  const body = entry(1);
  const listed = { id: 5, vehicle_id: 1, log_type: 'tankung', datetime: '2024-05-01T10:00:00Z', odometer: 10100, quantity: 40, cost: 70.1, note: '' };
  assert.ok(sameEntry(body, listed));
  for (const [name, change] of [
    ['odometer', { odometer: 10101 }],
    ['quantity', { quantity: 40.5 }],
    ['cost', { cost: 70 }],
    ['time', { datetime: '2024-05-01T10:00:01Z' }],
    ['kind', { log_type: 'wartung' }],
    ['vehicle', { vehicle_id: 2 }],
  ]) {
    assert.ok(!sameEntry(body, { ...listed, ...change }), name);
  }
});

test('data cache: replies kept with their time, served only when no answer comes', async () => {
  const records = new Map();
  const store = {
    get: async (k) => records.get(k),
    put: async (r) => void records.set(r.key, r),
    all: async () => [...records.values()],
    remove: async (k) => void records.delete(k),
  };
  let clock = 1000;
  const cache = createDataCache(store, { now: () => clock });
  const key = cacheKey('logs', { vehicle_id: 3, limit: 25, log_type: '' });
  assert.equal(key, 'logs?limit=25&vehicle_id=3');
  assert.deepEqual(await cache.read(key, async () => ['fresh']), { data: ['fresh'], asOf: null });
  clock = 5000;
  assert.deepEqual(await cache.read(key, () => Promise.reject(networkError())), { data: ['fresh'], asOf: 1000 });
  const refused = Object.assign(new Error('bad'), { kind: 'http', status: 400 });
  await assert.rejects(
    cache.read(key, () => Promise.reject(refused)),
    refused,
  );
  await assert.rejects(
    cache.read('other', () => Promise.reject(networkError())),
    { kind: 'network' },
  );
});

test('the committed release manifest names every file the server serves and matches their contents', () => {
  const source = readFileSync(join(ROOT, 'frontend/release.js'), 'utf8');
  const self = {};
  runInNewContext(source, { self });
  const { version, files } = self.VELUMO_RELEASE;
  assert.equal(files[0], '/');
  assert.ok(files.includes('/static/js/app.js') && files.includes('/static/icons/sprite.svg'));
  assert.ok(!files.some((f) => /\.md$|\/\.|sw\.js$|release\.js$/.test(f)), 'no notes, dotfiles, worker or manifest');
  assert.deepEqual([...files], releaseFiles());
  assert.equal(version, releaseVersion(files), 'frontend/release.js is stale: run `make release-manifest`');
  assert.equal(source, manifestText());
});

test('any change to a file of the app gives another version', () => {
  const dir = mkdtempSync(join(tmpdir(), 'velumo-release-'));
  try {
    cpSync(join(ROOT, 'frontend'), dir, { recursive: true });
    const files = releaseFiles(dir);
    assert.deepEqual(files, releaseFiles());
    const before = releaseVersion(files, dir);
    writeFileSync(join(dir, 'js/router.js'), `${readFileSync(join(dir, 'js/router.js'), 'utf8')}\n`);
    assert.notEqual(releaseVersion(files, dir), before);
    // Files the server does not serve, and the worker itself, are not part of it.
    writeFileSync(join(dir, 'NOTES.md'), 'x');
    writeFileSync(join(dir, '.hidden.js'), 'x');
    writeFileSync(join(dir, 'sw.js'), 'x');
    assert.deepEqual(releaseFiles(dir), files);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
