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

// Bars of the cost chart: months, quarters or years, in months per bar.
const STEPS = { month: 1, quarter: 3, year: 12 };

// Costs per period and kind, oldest first, every period between the first and the last
// entry present (empty ones show as gaps rather than vanishing). The period is the shortest
// of month, quarter and year that spans the entries in at most maxBars bars; entries spread
// wider than maxBars years keep the latest maxBars years, and the costs before them are
// summed in omitted. So stray dates (1000-01-01 beside 9999-12-31) never build more than
// maxBars rows. Returns {step: 'month'|'quarter'|'year', bars: [{y, mo, kinds, total}], omitted}
// where y and mo name a bar's first month.
export function costPerPeriod(logs, maxBars = 120) {
  const byMonth = new Map();
  let first = Infinity;
  let last = -Infinity;
  for (const log of logs) {
    const when = parseStoredDateTime(log.datetime);
    if (!when || !(log.cost > 0)) continue;
    const key = when.y * 12 + (when.mo - 1);
    const kinds = byMonth.get(key) ?? {};
    const kind = kindOf(log.log_type);
    kinds[kind] = (kinds[kind] ?? 0) + log.cost;
    byMonth.set(key, kinds);
    first = Math.min(first, key);
    last = Math.max(last, key);
  }
  if (byMonth.size === 0) return { step: 'month', bars: [], omitted: 0 };
  const step = Object.keys(STEPS).find((name) => Math.floor(last / STEPS[name]) - Math.floor(first / STEPS[name]) < maxBars) ?? 'year';
  const size = STEPS[step];
  const lastBar = Math.floor(last / size);
  const firstBar = Math.max(Math.floor(first / size), lastBar - maxBars + 1);
  const bars = [];
  for (let b = firstBar; b <= lastBar; b++) bars.push({ y: Math.floor((b * size) / 12), mo: ((b * size) % 12) + 1, kinds: {}, total: 0 });
  let omitted = 0;
  for (const [key, kinds] of byMonth) {
    const b = Math.floor(key / size) - firstBar;
    for (const [kind, cost] of Object.entries(kinds)) {
      if (b < 0) omitted += cost;
      else {
        bars[b].kinds[kind] = (bars[b].kinds[kind] ?? 0) + cost;
        bars[b].total += cost;
      }
    }
  }
  return { step, bars, omitted };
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

// The fuel unit inside a consumption unit ("kWh/100km" is "kWh"); "L" when there is none.
export const fuelUnitOf = (consumptionUnit) => String(consumptionUnit ?? '').replace(/\/100km$/, '') || 'L';

// Each refuel's place in its full-to-full chain, by log id: the figure where a chain ends
// (null elsewhere) and what the entries list marks: a partial fill, a fill after an
// unrecorded one, a reading below the fill before. consumption: the statistics' member.
export function fillStates(consumption) {
  const unit = fuelUnitOf(consumption?.unit);
  const states = new Map();
  for (const fill of consumption?.fills ?? []) {
    states.set(fill.log_id, {
      value: Number.isFinite(fill.value) ? fill.value : null,
      unit,
      partial: fill.full_tank === false,
      missed: fill.missed_before === true,
      inconsistent: fill.inconsistent === true,
    });
  }
  return states;
}

// The full-to-full figures over time, oldest first, in the shape consumptionPoints gives.
export function fillPoints(consumption) {
  const unit = fuelUnitOf(consumption?.unit);
  const points = [];
  for (const fill of consumption?.fills ?? []) {
    const when = parseStoredDateTime(fill.datetime);
    if (when && Number.isFinite(fill.value)) points.push({ x: wallClockMs(when), value: fill.value, unit, datetime: fill.datetime, odometer: fill.odometer });
  }
  return points.sort((a, b) => a.x - b.x);
}

// The statistics' costs per month and kind as one entry per month and kind, so that
// costPerPeriod groups them into months, quarters or years as it does listed entries.
export function monthEntries(months) {
  const entries = [];
  for (const { month, cost_by_kind: costs } of months ?? []) {
    for (const [kind, cost] of Object.entries(costs ?? {})) if (cost > 0) entries.push({ datetime: `${month}-01T00:00:00Z`, log_type: kind, cost });
  }
  return entries;
}

// The statistics' price per unit of each refuel, oldest first, in the shape pricePoints gives.
export function pricePointsOf(prices, unit) {
  const points = [];
  for (const p of prices ?? []) {
    const when = parseStoredDateTime(p.datetime);
    if (when && p.value > 0) points.push({ x: wallClockMs(when), value: p.value, unit, datetime: p.datetime, log_id: p.log_id });
  }
  return points.sort((a, b) => a.x - b.x);
}
