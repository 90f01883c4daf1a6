// When two log entries are the same: the duplicate check of the offline queue and of the
// import. Pure.

// The store's form "YYYY-MM-DD HH:MM:SS" of a time as stored ("2024-05-01 10:00:00") or as
// listed ("2024-05-01T10:00:00Z"); a date alone is midnight. null for other forms (times
// with an offset other than Z stay as they are written).
const TIME = /^(\d{4}-\d{2}-\d{2})(?:[T ](\d{1,2}):(\d{2})(?::(\d{2})([.,]\d+)?)?)?Z?$/;

export function storeDateTime(text) {
  const m = TIME.exec(String(text ?? ''));
  if (!m) return null;
  const [, date, hh = '0', mi = '00', ss = '00', fraction = ''] = m;
  const frac = fraction.replace(',', '.').replace(/\.?0+$/, '');
  return `${date} ${hh.padStart(2, '0')}:${mi}:${ss}${frac}`;
}

const num = (v) => {
  const n = Number(v === '' || v === null || v === undefined ? 0 : v);
  return Number.isFinite(n) ? n : 0;
};

// A key equal for an entry to be sent (a POST body: all members texts) and the same entry
// as listed (numbers, the listed time form): vehicle, kind, exact time, odometer, quantity
// and cost. Numbers compare as numbers, so "68.40" matches 68.4.
export function entryKey(entry) {
  const time = storeDateTime(entry.datetime) ?? String(entry.datetime ?? '');
  return [String(entry.vehicle_id), entry.log_type, time, num(entry.odometer), num(entry.quantity), num(entry.cost)].join('\u0000');
}

export const sameEntry = (a, b) => entryKey(a) === entryKey(b);
