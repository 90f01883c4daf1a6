// The vehicle page's consumption report for the chosen period: average consumption,
// distance, fuel and costs as four figures, and the costs per kind.
import { KINDS } from '../../stats.js';
import { figure, h } from '../../dom.js';
import { costSummary } from '../../ui/entries.js';

// consumption: the API's report for the period; summary: the listing's costs per kind.
export function reportSection(ctx, consumption, summary) {
  const { t, fmt } = ctx;
  const total = KINDS.reduce((sum, k) => sum + (summary[k] ?? 0), 0);
  const unit = consumption.fuel_unit ?? 'L';
  const avg = consumption.average_consumption;
  const stat = (label, value, note) =>
    h('div', { class: 'stat' }, h('p', { class: 'stat-label' }, label), h('p', { class: 'stat-value' }, figure(value)), note ? h('p', { class: 'stat-note' }, note) : null);
  return [
    h(
      'div',
      { class: 'stats' },
      stat(t('report.average'), avg ? fmt.consumption(avg, unit) : '—', avg ? null : t('report.needTwo')),
      stat(t('report.distance'), fmt.km(consumption.total_distance)),
      stat(t(unit === 'kWh' ? 'report.charged' : 'report.fuel'), fmt.quantity(consumption.total_fuel, unit)),
      stat(t('report.costs'), fmt.sum(total)),
    ),
    h('section', { class: 'card' }, h('h2', {}, t('costs.title')), total > 0 ? costSummary(ctx, summary) : h('p', { class: 'muted' }, t('costs.none'))),
  ];
}
