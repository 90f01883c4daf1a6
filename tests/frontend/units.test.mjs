// Units: what is typed comes back as typed, and consumption reads as the chosen figure.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createFormat } from '../../frontend/js/format.js';
import { parseNumber } from '../../frontend/js/format.js';
import { consumptionAs, defaultCurrency, distanceFromKm, distanceToKmText, formValues, readUnits, volumeFromStored, volumeToStoredText } from '../../frontend/js/units.js';

const shown = (value, digits) => Number(value.toFixed(digits));

test('a figure typed in miles or gallons is stored in the API units and shows again as typed', () => {
  for (const typed of [0.1, 1, 12.34, 999.99, 10000, 123456.78, 999999.99]) {
    for (const unit of ['km', 'mi']) {
      const stored = Number(distanceToKmText(typed, unit));
      assert.equal(shown(distanceFromKm(stored, unit), 2), typed, `${typed} ${unit} stored as ${stored}`);
    }
    for (const unit of ['L', 'usgal', 'impgal']) {
      const stored = Number(volumeToStoredText(typed, 'L', unit));
      assert.equal(shown(volumeFromStored(stored, 'L', unit), 3), typed, `${typed} ${unit} stored as ${stored}`);
    }
  }
  assert.equal(distanceToKmText(100, 'mi'), '160.9344');
  assert.equal(volumeToStoredText(10, 'L', 'usgal'), '37.854118');
  // Electricity stays in kWh whatever the volume choice.
  assert.equal(volumeToStoredText(40, 'kWh', 'usgal'), '40');
});

test('consumption reads as the chosen figure', () => {
  const cases = [
    [7.2, 'L', { consumption: 'l100' }, 7.2, 'L/100 km'],
    [5, 'L', { consumption: 'kml' }, 20, 'km/L'],
    [7.84, 'L', { consumption: 'mpgus' }, 30.0, 'mpg (US)'],
    [7.84, 'L', { consumption: 'mpguk' }, 36.03, 'mpg (UK)'],
    [0, 'L', { consumption: 'kml' }, null, 'km/L'],
    [17.1, 'kWh', { electric: 'kwh100' }, 17.1, 'kWh/100 km'],
    [17.1, 'kWh', { electric: 'mikwh', consumption: 'mpgus' }, 3.63, 'mi/kWh'],
  ];
  for (const [per100, fuel, choice, value, unit] of cases) {
    const got = consumptionAs(per100, fuel, readUnits(choice));
    assert.deepEqual({ value: got.value === null ? null : shown(got.value, 2), unit: got.unit }, { value, unit }, `${per100} ${fuel} ${JSON.stringify(choice)}`);
  }
  assert.deepEqual(readUnits({ distance: 'parsec', volume: 'usgal' }), { distance: 'km', volume: 'usgal', consumption: 'l100', electric: 'kwh100', currency: 'EUR' });
});

test('formats show the chosen units and currency, stored values unchanged', () => {
  const de = createFormat('de-DE', 'CHF', readUnits({ distance: 'mi', volume: 'impgal', consumption: 'kml' }));
  assert.equal(de.km(16093.44), '10.000 mi');
  assert.equal(de.quantity(45.4609, 'L'), '10 UK gal');
  assert.equal(de.quantity(40, 'kWh'), '40 kWh');
  assert.equal(de.consumptionText('5.00 L/100km'), '20,00 km/L');
  assert.equal(de.currencySign(), 'CHF');
  assert.equal(createFormat('en-GB', 'USD').currencySign(), 'US$');
  assert.equal(createFormat('en-GB').km(12.5), '12.5 km');
});

test('an entry put back into a form shows its figures in the units chosen, and saving it stores the same figures', () => {
  const mi = readUnits({ distance: 'mi', volume: 'usgal' });
  const km = readUnits({});
  // [case, entry (listing numbers or a queued request's texts), fuel unit, units, language, form]
  const cases = [
    [
      'queued in km and L, miles and gallons shown',
      { odometer: '16093.44', quantity: '37.854118', cost: '68.4' },
      'L',
      mi,
      'en',
      { odometer: '10000', quantity: '10', cost: '68.4' },
    ],
    ['a hundredth of a mile typed stays', { odometer: 16496.661139, quantity: 0, cost: 0 }, 'L', mi, 'en', { odometer: '10250.55', quantity: '', cost: '' }],
    ['German decimal mark', { odometer: '16496.661139', quantity: '3.785412', cost: '1.5' }, 'L', mi, 'de', { odometer: '10250,55', quantity: '1', cost: '1,5' }],
    ['km and L keep every digit', { odometer: 12345.67, quantity: 40.1234, cost: 68.456 }, 'L', km, 'en', { odometer: '12345.67', quantity: '40.1234', cost: '68.456' }],
    ['kWh stays kWh under gallons', { odometer: '100', quantity: '17.25', cost: '5' }, 'kWh', mi, 'en', { odometer: '62.14', quantity: '17.25', cost: '5' }],
  ];
  for (const [name, entry, fuelUnit, units, lang, form] of cases) {
    const values = formValues(entry, fuelUnit, units, lang);
    assert.deepEqual(values, form, name);
    // Saving converts once: the figures typed in the API's units again.
    if (name.startsWith('queued')) {
      assert.equal(distanceToKmText(parseNumber(values.odometer, lang).value, units.distance), entry.odometer, name);
      assert.equal(volumeToStoredText(parseNumber(values.quantity, lang).value, fuelUnit, units.volume), entry.quantity, name);
    }
  }
});

test('the currency follows the browser region until one is chosen', () => {
  const cases = [
    [['en-GB', 'en'], {}, 'GBP'],
    [['en-US'], {}, 'USD'],
    [['en'], {}, 'USD'],
    [['de-CH', 'de'], {}, 'CHF'],
    [['de'], {}, 'EUR'],
    [['fr-BE'], {}, 'EUR'],
    [['ja-JP'], {}, 'EUR'],
    [['not a tag', 'en-GB'], {}, 'GBP'],
    [[], {}, 'EUR'],
    [['en-GB'], { currency: 'EUR' }, 'EUR'],
    [['de-CH'], { currency: 'USD', distance: 'mi' }, 'USD'],
    [['en-US'], { currency: 'XYZ' }, 'USD'],
  ];
  for (const [locales, stored, currency] of cases) assert.equal(readUnits(stored, defaultCurrency(locales)).currency, currency, `${locales} ${JSON.stringify(stored)}`);
});
