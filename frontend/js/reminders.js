// Reminders in words ("in about 3 weeks, at 54,000 km") and a reminder as the API reads it
// again. Pure: no DOM. The start page's counts per vehicle are in attention.js.
import { parseStoredDateTime } from './format.js';

const DAY_MS = 86400000;

// Today on the device's calendar, as {y, mo, d}.
export const todayParts = (now = new Date()) => ({ y: now.getFullYear(), mo: now.getMonth() + 1, d: now.getDate() });

// Whole days from today ({y, mo, d}) to a "YYYY-MM-DD" date; null without a date.
export function daysUntil(date, today) {
  const p = parseStoredDateTime(date);
  if (!p) return null;
  return Math.round((Date.UTC(p.y, p.mo - 1, p.d) - Date.UTC(today.y, today.mo - 1, today.d)) / DAY_MS);
}

// A number of days as a person would say it: exact days up to two weeks, then weeks, months
// and years, each rounded ("about").
export function roughSpan(days) {
  const d = Math.abs(days);
  if (d < 14) return { unit: 'day', count: d };
  if (d < 60) return { unit: 'week', count: Math.round(d / 7) };
  if (d < 730) return { unit: 'month', count: Math.round(d / 30.4375) };
  return { unit: 'year', count: Math.round(d / 365.25) };
}

// When an open reminder falls due, in words: the predicted (or due) date from today and the
// due reading, "in about 3 weeks, at 54,000 km". A reading already reached says by how much
// and leaves out the date, which then only says "today". Empty for a closed reminder.
export function dueWords(t, fmt, reminder, today) {
  if (reminder.status === 'done') return '';
  const hasReading = reminder.due_odometer !== null && reminder.due_odometer !== undefined;
  const reached = hasReading && reminder.current_odometer >= reminder.due_odometer;
  const days = daysUntil(reminder.predicted_date, today);
  const parts = [];
  if (days !== null && !(reached && days >= 0)) parts.push(whenWords(t, days));
  if (hasReading) {
    const reading = fmt.km(reminder.due_odometer);
    parts.push(reached ? t('due.readingPassed', { reading, over: fmt.km(reminder.current_odometer - reminder.due_odometer) }) : t('due.atReading', { reading }));
  }
  return parts.join(', ');
}

function whenWords(t, days) {
  if (days === 0) return t('due.today');
  if (days === 1) return t('due.tomorrow');
  if (days === -1) return t('due.yesterday');
  const { unit, count } = roughSpan(days);
  return t(`due.${days > 0 ? 'in' : 'ago'}.${unit}`, { count }, count);
}

// "every 12 months or every 15,000 km"; empty without a repeat.
export function repeatWords(t, fmt, reminder) {
  const parts = [];
  if (reminder.repeat_months) parts.push(t('repeat.months', { count: reminder.repeat_months }, reminder.repeat_months));
  if (reminder.repeat_km) parts.push(t('repeat.distance', { distance: fmt.km(reminder.repeat_km) }));
  return parts.join(t('repeat.or'));
}

// The members the API reads to create this reminder again (an Undo after a deletion),
// every number as a text, absent ones left out.
const MEMBERS = ['vehicle_id', 'title', 'log_type', 'due_date', 'due_odometer', 'repeat_months', 'repeat_km', 'note', 'soon_days', 'soon_km'];
export function reminderBody(reminder) {
  const body = {};
  for (const k of MEMBERS) {
    const v = reminder[k];
    if (v !== null && v !== undefined && v !== '') body[k] = typeof v === 'number' ? String(v) : v;
  }
  return body;
}
