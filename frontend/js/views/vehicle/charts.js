// The vehicle page's charts: consumption per refuel (or charge) over time, costs per month (or quarter,
// or year, when the entries span more) by kind and the price per unit over time, each with
// its figures as a table.
import { barChart, chartCard, lineChart } from '../../chart.js';
import { h } from '../../dom.js';
import { KINDS, costPerPeriod, fillPoints, fuelUnitOf, monthEntries, pricePointsOf } from '../../stats.js';
import { mergeByDay, weightedMean } from '../../scale.js';
import { volumeWord } from '../../unit-text.js';
import { consumptionAs, priceFromStored, volumeLabel } from '../../units.js';
import { wordsFor } from '../../ui/entries.js';
import { emptyState } from '../../ui/feedback.js';

// statistics: the period's figures from the statistics route (full-to-full consumption per
// fill, costs per month and kind, price per refuel). The charts follow their width until
// signal aborts.
export function chartsSection(ctx, { statistics, signal }) {
  const consumption = statistics.consumption;
  const unit = fuelUnitOf(consumption?.unit);
  // A refuel's quantity weighs its price: the average is what all the fuel cost together.
  const quantities = new Map((consumption?.fills ?? []).map((f) => [f.log_id, f.quantity]));
  const prices = pricePointsOf(statistics.price_per_unit, unit).map((p) => ({ ...p, day: dayOf(p), weight: quantities.get(p.log_id) ?? 0 }));
  const figures = fillPoints(consumption).map((p) => ({ ...p, day: dayOf(p) }));
  const words = wordsFor(unit);
  return h(
    'div',
    { class: 'charts' },
    consumptionChart(ctx, words, figures, consumption?.average ?? null, signal),
    costChart(ctx, monthEntries(statistics.months), signal),
    priceChart(ctx, words, unit, prices, signal),
  );
}

const dayOf = (p) => String(p.datetime).slice(0, 10);

// What a unit of fuel cost at each refuel, per the unit shown. Refuels of one day draw as
// one point at what their fuel cost together; the table keeps each one.
function priceChart(ctx, words, vehicleUnit, raw, signal) {
  const { t, fmt } = ctx;
  const fuelUnit = raw.at(-1)?.unit;
  const own = raw.filter((p) => p.unit === fuelUnit);
  const shown = (p) => ({ ...p, stored: p.value, value: priceFromStored(p.value, p.unit, fmt.units.volume) });
  const points = own.map(shown);
  if (points.length === 0) return noChart(t('chart.price', { unit: volumeWord(t, vehicleUnit, fmt.units.volume) }), t(words('chart.priceEmpty')));
  const unit = volumeLabel(fuelUnit, fmt.units.volume);
  const text = (p) => fmt.unitPriceOf(p.stored, p.unit);
  const low = points.reduce((a, b) => (b.value < a.value ? b : a));
  const high = points.reduce((a, b) => (b.value > a.value ? b : a));
  // The price of all the fuel together, as the dashed line and in the caption.
  const average = weightedMean(own);
  const drawn = mergeByDay(own).map(shown);
  return chartCard({
    title: t('chart.price', { unit: volumeWord(t, fuelUnit, fmt.units.volume) }),
    summary: t(words('chart.priceSummary'), { count: fmt.number(points.length, 0), min: text(low), max: text(high), avg: fmt.unitPriceOf(average, fuelUnit) }, points.length),
    draw: drawLine(fmt, {
      points: drawn,
      label: text,
      digits: 2,
      unit: `${fmt.currencySign()}/${unit}`,
      cover: [low.value, high.value],
      average: points.length > 1 ? priceFromStored(average, fuelUnit, fmt.units.volume) : null,
    }),
    tableLabel: t('chart.asTable'),
    table: () =>
      h(
        'table',
        {},
        h('thead', {}, h('tr', {}, h('th', { scope: 'col' }, t('entry.datetime')), h('th', { scope: 'col' }, t('entry.pricePerUnitColumn')))),
        h(
          'tbody',
          {},
          [...points].reverse().map((p) => h('tr', {}, h('td', {}, fmt.dateTime(p.datetime)), h('td', {}, text(p)))),
        ),
      ),
    signal,
  });
}

// A line chart's drawing at the card's width, with the texts that name it.
const drawLine = (fmt, options) => (width, titleId, descId) => lineChart({ ...options, width, fmt, titleId, descId });

const noChart = (title, text) => h('section', { class: 'card chart-card' }, h('h3', {}, title), emptyState(text));

// figures: the full-to-full figure of each fill that ends a chain; average: the period's
// full-to-full average (fuel over distance), the same figure as the report's headline.
function consumptionChart(ctx, words, own, average, signal) {
  const { t, fmt } = ctx;
  // Plotted in the consumption unit shown (km/L and mpg rise where L/100 km falls); the
  // stored figure stays beside it for the texts.
  const shown = (p) => ({ ...p, stored: p.value, value: fmt.consumptionValue(p.value, p.unit) });
  const points = own.map(shown).filter((p) => p.value !== null);
  if (points.length === 0) return noChart(t(words('chart.consumption')), t(words('chart.consumptionEmpty')));
  const low = points.reduce((a, b) => (b.value < a.value ? b : a));
  const high = points.reduce((a, b) => (b.value > a.value ? b : a));
  const fuelUnit = points.at(-1).unit;
  const same = own.filter((p) => p.unit === fuelUnit);
  // Fills of one day draw as one point: a split fill is no vertical wall on a years' axis.
  const drawn = mergeByDay(same)
    .map(shown)
    .filter((p) => p.value !== null);
  return chartCard({
    title: t(words('chart.consumption')),
    summary: t(
      words('chart.consumptionSummary'),
      {
        count: fmt.number(points.length, 0),
        min: fmt.consumption(low.stored, low.unit),
        max: fmt.consumption(high.stored, high.unit),
        avg: average === null ? '–' : fmt.consumption(average, fuelUnit),
      },
      points.length,
    ),
    draw: drawLine(fmt, {
      points: drawn,
      unit: consumptionAs(1, fuelUnit, fmt.units).unit,
      cover: [low.value, high.value],
      average: points.length > 1 && average !== null ? fmt.consumptionValue(average, fuelUnit) : null,
    }),
    tableLabel: t('chart.asTable'),
    table: () =>
      h(
        'table',
        {},
        h(
          'thead',
          {},
          h(
            'tr',
            {},
            h('th', { scope: 'col' }, t('entry.datetime')),
            h('th', { scope: 'col' }, t.reading('vehicle.odometer', fmt.units.distance)),
            h('th', { scope: 'col' }, t('entry.consumption')),
          ),
        ),
        h(
          'tbody',
          {},
          [...points].reverse().map((p) => h('tr', {}, h('td', {}, fmt.dateTime(p.datetime)), h('td', {}, fmt.km(p.odometer)), h('td', {}, fmt.consumption(p.stored, p.unit)))),
        ),
      ),
    signal,
  });
}

// A bar's name on the axis and in full, for months, quarters and years.
function barLabels({ t, fmt }, step) {
  const quarter = (m) => (m.mo + 2) / 3;
  if (step === 'year') return { label: (m) => String(m.y), longLabel: (m) => String(m.y) };
  if (step === 'quarter')
    return { label: (m) => t('chart.quarterShort', { q: quarter(m), year: String(m.y).slice(-2) }), longLabel: (m) => t('chart.quarterLong', { q: quarter(m), year: m.y }) };
  return { label: (m) => fmt.month(m.y, m.mo), longLabel: (m) => fmt.longMonth(m.y, m.mo) };
}

function costChart(ctx, logs, signal) {
  const { t, fmt } = ctx;
  const { step, bars: months, omitted } = costPerPeriod(logs);
  const title = t(`chart.costs.${step}`);
  if (months.length === 0) return noChart(title, t('chart.costsEmpty'));
  const { label: barLabel, longLabel } = barLabels(ctx, step);
  const kinds = [...KINDS, 'other'].filter((k) => months.some((m) => m.kinds[k]));
  const label = (k) => (k === 'other' ? t('kind.other') : t(`kind.${k}`));
  const legend = h(
    'ul',
    { class: 'legend' },
    kinds.map((k) => h('li', { class: `kind-${k}` }, h('span', { class: 'dot', 'aria-hidden': 'true' }), label(k))),
  );
  return chartCard({
    title,
    summary: t('chart.costsSummary', {
      from: longLabel(months[0]),
      to: longLabel(months.at(-1)),
      total: fmt.sum(months.reduce((s, m) => s + m.total, 0)),
    }),
    note: omitted > 0 ? t('chart.costsOmitted', { total: fmt.sum(omitted), from: longLabel(months[0]) }) : null,
    legend,
    draw: (width, titleId, descId) => barChart({ months, kinds, width, fmt, label: barLabel, longLabel, titleId, descId, unit: fmt.currencySign() }),
    tableLabel: t('chart.asTable'),
    table: () =>
      h(
        'table',
        {},
        h(
          'thead',
          {},
          h(
            'tr',
            {},
            h('th', { scope: 'col' }, t(`chart.period.${step}`)),
            kinds.map((k) => h('th', { scope: 'col' }, label(k))),
            h('th', { scope: 'col' }, t('costs.total')),
          ),
        ),
        h(
          'tbody',
          {},
          [...months].reverse().map((m) =>
            h(
              'tr',
              {},
              h('th', { scope: 'row' }, longLabel(m)),
              kinds.map((k) => h('td', {}, m.kinds[k] ? fmt.sum(m.kinds[k]) : '–')),
              h('td', {}, fmt.sum(m.total)),
            ),
          ),
        ),
      ),
    signal,
  });
}
