// CSV as RFC 4180 writes it and as spreadsheet programs write it, by hand because the app
// has no dependencies. Pure: strings in, strings and arrays out, no DOM.

export const BOM = '\ufeff';

// The two dialects that spreadsheet programs open directly: comma with decimal point, and
// semicolon with decimal comma (German locales).
export const DIALECTS = {
  comma: { id: 'comma', delimiter: ',', decimal: '.' },
  semicolon: { id: 'semicolon', delimiter: ';', decimal: ',' },
};

// One field: quoted when it holds the delimiter, a quote or a line break; quotes doubled.
export function csvField(value, delimiter) {
  const text = value === null || value === undefined ? '' : String(value);
  return text.includes(delimiter) || /["\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

// Rows of fields to CSV text: CRLF after every row, byte-order mark first so that
// spreadsheet programs read the text as UTF-8 (umlauts survive).
export function writeCsv(rows, delimiter, { bom = true } = {}) {
  const body = rows.map((row) => row.map((v) => csvField(v, delimiter)).join(delimiter) + '\r\n').join('');
  return (bom ? BOM : '') + body;
}

// A text cell that starts like a formula would run as one when a spreadsheet opens the file;
// a leading apostrophe keeps it text. A text that itself begins with apostrophes before such
// a character ("'=x") gets one more, so readTextCell, which takes exactly one off wherever
// apostrophes precede a formula character, gives back every text as it was written. Files
// exported before this rule ("'=x" for "=x") read as they always did.
const FORMULA_START = /^'*[=+\-@\t\r]/;
export const writeTextCell = (text) => (FORMULA_START.test(text ?? '') ? `'${text}` : (text ?? ''));
export const readTextCell = (text) => (/^'+[=+\-@\t\r]/.test(text) ? text.slice(1) : text);

export class CsvError extends Error {
  constructor(line, key, vars = {}) {
    super(`${key} (line ${line})`);
    this.line = line;
    this.key = key;
    this.vars = vars;
  }
}

// Bytes of a file to text. UTF-8 (with or without byte-order mark) is tried first; text that
// is no valid UTF-8 is read as Windows-1252, which older spreadsheet exports use. NUL bytes
// mean a binary file. Throws CsvError with line 1 for a binary or empty file.
export function decodeCsvBytes(bytes) {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (data.includes(0)) throw new CsvError(1, 'binary');
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(data);
  } catch {
    text = new TextDecoder('windows-1252').decode(data);
  }
  if (text.startsWith(BOM)) text = text.slice(1);
  // Control characters other than tab and line breaks do not occur in text files.
  // eslint-disable-next-line no-control-regex -- matching them is the point
  const controls = (text.match(/[\u0001-\u0008\u000e-\u001f\u007f]/g) ?? []).length;
  if (controls > 0 && controls * 100 > text.length) throw new CsvError(1, 'binary');
  if (text.trim() === '') throw new CsvError(1, 'empty');
  return text;
}

// The closing quote of a quoted field whose text starts at start: the first quote that is
// not one of a doubled pair, with the line breaks on the way (CRLF, CR and LF once each)
// and whether a doubled quote occurs. end is -1 when the text ends first and -2 when the
// field runs past maxLength characters (the scan stops there). Reads stay within the text:
// a read past its end would throw the loop off its fast path.
function quotedFieldEnd(text, start, maxLength) {
  const n = Math.min(text.length, start + 2 * maxLength + 2);
  let breaks = 0;
  let doubled = false;
  let length = 0;
  for (let q = start; q < n; q++, length++) {
    if (length > maxLength) return { end: -2, breaks, doubled };
    const c = text.charCodeAt(q);
    const next = q + 1 < n ? text.charCodeAt(q + 1) : 0;
    if (c === 34) {
      if (next !== 34) return { end: q, breaks, doubled };
      doubled = true;
      q++;
    } else if (c === 10 || (c === 13 && next !== 10)) breaks++;
  }
  return { end: n < text.length ? -2 : -1, breaks, doubled };
}

// RFC 4180 parsing: quoted fields may hold delimiters, doubled quotes and line breaks; rows
// end with CRLF, LF or CR. A quote inside an unquoted field is kept as a character, as
// spreadsheet programs do. Blank lines are skipped. Returns [{line, fields}] where line is
// the 1-based line on which the row starts. Throws CsvError for a quote that is never
// closed (naming the line where it opened), for characters after a closing quote, and, as
// soon as a limit is passed, for a row of more than maxFields fields ('tooManyColumns'),
// more than maxRows rows ('tooManyRows') or a field of more than maxLength characters
// ('longField'). One pass over the text that takes fields as slices, so a hostile file
// costs time and memory in proportion to its size, and the limits stop it early.
export function parseCsv(text, delimiter, { maxFields = Infinity, maxRows = Infinity, maxLength = Infinity } = {}) {
  const rows = [];
  const plain = new RegExp(`[^${delimiter}\\r\\n]${maxLength === Infinity ? '*' : `{0,${maxLength + 1}}`}`, 'y');
  const n = text.length;
  let fields = [];
  let line = 1;
  let rowLine = 1;
  let i = 0;
  let quoted = false;
  const pushField = (value) => {
    if (fields.length >= maxFields) throw new CsvError(rowLine, 'tooManyColumns', { max: maxFields });
    fields.push(value);
  };
  const endRow = () => {
    if (!(fields.length === 1 && fields[0] === '' && !quoted)) {
      if (rows.length >= maxRows) throw new CsvError(rowLine, 'tooManyRows', { max: maxRows });
      rows.push({ line: rowLine, fields });
    }
    fields = [];
  };
  while (i < n) {
    quoted = text[i] === '"';
    if (quoted) {
      const { end: q, breaks, doubled } = quotedFieldEnd(text, i + 1, maxLength);
      if (q === -2) throw new CsvError(line, 'longField', { max: maxLength });
      if (q < 0) throw new CsvError(line, 'unclosedQuote');
      line += breaks;
      const raw = text.slice(i + 1, q);
      pushField(doubled ? raw.split('""').join('"') : raw); // replaceAll is slow with millions of matches
      i = q + 1;
      if (i < n && text[i] !== delimiter && text[i] !== '\r' && text[i] !== '\n') throw new CsvError(line, 'afterQuote');
    } else {
      plain.lastIndex = i;
      plain.test(text);
      if (plain.lastIndex - i > maxLength) throw new CsvError(line, 'longField', { max: maxLength });
      pushField(text.slice(i, plain.lastIndex));
      i = plain.lastIndex;
    }
    if (i >= n) break;
    if (text[i] === delimiter) {
      i++;
      // A delimiter at the very end leaves an empty last field.
      if (i >= n) {
        quoted = false;
        pushField('');
      }
      continue;
    }
    const crlf = text[i] === '\r' && text[i + 1] === '\n';
    endRow();
    i += crlf ? 2 : 1;
    line++;
    rowLine = line;
  }
  if (fields.length > 0) endRow();
  return rows;
}

// The delimiter that splits the first rows into the same number of fields (more than one);
// ties go to the order semicolon, comma, tab. When the rows cannot be parsed with any
// (broken quoting), the header line decides, so that the error names the right line.
// Falls back to comma.
export function detectDelimiter(text) {
  const sample = text.slice(0, 64 * 1024);
  const firstLine = sample.split(/\r\n|\n|\r/, 1)[0];
  let best = { delimiter: ',', score: 0 };
  for (const d of [';', ',', '\t']) {
    let headerWidth = 0;
    try {
      headerWidth = parseCsv(firstLine, d)[0]?.fields.length ?? 0;
    } catch {
      // A header with a quote left open: judged by the rows below.
    }
    let score = headerWidth > 1 ? headerWidth : 0;
    try {
      const rows = parseCsv(sample, d).slice(0, 20);
      // The sample may cut the last row short.
      if (rows.length > 1 && sample.length < text.length) rows.pop();
      const width = rows[0]?.fields.length ?? 0;
      if (width > 1) score = (rows.filter((r) => r.fields.length === width).length / rows.length) * 1000 + width;
    } catch {
      // Broken quoting further down: the header's score stands.
    }
    if (score > best.score) best = { delimiter: d, score };
  }
  return best.delimiter;
}

// The decimal mark of the numbers in the data rows: fractions that are not three digits long
// decide ("12,5" or "12.50"); "1.234" alone could be a thousand. When nothing decides,
// semicolon files take the comma and all others the point.
export function detectDecimal(rows, delimiter) {
  let comma = 0;
  let point = 0;
  for (const { fields } of rows) {
    for (const raw of fields) {
      const f = raw.trim();
      if (/^[+-]?(\d{1,3}(\.\d{3})+|\d+),(\d{1,2}|\d{4,})$/.test(f) || /^[+-]?\d{1,3}(\.\d{3})+,\d+$/.test(f)) comma++;
      else if (/^[+-]?(\d{1,3}(,\d{3})+|\d+)\.(\d{1,2}|\d{4,})$/.test(f) || /^[+-]?\d{1,3}(,\d{3})+\.\d+$/.test(f)) point++;
    }
  }
  if (comma !== point) return comma > point ? ',' : '.';
  return delimiter === ';' ? ',' : '.';
}
