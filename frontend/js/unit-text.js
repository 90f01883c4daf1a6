// Stored figures as text in the units shown, for the screens beyond the start page: as a
// form shows them again for editing, as an export writes them, and units as words. Pure.
import { distanceFromKm, distanceToKmText, readingDecimals, typedDecimals, volumeFromStored, volumeToStoredText } from './units.js';

// The unit as a word for labels ("Price per gallon"): a key of the texts, or the fuel's own
// unit ("kWh") where the texts have none.
export const volumeWord = (t, fuelUnit, unit) => {
  const key = `unitWord.${fuelUnit === 'L' ? unit : fuelUnit}`;
  const word = t(key);
  return word === key ? fuelUnit : word;
};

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

// A stored figure as a form shows it again for editing: plain digits with the language's
// decimal mark, nothing for zero. A figure shown in its stored unit keeps every digit; a
// converted one is rounded to the digits a typed figure keeps through the conversion (a
// hundredth of a mile, a thousandth of a gallon), so 10,250.55 mi comes back as typed.
const fieldText = (value, lang) => (value ? String(value).replace('.', lang === 'de' ? ',' : '.') : '');
// A reading in miles with the decimals it was typed with (at most two): whole stays whole.
export const distanceField = (km, unit, lang) =>
  fieldText(unit === 'mi' ? Number(distanceFromKm(Number(km), unit).toFixed(Math.min(readingDecimals(Number(km), unit), 2))) : Number(km), lang);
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
