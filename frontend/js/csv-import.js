// Reading a CSV file of log entries from this app or another one: dialect, column mapping
// guessed from the headers (English and German), dates and numbers in the usual forms, and
// the POST bodies in date order. Pure; messages are text keys with values for i18n.
import { CsvError, decodeCsvBytes, detectDecimal, detectDelimiter, parseCsv, readTextCell } from './csv.js';
import { VOLUME_CODES } from './csv-export.js';
import { entryKey } from './entry-match.js';
import { distanceToKmText, volumeToStoredText } from './units.js';

// Fields a column can be mapped to. "time" is a separate time-of-day column; "full" and
// "partial" say whether a refuel filled the tank, the one as yes/no, the other its
// reverse (voll/teil read the same in both); "vehicle" and
// "consumption" are recognised so that they are not guessed as something else, and are not
// imported (entries go to the chosen vehicle, consumption is derived).
export const IMPORT_FIELDS = ['datetime', 'time', 'kind', 'odometer', 'quantity', 'unit', 'cost', 'note', 'full', 'partial', 'vehicle', 'consumption', 'fuel'];

const NAMES = {
  datetime: ['datum', 'date', 'datetime', 'datumuhrzeit', 'datumzeit', 'zeitpunkt', 'timestamp', 'tag', 'day'],
  time: ['uhrzeit', 'zeit', 'time'],
  kind: ['art', 'typ', 'kind', 'type', 'kategorie', 'category', 'eintragsart', 'logtype', 'eintrag'],
  odometer: ['kilometerstand', 'odometer', 'km', 'kmstand', 'tachostand', 'mileage', 'odo', 'tacho', 'kilometer'],
  quantity: ['menge', 'liter', 'litre', 'liters', 'litres', 'quantity', 'volume', 'getankt', 'tankmenge', 'kraftstoffmenge'],
  unit: ['einheit', 'unit'],
  cost: ['kosten', 'betrag', 'preis', 'cost', 'costs', 'price', 'total', 'gesamtpreis', 'gesamtkosten', 'totalcost', 'summe', 'gesamt', 'amount'],
  note: ['notiz', 'bemerkung', 'note', 'notes', 'notizen', 'bemerkungen', 'kommentar', 'comment', 'comments', 'beschreibung', 'description'],
  full: ['volltank', 'vollgetankt', 'tankvoll', 'full', 'fulltank', 'filledtofull', 'tankfull'],
  partial: ['teilbetankung', 'teilgetankt', 'teiltankung', 'partial', 'partialfill', 'partialrefuel', 'partialtank'],
  vehicle: ['fahrzeug', 'vehicle', 'vehiclename', 'auto', 'car', 'kfz'],
  fuel: ['kraftstoff', 'fuel', 'treibstoff', 'fuelname', 'fueltype'],
  consumption: ['verbrauch', 'consumption', 'verbrauchpro100km', 'consumptionper100km', 'l100km'],
};

// "Kosten (€)" -> "kosten", "Datum/Uhrzeit" -> "datumuhrzeit", "Kilometerstand" stays.
export function normaliseHeader(name) {
  return String(name ?? '')
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/ß/g, 'ss')
    .replace(/\([^)]*\)|\[[^\]]*\]/g, '')
    .replace(/[^a-z0-9]/g, '');
}

// {field: column index or -1}. Exact names first; then a header that starts with a known
// name ("Kosten gesamt"), unless it goes on "per"/"pro" ("Preis pro Liter" is no cost).
export function guessMapping(header) {
  const names = header.map(normaliseHeader);
  const mapping = Object.fromEntries(IMPORT_FIELDS.map((f) => [f, -1]));
  const taken = new Set();
  const take = (field, index) => {
    mapping[field] = index;
    taken.add(index);
  };
  for (const field of IMPORT_FIELDS) {
    const index = names.findIndex((n, i) => !taken.has(i) && NAMES[field].includes(n));
    if (index >= 0) take(field, index);
  }
  for (const field of IMPORT_FIELDS) {
    if (mapping[field] >= 0) continue;
    const index = names.findIndex((n, i) => !taken.has(i) && NAMES[field].some((syn) => syn.length >= 3 && n.startsWith(syn) && !/^(pro|per|je)/.test(n.slice(syn.length))));
    if (index >= 0) take(field, index);
  }
  return mapping;
}

// What an import reads at most. No logbook has more columns or entries; a note holds at
// most 10,000 characters, so a longer field could never be stored. Beyond these the file is
// refused at once, before a wide or huge file ties up the page.
export const IMPORT_LIMITS = { maxFields: 64, maxRows: 100_000, maxLength: 10_000 };

// The file's text split into header and rows with its delimiter and decimal mark. Throws
// CsvError (with the line) for a binary or empty file, broken quoting, a file with a header
// only, a row with more fields than the header, and a file past IMPORT_LIMITS.
export function readImportFile(bytesOrText) {
  const text = typeof bytesOrText === 'string' ? bytesOrText.replace(/^\ufeff/, '') : decodeCsvBytes(bytesOrText);
  if (text.trim() === '') throw new CsvError(1, 'empty');
  const delimiter = detectDelimiter(text);
  const { maxFields, maxRows, maxLength } = IMPORT_LIMITS;
  // The header row counts as one.
  const all = parseCsv(text, delimiter, { maxFields, maxRows: maxRows + 1, maxLength });
  const [head, ...rows] = all;
  if (!head) throw new CsvError(1, 'empty');
  if (rows.length === 0) throw new CsvError(head.line, 'noRows');
  const width = head.fields.length;
  for (const row of rows) {
    if (row.fields.length > width) throw new CsvError(row.line, 'tooManyFields', { found: row.fields.length, expected: width });
  }
  return { delimiter, decimal: detectDecimal(rows.slice(0, 200), delimiter), header: head.fields.map((f) => f.trim()), rows };
}

const pad = (n, w = 2) => String(n).padStart(w, '0');
const daysIn = (y, m) => new Date(Date.UTC(y, m, 0)).getUTCDate();

// "2024-05-01", "2024-05-01 10:00(:00)", "2024-05-01T10:00:00Z", "01.05.2024", "1.5.24",
// "01.05.2024 10:00", "01.05.2024, 10:00 Uhr", "2024/05/01"; a separate time column may give
// the time ("10:00", "10:00:00"). Returns "YYYY-MM-DD HH:MM:SS" or null.
export function parseImportDate(dateText, timeText = '') {
  const s = String(dateText ?? '').trim();
  let m;
  let y;
  let mo;
  let d;
  let rest;
  if ((m = /^(\d{4})[-/](\d{1,2})[-/](\d{1,2})(.*)$/.exec(s))) [, y, mo, d, rest] = m;
  else if ((m = /^(\d{1,2})\.(\d{1,2})\.(\d{4}|\d{2})(.*)$/.exec(s))) [, d, mo, y, rest] = m;
  else return null;
  [y, mo, d] = [Number(y), Number(mo), Number(d)];
  if (y < 100) y += y < 70 ? 2000 : 1900;
  if (mo < 1 || mo > 12 || d < 1 || d > daysIn(y, mo)) return null;
  const readTime = (t) => /^(\d{1,2})[:.](\d{2})(?:[:.](\d{2})(?:[.,]\d+)?)?(?:\s*(?:uhr|h))?\s*Z?$/i.exec(t.trim());
  let time = [0, 0, 0];
  const inline = rest.replace(/^(\s*,\s*|T|\s+)/, '');
  if (rest.trim() !== '') {
    const t = /^(T|\s|,)/.test(rest) ? readTime(inline) : null;
    if (!t) return null;
    time = t.slice(1, 4).map((x) => Number(x ?? 0));
  } else if (String(timeText ?? '').trim() !== '') {
    const t = readTime(String(timeText));
    if (!t) return null;
    time = t.slice(1, 4).map((x) => Number(x ?? 0));
  }
  const [hh, mi, ss] = time;
  if (hh > 23 || mi > 59 || ss > 59) return null;
  return `${pad(y, 4)}-${pad(mo)}-${pad(d)} ${pad(hh)}:${pad(mi)}:${pad(ss)}`;
}

// A number as written in the file with the given decimal mark, to the API's dot form:
// "68,40" -> "68.40", "1.234,5" -> "1234.5", "68,40 €" -> "68.40", "45 L" -> "45".
// Empty text gives ""; a text that is no number gives null.
export function parseImportNumber(text, decimal) {
  let s = String(text ?? '').replace(/[\s\u00a0\u202f]/g, '');
  if (s === '') return '';
  s = s.replace(/^[€$£]/, '').replace(/(€|EUR|[a-zA-Z]+(\/[a-zA-Z0-9]+)?)\.?$/, '');
  const group = decimal === ',' ? '.' : ',';
  if (s.includes(group) || s.includes("'")) {
    const g = s.includes("'") ? "'" : group;
    const [whole, fraction] = s.split(decimal);
    if (!new RegExp(`^[+-]?\\d{1,3}(\\${g}\\d{3})+$`).test(whole) || s.split(decimal).length > 2) return null;
    s = whole.split(g).join('') + (fraction === undefined ? '' : `.${fraction}`);
  } else if (decimal === ',') {
    s = s.replace(',', '.');
  }
  if (!/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(s)) return null;
  if (s.startsWith('+')) s = s.slice(1);
  if (s.endsWith('.')) s = s.slice(0, -1);
  if (s.startsWith('.') || s.startsWith('-.')) s = s.replace('.', '0.');
  return s;
}

const KIND_NAMES = {
  tankung: ['tankung', 'tanken', 'tank', 'betankung', 'refuel', 'refuelling', 'refueling', 'fuel', 'fuelup', 'laden', 'charge', 'charging'],
  wartung: ['wartung', 'inspektion', 'service', 'maintenance', 'olwechsel', 'oilchange'],
  reparatur: ['reparatur', 'repair', 'werkstatt'],
  notiz: ['notiz', 'note', 'bemerkung', 'info'],
};

// The entry kind for a cell: the four kinds by their German or English names; other texts
// are kept as the kind (the API accepts any); an empty cell gives the fallback.
export function importKind(text, fallback = 'tankung') {
  const raw = readTextCell(String(text ?? '').trim());
  if (raw === '') return fallback;
  const n = normaliseHeader(raw);
  for (const [kind, names] of Object.entries(KIND_NAMES)) if (names.includes(n)) return kind;
  return raw;
}

// The units a file's header names for its readings and quantities ("odometer (mi)",
// "Menge (gal US)"), as units.js names them; km and litres where it names none.
export function headerUnits(header, mapping) {
  const named = (field) => (mapping[field] >= 0 ? (/\(([^()]*)\)\s*$/.exec(header[mapping[field]] ?? '')?.[1] ?? '').trim().toLowerCase() : '');
  const volume = Object.keys(VOLUME_CODES).find((k) => VOLUME_CODES[k].toLowerCase() === named('quantity')) ?? 'L';
  return { distance: ['mi', 'miles', 'meilen'].includes(named('odometer')) ? 'mi' : 'km', volume };
}

// A row's unit cell as a volume choice ("gal US" -> "usgal"), or null for any other unit.
const volumeCode = (unit) => Object.keys(VOLUME_CODES).find((k) => VOLUME_CODES[k].toLowerCase() === unit.toLowerCase()) ?? null;

const FILL_WORDS = {
  yes: ['ja', 'j', 'yes', 'y', 'true', 'wahr', '1', 'x'],
  no: ['nein', 'n', 'no', 'false', 'falsch', '0'],
  full: ['voll', 'full', 'vollgetankt', 'volltank', 'filled'],
  partial: ['teil', 'teilweise', 'partial', 'teilbetankung', 'partly'],
};

// Whether a refuel filled the tank, from a cell of a "full" or "partial" column: true,
// false, or null for a text that says neither. An empty cell is a full tank.
export function importFull(text, column = 'full') {
  const n = normaliseHeader(readTextCell(String(text ?? '').trim()));
  if (n === '' || FILL_WORDS.full.includes(n)) return true;
  if (FILL_WORDS.partial.includes(n)) return false;
  if (FILL_WORDS.yes.includes(n)) return column === 'full';
  if (FILL_WORDS.no.includes(n)) return column !== 'full';
  return null;
}

// Rows to POST bodies for one vehicle, every member a text, in date order (file order for
// equal times). Rows that cannot be read are refused with their line and a text key.
// options: {vehicleId, decimal, defaultKind, fuel: {id, unit} | null, units: headerUnits()}.
// Readings in miles and quantities in gallons (by the row's unit, or the header's for a row
// without one) go to the API as kilometres and litres. Refuels take the vehicle's fuel when
// the file has no unit column or names the fuel's unit.
export function buildImport(rows, mapping, { vehicleId, decimal = '.', defaultKind = 'tankung', fuel = null, units = { distance: 'km', volume: 'L' } }) {
  const entries = [];
  const refused = [];
  const cell = (row, field) => (mapping[field] >= 0 ? (row.fields[mapping[field]] ?? '') : '');
  const used = IMPORT_FIELDS.filter((f) => mapping[f] >= 0 && !['vehicle', 'consumption', 'fuel'].includes(f));
  for (const row of rows) {
    if (used.every((f) => cell(row, f).trim() === '')) continue;
    const datetime = parseImportDate(cell(row, 'datetime'), cell(row, 'time'));
    if (!datetime) {
      refused.push({ line: row.line, key: 'import.badDate', vars: { value: cell(row, 'datetime') } });
      continue;
    }
    const body = { vehicle_id: String(vehicleId), log_type: importKind(cell(row, 'kind'), defaultKind), datetime };
    let bad = null;
    for (const name of ['odometer', 'quantity', 'cost']) {
      const value = parseImportNumber(cell(row, name), decimal);
      if (value === null) {
        bad ??= { line: row.line, key: 'import.badNumber', vars: { value: cell(row, name), field: name } };
        continue;
      }
      body[name] = value || '0';
    }
    if (bad) {
      refused.push(bad);
      continue;
    }
    const fillColumn = ['full', 'partial'].find((f) => mapping[f] >= 0);
    const full = fillColumn ? importFull(cell(row, fillColumn), fillColumn) : true;
    if (full === null && body.log_type === 'tankung') {
      refused.push({ line: row.line, key: 'import.badFull', vars: { value: cell(row, fillColumn) } });
      continue;
    }
    if (full === false && body.log_type === 'tankung') body.full_tank = 'false';
    let unit = readTextCell(cell(row, 'unit').trim());
    if (units.distance === 'mi') body.odometer = distanceToKmText(Number(body.odometer), 'mi');
    const volume = unit === '' ? (fuel?.unit === 'L' || !fuel ? units.volume : 'L') : volumeCode(unit);
    if (volume) {
      if (volume !== 'L') body.quantity = volumeToStoredText(Number(body.quantity), 'L', volume);
      if (unit !== '') unit = 'L';
    }
    const note = readTextCell(cell(row, 'note'));
    if (fuel && body.log_type === 'tankung' && (mapping.unit < 0 || unit === fuel.unit)) body.fuel_id = String(fuel.id);
    else if (unit) body.unit = unit;
    if (note) body.note = note;
    entries.push({ line: row.line, body });
  }
  entries.sort((a, b) => (a.body.datetime < b.body.datetime ? -1 : a.body.datetime > b.body.datetime ? 1 : a.line - b.line));
  return { entries, refused };
}

// Entries already stored (listed entries of the vehicle) are left out and counted.
export function withoutKnown(entries, listed) {
  const known = new Set(listed.map(entryKey));
  const fresh = [];
  let skipped = 0;
  for (const e of entries) {
    if (known.has(entryKey(e.body))) skipped++;
    else fresh.push(e);
  }
  return { fresh, skipped };
}
