// Units: what is typed comes back as typed, and consumption reads as the chosen figure.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createFormat } from '../../frontend/js/format.js';
import { parseNumber } from '../../frontend/js/format.js';
import { createTranslator, loadTexts, regionLocale } from '../../frontend/js/i18n.js';
import {
  consumptionAs,
  defaultCurrency,
  distanceFromKm,
  distanceToKmText,
  readUnits,
  resolveUnits,
  volumeFromStored,
  volumeLabel,
  volumeToStoredText,
} from '../../frontend/js/units.js';
import { formValues, volumeWord } from '../../frontend/js/unit-text.js';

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
    // A reading typed whole in km shows whole in miles: left alone it is sent as stored.
    ['kWh stays kWh under gallons', { odometer: '100', quantity: '17.25', cost: '5' }, 'kWh', mi, 'en', { odometer: '62', quantity: '17.25', cost: '5' }],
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

test("the logbook's currency holds on every device; a unit is the device's own choice, else the logbook's", () => {
  // [case, logbook settings, device choice, region's currency, currency and distance shown]
  const cases = [
    ['nothing chosen: the region', {}, {}, 'USD', ['USD', 'km']],
    ["the logbook's currency over the region and over one chosen here before", { currency: 'EUR' }, { currency: 'GBP' }, 'USD', ['EUR', 'km']],
    ['a currency chosen here counts until the logbook has one', {}, { currency: 'GBP' }, 'USD', ['GBP', 'km']],
    ["the logbook's default units", { distance: 'mi' }, {}, 'EUR', ['EUR', 'mi']],
    ["this device's own units over the logbook's", { distance: 'mi' }, { distance: 'km' }, 'EUR', ['EUR', 'km']],
    ['a currency beyond the choices offered', { currency: 'SEK' }, {}, 'EUR', ['SEK', 'km']],
  ];
  for (const [name, logbook, device, region, want] of cases) {
    const units = resolveUnits(logbook, device, region);
    assert.deepEqual([units.currency, units.distance], want, name);
  }
});

test('labels carry their unit, and English reads as the browser region writes it', async () => {
  await loadTexts('en', ['offline']);
  // [browser languages, locale, price label, plate label, money, short month]
  const regions = [
    [['en-US'], 'en-US', 'Price per gallon', 'License plate', '$9,221.47', 'Sep 26'],
    [['en'], 'en-US', 'Price per gallon', 'License plate', '$9,221.47', 'Sep 26'],
    [['en-GB', 'en'], 'en-GB', 'Price per gallon', 'Licence plate', '£9,221.47', 'Sept 26'],
    [['de-DE', 'en'], 'en-US', 'Price per gallon', 'License plate', '€9,221.47', 'Sep 26'],
    [['de-DE'], 'en-GB', 'Price per gallon', 'Licence plate', '€9,221.47', 'Sept 26'],
  ];
  for (const [languages, locale, price, plate, money, month] of regions) {
    assert.equal(regionLocale('en', languages), locale, String(languages));
    const t = createTranslator('en', locale);
    const fmt = createFormat(t.locale, readUnits({}, defaultCurrency(languages)).currency);
    assert.deepEqual(
      [t('chart.price', { unit: volumeWord(t, 'L', 'usgal') }), t('vehicle.plate'), fmt.sum(9221.47), fmt.month(2026, 9)],
      [price, plate, money, month],
      String(languages),
    );
  }
  // [units, fuel unit, quantity label, consumption unit, price per unit]
  const labels = [
    [{ volume: 'usgal', distance: 'mi', consumption: 'mpgus' }, 'L', 'US gal', 'mpg (US)', '€6.473/US gal'],
    [{ volume: 'impgal', distance: 'mi', consumption: 'mpguk' }, 'L', 'UK gal', 'mpg (UK)', '€7.774/UK gal'],
    [{ volume: 'L', distance: 'km' }, 'L', 'L', 'L/100 km', '€1.710/L'],
    [{ volume: 'usgal', distance: 'mi', electric: 'kwh100' }, 'kWh', 'kWh', 'kWh/100 mi', '€0.350/kWh'],
    [{ volume: 'usgal', distance: 'mi', electric: 'mikwh' }, 'kWh', 'kWh', 'mi/kWh', '€0.350/kWh'],
  ];
  for (const [choice, fuel, quantity, consumption, price] of labels) {
    const units = readUnits(choice);
    const fmt = createFormat('en-IE', 'EUR', units);
    assert.deepEqual(
      [volumeLabel(fuel, units.volume), consumptionAs(7, fuel, units).unit, fmt.unitPriceOf(fuel === 'kWh' ? 0.35 : 1.71, fuel)],
      [quantity, consumption, price],
      JSON.stringify(choice),
    );
  }
});

test('a reading shows whole unless it was typed with decimals, in either unit', () => {
  const mi = readUnits({ distance: 'mi' });
  // [stored km, shown in miles, shown in km]
  const cases = [
    [101600, '63,131 mi', '101,600 km'],
    [Number(distanceToKmText(63131, 'mi')), '63,131 mi', '101,599.5 km'],
    [Number(distanceToKmText(10250.55, 'mi')), '10,250.55 mi', '16,496.66 km'],
    [12345.6, '7,671.2 mi', '12,345.6 km'],
  ];
  for (const [km, inMiles, inKm] of cases) assert.deepEqual([createFormat('en-GB', 'EUR', mi).km(km), createFormat('en-GB').km(km)], [inMiles, inKm], String(km));
});
