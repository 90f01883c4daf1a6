// Reminders in words and the start page's counts: the pure helpers of js/reminders.js.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { apiField, apiMessage } from '../../frontend/js/api-messages.js';
import { createFormat } from '../../frontend/js/format.js';
import { LANGUAGES, SECTIONS, createTranslator, loadTexts } from '../../frontend/js/i18n.js';
import { attentionByVehicle } from '../../frontend/js/attention.js';
import { dueWords, reminderBody, repeatWords, roughSpan } from '../../frontend/js/reminders.js';
import { readUnits } from '../../frontend/js/units.js';

// Every text of both languages, as the app loads them screen by screen.
for (const lang of LANGUAGES) await loadTexts(lang, SECTIONS);

const TODAY = { y: 2026, mo: 12, d: 18 };
const reminder = (extra) => ({ status: 'ok', due_date: null, due_odometer: null, predicted_date: null, current_odometer: 48000, ...extra });

function words(lang, r, distance = 'km') {
  const t = createTranslator(lang);
  const units = readUnits({ distance });
  return dueWords(t, createFormat(t.locale, 'EUR', units), r, TODAY);
}

test('when a reminder falls due reads as a person would say it, in both languages and in miles', () => {
  const cases = [
    // [name, reminder, English, German]
    ['distance with a pace', { due_odometer: 54000, predicted_date: '2027-01-08' }, 'in about 3 weeks, at 54,000 km', 'in etwa 3 Wochen, bei 54.000 km'],
    ['date only, days away', { due_date: '2026-12-23', predicted_date: '2026-12-23' }, 'in 5 days', 'in 5 Tagen'],
    ['one day', { due_date: '2026-12-19', predicted_date: '2026-12-19' }, 'tomorrow', 'morgen'],
    ['today', { due_date: '2026-12-18', predicted_date: '2026-12-18' }, 'today', 'heute'],
    ['weeks up to two months', { due_date: '2027-01-20', predicted_date: '2027-01-20' }, 'in about 5 weeks', 'in etwa 5 Wochen'],
    ['months', { due_date: '2027-06-18', predicted_date: '2027-06-18' }, 'in about 6 months', 'in etwa 6 Monaten'],
    ['years', { due_date: '2029-12-01', predicted_date: '2029-12-01' }, 'in about 3 years', 'in etwa 3 Jahren'],
    ['date passed', { status: 'overdue', due_date: '2026-11-20', predicted_date: '2026-11-20' }, 'due about 4 weeks ago', 'seit etwa 4 Wochen fällig'],
    ['distance without a pace', { due_odometer: 54000 }, 'at 54,000 km', 'bei 54.000 km'],
    // Reached: the prediction says "today", which adds nothing to how far past it is.
    ['reading reached', { status: 'overdue', due_odometer: 47500, predicted_date: '2026-12-18' }, 'at 47,500 km (500 km past it)', 'bei 47.500 km (500 km darüber)'],
    [
      'both passed',
      { status: 'overdue', due_date: '2026-12-11', due_odometer: 47500, predicted_date: '2026-12-11' },
      'due 7 days ago, at 47,500 km (500 km past it)',
      'seit 7 Tagen fällig, bei 47.500 km (500 km darüber)',
    ],
    ['closed', { status: 'done', due_date: '2026-12-23', predicted_date: '2026-12-23' }, '', ''],
  ];
  for (const [name, r, en, de] of cases) {
    assert.equal(words('en', reminder(r)), en, name);
    assert.equal(words('de', reminder(r)), de, name);
  }
  // Miles when chosen: 54,000 km is 33,554 mi.
  assert.equal(words('en', reminder({ due_odometer: 54000, predicted_date: '2027-01-08' }), 'mi'), 'in about 3 weeks, at 33,554 mi');
});

test('spans switch unit where the rounded figure would mislead', () => {
  const cases = [
    [13, { unit: 'day', count: 13 }],
    [14, { unit: 'week', count: 2 }],
    [59, { unit: 'week', count: 8 }],
    [60, { unit: 'month', count: 2 }],
    [729, { unit: 'month', count: 24 }],
    [730, { unit: 'year', count: 2 }],
    [-20, { unit: 'week', count: 3 }],
  ];
  for (const [days, want] of cases) assert.deepEqual(roughSpan(days), want, String(days));
});

test('a repeat names months, distance or both', () => {
  const t = createTranslator('de');
  const fmt = createFormat(t.locale);
  assert.equal(repeatWords(t, fmt, { repeat_months: 12, repeat_km: 15000 }), 'alle 12 Monate oder alle 15.000 km');
  assert.equal(repeatWords(t, fmt, { repeat_months: 1, repeat_km: null }), 'jeden Monat');
  assert.equal(repeatWords(t, fmt, { repeat_months: null, repeat_km: null }), '');
});

test("the start page's badges count only soon and overdue reminders, per vehicle", () => {
  const counts = attentionByVehicle([
    { vehicle_id: 1, status: 'overdue' },
    { vehicle_id: 1, status: 'soon' },
    { vehicle_id: 1, status: 'soon' },
    { vehicle_id: 2, status: 'ok' },
    { vehicle_id: 3, status: 'done' },
    { vehicle_id: 4, status: 'soon' },
  ]);
  assert.deepEqual(
    [...counts],
    [
      [1, { overdue: 1, soon: 2 }],
      [4, { overdue: 0, soon: 1 }],
    ],
  );
});

test('a deleted reminder is sent again with its own members as texts, the computed ones left out', () => {
  const stored = {
    id: 9,
    vehicle_id: 3,
    title: 'Ölwechsel',
    log_type: 'wartung',
    due_date: null,
    due_odometer: 54000,
    repeat_months: null,
    repeat_km: 15000,
    note: '',
    soon_days: 30,
    soon_km: 1000,
    status: 'soon',
    predicted_date: '2027-01-08',
    current_odometer: 53500,
  };
  assert.deepEqual(reminderBody(stored), { vehicle_id: '3', title: 'Ölwechsel', log_type: 'wartung', due_odometer: '54000', repeat_km: '15000', soon_days: '30', soon_km: '1000' });
});

test("a refusal names the reminder form's field it is about, in the user's words", () => {
  const cases = [
    ['invalid due_date', 'due_date', 'Am: Der Wert ist ungültig.'],
    ['invalid repeat_months', 'repeat_months', 'Alle … Monate: Der Wert ist ungültig.'],
    ['title is required', 'title', 'Bitte einen Titel angeben.'],
    ['invalid title', 'title', 'Titel: Der Wert ist ungültig.'],
    ['due_date or due_odometer is required', 'due_date', 'Bitte ein Datum oder einen Kilometerstand angeben.'],
    ['reminder is closed', null, 'Diese Erinnerung ist bereits abgeschlossen.'],
  ];
  const t = createTranslator('de');
  for (const [message, member, text] of cases) {
    assert.equal(apiField(message), member, message);
    assert.equal(apiMessage(t, message), text, message);
  }
});
