// The units a user reads and types in, and the conversion to and from the API's own
// (kilometres, the fuel's unit, per 100 km). Stored values never change: a figure typed in
// miles is sent as kilometres with enough digits that it shows again as the same miles.
// Pure.

const KM_PER_MILE = 1.609344;
const LITRES = { L: 1, usgal: 3.785411784, impgal: 4.54609 };

export const DISTANCES = ['km', 'mi'];
export const VOLUMES = ['L', 'usgal', 'impgal'];
export const CONSUMPTIONS = ['l100', 'kml', 'mpgus', 'mpguk'];
export const ELECTRIC = ['kwh100', 'mikwh'];
// Amounts are stored as plain numbers; the currency only names them.
export const CURRENCIES = ['EUR', 'USD', 'GBP', 'CHF'];

export const DEFAULT_UNITS = { distance: 'km', volume: 'L', consumption: 'l100', electric: 'kwh100', currency: 'EUR' };

// The currency of the region a language tag names, or of the region its language is most
// spoken in ("en" reads as en-US, "de" as de-DE); anything else pays in euros.
const REGION_CURRENCY = { GB: 'GBP', GG: 'GBP', JE: 'GBP', IM: 'GBP', US: 'USD', PR: 'USD', CH: 'CHF', LI: 'CHF' };
export function defaultCurrency(locales = []) {
  for (const tag of locales) {
    try {
      const region = new Intl.Locale(tag).maximize().region;
      if (region) return REGION_CURRENCY[region] ?? 'EUR';
    } catch {
      // Not a language tag: the next one decides.
    }
  }
  return 'EUR';
}

// A stored choice, with anything unknown replaced by the default; a currency not chosen yet
// is the one given (the language's).
export function readUnits(stored = {}, fallbackCurrency = 'EUR') {
  const pick = (value, allowed, fallback) => (allowed.includes(value) ? value : fallback);
  return {
    distance: pick(stored.distance, DISTANCES, 'km'),
    volume: pick(stored.volume, VOLUMES, 'L'),
    consumption: pick(stored.consumption, CONSUMPTIONS, 'l100'),
    electric: pick(stored.electric, ELECTRIC, 'kwh100'),
    currency: pick(stored.currency, CURRENCIES, pick(fallbackCurrency, CURRENCIES, 'EUR')),
  };
}

// The logbook's currency (else one chosen here, else the region's); each unit the device's
// choice, else the logbook's.
export function resolveUnits(logbook = {}, device = {}, regionCurrency = 'EUR') {
  const { currency: deviceCurrency, ...deviceUnits } = device ?? {};
  const units = readUnits({ ...logbook, ...deviceUnits, currency: logbook?.currency ?? deviceCurrency }, regionCurrency);
  return /^[A-Z]{3}$/.test(logbook?.currency ?? '') ? { ...units, currency: logbook.currency } : units;
}

// Up to six decimals, so that a converted figure shows again as typed; never "1e-7".
const apiText = (value) => String(Number(value.toFixed(6)));

export const distanceFromKm = (km, unit) => (unit === 'mi' ? km / KM_PER_MILE : km);
export const distanceToKmText = (value, unit) => apiText(unit === 'mi' ? value * KM_PER_MILE : value);

// Volumes convert only for fuels measured in litres; kWh and other units stay.
export const volumeFromStored = (value, fuelUnit, unit) => (fuelUnit === 'L' ? value / LITRES[unit] : value);
export const volumeToStoredText = (value, fuelUnit, unit) => apiText(fuelUnit === 'L' ? value * LITRES[unit] : value);
export const volumeLabel = (fuelUnit, unit) => (fuelUnit === 'L' ? { L: 'L', usgal: 'US gal', impgal: 'UK gal' }[unit] : fuelUnit);

// The decimals (up to most) a stored figure was typed with in the shown unit, or null.
export function typedDecimals(stored, toShown, toStoredText, most) {
  const shown = toShown(stored);
  for (let d = 0; d <= most; d++) if (Number(toStoredText(Number(shown.toFixed(d)))) === stored) return d;
  return null;
}

const decimalsOf = (value) => (Number.isFinite(value) && !Number.isInteger(value) ? (/\.(\d+)$/.exec(String(value))?.[1].length ?? 9) : 0);

// The decimals a reading was typed with, in miles or km alike.
const milesTyped = (km) =>
  typedDecimals(
    km,
    (v) => v / KM_PER_MILE,
    (v) => distanceToKmText(v, 'mi'),
    2,
  );
export const readingDecimals = (km, unit) => (unit === 'mi' ? milesTyped(km) : null) ?? decimalsOf(km);

// A price per stored unit as a price per shown unit: per gallon costs more than per litre.
export const priceFromStored = (price, fuelUnit, unit) => (fuelUnit === 'L' ? price * LITRES[unit] : price);

// A consumption per 100 km in the fuel's unit, as the chosen figure: {value, unit}. An
// inverse figure (distance per unit) of zero consumption has no value.
export function consumptionAs(per100, fuelUnit, units) {
  // Electricity and other fuels per 100 of the distance chosen: kWh/100 mi with miles.
  const perHundred = () => (units.distance === 'mi' ? { value: per100 * KM_PER_MILE, unit: `${fuelUnit}/100 mi` } : { value: per100, unit: `${fuelUnit}/100 km` });
  if (fuelUnit === 'kWh') {
    if (units.electric === 'mikwh') return { value: per100 > 0 ? 100 / per100 / KM_PER_MILE : null, unit: 'mi/kWh' };
    return perHundred();
  }
  if (fuelUnit !== 'L') return perHundred();
  const inverse = (factor) => (per100 > 0 ? factor / per100 : null);
  switch (units.consumption) {
    case 'kml':
      return { value: inverse(100), unit: 'km/L' };
    case 'mpgus':
      return { value: inverse((100 * LITRES.usgal) / KM_PER_MILE), unit: 'mpg (US)' };
    case 'mpguk':
      return { value: inverse((100 * LITRES.impgal) / KM_PER_MILE), unit: 'mpg (UK)' };
    default:
      return { value: per100, unit: 'L/100 km' };
  }
}
