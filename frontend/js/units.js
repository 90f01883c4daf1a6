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

// A stored choice, with anything unknown replaced by the default.
export function readUnits(stored = {}) {
  const pick = (value, allowed, fallback) => (allowed.includes(value) ? value : fallback);
  return {
    distance: pick(stored.distance, DISTANCES, 'km'),
    volume: pick(stored.volume, VOLUMES, 'L'),
    consumption: pick(stored.consumption, CONSUMPTIONS, 'l100'),
    electric: pick(stored.electric, ELECTRIC, 'kwh100'),
    currency: pick(stored.currency, CURRENCIES, 'EUR'),
  };
}

// Up to six decimals, so that a converted figure shows again as typed; never "1e-7".
const apiText = (value) => String(Number(value.toFixed(6)));

export const distanceFromKm = (km, unit) => (unit === 'mi' ? km / KM_PER_MILE : km);
export const distanceToKmText = (value, unit) => apiText(unit === 'mi' ? value * KM_PER_MILE : value);

// Volumes convert only for fuels measured in litres; kWh and other units stay.
export const volumeFromStored = (value, fuelUnit, unit) => (fuelUnit === 'L' ? value / LITRES[unit] : value);
export const volumeToStoredText = (value, fuelUnit, unit) => apiText(fuelUnit === 'L' ? value * LITRES[unit] : value);
export const volumeLabel = (fuelUnit, unit) => (fuelUnit === 'L' ? { L: 'L', usgal: 'gal (US)', impgal: 'gal (UK)' }[unit] : fuelUnit);

// A price per stored unit as a price per shown unit: per gallon costs more than per litre.
export const priceFromStored = (price, fuelUnit, unit) => (fuelUnit === 'L' ? price * LITRES[unit] : price);

// A consumption per 100 km in the fuel's unit, as the chosen figure: {value, unit}. An
// inverse figure (distance per unit) of zero consumption has no value.
export function consumptionAs(per100, fuelUnit, units) {
  if (fuelUnit === 'kWh') {
    if (units.electric === 'mikwh') return { value: per100 > 0 ? 100 / per100 / KM_PER_MILE : null, unit: 'mi/kWh' };
    return { value: per100, unit: 'kWh/100 km' };
  }
  if (fuelUnit !== 'L') return { value: per100, unit: `${fuelUnit}/100 km` };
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
