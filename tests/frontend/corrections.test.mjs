import assert from 'node:assert/strict';
import { test } from 'node:test';
import { applyChanges, changedMembers, changesOf, logBody } from '../../frontend/js/corrections.js';

const listed = {
  id: 7,
  vehicle_id: 2,
  vehicle_name: 'Golf',
  log_type: 'tankung',
  datetime: '2024-05-01T10:00:00Z',
  odometer: 10800,
  cost: 95.2,
  quantity: 68,
  fuel_id: 1,
  fuel: { id: 1, name: 'Benzin', unit: 'L' },
  note: '',
  created_at: '2024-05-01 10:01:00',
};

test('a stored entry becomes the request that records it again', () => {
  const cases = [
    [
      'a full refuel: numbers as text, no markers, no empty note',
      listed,
      { vehicle_id: '2', log_type: 'tankung', datetime: '2024-05-01 10:00:00', odometer: '10800', cost: '95.2', quantity: '68', fuel_id: '1' },
    ],
    ['a partial fill after a missed one keeps both markers', { ...listed, full_tank: false, missed_before: true }, { full_tank: 'false', missed_before: 'true' }],
    [
      'a note without fuel',
      { ...listed, log_type: 'notiz', fuel_id: undefined, fuel: undefined, cost: 0, quantity: 0, note: 'Reifen' },
      { note: 'Reifen', fuel_id: undefined, cost: '0' },
    ],
    [
      'a service counted in a unit of its own keeps it',
      { ...listed, log_type: 'wartung', fuel_id: undefined, fuel: undefined, quantity: 2, unit: 'h' },
      { unit: 'h', quantity: '2' },
    ],
  ];
  for (const [name, log, want] of cases) {
    const body = logBody(log);
    for (const [k, v] of Object.entries(want)) assert.equal(body[k], v, `${name}: ${k}`);
    assert.ok(
      Object.values(body).every((v) => typeof v === 'string'),
      `${name}: strings only`,
    );
  }
});

test("a user's changes go over another version and leave its other members as they are", () => {
  const read = logBody({ ...listed, unit: 'L', note: 'Autobahn' });
  const now = { ...read, cost: '99', full_tank: 'false' };
  // [case, the form's body, changes, sent over the version stored now]
  const cases = [
    ['nothing changed', read, {}, now],
    ['the note changed', { ...read, note: 'Stau' }, { note: 'Stau' }, { ...now, note: 'Stau' }],
    [
      'the note emptied and the reading fixed',
      { ...read, note: undefined, odometer: '10900' },
      { odometer: '10900', note: undefined },
      { ...now, odometer: '10900', note: undefined },
    ],
    [
      'the fuel taken away drops the unit it named',
      { ...read, log_type: 'wartung', fuel_id: undefined },
      { log_type: 'wartung', fuel_id: undefined },
      { ...now, log_type: 'wartung', fuel_id: undefined, unit: undefined },
    ],
  ];
  const defined = (body) => Object.fromEntries(Object.entries(body).filter(([, v]) => v !== undefined));
  for (const [name, body, changes, sent] of cases) {
    assert.deepEqual(changesOf(body, read), changes, name);
    assert.deepEqual(applyChanges(now, changes), defined(sent), name);
  }
});

test('the members two versions differ in', () => {
  const stored = logBody(listed);
  const cases = [
    ['same figures and time written differently', { ...stored, odometer: '10800.0', cost: '95.20', datetime: '2024-05-01 10:00:00' }, []],
    ['the corrected reading', { ...stored, odometer: '108000' }, ['odometer']],
    ['a note added and a marker set', { ...stored, note: 'x', full_tank: 'false' }, ['full_tank', 'note']],
  ];
  for (const [name, mine, want] of cases) assert.deepEqual(changedMembers(mine, stored), want, name);
});

// A server of one entry for the queue's corrections: PUT and DELETE honour If-Match, and
// `lose` drops the next answer after the change was made.
function entryServer(log) {
  let current = { ...log };
  let tag = 1;
  let lose = false;
  // The If-Match of every change, in order.
  const tags = [];
  const refuse = (status) => Object.assign(new Error(String(status)), { kind: 'http', status });
  const check = (etag) => {
    tags.push(etag);
    if (!current) throw refuse(404);
    if (etag && etag !== `"${tag}"`) throw refuse(412);
  };
  const answer = (value) => {
    if (!lose) return value;
    lose = false;
    throw Object.assign(new Error(''), { kind: 'network', status: 0 });
  };
  return {
    loseNext: () => (lose = true),
    changeElsewhere: (members) => ((current = { ...current, ...members }), tag++),
    removeElsewhere: () => (current = null),
    current: () => current,
    tags,
    async getLog() {
      if (!current) throw refuse(404);
      return { data: { ...current }, etag: `"${tag}"` };
    },
    async updateLog(id, body, { etag } = {}) {
      check(etag);
      current = { ...current, ...body, odometer: Number(body.odometer), cost: Number(body.cost), quantity: Number(body.quantity) };
      tag++;
      return answer({ data: current });
    },
    async deleteLog(id, { etag } = {}) {
      check(etag);
      const removed = current;
      current = null;
      return answer(removed);
    },
  };
}

test('queued corrections: sent with their tag, a conflict kept with the entry as it is now, a removed entry reported', async () => {
  const { createOutbox, memoryStore } = await import('../../frontend/js/outbox.js');
  const stored = { ...listed, odometer: 108000 };
  const fixed = { ...logBody(stored), odometer: '10800' };
  // A deletion from a listing is queued without a tag ('').
  const cases = [
    ['an edit goes through', (s) => s, 'update', '"1"', { sent: 1 }, (s) => assert.equal(s.current().odometer, 10800)],
    ['an edit whose answer was lost is not sent twice', (s) => s.loseNext(), 'update', '"1"', { sent: 1 }, (s) => assert.equal(s.current().odometer, 10800)],
    ['a delete whose answer was lost counts as done', (s) => s.loseNext(), 'delete', '"1"', { sent: 1 }, (s) => assert.equal(s.current(), null)],
    // Keep mine sends the reading changed here and leaves the cost changed elsewhere.
    [
      'an edit that meets a change made elsewhere',
      (s) => s.changeElsewhere({ cost: 99 }),
      'update',
      '"1"',
      { conflicts: 1 },
      (s) => assert.deepEqual([s.current().odometer, s.current().cost], [10800, 99]),
    ],
    ['an edit of an entry removed elsewhere', (s) => s.removeElsewhere(), 'update', '"1"', { gone: 1 }, null],
    ['a delete of an entry removed elsewhere', (s) => s.removeElsewhere(), 'delete', '', { gone: 1 }, null],
    ['a delete without a tag goes with the one read', (s) => s, 'delete', '', { sent: 1 }, (s) => assert.deepEqual([s.current(), s.tags], [null, ['"1"']])],
    ['a delete without a tag of an entry changed elsewhere', (s) => s.changeElsewhere({ cost: 99 }), 'delete', '', { conflicts: 1 }, (s) => assert.equal(s.current(), null)],
  ];
  for (const [name, meanwhile, op, etag, want, after] of cases) {
    const server = entryServer(stored);
    const box = createOutbox(memoryStore(), server);
    await box.add(op === 'update' ? fixed : logBody(stored), { change: { op, logId: 7, etag, base: op === 'update' ? logBody(stored) : undefined } });
    meanwhile(server);
    let report = await box.flush();
    // A lost answer stops the pass; the next one finds the change made.
    if (report.offline) report = await box.flush();
    assert.deepEqual(report, { sent: 0, refused: 0, offline: false, ...want }, name);
    const items = await box.items();
    if (want.conflicts) {
      assert.equal(items[0].state, 'conflict', name);
      assert.equal(items[0].stored.cost, 99, name);
      // Keeping mine sends it again over the version shown beside it: with that one's tag.
      await box.keepMine(items[0].id);
      assert.deepEqual(await box.flush(), { sent: 1, refused: 0, offline: false }, name);
      assert.equal(server.tags.at(-1), '"2"', name);
    } else {
      assert.deepEqual(items, [], name);
    }
    after?.(server);
  }
});
