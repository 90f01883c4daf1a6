// The figures of a refuel as a pump shows them: quantity, price per unit and total. People
// type the two they remember and the third follows. Pure: the entry form keeps the state.

export const TRIO = ['quantity', 'price', 'total'];

// Decimals a computed figure is rounded to: litres and cents as on the pump's display, the
// price to a tenth of a cent.
const DECIMALS = { quantity: 2, price: 3, total: 2 };

const round = (value, decimals) => Math.round(value * 10 ** decimals) / 10 ** decimals;

// The order in which the user typed the three figures, newest last. A figure typed again
// moves to the end; one emptied leaves the order, so it no longer counts as given.
export function noteTyped(order, name, empty = false) {
  const rest = order.filter((x) => x !== name);
  return empty ? rest : [...rest, name];
}

// The figure that follows from the other two: the one the user did not type last. Null
// until two figures were typed.
export function computedFigure(order) {
  const given = order.slice(-2);
  if (given.length < 2) return null;
  return TRIO.find((x) => !given.includes(x));
}

// {name, value} for the computed figure (value null when the given two do not make one:
// missing, zero or negative), or null when nothing is computed yet.
export function fillThird(values, order) {
  const name = computedFigure(order);
  if (!name) return null;
  const { quantity: q, price: p, total: c } = values;
  const positive = (...xs) => xs.every((x) => Number.isFinite(x) && x > 0);
  let value = null;
  if (name === 'total' && positive(q, p)) value = q * p;
  if (name === 'quantity' && positive(c, p)) value = c / p;
  if (name === 'price' && positive(c, q)) value = c / q;
  return { name, value: value === null ? null : round(value, DECIMALS[name]) };
}

// The price per unit of a listed refuel, or null when cost or quantity is missing.
export function unitPriceOf(log) {
  return log && log.cost > 0 && log.quantity > 0 ? log.cost / log.quantity : null;
}

// The latest refuel's price per unit for the given fuel (any fuel when none is given);
// refuels are listed newest first.
export function lastUnitPrice(refuels, fuelId) {
  for (const log of refuels) {
    if (fuelId !== undefined && fuelId !== null && fuelId !== '' && log.fuel_id !== undefined && String(log.fuel_id) !== String(fuelId)) continue;
    const price = unitPriceOf(log);
    if (price !== null) return price;
  }
  return null;
}

function median(values) {
  if (values.length === 0) return null;
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// The distance bound: 2,000 km, or ten times the usual distance between refuels when that
// is further (a vehicle that refuels every 1,200 km may well go 3,000 km between entries
// when one was forgotten, but not 30,000).
export const MIN_DISTANCE_BOUND = 2000;

export function usualDistance(refuels) {
  const readings = refuels
    .map((log) => log.odometer)
    .filter((x) => x > 0)
    .sort((a, b) => a - b);
  const steps = [];
  for (let i = 1; i < readings.length; i++) if (readings[i] > readings[i - 1]) steps.push(readings[i] - readings[i - 1]);
  return median(steps);
}

// What looks wrong in an entry before it is saved, as {code, ...figures}; never a refusal,
// since a figure may be right after all (a trailer's tank, a price in another country).
// entry: {kind, odometer, quantity, price, fuel_id}; vehicle: {current_odometer};
// refuels: the vehicle's refuels, newest first.
export function plausibilityWarnings(entry, vehicle, refuels) {
  const warnings = [];
  const current = vehicle?.current_odometer;
  const reading = entry.odometer;
  if (Number.isFinite(reading) && reading > 0 && current > 0) {
    if (reading < current) warnings.push({ code: 'readingBelow', reading, current });
    const usual = usualDistance(refuels);
    const bound = Math.max(MIN_DISTANCE_BOUND, usual === null ? 0 : usual * 10);
    if (reading - current > bound) warnings.push({ code: 'distance', distance: reading - current, bound });
  }
  if (entry.kind !== 'tankung') return warnings;
  const sameFuel = refuels.filter((log) => entry.fuel_id === undefined || entry.fuel_id === '' || log.fuel_id === undefined || String(log.fuel_id) === String(entry.fuel_id));
  const most = Math.max(0, ...sameFuel.map((log) => log.quantity).filter((x) => x > 0));
  if (most > 0 && entry.quantity > most * 1.5) warnings.push({ code: entry.quantity > most * 2 ? 'quantityTwice' : 'quantityHalf', quantity: entry.quantity, most });
  const recent = median(
    sameFuel
      .map(unitPriceOf)
      .filter((x) => x !== null)
      .slice(0, 10),
  );
  if (recent !== null && entry.price > 0 && (entry.price < recent / 2 || entry.price > recent * 2))
    warnings.push({ code: entry.price < recent ? 'priceLow' : 'priceHigh', price: entry.price, recent });
  return warnings;
}
