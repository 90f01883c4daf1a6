// A vehicle's page: its data, the consumption report for a period, costs per kind, two
// charts and its latest entries.
import { getConsumption, getVehicle, listLogs } from '../offline.js';
import { barChart, chartCard, lineChart } from '../chart.js';
import { h, icon, uid } from '../dom.js';
import { periodBounds } from '../format.js';
import { formatHash, replaceQuery } from '../router.js';
import { KINDS, consumptionPoints, costPerMonth, withinBounds } from '../stats.js';
import { queuePanel } from '../offline-ui.js';
import { costSummary, emptyState, entryList, errorBox, field, input, loading, pager } from '../ui.js';

const PAGE = 10;
// Charts read the whole history in one listing, so the per-entry consumption of every refuel
// is measured against its predecessor rather than against a page boundary.
const HISTORY = 5000;
const PERIODS = ['all', 'year', '12m', 'custom'];

export function vehicleView(ctx) {
  const { t, fmt, route } = ctx;
  const id = route.parts[1];
  const q = { ...route.query };
  const body = h('div', { class: 'vehicle-page' }, loading(t));
  ctx.main.append(body);
  const disposers = [];
  ctx.onDispose(() => disposers.forEach((d) => d()));

  const today = () => {
    const now = new Date();
    return { y: now.getFullYear(), mo: now.getMonth() + 1, d: now.getDate() };
  };
  const period = () => (PERIODS.includes(q.period) ? q.period : 'all');
  const bounds = () => periodBounds(period(), today(), q.from, q.to);

  async function loadAll() {
    body.replaceChildren(loading(t));
    try {
      const vehicle = await getVehicle(id);
      if (!ctx.alive()) return;
      ctx.setTitle(vehicle.name);
      show(vehicle);
    } catch (error) {
      if (!ctx.alive()) return;
      const notFound = error.status === 404 || error.status === 400;
      body.replaceChildren(
        h('h1', { tabindex: '-1' }, notFound ? t('vehicle.notFound') : t('vehicle.title')),
        notFound ? emptyState(error.message, h('a', { class: 'button', href: '#/vehicles' }, t('nav.vehicles'))) : errorBox(t, error, loadAll),
      );
    }
  }

  function show(v) {
    const sub = [v.manufacturer, v.model, v.year ? String(v.year) : null].filter(Boolean).join(' · ');
    const head = h(
      'header',
      { class: 'vehicle-head' },
      h('a', { class: 'back', href: '#/vehicles' }, icon('left'), t('nav.vehicles')),
      h('div', { class: 'vehicle-title' }, h('h1', { tabindex: '-1' }, v.name), v.license_plate ? h('span', { class: 'plate' }, v.license_plate) : null),
      sub ? h('p', { class: 'muted' }, sub) : null,
      h(
        'div',
        { class: 'actions' },
        h('a', { class: 'button primary', href: formatHash(['logs', 'new'], { vehicle: v.id, kind: 'tankung' }) }, icon('fuel'), h('span', {}, t('action.refuel'))),
        h('a', { class: 'button', href: formatHash(['logs', 'new'], { vehicle: v.id, kind: 'wartung' }) }, icon('plus'), h('span', {}, t('action.addEntry'))),
      ),
    );
    const facts = [
      [t('vehicle.odometer'), fmt.km(v.current_odometer)],
      [t('vehicle.fuel'), v.fuel ? `${v.fuel.name} (${v.fuel.unit})` : '—'],
      v.power_kw ? [t('vehicle.power'), `${fmt.number(v.power_kw, 1)} kW`] : null,
      v.weight_kg ? [t('vehicle.weight'), `${fmt.number(v.weight_kg, 1)} kg`] : null,
      v.max_odometer ? [t('vehicle.maxOdometer'), fmt.km(v.max_odometer)] : null,
      v.purchase_date ? [t('vehicle.purchaseDate'), fmt.date(v.purchase_date)] : null,
    ].filter(Boolean);
    const factList = h(
      'dl',
      { class: 'facts' },
      facts.map(([k, val]) => h('div', {}, h('dt', {}, k), h('dd', {}, val))),
    );
    const report = h('div', { class: 'report' });
    body.replaceChildren(
      head,
      queuePanel(ctx, { vehicleId: v.id }),
      h('section', { class: 'card', 'aria-label': t('vehicle.details') }, factList, v.description ? h('p', { class: 'description' }, v.description) : null),
      periodPicker(),
      report,
    );
    loadReport(v, report);
  }

  function periodPicker() {
    const name = uid('period');
    const from = input({ type: 'date', name: 'from', value: q.from ?? '' });
    const to = input({ type: 'date', name: 'to', value: q.to ?? '' });
    const custom = h('div', { class: 'custom-range', hidden: period() !== 'custom' }, field(t('period.from'), from).wrap, field(t('period.to'), to).wrap);
    const change = () => {
      const chosen = picker.querySelector(`input[name="${name}"]:checked`).value;
      q.period = chosen === 'all' ? undefined : chosen;
      q.from = chosen === 'custom' ? from.value || undefined : undefined;
      q.to = chosen === 'custom' ? to.value || undefined : undefined;
      delete q.offset;
      custom.hidden = chosen !== 'custom';
      replaceQuery(['vehicles', id], q);
      loadReport(null, ctx.main.querySelector('.report'));
    };
    const picker = h(
      'fieldset',
      { class: 'period', onchange: change },
      h('legend', {}, t('period.title')),
      h(
        'div',
        { class: 'segmented' },
        PERIODS.map((p) => h('label', {}, h('input', { type: 'radio', name, value: p, checked: period() === p }), h('span', {}, t(`period.${p}`)))),
      ),
      custom,
    );
    return picker;
  }

  let vehicle = null;
  let seq = 0;
  // Each refuel's consumption since the previous refuel, from the listing of refuels alone.
  // A mixed listing measures from the nearest entry of any kind, so a service recorded
  // between two refuels would show a figure that no tank ever had.
  let perRefuel = new Map();
  // The refuels do not depend on the period (the chart clips them), so one read serves all.
  let refuelHistory = null;
  const withRefuelFigure = (log) => (perRefuel.has(log.id) ? { ...log, consumption_per_100km: perRefuel.get(log.id) } : log);
  async function loadReport(v, report) {
    vehicle = v ?? vehicle;
    const mine = ++seq;
    const b = bounds();
    report.replaceChildren(loading(t));
    try {
      const [consumption, entries, refuels, all] = await Promise.all([
        getConsumption(id, b),
        listLogs({ vehicle_id: id, ...b, limit: PAGE, offset: q.offset }),
        (refuelHistory ??= listLogs({ vehicle_id: id, log_type: 'tankung', limit: HISTORY })),
        listLogs({ vehicle_id: id, limit: HISTORY, ...b }),
      ]);
      if (mine !== seq || !ctx.alive()) return;
      perRefuel = new Map(refuels.data.map((log) => [log.id, log.consumption_per_100km]));
      disposers.splice(0).forEach((d) => d());
      report.replaceChildren(
        h('div', { class: 'stats' }, statCards(consumption, entries.cost_summary)),
        h('section', { class: 'card' }, h('h2', {}, t('costs.title')), costSummary(ctx, entries.cost_summary)),
        h('div', { class: 'charts' }, consumptionChart(withinBounds(refuels.data, b)), costChart(all.data)),
        entriesSection(entries),
      );
    } catch (error) {
      refuelHistory = null;
      if (mine !== seq || !ctx.alive()) return;
      report.replaceChildren(errorBox(t, error, () => loadReport(null, report)));
    }
  }

  function statCards(c, summary) {
    const total = KINDS.reduce((sum, k) => sum + (summary[k] ?? 0), 0);
    const unit = c.fuel_unit ?? 'L';
    const avg = c.average_consumption;
    const card = (label, value, note) =>
      h('div', { class: 'stat' }, h('p', { class: 'stat-label' }, label), h('p', { class: 'stat-value' }, value), note ? h('p', { class: 'stat-note' }, note) : null);
    return [
      card(t('report.average'), avg ? fmt.consumption(avg, unit) : '—', avg ? null : t('report.needTwo')),
      card(t('report.distance'), fmt.km(c.total_distance)),
      card(t('report.fuel'), fmt.quantity(c.total_fuel, unit)),
      card(t('report.costs'), fmt.sum(total)),
    ];
  }

  function consumptionChart(refuels) {
    const points = consumptionPoints(refuels);
    if (points.length === 0) {
      return h('section', { class: 'card chart-card' }, h('h3', {}, t('chart.consumption')), emptyState(t('chart.consumptionEmpty')));
    }
    const values = points.map((p) => p.value);
    const unit = points[0].unit;
    const { card, dispose } = chartCard({
      title: t('chart.consumption'),
      summary: t('chart.consumptionSummary', {
        count: fmt.number(points.length, 0),
        min: fmt.consumption(Math.min(...values), unit),
        max: fmt.consumption(Math.max(...values), unit),
      }),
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
            [...points].reverse().map((p) => h('tr', {}, h('td', {}, fmt.dateTime(p.datetime)), h('td', {}, fmt.km(p.odometer)), h('td', {}, fmt.consumption(p.value, p.unit)))),
          ),
        ),
    });
    disposers.push(dispose);
    return card;
  }

  function costChart(logs) {
    const months = costPerMonth(logs);
    if (months.length === 0) {
      return h('section', { class: 'card chart-card' }, h('h3', {}, t('chart.costs')), emptyState(t('chart.costsEmpty')));
    }
    const kinds = [...KINDS, 'other'].filter((k) => months.some((m) => m.kinds[k]));
    const label = (k) => (k === 'other' ? t('kind.other') : t(`kind.${k}`));
    const legend = h(
      'ul',
      { class: 'legend' },
      kinds.map((k) => h('li', { class: `kind-${k}` }, h('span', { class: 'dot', 'aria-hidden': 'true' }), label(k))),
    );
    const { card, dispose } = chartCard({
      title: t('chart.costs'),
      summary: t('chart.costsSummary', {
        from: fmt.longMonth(months[0].y, months[0].mo),
        to: fmt.longMonth(months.at(-1).y, months.at(-1).mo),
        total: fmt.sum(months.reduce((s, m) => s + m.total, 0)),
      }),
      legend,
      draw: (width, titleId, descId) => barChart({ months, kinds, width, fmt, titleId, descId }),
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
              h('th', { scope: 'col' }, t('chart.month')),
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
                h('th', { scope: 'row' }, fmt.longMonth(m.y, m.mo)),
                kinds.map((k) => h('td', {}, m.kinds[k] ? fmt.sum(m.kinds[k]) : '–')),
                h('td', {}, fmt.sum(m.total)),
              ),
            ),
          ),
        ),
    });
    disposers.push(dispose);
    return card;
  }

  function entriesSection(first) {
    const b = bounds();
    const holder = h('div', {});
    const count = h('span', { class: 'count' });
    const fill = ({ data, total }) => {
      const offset = Math.max(0, Number.parseInt(q.offset ?? '0', 10) || 0);
      count.textContent = fmt.number(total, 0);
      holder.replaceChildren(
        data.length
          ? entryList(ctx, data.map(withRefuelFigure))
          : emptyState(
              t('entries.none'),
              h('a', { class: 'button primary', href: formatHash(['logs', 'new'], { vehicle: id, kind: 'tankung' }) }, icon('fuel'), t('action.refuel')),
            ),
        pager(ctx, { total, offset, limit: PAGE, onPage }),
      );
    };
    const onPage = async (o) => {
      q.offset = o || undefined;
      replaceQuery(['vehicles', id], q);
      try {
        const page = await listLogs({ vehicle_id: id, ...bounds(), limit: PAGE, offset: q.offset });
        if (ctx.alive()) fill(page);
      } catch (error) {
        if (ctx.alive()) holder.replaceChildren(errorBox(t, error, () => onPage(o)));
      }
    };
    fill(first);
    return h(
      'section',
      { class: 'entries-section' },
      h(
        'div',
        { class: 'section-head' },
        h('h2', {}, t('entries.title'), ' ', count),
        h('a', { href: formatHash(['logs'], { vehicle: id, from: b.date_from, to: period() === 'custom' ? q.to : undefined }) }, t('entries.showAll')),
      ),
      holder,
    );
  }

  loadAll();
}
