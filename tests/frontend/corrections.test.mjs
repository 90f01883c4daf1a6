import assert from 'node:assert/strict';
import { test } from 'node:test';
import { changedMembers, logBody } from '../../frontend/js/corrections.js';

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

test('the members two versions differ in', () => {
  const stored = logBody(listed);
  const cases = [
    ['same figures and time written differently', { ...stored, odometer: '10800.0', cost: '95.20', datetime: '2024-05-01 10:00:00' }, []],
    ['the corrected reading', { ...stored, odometer: '108000' }, ['odometer']],
    ['a note added and a marker set', { ...stored, note: 'x', full_tank: 'false' }, ['full_tank', 'note']],
  ];
  for (const [name, mine, want] of cases) assert.deepEqual(changedMembers(mine, stored), want, name);
});
