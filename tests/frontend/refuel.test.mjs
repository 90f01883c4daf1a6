// A refuel's three figures and the checks before it is saved.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pricePoints } from '../../frontend/js/stats.js';
import { fillThird, lastUnitPrice, noteTyped, plausibilityWarnings, usualDistance } from '../../frontend/js/refuel.js';

test('any two of quantity, price and total give the third; the figure typed last takes over', () => {
  const typed = (...steps) => steps.reduce((order, [name, empty]) => noteTyped(order, name, empty), []);
  const cases = [
    // typed in this order, values, expected {name, value}
    [typed(['quantity']), { quantity: 40 }, null],
    [typed(['quantity'], ['price']), { quantity: 40, price: 1.759 }, { name: 'total', value: 70.36 }],
    [typed(['total'], ['price']), { total: 70, price: 1.759 }, { name: 'quantity', value: 39.8 }],
    [typed(['quantity'], ['total']), { quantity: 40, total: 68.4 }, { name: 'price', value: 1.71 }],
    // Typing the computed total again makes the oldest of the three the computed one.
    [typed(['quantity'], ['price'], ['total']), { quantity: 40, price: 1.7, total: 80 }, { name: 'quantity', value: 47.06 }],
    [typed(['quantity'], ['price'], ['quantity']), { quantity: 40, price: 1.7 }, { name: 'total', value: 68 }],
    // An emptied figure no longer counts as given.
    [typed(['quantity'], ['price'], ['price', true]), { quantity: 40 }, null],
    [typed(['quantity'], ['price']), { quantity: 40, price: 0 }, { name: 'total', value: null }],
    [typed(['quantity'], ['total']), { quantity: Number.NaN, total: 50 }, { name: 'price', value: null }],
  ];
  for (const [order, values, want] of cases) assert.deepEqual(fillThird(values, order), want, `${order.join(',')} ${JSON.stringify(values)}`);
});

const refuels = [
  // newest first, as listed
  { odometer: 12000, quantity: 40, cost: 70, fuel_id: 1 },
  { odometer: 11400, quantity: 38, cost: 64.6, fuel_id: 1 },
  { odometer: 10800, quantity: 44, cost: 74.8, fuel_id: 1 },
  { odometer: 10200, quantity: 30, cost: 51, fuel_id: 1 },
  { odometer: 9000, quantity: 60, cost: 30, fuel_id: 2 },
];

test('the last price per unit is offered for the fuel being filled', () => {
  assert.equal(lastUnitPrice(refuels, 1), 70 / 40);
  assert.equal(lastUnitPrice(refuels, '2'), 0.5);
  assert.equal(lastUnitPrice(refuels, ''), 70 / 40);
  assert.equal(lastUnitPrice([{ quantity: 40 }], 1), null);
  assert.equal(usualDistance(refuels), 600);
});

test('implausible figures are named, plausible ones pass', () => {
  const vehicle = { current_odometer: 12000 };
  const refuel = { kind: 'tankung', fuel_id: 1, odometer: 12600, quantity: 40, price: 1.75 };
  const codes = (entry, v = vehicle, list = refuels) => plausibilityWarnings({ ...refuel, ...entry }, v, list).map((w) => w.code);
  const cases = [
    [{}, []],
    // 44 L is the most this car took on fuel 1; the 60 L of fuel 2 do not count.
    [{ quantity: 66 }, []],
    [{ quantity: 67 }, ['quantityHalf']],
    [{ quantity: 680, price: 0.105 }, ['quantityTwice', 'priceLow']],
    [{ price: 3.6 }, ['priceHigh']],
    [{ price: 0.9 }, []],
    [{ odometer: 11000 }, ['readingBelow']],
    // Ten times the usual 600 km is 6,000 km.
    [{ odometer: 18000 }, []],
    [{ odometer: 18001 }, ['distance']],
    // A service is checked for its reading only.
    [{ kind: 'wartung', quantity: 680, odometer: 11000 }, ['readingBelow']],
  ];
  for (const [entry, want] of cases) assert.deepEqual(codes(entry), want, JSON.stringify(entry));
  // Without a history the distance bound is 2,000 km and nothing else is judged.
  assert.deepEqual(codes({ odometer: 14001, quantity: 680 }, vehicle, []), ['distance']);
  assert.deepEqual(codes({ odometer: 14000 }, vehicle, []), []);
  const [twice] = plausibilityWarnings({ ...refuel, quantity: 680 }, vehicle, refuels);
  assert.deepEqual(twice, { code: 'quantityTwice', quantity: 680, most: 44 });
});

test('the price trend has one point per priced refuel, oldest first, in the newest unit', () => {
  const logs = [
    { datetime: '2024-03-01 10:00:00', cost: 70, quantity: 40, unit: 'L' },
    { datetime: '2024-01-01 10:00:00', cost: 68, quantity: 40, unit: 'L' },
    { datetime: '2024-02-01 10:00:00', quantity: 40, unit: 'L' },
    { datetime: '2023-12-01 10:00:00', cost: 20, quantity: 50, unit: 'kWh' },
  ];
  assert.deepEqual(
    pricePoints(logs).map((p) => [p.datetime.slice(0, 7), p.value]),
    [
      ['2024-01', 1.7],
      ['2024-03', 1.75],
    ],
  );
});
