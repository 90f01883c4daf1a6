// Listed entries as a CSV file. Pure.
import { DIALECTS, writeCsv, writeTextCell } from './csv.js';
import { storeDateTime } from './entry-match.js';

// Column headers per language; the importer recognises both sets.
export const EXPORT_HEADERS = {
  en: ['vehicle', 'kind', 'datetime', 'odometer', 'quantity', 'unit', 'cost', 'note', 'consumption_per_100km', 'full'],
  de: ['Fahrzeug', 'Art', 'Datum', 'Kilometerstand', 'Menge', 'Einheit', 'Kosten', 'Notiz', 'Verbrauch_pro_100km', 'Volltank'],
};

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

// "7.20 L/100km" -> "7.20" (or "7,20"); texts in another form are kept as they are.
function consumptionCell(text, decimal) {
  const m = /^(-?\d+(?:\.\d+)?) .*\/100km$/.exec(text ?? '');
  if (!m) return text ?? '';
  return decimal === ',' ? m[1].replace('.', ',') : m[1];
}

// Header row and one row per entry, in the listing's order.
export function exportTable(logs, dialect, lang = 'en') {
  const d = dialect.decimal;
  const rows = [EXPORT_HEADERS[lang] ?? EXPORT_HEADERS.en];
  for (const log of logs) {
    rows.push([
      writeTextCell(log.vehicle_name ?? ''),
      writeTextCell(log.log_type ?? ''),
      storeDateTime(log.datetime) ?? log.datetime ?? '',
      decimalText(log.odometer, d),
      decimalText(log.quantity, d),
      writeTextCell(log.unit ?? ''),
      decimalText(log.cost, d),
      writeTextCell(log.note ?? ''),
      consumptionCell(log.consumption_per_100km, d),
      fullCell(log, lang),
    ]);
  }
  return rows;
}

export function exportCsv(logs, dialectId = 'comma', lang = 'en') {
  const dialect = DIALECTS[dialectId] ?? DIALECTS.comma;
  return writeCsv(exportTable(logs, dialect, lang), dialect.delimiter);
}

// "velumo-entries-2024-05-01.csv"
export function exportFileName(prefix, today, ext) {
  const pad = (x) => String(x).padStart(2, '0');
  return `${prefix}-${today.getFullYear()}-${pad(today.getMonth() + 1)}-${pad(today.getDate())}.${ext}`;
}
