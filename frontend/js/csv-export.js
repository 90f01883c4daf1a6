// Listed entries as a CSV file. Pure.
import { DIALECTS, writeCsv, writeTextCell } from './csv.js';
import { storeDateTime } from './entry-match.js';
import { createTranslator } from './i18n.js';
import { exactDistance, exactVolume } from './unit-text.js';
import { DEFAULT_UNITS, consumptionAs } from './units.js';

// A volume choice as a CSV file names it, in the header and in the unit column: plain
// letters, so that the header's parentheses hold one word.
export const VOLUME_CODES = { L: 'L', usgal: 'gal US', impgal: 'gal UK' };

// Column headers per language; the importer recognises both sets.
export const EXPORT_HEADERS = {
  en: ['vehicle', 'kind', 'datetime', 'odometer', 'quantity', 'unit', 'cost', 'note', 'consumption', 'full', 'fuel'],
  de: ['Fahrzeug', 'Art', 'Datum', 'Kilometerstand', 'Menge', 'Einheit', 'Kosten', 'Notiz', 'Verbrauch', 'Volltank', 'Kraftstoff'],
};

const KINDS = ['tankung', 'wartung', 'reparatur', 'notiz'];

// The kind as the reader knows it from the app ("Refuel", "Tanken", "Laden" for kWh), not
// the stored code. Kinds of other apps stay as stored. The importer reads all of these back.
function kindCell(log, t) {
  const kind = log.log_type ?? '';
  if (!KINDS.includes(kind)) return kind;
  return t(kind === 'tankung' && log.unit === 'kWh' ? 'kind.charge' : `kind.${kind}`);
}

const YES_NO = { en: ['yes', 'no'], de: ['ja', 'nein'] };

// A refuel's full tank as yes/no (the listing marks only a partial one); empty for other kinds.
function fullCell(log, lang) {
  if (log.log_type !== 'tankung') return '';
  const [yes, no] = YES_NO[lang] ?? YES_NO.en;
  return log.full_tank === false ? no : yes;
}

// A number as plain decimal text (never "1e-7") with the dialect's decimal mark.
export function decimalText(value, decimal) {
  if (value === null || value === undefined || value === '' || !Number.isFinite(Number(value))) return '';
  const n = Number(value);
  let text = String(n);
  if (/e/i.test(text)) text = n.toFixed(20).replace(/0+$/, '').replace(/\.$/, '');
  return decimal === ',' ? text.replace('.', ',') : text;
}

// A refuel's full-to-full figure as the app shows it, in the chosen unit and to the
// hundredth; empty where the app shows none (a partial fill, the first of a chain).
function consumptionCell(fill, units, decimal) {
  if (!fill || !Number.isFinite(fill.value)) return '';
  const { value } = consumptionAs(fill.value, fill.unit, units);
  if (value === null) return '';
  return decimal === ',' ? value.toFixed(2).replace('.', ',') : value.toFixed(2);
}

// The consumption units of the refuels exported, as the app names them: "L/100 km",
// "mpg (US)", "kWh/100 km"; litres' when there is no refuel.
function consumptionUnits(logs, units) {
  const fuels = new Set(logs.filter((log) => log.log_type === 'tankung').map((log) => log.unit || 'L'));
  if (fuels.size === 0) fuels.add('L');
  return [...fuels].map((fuel) => consumptionAs(1, fuel, units).unit).join(', ');
}

// The header with the units its figures are in: "odometer (mi)", "quantity (gal US)",
// "cost (EUR)", "consumption (mpg (US))". The importer reads them back and converts.
export function exportHeader(lang = 'en', units = DEFAULT_UNITS, consumptionUnit = consumptionAs(1, 'L', units).unit) {
  const names = EXPORT_HEADERS[lang] ?? EXPORT_HEADERS.en;
  const suffix = { 3: units.distance, 4: VOLUME_CODES[units.volume], 6: units.currency, 8: consumptionUnit };
  return names.map((name, i) => (suffix[i] ? `${name} (${suffix[i]})` : name));
}

// Header row and one row per entry, in the listing's order, in the chosen units: readings
// in km or miles, litres as the chosen volume (other fuels' units stay as they are), each
// with the digits it was typed with; costs as stored (the currency only names them).
// fills: each refuel's full-to-full state by log id (stats.js fillStates), the figures the
// app shows; an entry without one has an empty consumption cell.
export function exportTable(logs, dialect, lang = 'en', units = DEFAULT_UNITS, fills = new Map()) {
  const d = dialect.decimal;
  const rows = [exportHeader(lang, units, consumptionUnits(logs, units))];
  const t = createTranslator(lang === 'de' ? 'de' : 'en');
  for (const log of logs) {
    const litres = log.unit === 'L';
    const quantity = litres && present(log.quantity) ? exactVolume(Number(log.quantity), 'L', units.volume) : log.quantity;
    const odometer = present(log.odometer) ? exactDistance(Number(log.odometer), units.distance) : log.odometer;
    rows.push([
      writeTextCell(log.vehicle_name ?? ''),
      writeTextCell(kindCell(log, t)),
      storeDateTime(log.datetime) ?? log.datetime ?? '',
      decimalText(odometer, d),
      decimalText(quantity, d),
      writeTextCell(litres ? VOLUME_CODES[units.volume] : (log.unit ?? '')),
      decimalText(log.cost, d),
      writeTextCell(log.note ?? ''),
      consumptionCell(log.log_type === 'tankung' ? fills.get(log.id) : null, units, d),
      fullCell(log, lang),
      writeTextCell(log.fuel?.name ? t.fuel(log.fuel.name) : ''),
    ]);
  }
  return rows;
}

const present = (v) => v !== null && v !== undefined && v !== '' && Number.isFinite(Number(v));

export function exportCsv(logs, dialectId = 'comma', lang = 'en', units = DEFAULT_UNITS, fills = new Map()) {
  const dialect = DIALECTS[dialectId] ?? DIALECTS.comma;
  return writeCsv(exportTable(logs, dialect, lang, units, fills), dialect.delimiter);
}

// "velumo-entries-2024-05-01.csv"
export function exportFileName(prefix, today, ext) {
  const pad = (x) => String(x).padStart(2, '0');
  return `${prefix}-${today.getFullYear()}-${pad(today.getMonth() + 1)}-${pad(today.getDate())}.${ext}`;
}
