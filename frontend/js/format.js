import { DEFAULT_UNITS, consumptionAs, distanceFromKm, priceFromStored, readingDecimals, volumeFromStored, volumeLabel } from './units.js';

// Reading what people type and writing what the API returns, in the chosen locale.
// Pure: no DOM, so node's test runner covers it.

const SPACES = /[\s\u00a0\u202f']/g;

// Reads a decimal number as typed: "68,40", "68.40", "1.234,5", "1,234.5", " 7 ".
// A lone separator is the decimal one, except where it can only group thousands in the
// user's language: "10.000" is ten thousand to a German, "10,000" to an English reader.
// Returns {value, text} where text is the API's form (dot decimal, digits as typed, so
// trailing zeros survive), or null when the text is no number. Empty text gives null.
export function parseNumber(input, lang = 'en') {
  let s = String(input ?? '').replace(SPACES, '');
  if (s === '') return null;
  const lastDot = s.lastIndexOf('.');
  const lastComma = s.lastIndexOf(',');
  if (lastDot >= 0 && lastComma >= 0) {
    // Both present: the later one separates the decimals, the other groups thousands.
    const decimal = lastDot > lastComma ? '.' : ',';
    const group = decimal === '.' ? ',' : '.';
    const [whole, fraction, ...rest] = s.split(decimal);
    if (rest.length || !new RegExp(`^[+-]?\\d{1,3}(\\${group}\\d{3})*$`).test(whole)) return null;
    s = whole.split(group).join('') + '.' + fraction;
  } else if (lastDot >= 0 || lastComma >= 0) {
    const sep = lastDot >= 0 ? '.' : ',';
    const grouping = (lang === 'de' ? '.' : ',') === sep && new RegExp(`^[+-]?\\d{1,3}(\\${sep}\\d{3})+$`).test(s);
    s = grouping ? s.split(sep).join('') : s.replace(',', '.');
  }
  if (!/^[+-]?(\d+(\.\d*)?|\.\d+)$/.test(s)) return null;
  if (s.endsWith('.')) s = s.slice(0, -1);
  if (s.startsWith('+')) s = s.slice(1);
  if (s.startsWith('.') || s.startsWith('-.')) s = s.replace('.', '0.');
  const value = Number(s);
  return Number.isFinite(value) ? { value, text: s } : null;
}

// Reads a whole number such as a year; null when empty or not whole.
export function parseInteger(input) {
  const s = String(input ?? '').replace(SPACES, '');
  if (!/^[+-]?\d+$/.test(s)) return null;
  const value = Number(s);
  return Number.isSafeInteger(value) ? value : null;
}

// Stored times come back as "YYYY-MM-DDTHH:MM:SSZ" (or as typed: "YYYY-MM-DD HH:MM:SS",
// "YYYY-MM-DD"). The text is the wall-clock time the user picked, so it is read field by
// field and never through Date's own parser, which would shift it by the time zone.
const STORED = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?)?/;

export function parseStoredDateTime(text) {
  const m = STORED.exec(String(text ?? ''));
  if (!m) return null;
  const [y, mo, d, hh = 0, mi = 0, ss = 0] = m.slice(1).map((x) => (x === undefined ? undefined : Number(x)));
  if (y < 1000 || mo < 1 || mo > 12 || d < 1 || d > 31) return null;
  return { y, mo, d, hh, mi, ss, hasTime: m[4] !== undefined };
}

// A comparable number for a stored time: milliseconds as if the wall clock were UTC.
export function wallClockMs(parts) {
  return Date.UTC(parts.y, parts.mo - 1, parts.d, parts.hh, parts.mi, parts.ss);
}

const pad = (n, w = 2) => String(n).padStart(w, '0');

export function isoDate(y, mo, d) {
  return `${pad(y, 4)}-${pad(mo)}-${pad(d)}`;
}

// The value of an <input type="datetime-local"> for a Date, in the device's wall clock.
export function localInputValue(date) {
  return `${isoDate(date.getFullYear(), date.getMonth() + 1, date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

// "2024-05-01T10:00" (datetime-local) -> "2024-05-01 10:00:00", the store's form.
export function toStoreDateTime(inputValue) {
  const p = parseStoredDateTime(inputValue);
  if (!p) return null;
  return `${isoDate(p.y, p.mo, p.d)} ${pad(p.hh)}:${pad(p.mi)}:${pad(p.ss)}`;
}

// "7.20 L/100km" -> {value: 7.2, unit: 'L'}; null for any other text.
export function parseConsumptionText(text) {
  const m = /^(-?\d+(?:\.\d+)?) (.*)\/100km$/.exec(String(text ?? ''));
  return m ? { value: Number(m[1]), unit: m[2] } : null;
}

// Query bounds for a period. Entry times compare as text, so the upper bound is the last
// second of its day in a form that sorts after "YYYY-MM-DD HH:MM:SS" and "YYYY-MM-DDTHH:MM".
// today: {y, mo, d}. Returns {date_from, date_to} with absent bounds left out.
export function periodBounds(period, today, from = '', to = '') {
  const dayEnd = (date) => `${date}T23:59:59Z`;
  switch (period) {
    case 'year':
      return { date_from: isoDate(today.y, 1, 1) };
    case '12m': {
      // The day after the same date a year ago (clamped to the month's end: 29 Feb).
      const lastDay = new Date(Date.UTC(today.y - 1, today.mo, 0)).getUTCDate();
      const start = new Date(Date.UTC(today.y - 1, today.mo - 1, Math.min(today.d, lastDay) + 1));
      return { date_from: isoDate(start.getUTCFullYear(), start.getUTCMonth() + 1, start.getUTCDate()) };
    }
    case 'custom': {
      const bounds = {};
      if (parseStoredDateTime(from)) bounds.date_from = from;
      if (parseStoredDateTime(to)) bounds.date_to = dayEnd(to);
      return bounds;
    }
    default:
      return {};
  }
}

// Formatters for one locale. Intl objects are costly to build (a date format takes
// milliseconds), so each is built when first used and then kept: a listing formats
// hundreds of values, and the start page needs no date format at all.
// units: the chosen units (units.js); stored values are converted for display only.
export function createFormat(locale, currency = 'EUR', units = DEFAULT_UNITS) {
  const cache = new Map();
  const kept = (key, make) => {
    if (!cache.has(key)) cache.set(key, make());
    return cache.get(key);
  };
  const nf = (key, options) => kept(key, () => new Intl.NumberFormat(locale, options));
  const df = (key, options) => kept(key, () => new Intl.DateTimeFormat(locale, { timeZone: 'UTC', ...options }));
  const number = (value, max = 2, min = 0) => nf(`n${min}.${max}`, { minimumFractionDigits: min, maximumFractionDigits: max }).format(value);
  const consumption = (value, unit) => {
    const c = consumptionAs(value, unit, units);
    return c.value === null ? '—' : `${number(c.value, 2, 2)} ${c.unit}`;
  };
  const unitPrice = (value) => nf('unit', { style: 'currency', currency, minimumFractionDigits: 3, maximumFractionDigits: 3 }).format(value);
  const dateFormat = () => df('date', { dateStyle: 'medium' });
  const dateTimeFormat = () => df('dateTime', { dateStyle: 'medium', timeStyle: 'short' });
  return {
    locale,
    units,
    number,
    // A stored amount: never rounded away, at least two decimals.
    money: (value) => nf('money', { style: 'currency', currency, minimumFractionDigits: 2, maximumFractionDigits: 3 }).format(value),
    // A computed sum: cent precision hides binary floating-point noise.
    sum: (value) => nf('sum', { style: 'currency', currency, minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(value),
    // A computed price per litre or kWh, to a tenth of a cent as at the pump.
    unitPrice,
    // The currency's sign in this locale ("€", "US$", "CHF"), for labels of amount fields.
    currencySign: () =>
      nf('sum', { style: 'currency', currency, minimumFractionDigits: 2, maximumFractionDigits: 2 })
        .formatToParts(0)
        .find((p) => p.type === 'currency')?.value ?? currency,
    // A price per stored unit of a fuel, per the unit shown: "1,710 €/L", "$6.473/US gal".
    unitPriceOf: (value, unit) => `${unitPrice(priceFromStored(value, unit, units.volume))}/${volumeLabel(unit, units.volume)}`,
    // With the decimals typed (at most two): whole readings show whole in miles too.
    km: (value) => `${number(distanceFromKm(value, units.distance), Math.min(readingDecimals(value, units.distance), 2))} ${units.distance}`,
    quantity: (value, unit) => `${number(volumeFromStored(value, unit, units.volume), 3)} ${unit ? volumeLabel(unit, units.volume) : ''}`.trim(),
    // A consumption in the unit shown, as a bare number (chart values).
    consumptionValue: (value, unit) => consumptionAs(value, unit, units).value,
    consumption,
    // A listed refuel's consumption text ("7.20 L/100km") in this locale; other forms as sent.
    consumptionText(text) {
      const c = parseConsumptionText(text);
      return c ? consumption(c.value, c.unit) : text;
    },
    // Stored time as is: the wall-clock fields are formatted in UTC, which shifts nothing.
    dateTime(text) {
      const p = parseStoredDateTime(text);
      if (!p) return String(text ?? '');
      return (p.hasTime ? dateTimeFormat() : dateFormat()).format(wallClockMs(p));
    },
    // A short wall-clock time for a folded line: "17.12., 15:51".
    shortDateTime(text) {
      const p = parseStoredDateTime(text);
      return p ? df('short', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' }).format(wallClockMs(p)) : String(text ?? '');
    },
    date(text) {
      const p = parseStoredDateTime(text);
      return p ? dateFormat().format(wallClockMs(p)) : String(text ?? '');
    },
    month: (y, mo) => df('month', { month: 'short', year: '2-digit' }).format(Date.UTC(y, mo - 1, 1)),
    longMonth: (y, mo) => df('longMonth', { month: 'long', year: 'numeric' }).format(Date.UTC(y, mo - 1, 1)),
  };
}
