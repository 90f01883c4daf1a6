// The front end's pure modules: number reading, time and number formats, chart scales,
// chart figures, routes and texts. Runs with node's own test runner, no browser.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createFormat, parseConsumptionText, parseInteger, parseNumber, periodBounds, toStoreDateTime } from '../../frontend/js/format.js';
import { apiMessage } from '../../frontend/js/api-messages.js';
import { LANGUAGES, SECTIONS, createTranslator, loadTexts, pickLanguage, textKeys } from '../../frontend/js/i18n.js';
import { formatHash, matchRoute, parseHash } from '../../frontend/js/router.js';
import { fitLabels, linearScale, mergeByDay, niceTicks, weightedMean } from '../../frontend/js/scale.js';
import { consumptionPoints, costPerPeriod, fillPoints, fillStates, monthEntries, pricePerUnit, withinBounds } from '../../frontend/js/stats.js';

// Every text of both languages, as the app loads them screen by screen.
for (const lang of LANGUAGES) await loadTexts(lang, SECTIONS);

test('numbers are read as typed with comma or dot and sent as dot-decimal text', () => {
  const cases = [
    ['68,40', '68.40', '68.40'],
    ['68.40', '68.40', '68.40'],
    [' 7 ', '7', '7'],
    ['1.234,56', '1234.56', '1234.56'],
    ['1,234.56', '1234.56', '1234.56'],
    ['12 345,5', '12345.5', '12345.5'],
    ['10.000', '10000', '10.000'],
    ['10,000', '10.000', '10000'],
    ['1.234.567', '1234567', null],
    ['1.759', '1759', '1.759'],
    ['.5', '0.5', '0.5'],
    ['5.', '5', '5'],
    ['-3,5', '-3.5', '-3.5'],
    ['+2', '2', '2'],
    ['', null, null],
    ['abc', null, null],
    ['1,2,3', null, null],
    ['12,5 L', null, null],
    ['1e3', null, null],
    ['12.34,5', null, null],
  ];
  for (const [input, de, en] of cases) {
    assert.equal(parseNumber(input, 'de')?.text ?? null, de, `de: ${JSON.stringify(input)}`);
    assert.equal(parseNumber(input, 'en')?.text ?? null, en, `en: ${JSON.stringify(input)}`);
  }
  assert.equal(parseNumber('68,40').value, 68.4);
  assert.equal(parseInteger('2019'), 2019);
  assert.equal(parseInteger('2019.5'), null);
});

test('stored times show as the wall-clock time they are, whatever the time zone', () => {
  const de = createFormat('de-DE');
  const en = createFormat('en-GB');
  assert.equal(de.dateTime('2024-05-01T23:30:00Z'), '01.05.2024, 23:30');
  assert.equal(de.dateTime('2024-05-01 23:30:00'), '01.05.2024, 23:30');
  assert.equal(en.dateTime('2024-12-31T00:05:00Z'), '31 Dec 2024, 00:05');
  assert.equal(de.date('2019-06-14T00:00:00Z'), '14.06.2019');
  assert.equal(de.dateTime('not a time'), 'not a time');
  assert.equal(toStoreDateTime('2024-05-01T07:09'), '2024-05-01 07:09:00');
  assert.equal(toStoreDateTime('2024-05-01T07:09:30'), '2024-05-01 07:09:30');
  assert.equal(toStoreDateTime(''), null);
});

test('amounts and consumption follow the locale without changing the value', () => {
  const de = createFormat('de-DE');
  const en = createFormat('en-GB');
  assert.equal(de.money(68.4), '68,40\u00a0€');
  assert.equal(de.money(1.759), '1,759\u00a0€');
  assert.equal(de.sum(129.60000000000002), '129,60\u00a0€');
  assert.equal(en.sum(1234.5), '€1,234.50');
  assert.equal(de.km(10800), '10.800 km');
  assert.equal(de.consumption(7.2, 'L'), '7,20 L/100 km');
  assert.deepEqual(parseConsumptionText('7.20 L/100km'), { value: 7.2, unit: 'L' });
  assert.deepEqual(parseConsumptionText('15.05 kWh/100km'), { value: 15.05, unit: 'kWh' });
  assert.equal(parseConsumptionText('n/a'), null);
  assert.equal(pricePerUnit(60, 40), 1.5);
  assert.equal(pricePerUnit(68.4, 0), null);
});

test('periods become text bounds that include the whole last day', () => {
  const today = { y: 2026, mo: 3, d: 15 };
  assert.deepEqual(periodBounds('all', today), {});
  assert.deepEqual(periodBounds('year', today), { date_from: '2026-01-01' });
  assert.deepEqual(periodBounds('12m', today), { date_from: '2025-03-16' });
  assert.deepEqual(periodBounds('12m', { y: 2024, mo: 2, d: 29 }), { date_from: '2023-03-01' });
  assert.deepEqual(periodBounds('custom', today, '2024-01-01', '2024-05-01'), { date_from: '2024-01-01', date_to: '2024-05-01T23:59:59Z' });
  assert.deepEqual(periodBounds('custom', today, '', 'nonsense'), {});
  // The stored forms of that last day sort inside the bound, the next day outside.
  const { date_to: to } = periodBounds('custom', today, '', '2024-05-01');
  assert.ok('2024-05-01 23:59:00' <= to && '2024-05-01T23:59:00Z' <= to && '2024-05-02 00:00:00' > to);
});

test('axis ticks are round, cover the data and carry no floating-point noise', () => {
  for (const [min, max] of [
    [6.1, 8.4],
    [0, 537],
    [0.1, 0.3],
    [1200, 1200],
    [0, 0],
    [-5, 5],
    [0.0001, 0.00035],
  ]) {
    const { ticks, step } = niceTicks(min, max, 4);
    assert.ok(ticks[0] <= min && ticks.at(-1) >= max, `[${min}, ${max}] covered by ${ticks}`);
    assert.ok(ticks.length >= 2 && ticks.length <= 7, `${ticks}`);
    for (const t of ticks) assert.ok(String(t).length < 10, `tick ${t}`);
    assert.ok(
      [1, 2, 2.5, 5].some((f) => Math.abs(step / 10 ** Math.floor(Math.log10(step)) - f) < 1e-9),
      `step ${step}`,
    );
  }
  assert.deepEqual(niceTicks(0, 537, 4).ticks, [0, 200, 400, 600]);
  const y = linearScale([0, 10], [200, 0]);
  assert.equal(y(0), 200);
  assert.equal(y(5), 100);
  assert.equal(linearScale([3, 3], [0, 100])(3), 50);
});

test('axis labels: as many as fit, none overlapping, none past the edges, the newest always', () => {
  const row = (n, step, width = 60) => Array.from({ length: n }, (_, i) => ({ x: 50 + i * step, width }));
  for (const [name, labels, room, expected] of [
    ['all fit', row(3, 100), [40, 300], [0, 1, 2]],
    ['every third one', row(7, 40), [40, 340], [0, 3, 6]],
    ['48 months on a phone', row(48, 6.2, 40), [44, 348], [0, 12, 24, 35, 47]],
    [
      'the oldest moves in from the edge',
      [
        { x: 30, width: 60 },
        { x: 200, width: 60 },
      ],
      [40, 300],
      [0, 1],
    ],
    ['one label', row(1, 0), [0, 100], [0]],
    ['two that cannot both fit: the newest', row(2, 30), [40, 140], [1]],
    ['none', [], [0, 100], []],
  ]) {
    const kept = fitLabels(labels, room);
    assert.deepEqual(
      kept.map((k) => k.index),
      expected,
      name,
    );
    kept.forEach((k, i) => {
      const end = k.x0 + labels[k.index].width;
      assert.ok(k.x0 >= room[0] && end <= room[1], `${name}: label ${k.index} inside`);
      if (i > 0) assert.ok(k.x0 >= kept[i - 1].x0 + labels[kept[i - 1].index].width, `${name}: label ${k.index} overlaps`);
    });
  }
});

test('same-day points merge into their weighted figure, and the average is the weighted one', () => {
  // Two fills on one day: 40 L over 500 km (8.0) and 5 L over 100 km (5.0): 45 L over 600 km.
  const points = [
    { day: '2024-03-01', x: 0, value: 6, weight: 400 },
    { day: '2024-03-09', x: 10, value: 8, weight: 500 },
    { day: '2024-03-09', x: 20, value: 5, weight: 100 },
    { day: '2024-03-20', x: 30, value: 7, weight: 0 },
  ];
  const merged = mergeByDay(points);
  assert.deepEqual(
    merged.map((p) => [p.day, p.x, p.value, p.count]),
    [
      ['2024-03-01', 0, 6, 1],
      ['2024-03-09', 15, 7.5, 2],
      ['2024-03-20', 30, 7, 1],
    ],
  );
  // Fuel over distance (24 + 40 + 5 L over 1000 km), not the mean of the figures (6.33).
  assert.equal(weightedMean(points.slice(0, 3)), 6.9);
  assert.equal(weightedMean(merged.slice(0, 2)), 6.9, 'merging keeps the average');
  assert.equal(weightedMean([{ value: 2 }, { value: 4 }]), 3, 'no weights: the plain mean');
  assert.equal(weightedMean([]), null);
});

test('chart figures: consumption points in time order, costs per month with gaps filled', () => {
  const logs = [
    { log_type: 'tankung', datetime: '2024-06-02T18:00:00Z', cost: 61.2, odometer: 10800, consumption_per_100km: '7.20 L/100km' },
    { log_type: 'wartung', datetime: '2024-03-20T08:30:00Z', cost: 189, odometer: 10300 },
    { log_type: 'tankung', datetime: '2024-03-01T10:00:00Z', cost: 68.4, odometer: 10000 },
    { log_type: 'Tankung', datetime: '2024-03-05T10:00:00Z', cost: 5, odometer: 10010, consumption_per_100km: 'odd' },
    { log_type: 'notiz', datetime: '2024-06-03T10:00:00Z', cost: 0, odometer: 10900 },
    { log_type: 'tankung', datetime: '2024-04-01T10:00:00Z', cost: 30, odometer: 10500, consumption_per_100km: '6.50 L/100km' },
  ];
  assert.deepEqual(
    consumptionPoints(logs).map((p) => p.value),
    [6.5, 7.2],
  );
  const { step, bars: months } = costPerPeriod(logs);
  assert.equal(step, 'month');
  assert.deepEqual(
    months.map((m) => `${m.y}-${m.mo}`),
    ['2024-3', '2024-4', '2024-5', '2024-6'],
  );
  assert.deepEqual(months[0].kinds, { tankung: 68.4, wartung: 189, other: 5 });
  assert.equal(months[2].total, 0);
  assert.equal(withinBounds(logs, { date_from: '2024-04-01', date_to: '2024-06-02T23:59:59Z' }).length, 2);
  assert.deepEqual(costPerPeriod([]), { step: 'month', bars: [], omitted: 0 });
});

test('the cost chart never has more than its bars: longer spans go by quarter, then year, then the latest years', () => {
  const at = (datetime, cost = 10) => ({ log_type: 'tankung', datetime, cost });
  const cases = [
    // [entries, step, bars, first bar, omitted]
    [[at('2015-01-01'), at('2024-12-31')], 'month', 120, '2015-1', 0],
    [[at('2015-01-01'), at('2025-01-01')], 'quarter', 41, '2015-1', 0],
    [[at('1995-02-10'), at('2024-11-30')], 'quarter', 120, '1995-1', 0],
    [[at('1990-06-01'), at('2024-01-01')], 'year', 35, '1990-1', 0],
    [[at('1000-01-01', 7), at('1500-05-05', 3), at('9999-12-31')], 'year', 120, '9880-1', 10],
  ];
  for (const [logs, step, count, first, omitted] of cases) {
    const result = costPerPeriod(logs);
    const label = logs.map((l) => l.datetime).join(' – ');
    assert.equal(result.step, step, label);
    assert.equal(result.bars.length, count, label);
    assert.equal(`${result.bars[0].y}-${result.bars[0].mo}`, first, label);
    assert.equal(result.omitted, omitted, label);
    // Every cost lands in one bar or in omitted.
    const shown = result.bars.reduce((sum, b) => sum + b.total, 0);
    assert.equal(
      shown + result.omitted,
      logs.reduce((sum, l) => sum + l.cost, 0),
      label,
    );
  }
});

test('routes keep their state in the hash', () => {
  assert.deepEqual(parseHash('#/vehicles/3?period=year&from='), { parts: ['vehicles', '3'], query: { period: 'year' } });
  assert.deepEqual(parseHash(''), { parts: [], query: {} });
  const hash = formatHash(['logs'], { vehicle: 3, kind: 'tankung', from: '', to: undefined, q: 'a&b=c' });
  assert.equal(hash, '#/logs?vehicle=3&kind=tankung&q=a%26b%3Dc');
  assert.deepEqual(parseHash(hash).query, { vehicle: '3', kind: 'tankung', q: 'a&b=c' });
});

test('an address names a screen, or none: broken escapes and ids that are not whole numbers are not found', () => {
  const cases = [
    ['', { screen: 'vehicles' }],
    ['#/vehicles/3?period=year', { screen: 'vehicle', id: '3' }],
    ['#/vehicles/new', { screen: 'vehicleForm' }],
    ['#/logs/new?vehicle=3', { screen: 'entryForm' }],
    ['#/settings', { screen: 'settings' }],
    ['#/vehicles/%E0%A4%A', { screen: 'notFound' }],
    ['#/%', { screen: 'notFound' }],
    ['#/vehicles/1%2Fconsumption', { screen: 'notFound' }],
    ['#/vehicles/1/consumption', { screen: 'notFound' }],
    ['#/vehicles/1e3', { screen: 'notFound' }],
    ['#/vehicles/-1', { screen: 'notFound' }],
    ['#/vehicles/%20', { screen: 'notFound' }],
    ['#/vehicles/1234567890123456', { screen: 'notFound' }],
    ['#/logs/3', { screen: 'notFound' }],
    ['#/logs/7/edit', { screen: 'entryForm', id: '7' }],
    ['#/vehicles/3/edit', { screen: 'vehicleForm', id: '3' }],
    ['#/logs/1e3/edit', { screen: 'notFound' }],
    ['#/logs/new/edit', { screen: 'notFound' }],
    ['#/logs/7/edit/x', { screen: 'notFound' }],
    ['#/reminders/new?vehicle=3', { screen: 'reminderForm' }],
    ['#/reminders/4/edit', { screen: 'reminderForm', id: '4' }],
    ['#/reminders/4/done', { screen: 'reminderDone', id: '4' }],
    ['#/reminders/4', { screen: 'notFound' }],
    ['#/logs/4/done', { screen: 'notFound' }],
    ['#/reminders/new/done', { screen: 'notFound' }],
  ];
  for (const [hash, want] of cases) assert.deepEqual(matchRoute(parseHash(hash)), want, hash);
  // A broken escape in the query alone keeps the screen.
  assert.deepEqual(matchRoute(parseHash('#/logs?q=%E0%A4%A')), { screen: 'logs' });
});

test('both languages carry every text; the browser language picks one', () => {
  assert.deepEqual(textKeys('de').sort(), textKeys('en').sort());
  assert.equal(pickLanguage(null, ['de-AT', 'en']), 'de');
  assert.equal(pickLanguage(null, ['fr-FR', 'en-US']), 'en');
  assert.equal(pickLanguage(null, ['fr-FR']), 'en');
  assert.equal(pickLanguage('de', ['en-US']), 'de');
  const t = createTranslator('de');
  assert.equal(t('entries.count', { count: '1' }, 1), '1 Eintrag');
  assert.equal(t('entries.count', { count: '2' }, 2), '2 Einträge');
  assert.equal(t('pager.range', { range: '1–10', total: '22' }), '1–10 von 22');
});

test('a text that counts has a form for one and for more, in both languages', () => {
  for (const lang of ['de', 'en']) {
    const t = createTranslator(lang);
    for (const key of textKeys(lang)) {
      if (t(key).includes('{count}')) assert.notEqual(t(key, {}, 1), t(key, {}, 2), `${lang} ${key}`);
    }
  }
  const backup = (lang, vehicles, entries) => {
    const t = createTranslator(lang);
    return t('backup.done', { vehicles: t('backup.vehicles', { count: vehicles }, vehicles), entries: t('backup.entries', { count: entries }, entries) });
  };
  assert.equal(backup('de', 1, 2), 'Sicherung mit 1 Fahrzeug und 2 Einträgen erstellt.');
  assert.equal(backup('en', 2, 1), 'Backup with 2 vehicles and 1 entry created.');
  assert.equal(createTranslator('en')('chart.consumptionSummary', { count: 1, min: '7 L' }, 1), '1 refuel at 7 L.');
});

test("the API's messages read in the user's language; unknown ones stay as sent", () => {
  const de = createTranslator('de');
  const en = createTranslator('en');
  const cases = [
    ['fuel_id is required', 'Bitte einen Kraftstoff wählen.', 'Please choose a fuel.'],
    ['license_plate too long', 'Kennzeichen: Der Text ist zu lang.', 'Licence plate: the text is too long.'],
    ['note too long', 'Notiz: Der Text ist zu lang.', 'Note: the text is too long.'],
    ['invalid quantity', 'Menge: Der Wert ist ungültig oder zu groß.', 'Quantity: the value is not valid or too large.'],
    ['failed to create log', /^Der Server konnte/, /^The server could not process/],
    ['413 Request Entity Too Large', 'Die Anfrage ist zu groß für den Server.', 'The request is too large for the server.'],
    ['logbook is not empty', /^Eine Sicherung lässt sich nur in ein leeres/, /^A backup can only be restored into an empty logbook/],
    ['invalid log_type', 'Diese Art von Eintrag kennt der Server nicht.', 'The server does not know this kind of entry.'],
    ['invalid missed_before', 'Eine Tankung davor wurde nicht erfasst: Der Wert ist ungültig.', 'A refuel before this one was not recorded: the value is not valid.'],
    ['400 Bad Request', 'Der Server konnte die Anfrage nicht verstehen.', 'The server could not understand the request.'],
    ['403 Forbidden', /^Der Server verweigert/, /^The server refuses/],
    ['431 Request Header Fields Too Large', /^Die Kopfzeilen/, /^The request’s headers/],
    ['500 Internal Server Error', /^Auf dem Server ist ein Fehler/, /^Something went wrong on the server/],
    [
      'logs[1].vehicle_id: names no vehicle',
      'Die Sicherung ist fehlerhaft, bei logs[1].vehicle_id: Dieses Fahrzeug gibt es in der Sicherung nicht.',
      'The backup is damaged at logs[1].vehicle_id: The backup holds no such vehicle.',
    ],
    ['format: not a Velumo backup', /bei format: Das ist keine Velumo-Sicherung\.$/, /at format: That is not a Velumo backup\.$/],
    // A name twice is not a number twice; the restore's later refusals, a setting's among them.
    ['fuels[1].name: used twice', /bei fuels\[1\]\.name: Der Name kommt zweimal vor\.$/, /at fuels\[1\]\.name: The name appears twice\.$/],
    ['vehicles[1].id: used twice', /: Die Nummer kommt zweimal vor\.$/, /: The number appears twice\.$/],
    ['reminders[0].repeat_months: out of range', /: Die Zahl liegt außerhalb/, /: The number is out of range\.$/],
    ['reminders[0].due_date: not a date', /: Das ist kein Datum/, /: That is not a date/],
    ['logs[0].full_tank: not a boolean or number', /: Das ist weder wahr\/falsch/, /: That is neither true\/false/],
    ['settings.currency: not a valid setting', /bei settings\.currency: Diesen Wert kennt/, /at settings\.currency: The setting has no such value\.$/],
    ['logs[0].note: not a word', null, null],
    ['colour too long', null, null],
    ['something new', null, null],
  ];
  for (const [message, wantDe, wantEn] of cases) {
    for (const [t, want] of [
      [de, wantDe],
      [en, wantEn],
    ]) {
      const got = apiMessage(t, message);
      if (want instanceof RegExp) assert.match(got, want, message);
      else assert.equal(got, want, `${t.lang}: ${message}`);
    }
  }
});

test('the statistics reply becomes chart points, entry marks and cost bars', () => {
  // The worked example of the full-to-full rule, listed out of time order, with one
  // refuel whose reading went backwards.
  const consumption = {
    average: 7.2727272727272725,
    unit: 'kWh/100km',
    fills: [
      { log_id: 6, datetime: '2024-03-01T00:00:00Z', odometer: 12000, quantity: 35, full_tank: true, missed_before: false, value: 7 },
      { log_id: 1, datetime: '2024-01-05T00:00:00Z', odometer: 10000, quantity: 40, full_tank: true, missed_before: false, value: null },
      { log_id: 2, datetime: '2024-01-20T00:00:00Z', odometer: 10300, quantity: 20, full_tank: false, missed_before: false, value: null },
      { log_id: 3, datetime: '2024-02-03T00:00:00Z', odometer: 10600, quantity: 25, full_tank: true, missed_before: false, value: 7.5 },
      { log_id: 5, datetime: '2024-02-20T00:00:00Z', odometer: 11500, quantity: 30, full_tank: true, missed_before: true, value: null },
      { log_id: 7, datetime: '2024-03-02T00:00:00Z', odometer: 9000, quantity: 30, full_tank: true, missed_before: false, value: null, inconsistent: true },
    ],
  };
  assert.deepEqual(
    fillPoints(consumption).map((p) => [p.datetime.slice(0, 7), p.value, p.unit, p.odometer]),
    [
      ['2024-02', 7.5, 'kWh', 10600],
      ['2024-03', 7, 'kWh', 12000],
    ],
  );
  const marks = ({ partial, missed, inconsistent }) => [partial && 'partial', missed && 'missed', inconsistent && 'inconsistent'].filter(Boolean);
  const states = fillStates(consumption);
  assert.deepEqual(
    [1, 2, 3, 5, 7].map((id) => [id, states.get(id).value, ...marks(states.get(id))]),
    [
      [1, null],
      [2, null, 'partial'],
      [3, 7.5],
      [5, null, 'missed'],
      [7, null, 'inconsistent'],
    ],
  );
  assert.equal(fillStates({ unit: '/100km', fills: [{ log_id: 1, value: 5 }] }).get(1).unit, 'L', 'a fuel without unit reads as litres');

  const months = [
    { month: '2024-01', cost_by_kind: { notiz: 0, reparatur: 0, tankung: 106, wartung: 0 }, distance: 300 },
    { month: '2024-03', cost_by_kind: { notiz: 0, reparatur: 20, tankung: 63, wartung: 0, reifen: 5 }, distance: 500 },
  ];
  const { bars } = costPerPeriod(monthEntries(months));
  assert.deepEqual(
    bars.map((b) => [b.mo, b.total, b.kinds]),
    [
      [1, 106, { tankung: 106 }],
      [2, 0, {}],
      [3, 88, { reparatur: 20, tankung: 63, other: 5 }],
    ],
  );
});
