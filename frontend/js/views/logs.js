// All entries: filters for vehicle, kind and period, paging with a page size, the cost
// summary over every match.
import { newestOnly } from '../api.js';
import { exportCsv, exportFileName } from '../csv-export.js';
import { h, icon } from '../dom.js';
import { download, fetchAll } from '../download.js';
import { periodBounds } from '../format.js';
import { getStatistics, listLogs, listVehicles } from '../offline.js';
import { replaceQuery } from '../router.js';
import { KINDS, fillStates } from '../stats.js';
import { costSummary, entryList } from '../ui/entries.js';
import { emptyState, errorBox, loading, taskButton } from '../ui/feedback.js';
import { field, input, select } from '../ui/fields.js';
import { offsetOf, pager } from '../ui/pager.js';
import { queuePanel } from '../ui/queue.js';

const SIZES = [10, 25, 50, 100];

export function logsView(ctx) {
  const { t, fmt, route, signal } = ctx;
  const q = { ...route.query };
  const size = () => (SIZES.includes(Number(q.size)) ? Number(q.size) : 25);

  const c = {
    vehicle: select({ name: 'vehicle' }, [['', t('filter.allVehicles')]]),
    kind: select({ name: 'kind' }, [['', t('filter.allKinds')], ...KINDS.map((k) => [k, t(`kind.${k}`)])]),
    from: input({ type: 'date', name: 'from', value: q.from ?? '' }),
    to: input({ type: 'date', name: 'to', value: q.to ?? '' }),
    size: select(
      { name: 'size' },
      SIZES.map((n) => [String(n), String(n)]),
    ),
  };
  c.kind.value = q.kind ?? '';
  c.size.value = String(size());
  if (q.vehicle) c.vehicle.append(h('option', { value: q.vehicle }, `#${q.vehicle}`));
  c.vehicle.value = q.vehicle ?? '';

  const summary = h('div', { class: 'summary' });
  const status = h('p', { class: 'status', role: 'status' });
  const results = h('div', { class: 'results' }, loading(t));
  const filters = h(
    'form',
    { class: 'card filters-form', 'aria-label': t('filter.title'), onsubmit: (e) => e.preventDefault() },
    h(
      'div',
      { class: 'grid-fields' },
      field(t('entry.vehicle'), c.vehicle).wrap,
      field(t('entry.kind'), c.kind).wrap,
      field(t('entries.pageSize'), c.size).wrap,
      field(t('period.from'), c.from).wrap,
      field(t('period.to'), c.to).wrap,
    ),
  );
  filters.addEventListener('change', () => {
    for (const k of Object.keys(c)) q[k] = c[k].value || undefined;
    delete q.offset;
    replaceQuery(['logs'], q);
    load();
  });

  const nextLoad = newestOnly(signal);
  async function load() {
    const loadSignal = nextLoad();
    const bounds = periodBounds('custom', null, q.from, q.to);
    try {
      // With one vehicle chosen its figures are read beside the page, not after it.
      const early = q.vehicle ? fillsOf([q.vehicle], bounds, loadSignal) : null;
      const page = await listLogs({ vehicle_id: q.vehicle, log_type: q.kind, ...bounds, limit: size(), offset: offsetOf(q) }, { signal: loadSignal });
      const fills = await (early ?? fillsOf(refuelVehicles(page.data), bounds, loadSignal));
      loadSignal.throwIfAborted();
      const data = page.data.map((log) => ({ ...log, fill: fills.get(log.id) }));
      show({ ...page, data });
    } catch (error) {
      if (loadSignal.aborted) return;
      status.textContent = '';
      results.replaceChildren(errorBox(t, error, load));
    }
  }

  const refuelVehicles = (logs) => [...new Set(logs.filter((log) => log.log_type === 'tankung').map((log) => log.vehicle_id))];

  // The full-to-full state of each refuel of these vehicles, by log id: one statistics read
  // per vehicle. A vehicle whose read fails shows its refuels without a figure.
  async function fillsOf(vehicleIds, bounds, loadSignal) {
    const fills = new Map();
    const lookUp = (id) =>
      getStatistics(id, bounds, { signal: loadSignal })
        .then((statistics) => fillStates(statistics.consumption).forEach((state, logId) => fills.set(logId, state)))
        .catch(() => {});
    await Promise.all(vehicleIds.map(lookUp));
    return fills;
  }

  function show({ data, total, cost_summary: costs }) {
    status.textContent = t('entries.count', { count: fmt.number(total, 0) }, total);
    summary.replaceChildren(h('h2', { class: 'visually-hidden' }, t('costs.title')), costSummary(ctx, costs));
    const onPage = (o) => {
      q.offset = o || undefined;
      replaceQuery(['logs'], q);
      load().then(() => ctx.main.querySelector('h1')?.focus());
    };
    results.replaceChildren(
      data.length ? entryList(ctx, data, { showVehicle: true }) : emptyState(t('entries.noMatch')),
      pager(ctx, { total, offset: offsetOf(q), limit: size(), onPage }),
    );
  }

  ctx.main.append(
    h(
      'div',
      { class: 'page-head' },
      h('h1', { tabindex: '-1' }, t('entries.title')),
      h(
        'a',
        { class: 'button primary', href: q.vehicle ? `#/logs/new?vehicle=${encodeURIComponent(q.vehicle)}` : '#/logs/new' },
        icon('plus'),
        h('span', {}, t('action.addEntry')),
      ),
    ),
    filters,
    queuePanel(ctx),
    summary,
    status,
    results,
    exportSection(),
  );

  // CSV of every entry that matches the filters (all pages), in the chosen dialect.
  function exportSection() {
    const dialect = select({ name: 'dialect' }, [
      ['semicolon', t('export.semicolon')],
      ['comma', t('export.comma')],
    ]);
    dialect.value = t.lang === 'de' ? 'semicolon' : 'comma';
    const task = taskButton(ctx, {
      label: t('export.button'),
      iconName: 'download',
      async run(say) {
        const bounds = periodBounds('custom', null, q.from, q.to);
        // Every page as the server holds it now, never pages kept for offline reading.
        const read = (limit, from) => listLogs({ vehicle_id: q.vehicle, log_type: q.kind, ...bounds, limit, offset: from }, { fresh: true });
        const logs = await fetchAll(read, {
          onProgress: (done, total) => say(t('export.working', { done: fmt.number(done, 0), total: fmt.number(total, 0) })),
        });
        // The consumption column holds the full-to-full figures the app shows, read with the
        // same bounds; without them the export fails rather than leave the column empty.
        const fills = new Map();
        for (const id of refuelVehicles(logs)) {
          const statistics = await getStatistics(id, bounds, { fresh: true });
          fillStates(statistics.consumption).forEach((state, logId) => fills.set(logId, state));
        }
        download(exportFileName('velumo-entries', new Date(), 'csv'), exportCsv(logs, dialect.value, t.lang, fmt.units, fills), 'text/csv;charset=utf-8');
        return t('export.done', { count: fmt.number(logs.length, 0) }, logs.length);
      },
    });
    // The hint is the row's last item, not the field's: the buttons line up with the select
    // beside them, and the style sheet moves the hint below the select where they wrap.
    const format = field(t('export.dialect'), dialect, { hint: t('export.dialectHint') });
    return h(
      'section',
      { class: 'card export', 'aria-labelledby': 'export-title' },
      h('h2', { id: 'export-title' }, t('export.title')),
      h(
        'div',
        { class: 'export-row' },
        format.wrap,
        task.button,
        h('a', { class: 'button', href: q.vehicle ? `#/import?vehicle=${encodeURIComponent(q.vehicle)}` : '#/import' }, icon('upload'), h('span', {}, t('import.title'))),
        format.hint,
      ),
      task.status,
      task.problem,
    );
  }

  listVehicles({ limit: 1000 }, { signal })
    .then(({ data }) => {
      c.vehicle.replaceChildren(h('option', { value: '' }, t('filter.allVehicles')), ...data.map((v) => h('option', { value: String(v.id) }, v.name)));
      c.vehicle.value = q.vehicle ?? '';
    })
    .catch(() => {});
  load();
}
