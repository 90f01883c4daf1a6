// Figures derived from listed entries for the vehicle page's charts. Pure.
import { parseConsumptionText, parseStoredDateTime, wallClockMs } from './format.js';

export const KINDS = ['tankung', 'wartung', 'reparatur', 'notiz'];

// Entries of a kind outside the four are kept apart as "other".
export const kindOf = (logType) => (KINDS.includes(logType) ? logType : 'other');

// Consumption per refuel over time, oldest first, from the listing's per-entry texts.
export function consumptionPoints(logs) {
  const points = [];
  for (const log of logs) {
    const c = parseConsumptionText(log.consumption_per_100km);
    const when = parseStoredDateTime(log.datetime);
    if (c && when) points.push({ x: wallClockMs(when), value: c.value, unit: c.unit, datetime: log.datetime, odometer: log.odometer });
  }
  return points.sort((a, b) => a.x - b.x);
}

// Costs per calendar month and kind, oldest month first, every month between the first
// and the last entry present (empty months show as gaps rather than vanishing).
export function costPerMonth(logs) {
  const byMonth = new Map();
  for (const log of logs) {
    const when = parseStoredDateTime(log.datetime);
    if (!when || !(log.cost > 0)) continue;
    const key = when.y * 12 + (when.mo - 1);
    const kinds = byMonth.get(key) ?? {};
    const kind = kindOf(log.log_type);
    kinds[kind] = (kinds[kind] ?? 0) + log.cost;
    byMonth.set(key, kinds);
  }
  if (byMonth.size === 0) return [];
  const keys = [...byMonth.keys()];
  const first = Math.min(...keys);
  const last = Math.max(...keys);
  const months = [];
  for (let key = first; key <= last; key++) {
    const kinds = byMonth.get(key) ?? {};
    const total = Object.values(kinds).reduce((a, b) => a + b, 0);
    months.push({ y: Math.floor(key / 12), mo: (key % 12) + 1, kinds, total });
  }
  return months;
}

// Keeps entries whose time lies within the query bounds, compared as text like the store does.
export function withinBounds(logs, { date_from: from, date_to: to } = {}, field = 'datetime') {
  return logs.filter((log) => (!from || log[field] >= from) && (!to || log[field] <= to));
}

// The price per unit, shown while cost and quantity are typed; null until both make sense.
export function pricePerUnit(cost, quantity) {
  if (!(cost > 0) || !(quantity > 0)) return null;
  return cost / quantity;
}

// The price per unit of each refuel over time, oldest first, in the unit of the newest
// refuel (a vehicle that changed fuel is not drawn across two units).
export function pricePoints(logs) {
  const points = [];
  for (const log of logs) {
    const when = parseStoredDateTime(log.datetime);
    const value = pricePerUnit(log.cost, log.quantity);
    if (when && value !== null) points.push({ x: wallClockMs(when), value, unit: log.unit || log.fuel?.unit || 'L', datetime: log.datetime });
  }
  points.sort((a, b) => a.x - b.x);
  const unit = points.at(-1)?.unit;
  return points.filter((p) => p.unit === unit);
}
