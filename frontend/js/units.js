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

// Up to six decimals, so that a converted figure shows again as typed; never "1e-7".
const apiText = (value) => String(Number(value.toFixed(6)));

export const distanceFromKm = (km, unit) => (unit === 'mi' ? km / KM_PER_MILE : km);
export const distanceToKmText = (value, unit) => apiText(unit === 'mi' ? value * KM_PER_MILE : value);

// Volumes convert only for fuels measured in litres; kWh and other units stay.
export const volumeFromStored = (value, fuelUnit, unit) => (fuelUnit === 'L' ? value / LITRES[unit] : value);
export const volumeToStoredText = (value, fuelUnit, unit) => apiText(fuelUnit === 'L' ? value * LITRES[unit] : value);
export const volumeLabel = (fuelUnit, unit) => (fuelUnit === 'L' ? { L: 'L', usgal: 'US gal', impgal: 'UK gal' }[unit] : fuelUnit);
// The unit as a word for labels ("Price per gallon"): a key of the texts, or the fuel's own
// unit ("kWh") where the texts have none.
export const volumeWord = (t, fuelUnit, unit) => {
  const key = `unitWord.${fuelUnit === 'L' ? unit : fuelUnit}`;
  const word = t(key);
  return word === key ? fuelUnit : word;
};

// The fewest decimals, up to most, with which a stored figure shown in other units
// converts back to itself: the digits it was typed with in those units. null when none
// does, as for a figure typed in the API's own units.
function typedDecimals(stored, toShown, toStoredText, most) {
  const shown = toShown(stored);
  for (let d = 0; d <= most; d++) if (Number(toStoredText(Number(shown.toFixed(d)))) === stored) return d;
  return null;
}

const decimalsOf = (value) => (Number.isFinite(value) && !Number.isInteger(value) ? (/\.(\d+)$/.exec(String(value))?.[1].length ?? 9) : 0);

// The decimals a reading shows with: those it was typed with, so a reading typed whole
// shows whole in either unit (a reading typed in kilometres keeps its own decimals in miles).
export function readingDecimals(km, unit) {
  if (unit !== 'mi') return decimalsOf(km);
  return (
    typedDecimals(
      km,
      (v) => distanceFromKm(v, unit),
      (v) => distanceToKmText(v, unit),
      2,
    ) ?? decimalsOf(km)
  );
}

// A stored figure in the units shown with the fewest digits that convert back to it
// exactly: the figure as typed when it was typed in those units (an export that is read
// back stores the same figures).
export function exactDistance(km, unit) {
  if (unit !== 'mi') return km;
  return shortest(
    km,
    (v) => distanceFromKm(v, unit),
    (v) => distanceToKmText(v, unit),
  );
}
export function exactVolume(value, fuelUnit, unit) {
  if (fuelUnit !== 'L' || unit === 'L') return value;
  return shortest(
    value,
    (v) => volumeFromStored(v, fuelUnit, unit),
    (v) => volumeToStoredText(v, fuelUnit, unit),
  );
}
function shortest(stored, toShown, toStoredText) {
  const digits = typedDecimals(stored, toShown, toStoredText, 9) ?? 9;
  return Number(toShown(stored).toFixed(digits));
}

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

// A stored figure as a form shows it again for editing: plain digits with the language's
// decimal mark, nothing for zero. A figure shown in its stored unit keeps every digit; a
// converted one is rounded to the digits a typed figure keeps through the conversion (a
// hundredth of a mile, a thousandth of a gallon), so 10,250.55 mi comes back as typed.
const fieldText = (value, lang) => (value ? String(value).replace('.', lang === 'de' ? ',' : '.') : '');
export const distanceField = (km, unit, lang) => fieldText(unit === 'mi' ? Number(distanceFromKm(Number(km), unit).toFixed(2)) : Number(km), lang);
export function volumeField(value, fuelUnit, unit, lang) {
  const converted = fuelUnit === 'L' && unit !== 'L';
  return fieldText(converted ? Number(volumeFromStored(Number(value), fuelUnit, unit).toFixed(3)) : Number(value), lang);
}

// An entry's figures (as the API or a queued request holds them) as the entry form shows
// them: the one mapping for a stored entry corrected and a queued one opened again, so
// that saving converts each figure exactly once.
export function formValues(body, fuelUnit, units, lang) {
  return {
    odometer: distanceField(body.odometer ?? 0, units.distance, lang),
    quantity: volumeField(body.quantity ?? 0, fuelUnit, units.volume, lang),
    cost: fieldText(Number(body.cost ?? 0), lang),
  };
}
