// Units: what is typed comes back as typed, and consumption reads as the chosen figure.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createFormat } from '../../frontend/js/format.js';
import { consumptionAs, distanceFromKm, distanceToKmText, readUnits, volumeFromStored, volumeToStoredText } from '../../frontend/js/units.js';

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
  assert.equal(de.quantity(45.4609, 'L'), '10 gal (UK)');
  assert.equal(de.quantity(40, 'kWh'), '40 kWh');
  assert.equal(de.consumptionText('5.00 L/100km'), '20,00 km/L');
  assert.equal(de.currencySign(), 'CHF');
  assert.equal(createFormat('en-GB', 'USD').currencySign(), 'US$');
  assert.equal(createFormat('en-GB').km(12.5), '12.5 km');
});
