// The vehicle page's consumption report for the chosen period: the full-to-full average,
// distance, fuel and costs as four figures, and the costs per kind.
import { figure, h } from '../../dom.js';
import { fuelUnitOf } from '../../stats.js';
import { costSummary, wordsFor } from '../../ui/entries.js';

// statistics: the statistics route's figures for the period.
export function reportSection(ctx, statistics) {
  const { t, fmt } = ctx;
  const unit = fuelUnitOf(statistics.consumption?.unit);
  const avg = statistics.consumption?.average;
  const total = statistics.cost_total ?? 0;
  const words = wordsFor(unit);
  const stat = (label, value, note) =>
    h('div', { class: 'stat' }, h('p', { class: 'stat-label' }, label), h('p', { class: 'stat-value' }, figure(value)), note ? h('p', { class: 'stat-note' }, note) : null);
  return [
    h(
      'div',
      { class: 'stats' },
      stat(t('report.average'), avg ? fmt.consumption(avg, unit) : '—', avg ? null : t(words('report.needTwo'))),
      stat(t('report.distance'), fmt.km(statistics.distance ?? 0)),
      stat(t(unit === 'kWh' ? 'report.charged' : 'report.fuel'), fmt.quantity(statistics.fuel_total ?? 0, unit)),
      stat(t('report.costs'), fmt.sum(total)),
    ),
    h('section', { class: 'card' }, h('h2', {}, t('costs.title')), total > 0 ? costSummary(ctx, statistics.cost_by_kind) : h('p', { class: 'muted' }, t('costs.none'))),
  ];
}
