// CSV writing and reading, the import's guesses and the export's rows. Node's test runner.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { CsvError, decodeCsvBytes, detectDecimal, detectDelimiter, parseCsv, readTextCell, writeCsv, writeTextCell } from '../../frontend/js/csv.js';
import { exportCsv } from '../../frontend/js/csv-export.js';
import { fillStates } from '../../frontend/js/stats.js';
import { readUnits } from '../../frontend/js/units.js';
import { LANGUAGES, SECTIONS, loadTexts } from '../../frontend/js/i18n.js';
import {
  IMPORT_LIMITS,
  buildImport,
  guessMapping,
  headerUnits,
  importFull,
  importKind,
  parseImportDate,
  parseImportNumber,
  readImportFile,
  withoutKnown,
} from '../../frontend/js/csv-import.js';

// Every text of both languages, as the app loads them screen by screen.
for (const lang of LANGUAGES) await loadTexts(lang, SECTIONS);

const fieldsOf = (rows) => rows.map((r) => r.fields);

test('writer and reader agree on quotes, delimiters, line breaks and CRLF in both dialects', () => {
  const rows = [
    ['plain', 'with,comma', 'with;semicolon', 'say "hi"'],
    ['two\r\nlines', 'lf\nonly', '', ' spaced '],
    ['Ölwechsel für 89,90 €', '""', '"', 'ß'],
  ];
  for (const d of [',', ';', '\t']) {
    const text = writeCsv(rows, d);
    assert.ok(text.startsWith('\ufeff'), 'byte-order mark');
    assert.ok(text.endsWith('\r\n'));
    assert.deepEqual(fieldsOf(parseCsv(text.slice(1), d)), rows, `delimiter ${JSON.stringify(d)}`);
  }
  assert.equal(writeCsv([['a,b', 'c;d', 'e"f']], ',', { bom: false }), '"a,b",c;d,"e""f"\r\n');
  assert.equal(writeCsv([['a,b', 'c;d']], ';', { bom: false }), 'a,b;"c;d"\r\n');
});

test('reader: line numbers, line ends, blank lines, stray quotes and broken quoting', () => {
  const cases = [
    [
      'LF and CRLF and CR',
      'a,b\nc,d\r\ne,f\rg,h',
      [
        ['a', 'b'],
        ['c', 'd'],
        ['e', 'f'],
        ['g', 'h'],
      ],
      [1, 2, 3, 4],
    ],
    [
      'quoted line break moves the line count',
      'a,"x\r\ny"\nb,c\n',
      [
        ['a', 'x\r\ny'],
        ['b', 'c'],
      ],
      [1, 3],
    ],
    [
      'blank lines skipped, empty fields kept',
      'a,b\n\n,\n"",x\n',
      [
        ['a', 'b'],
        ['', ''],
        ['', 'x'],
      ],
      [1, 3, 4],
    ],
    ['quote inside an unquoted field is a character', 'a 5" tyre,b\n', [['a 5" tyre', 'b']], [1]],
    ['no final line end', 'a,"b"', [['a', 'b']], [1]],
  ];
  for (const [name, text, fields, lines] of cases) {
    const rows = parseCsv(text, ',');
    assert.deepEqual(fieldsOf(rows), fields, name);
    assert.deepEqual(
      rows.map((r) => r.line),
      lines,
      name,
    );
  }
  const errors = [
    ['quote never closed names the line where it opened', 'a,b\nc,"d\ne,f\n', 2, 'unclosedQuote'],
    ['text after a closing quote', 'a,b\n"c"x,d\n', 2, 'afterQuote'],
  ];
  for (const [name, text, line, key] of errors) {
    assert.throws(
      () => parseCsv(text, ','),
      (e) => e instanceof CsvError && e.line === line && e.key === key,
      name,
    );
  }
});

test('file bytes: BOM, Windows-1252, binary and empty files', () => {
  const enc = (s) => new TextEncoder().encode(s);
  assert.equal(decodeCsvBytes(enc('\ufeffDatum;Menge\r\n')), 'Datum;Menge\r\n');
  assert.equal(decodeCsvBytes(new Uint8Array([0x42, 0xe4, 0x72])), 'Bär', 'not UTF-8: Windows-1252');
  for (const [name, bytes, key] of [
    ['NUL bytes', new Uint8Array([0x50, 0x4b, 0x03, 0x04, 0x00, 0x00]), 'binary'],
    ['control characters', new Uint8Array([1, 2, 3, 4, 65, 66]), 'binary'],
    ['empty', new Uint8Array([]), 'empty'],
    ['only a BOM and blanks', enc('\ufeff \r\n'), 'empty'],
  ]) {
    assert.throws(
      () => decodeCsvBytes(bytes),
      (e) => e.key === key && e.line === 1,
      name,
    );
  }
});

test('delimiter and decimal mark are detected from the data', () => {
  const cases = [
    ['semicolon with decimal comma', 'Datum;Menge;Kosten\n01.05.2024;45,20;80,10\n', ';', ','],
    ['comma with decimal point', 'date,quantity,cost\n2024-05-01,45.2,80.1\n', ',', '.'],
    ['comma file, numbers quoted with decimal comma', 'date,cost\n2024-05-01,"80,10"\n', ',', ','],
    ['semicolon, only whole numbers: comma by default', 'a;b\n1;2\n', ';', ','],
    ['tab', 'a\tb\n1.5\t2\n', '\t', '.'],
    ['commas inside a note do not win over semicolons', 'a;b;c\n"x, y, z, w";1;2\n3;4;5\n', ';', ','],
    ['German thousands and decimals', 'km;Kosten\n12.345;1.234,56\n', ';', ','],
    ['broken quoting further down: the header decides', 'Datum;Betrag\n01.05.2024;"5\n02.05.2024;6\n', ';', null],
  ];
  for (const [name, text, delimiter, decimal] of cases) {
    assert.equal(detectDelimiter(text), delimiter, name);
    if (decimal) assert.equal(detectDecimal(parseCsv(text, delimiter).slice(1), delimiter), decimal, name);
  }
});

test('column mapping is guessed from English and German headers', () => {
  const cases = [
    [['Datum', 'Kilometerstand', 'Liter', 'Betrag', 'Typ', 'Bemerkung'], { datetime: 0, odometer: 1, quantity: 2, cost: 3, kind: 4, note: 5 }],
    [['Date', 'Odometer', 'Quantity', 'Cost', 'Kind', 'Note', 'Unit'], { datetime: 0, odometer: 1, quantity: 2, cost: 3, kind: 4, note: 5, unit: 6 }],
    [['Art', 'Datum', 'Uhrzeit', 'km', 'Menge (l)', 'Preis (€)', 'Notiz'], { kind: 0, datetime: 1, time: 2, odometer: 3, quantity: 4, cost: 5, note: 6 }],
    [['Preis pro Liter', 'Kosten gesamt', 'date'], { datetime: 2, cost: 1 }],
    [
      ['vehicle', 'kind', 'datetime', 'odometer', 'quantity', 'unit', 'cost', 'note', 'consumption_per_100km', 'full'],
      { vehicle: 0, kind: 1, datetime: 2, odometer: 3, quantity: 4, unit: 5, cost: 6, note: 7, consumption: 8, full: 9 },
    ],
    [['Datum', 'Liter', 'Volltank'], { datetime: 0, quantity: 1, full: 2 }],
    [['Datum', 'Menge', 'Teilbetankung'], { datetime: 0, quantity: 1, partial: 2 }],
    [['Date', 'Partial fill', 'Cost'], { datetime: 0, partial: 1, cost: 2 }],
    [['Foo', 'Bar'], {}],
  ];
  for (const [header, want] of cases) {
    const got = Object.fromEntries(Object.entries(guessMapping(header)).filter(([, i]) => i >= 0));
    assert.deepEqual(got, want, header.join(','));
  }
});

test('dates, numbers and kinds in the usual forms', () => {
  const dates = [
    ['2024-05-01', '', '2024-05-01 00:00:00'],
    ['2024-05-01 10:00', '', '2024-05-01 10:00:00'],
    ['2024-05-01T10:00:30Z', '', '2024-05-01 10:00:30'],
    ['01.05.2024', '', '2024-05-01 00:00:00'],
    ['1.5.24', '', '2024-05-01 00:00:00'],
    ['01.05.2024 9:05', '', '2024-05-01 09:05:00'],
    ['01.05.2024, 10:00 Uhr', '', '2024-05-01 10:00:00'],
    ['01.05.2024', '18:30:15', '2024-05-01 18:30:15'],
    ['2024/05/01', '', '2024-05-01 00:00:00'],
    ['29.02.2023', '', null],
    ['2024-13-01', '', null],
    ['2024-05-01 24:00', '', null],
    ['05/01/2024', '', null],
    ['', '', null],
    ['2024-05-01x', '', null],
  ];
  for (const [date, time, want] of dates) assert.equal(parseImportDate(date, time), want, `${date} ${time}`);
  const numbers = [
    ['68,40', ',', '68.40'],
    ['1.234,5', ',', '1234.5'],
    ['1.234', ',', '1234'],
    ['68,40 €', ',', '68.40'],
    ['45 L', '.', '45'],
    ['1,234.5', '.', '1234.5'],
    ["1'234.50", '.', '1234.50'],
    ['-3.5', '.', '-3.5'],
    ['', ',', ''],
    ['12,5', '.', null],
    ['1.2.3', ',', null],
    ['abc', '.', null],
  ];
  for (const [text, decimal, want] of numbers) assert.equal(parseImportNumber(text, decimal), want, `${text} with ${decimal}`);
  const kinds = [
    ['Tanken', 'tankung'],
    ['Refuel', 'tankung'],
    ['Inspektion', 'wartung'],
    ['Ölwechsel', 'wartung'],
    ['Repair', 'reparatur'],
    ['notiz', 'notiz'],
    ['Reifen', 'Reifen'],
    ['', 'wartung'],
  ];
  for (const [text, want] of kinds) assert.equal(importKind(text, 'wartung'), want, text);
});

test('a file becomes POST bodies with text members, in date order, bad rows refused by line', () => {
  const text = [
    'Datum;Kilometerstand;Menge;Einheit;Kosten;Art;Notiz',
    '15.05.2024 08:00;10.500;40,5;L;70,10;Tanken;"zweite; mit ""Zitat"""',
    '01.05.2024 10:00;10.000;45;L;80;Tanken;',
    '32.05.2024;10.600;;;;Wartung;falsches Datum',
    '03.05.2024;10.200;;;150,00;Wartung;"Öl',
    'und Filter"',
    '04.05.2024;viel;;;;Notiz;',
    ';;;;;;',
  ].join('\r\n');
  const file = readImportFile(new TextEncoder().encode(`\ufeff${text}`));
  assert.equal(file.delimiter, ';');
  assert.equal(file.decimal, ',');
  const mapping = guessMapping(file.header);
  const { entries, refused } = buildImport(file.rows, mapping, { vehicleId: 7, decimal: file.decimal, fuel: { id: 1, unit: 'L' } });
  assert.deepEqual(
    entries.map((e) => [e.line, e.body]),
    [
      [3, { vehicle_id: '7', log_type: 'tankung', datetime: '2024-05-01 10:00:00', odometer: '10000', quantity: '45', cost: '80', fuel_id: '1' }],
      [5, { vehicle_id: '7', log_type: 'wartung', datetime: '2024-05-03 00:00:00', odometer: '10200', quantity: '0', cost: '150.00', note: 'Öl\r\nund Filter' }],
      [2, { vehicle_id: '7', log_type: 'tankung', datetime: '2024-05-15 08:00:00', odometer: '10500', quantity: '40.5', cost: '70.10', fuel_id: '1', note: 'zweite; mit "Zitat"' }],
    ],
  );
  assert.deepEqual(
    refused.map((r) => [r.line, r.key]),
    [
      [4, 'import.badDate'],
      [7, 'import.badNumber'],
    ],
  );
  // A second import of the same rows finds them all listed.
  const listed = entries.map((e) => ({
    ...e.body,
    vehicle_id: 7,
    odometer: Number(e.body.odometer),
    quantity: Number(e.body.quantity),
    cost: Number(e.body.cost),
    datetime: e.body.datetime.replace(' ', 'T') + 'Z',
  }));
  assert.deepEqual(withoutKnown(entries, listed), { fresh: [], skipped: 3 });
  assert.equal(withoutKnown(entries, listed.slice(1)).fresh.length, 1);
});

test('malformed files are refused as a whole, naming the line', () => {
  const cases = [
    ['row with too many fields', 'date,cost\n2024-05-01,1\n2024-05-02,2,3\n', 3, 'tooManyFields'],
    ['unbalanced quote', 'date,cost\n2024-05-01,"1\n2024-05-02,2\n', 2, 'unclosedQuote'],
    ['header only', 'date,cost\r\n', 1, 'noRows'],
    ['empty', '', 1, 'empty'],
  ];
  for (const [name, text, line, key] of cases) {
    assert.throws(
      () => readImportFile(text),
      (e) => e instanceof CsvError && e.line === line && e.key === key,
      name,
    );
  }
});

test('export writes both dialects with a BOM and reads back to the same entries', () => {
  const logs = [
    {
      vehicle_name: 'Golf, "blau"',
      vehicle_id: 3,
      log_type: 'tankung',
      datetime: '2024-05-01T10:00:00Z',
      odometer: 10000,
      quantity: 45.5,
      unit: 'L',
      cost: 80.1,
      note: '',
      consumption_per_100km: '7.20 L/100km',
      full_tank: false,
    },
    { vehicle_name: 'Golf, "blau"', vehicle_id: 3, log_type: 'wartung', datetime: '2024-05-03T00:00:00Z', odometer: 10200.5, quantity: 0, cost: 1234.56, note: 'Öl;\nFilter' },
    { vehicle_name: 'Golf, "blau"', vehicle_id: 3, log_type: 'notiz', datetime: '2024-05-04T08:15:00Z', odometer: 0, quantity: 0, cost: 0, note: '=HYPERLINK("x")' },
  ];
  const comma = exportCsv(logs, 'comma', 'en');
  // A partial fill has no full-to-full figure, whatever its per-entry text says.
  assert.equal(comma.split('\r\n')[1], '"Golf, ""blau""",Refuel,2024-05-01 10:00:00,10000,45.5,L,80.1,,,no,');
  assert.ok(comma.includes(`'=HYPERLINK`), 'a formula-like note is kept as text');
  const semicolon = exportCsv(logs, 'semicolon', 'de');
  assert.equal(semicolon.split('\r\n')[1], '"Golf, ""blau""";Tanken;2024-05-01 10:00:00;10000;45,5;L;80,1;;;nein;');
  assert.ok(semicolon.startsWith('\ufeffFahrzeug;Art;Datum;'));
  for (const text of [comma, semicolon]) {
    const file = readImportFile(new TextEncoder().encode(text));
    const { entries, refused } = buildImport(file.rows, guessMapping(file.header), { vehicleId: 9, decimal: file.decimal });
    assert.deepEqual(refused, []);
    assert.deepEqual(
      entries.map((e) => e.body),
      [
        { vehicle_id: '9', log_type: 'tankung', datetime: '2024-05-01 10:00:00', odometer: '10000', quantity: '45.5', cost: '80.1', full_tank: 'false', unit: 'L' },
        { vehicle_id: '9', log_type: 'wartung', datetime: '2024-05-03 00:00:00', odometer: '10200.5', quantity: '0', cost: '1234.56', note: 'Öl;\nFilter' },
        { vehicle_id: '9', log_type: 'notiz', datetime: '2024-05-04 08:15:00', odometer: '0', quantity: '0', cost: '0', note: '=HYPERLINK("x")' },
      ],
    );
  }
});

test('kinds and fuels are written in the chosen language and read back to the stored words', () => {
  const at = (day) => `2024-05-0${day}T10:00:00Z`;
  const logs = [
    { vehicle_name: 'Golf', log_type: 'tankung', datetime: at(1), odometer: 100, quantity: 40, unit: 'L', cost: 70, fuel: { id: 1, name: 'Benzin', unit: 'L' } },
    { vehicle_name: 'Zoe', log_type: 'tankung', datetime: at(2), odometer: 200, quantity: 30, unit: 'kWh', cost: 9, fuel: { id: 3, name: 'Strom', unit: 'kWh' } },
    { vehicle_name: 'Golf', log_type: 'wartung', datetime: at(3), odometer: 300, quantity: 0, cost: 120 },
    { vehicle_name: 'Golf', log_type: 'reparatur', datetime: at(4), odometer: 400, quantity: 0, cost: 50 },
    { vehicle_name: 'Golf', log_type: 'notiz', datetime: at(5), odometer: 500, quantity: 0, cost: 0 },
    { vehicle_name: 'Golf', log_type: 'Reifenwechsel', datetime: at(6), odometer: 600, quantity: 0, cost: 80 },
  ];
  // [language, dialect, kind cells, fuel cells]
  for (const [lang, dialect, kinds, fuels] of [
    ['en', 'comma', ['Refuel', 'Charge', 'Service', 'Repair', 'Note', 'Reifenwechsel'], ['Petrol', 'Electricity', '', '', '', '']],
    ['de', 'semicolon', ['Tanken', 'Laden', 'Wartung', 'Reparatur', 'Notiz', 'Reifenwechsel'], ['Benzin', 'Strom', '', '', '', '']],
  ]) {
    const file = readImportFile(exportCsv(logs, dialect, lang));
    assert.deepEqual(
      file.rows.map((r) => [r.fields[1], r.fields[10]]),
      kinds.map((k, i) => [k, fuels[i]]),
      lang,
    );
    const { entries, refused } = buildImport(file.rows, guessMapping(file.header), { vehicleId: 1, decimal: file.decimal });
    assert.deepEqual(refused, []);
    assert.deepEqual(
      entries.map((e) => e.body.log_type),
      logs.map((l) => l.log_type),
      lang,
    );
  }
  // The app's German labels read back too.
  assert.deepEqual(
    ['Tanken', 'Laden', 'Wartung', 'Reparatur', 'Notiz', 'Refuel'].map((k) => importKind(k)),
    ['tankung', 'tankung', 'wartung', 'reparatur', 'notiz', 'tankung'],
  );
});

test('export follows the chosen units and says so; an import converts back to the stored figures', () => {
  const logs = [
    { vehicle_name: 'Bus', log_type: 'tankung', datetime: '2024-05-01T10:00:00Z', odometer: 10000, quantity: 45.5, unit: 'L', cost: 80.1 },
    { vehicle_name: 'Bus', log_type: 'tankung', datetime: '2024-05-09T10:00:00Z', odometer: 10734.25, quantity: 51.237, unit: 'L', cost: 90 },
    // A reading typed as 6213.7 mi is stored as 9999.980813 km.
    { vehicle_name: 'Bus', log_type: 'wartung', datetime: '2024-05-10T10:00:00Z', odometer: 9999.980813, quantity: 0, unit: '', cost: 120 },
    { vehicle_name: 'Zoe', log_type: 'tankung', datetime: '2024-05-11T10:00:00Z', odometer: 800, quantity: 31.5, unit: 'kWh', cost: 12.3 },
  ];
  const stored = [
    ['10000', '45.5', 'L'],
    ['10734.25', '51.237', 'L'],
    ['9999.980813', '0', undefined],
    ['800', '31.5', 'kWh'],
  ];
  // [units, language and dialect, header of odometer, quantity, unit, cost; first row's cells]
  for (const [units, lang, dialect, header, first] of [
    [{ distance: 'km', volume: 'L', currency: 'EUR' }, 'en', 'comma', 'odometer (km),quantity (L),unit,cost (EUR)', '10000,45.5,L,80.1'],
    [{ distance: 'mi', volume: 'usgal', currency: 'USD' }, 'en', 'comma', 'odometer (mi),quantity (gal US),unit,cost (USD)', '6213.7119224,12.0198284,gal US,80.1'],
    [{ distance: 'mi', volume: 'impgal', currency: 'GBP' }, 'de', 'semicolon', 'Kilometerstand (mi);Menge (gal UK);Einheit;Kosten (GBP)', '6213,7119224;10,0086008;gal UK;80,1'],
  ]) {
    const text = exportCsv(logs, dialect, lang, units);
    const [head, row] = text.replace(/^\ufeff/, '').split('\r\n');
    const cut = (line) =>
      line
        .split(dialect === 'comma' ? ',' : ';')
        .slice(3, 7)
        .join(dialect === 'comma' ? ',' : ';');
    assert.equal(cut(head), header);
    assert.equal(cut(row), first);
    const file = readImportFile(text);
    const mapping = guessMapping(file.header);
    assert.deepEqual(headerUnits(file.header, mapping), { distance: units.distance, volume: units.volume });
    const { entries, refused } = buildImport(file.rows, mapping, { vehicleId: 1, decimal: file.decimal, units: headerUnits(file.header, mapping) });
    assert.deepEqual(refused, []);
    assert.deepEqual(
      entries.map((e) => [e.body.odometer, e.body.quantity, e.body.unit]),
      stored,
      `${units.distance}/${units.volume}`,
    );
  }
  // Figures typed in miles and gallons go out with the digits they were typed with.
  const typed = { vehicle_name: 'Bus', log_type: 'tankung', datetime: '2024-05-12T10:00:00Z', odometer: 16496.661139, quantity: 37.854118, unit: 'L', cost: 40 };
  assert.equal(exportCsv([typed], 'comma', 'en', { distance: 'mi', volume: 'usgal', currency: 'USD' }).split('\r\n')[1].split(',').slice(3, 5).join(','), '10250.55,10');
  // A file of another app with gallons in its header and no unit column fills the vehicle's
  // litres; a kWh vehicle's quantities stay as they are.
  const file = readImportFile('date,odometer (mi),quantity (gal US)\n2024-05-01,100,10\n');
  const mapping = guessMapping(file.header);
  const read = (fuel) => buildImport(file.rows, mapping, { vehicleId: 1, fuel, units: headerUnits(file.header, mapping) }).entries[0].body;
  assert.deepEqual([read({ id: 1, unit: 'L' }).odometer, read({ id: 1, unit: 'L' }).quantity, read({ id: 1, unit: 'L' }).fuel_id], ['160.9344', '37.854118', '1']);
  assert.equal(read({ id: 4, unit: 'kWh' }).quantity, '10');
});

test('the consumption column holds the full-to-full figure the app shows, in the chosen unit named in the header', () => {
  const refuel = (id, unit, extra = {}) => ({
    id,
    vehicle_name: 'Car',
    log_type: 'tankung',
    datetime: `2024-05-0${id}T10:00:00Z`,
    odometer: id * 500,
    quantity: 40,
    unit,
    cost: 70,
    ...extra,
  });
  const logs = [
    refuel(1, 'L', { consumption_per_100km: '6.58 L/100km' }),
    refuel(2, 'L', { consumption_per_100km: '2.21 L/100km', full_tank: false }),
    refuel(3, 'L', { consumption_per_100km: '9.60 L/100km' }),
    refuel(4, 'kWh', { consumption_per_100km: '17.10 kWh/100km' }),
    { id: 5, vehicle_name: 'Car', log_type: 'wartung', datetime: '2024-05-05T10:00:00Z', odometer: 2600, quantity: 0, cost: 90, consumption_per_100km: '1.00 L/100km' },
  ];
  // The statistics' chains: the first fill opens one, the partial one has no figure.
  const fills = fillStates({
    unit: 'L/100km',
    fills: [
      { log_id: 1, value: null },
      { log_id: 2, value: null, full_tank: false },
      { log_id: 3, value: 6.7 },
    ],
  });
  fillStates({ unit: 'kWh/100km', fills: [{ log_id: 4, value: 17.1 }] }).forEach((state, id) => fills.set(id, state));
  // [units, dialect, language, header cell, cells of the five rows]
  for (const [units, dialect, lang, header, cells] of [
    [{ consumption: 'l100', electric: 'kwh100', distance: 'km' }, 'comma', 'en', 'consumption (L/100 km, kWh/100 km)', ['', '', '6.70', '17.10', '']],
    [{ consumption: 'mpgus', electric: 'kwh100', distance: 'mi' }, 'comma', 'en', 'consumption (mpg (US), kWh/100 mi)', ['', '', '35.11', '27.52', '']],
    [{ consumption: 'kml', electric: 'mikwh', distance: 'km' }, 'semicolon', 'de', 'Verbrauch (km/L, mi/kWh)', ['', '', '14,93', '3,63', '']],
  ]) {
    const file = readImportFile(exportCsv(logs, dialect, lang, readUnits(units), fills));
    assert.equal(file.header[8], header);
    assert.deepEqual(
      file.rows.map((r) => r.fields[8]),
      cells,
      header,
    );
    assert.equal(guessMapping(file.header).consumption, 8, 'the importer still recognises the column and leaves it out');
  }
});

test('the protective apostrophe comes off only where the export put it: every text survives export and import', () => {
  // [text as stored, cell as exported]
  const cases = [
    ['=SUM(A1)', "'=SUM(A1)"],
    ['+49 170', "'+49 170"],
    ['-5 °C', "'-5 °C"],
    ['@home', "'@home"],
    ['\tTab', "'\tTab"],
    ["'=x", "''=x"],
    ["''@x", "'''@x"],
    ["'plain", "'plain"],
    ["it's = fine", "it's = fine"],
    ["'", "'"],
    ['', ''],
  ];
  for (const [text, cell] of cases) {
    assert.equal(writeTextCell(text), cell, text);
    assert.equal(readTextCell(cell), text, cell);
  }
  // Through a whole file: the note and the unit keep their apostrophes.
  const logs = cases.map(([text], i) => ({
    vehicle_name: 'Bus',
    log_type: 'notiz',
    datetime: `2024-05-${String(i + 1).padStart(2, '0')}T00:00:00Z`,
    odometer: 1,
    quantity: 0,
    cost: 0,
    note: text,
    unit: text,
  }));
  const file = readImportFile(exportCsv(logs, 'semicolon', 'de'));
  const { entries } = buildImport(file.rows, guessMapping(file.header), { vehicleId: 1, decimal: file.decimal });
  assert.deepEqual(
    entries.map((e) => [e.body.note ?? '', e.body.unit ?? '']),
    cases.map(([text]) => [text, text]),
  );
  // A file exported before the apostrophe was doubled reads as it did.
  assert.equal(readTextCell("'=HYPERLINK(1)"), '=HYPERLINK(1)');
});

test('hostile files are refused early with their limit, and the parser keeps no stack per field', () => {
  const wide = (n) => `${Array.from({ length: n }, (_, i) => `c${i}`).join(',')}\n${'1,'.repeat(n - 1)}1\n`;
  const cases = [
    ['200,000 columns', wide(200_000), 1, 'tooManyColumns'],
    ['a data row wider than the limit', `a,b\n${'1,'.repeat(70)}1\n`, 2, 'tooManyColumns'],
    ['18 MB of quotes', '"'.repeat(18e6), 1, 'longField'],
    ['a long unquoted cell', `date,note\n2024-05-01,${'x'.repeat(20_000)}\n`, 2, 'longField'],
    ['a quoted cell of doubled quotes', `date,note\n2024-05-01,"${'""'.repeat(10_001)}"\n`, 2, 'longField'],
    ['six million empty quoted rows', 'date\n' + '""\n'.repeat(6e6), IMPORT_LIMITS.maxRows + 2, 'tooManyRows'],
  ];
  for (const [name, text, line, key] of cases) {
    assert.throws(
      () => readImportFile(new TextEncoder().encode(text)),
      (e) => e instanceof CsvError && e.key === key && e.line === line,
      name,
    );
  }
  // Right at the limits a file still reads: 64 columns and a note of 10,000 characters,
  // one made of doubled quotes.
  const note = '"'.repeat(IMPORT_LIMITS.maxLength);
  const file = readImportFile(`${wide(64).split('\n')[0]}\n${'1,'.repeat(63)}"${note.replaceAll('"', '""')}"\n`);
  assert.equal(file.header.length, 64);
  assert.equal(file.rows[0].fields[63], note);
});

test('a full/partial column: its words in both languages, its direction, and rows it cannot read', () => {
  // [cell, as read in a full column, as read in a partial column]
  const cases = [
    ['', true, true],
    ['ja', true, false],
    ['Nein', false, true],
    ['yes', true, false],
    ['no', false, true],
    ['x', true, false],
    ['voll', true, true],
    ['Teil', false, false],
    ['full', true, true],
    ['partial', false, false],
    ['vielleicht', null, null],
  ];
  for (const [cell, full, partial] of cases) {
    assert.equal(importFull(cell, 'full'), full, `full column: ${cell}`);
    assert.equal(importFull(cell, 'partial'), partial, `partial column: ${cell}`);
  }
  const file = readImportFile('Datum;Art;Liter;Teilbetankung\n01.05.2024;Tankung;20;ja\n02.05.2024;Tankung;40;nein\n03.05.2024;Wartung;;ja\n04.05.2024;Tankung;30;oft\n');
  const { entries, refused } = buildImport(file.rows, guessMapping(file.header), { vehicleId: 1, decimal: file.decimal });
  assert.deepEqual(
    entries.map((e) => [e.body.datetime.slice(0, 10), e.body.full_tank]),
    [
      ['2024-05-01', 'false'],
      ['2024-05-02', undefined],
      ['2024-05-03', undefined],
    ],
  );
  assert.deepEqual(refused, [{ line: 5, key: 'import.badFull', vars: { value: 'oft' } }]);
});
