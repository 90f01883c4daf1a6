// The vehicle page's charts: consumption per refuel over time, costs per month (or quarter,
// or year, when the entries span more) by kind and the price per unit over time, each with
// its figures as a table.
import { barChart, chartCard, lineChart } from '../../chart.js';
import { h } from '../../dom.js';
import { KINDS, costPerPeriod, fillPoints, fuelUnitOf, monthEntries, pricePointsOf } from '../../stats.js';
import { priceFromStored, volumeLabel } from '../../units.js';
import { emptyState } from '../../ui/feedback.js';

// statistics: the period's figures from the statistics route (full-to-full consumption per
// fill, costs per month and kind, price per refuel). The charts follow their width until
// signal aborts.
export function chartsSection(ctx, { statistics, signal }) {
  const unit = fuelUnitOf(statistics.consumption?.unit);
  return h(
    'div',
    { class: 'charts' },
    consumptionChart(ctx, fillPoints(statistics.consumption), signal),
    costChart(ctx, monthEntries(statistics.months), signal),
    priceChart(ctx, pricePointsOf(statistics.price_per_unit, unit), signal),
  );
}

// What a unit of fuel cost at each refuel, per the unit shown.
function priceChart(ctx, prices, signal) {
  const { t, fmt } = ctx;
  const points = prices.map((p) => ({ ...p, stored: p.value, value: priceFromStored(p.value, p.unit, fmt.units.volume) }));
  if (points.length === 0) return noChart(t('chart.price'), t('chart.priceEmpty'));
  const unit = volumeLabel(points[0].unit, fmt.units.volume);
  const text = (p) => fmt.unitPriceOf(p.stored, p.unit);
  const low = points.reduce((a, b) => (b.value < a.value ? b : a));
  const high = points.reduce((a, b) => (b.value > a.value ? b : a));
  return chartCard({
    title: t('chart.price', { unit }),
    summary: t('chart.priceSummary', { count: fmt.number(points.length, 0), min: text(low), max: text(high) }, points.length),
    draw: (width, titleId, descId) => lineChart({ points, width, fmt, titleId, descId, label: text, digits: 2 }),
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

const noChart = (title, text) => h('section', { class: 'card chart-card' }, h('h3', {}, title), emptyState(text));

// figures: the full-to-full figure of each fill that ends a chain.
function consumptionChart(ctx, figures, signal) {
  const { t, fmt } = ctx;
  // Plotted in the consumption unit shown (km/L and mpg rise where L/100 km falls); the
  // stored figure stays beside it for the texts.
  const points = figures.map((p) => ({ ...p, stored: p.value, value: fmt.consumptionValue(p.value, p.unit) })).filter((p) => p.value !== null);
  if (points.length === 0) return noChart(t('chart.consumption'), t('chart.consumptionEmpty'));
  const low = points.reduce((a, b) => (b.value < a.value ? b : a));
  const high = points.reduce((a, b) => (b.value > a.value ? b : a));
  return chartCard({
    title: t('chart.consumption'),
    summary: t(
      'chart.consumptionSummary',
      {
        count: fmt.number(points.length, 0),
        min: fmt.consumption(low.stored, low.unit),
        max: fmt.consumption(high.stored, high.unit),
      },
      points.length,
    ),
    draw: (width, titleId, descId) => lineChart({ points, width, fmt, titleId, descId }),
    tableLabel: t('chart.asTable'),
    table: () =>
      h(
        'table',
        {},
        h(
          'thead',
          {},
          h('tr', {}, h('th', { scope: 'col' }, t('entry.datetime')), h('th', { scope: 'col' }, t('vehicle.odometer')), h('th', { scope: 'col' }, t('entry.consumption'))),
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
    draw: (width, titleId, descId) => barChart({ months, kinds, width, fmt, label: barLabel, longLabel, titleId, descId }),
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
