// A vehicle's page: its data, its reminders (vehicle/reminders.js), and for a chosen period the consumption report, costs per
// kind, two charts and its entries (vehicle/report.js, vehicle/charts.js, vehicle/entries.js).
// The period lives in the address; choosing another reads the report again.
import { deleteVehicle, newestOnly } from '../api.js';
import { h, icon, uid } from '../dom.js';
import { periodBounds } from '../format.js';
import { getStatistics, getVehicle, listLogs } from '../offline.js';
import { formatHash, replaceQuery } from '../router.js';
import { fillStates } from '../stats.js';
import { emptyState, errorBox, isMissing, loadFailed, loading, warnAlert } from '../ui/feedback.js';
import { field, input } from '../ui/fields.js';
import { offsetOf } from '../ui/pager.js';
import { queuePanel } from '../ui/queue.js';
import { chartsSection } from './vehicle/charts.js';
import { PAGE, entriesSection } from './vehicle/entries.js';
import { remindersSection } from './vehicle/reminders.js';
import { reportSection } from './vehicle/report.js';

const PERIODS = ['all', 'year', '12m', 'custom'];

export function vehicleView(ctx) {
  const { t, fmt, route, signal } = ctx;
  const id = route.parts[1];
  const q = { ...route.query };
  // "?show=reminders" (a start page's badge) scrolls to the reminders; not kept in the filters.
  const revealReminders = q.show === 'reminders';
  delete q.show;
  const body = h('div', { class: 'vehicle-page' }, loading(t));
  const report = h('div', { class: 'report' });
  ctx.main.append(body);

  const today = () => {
    const now = new Date();
    return { y: now.getFullYear(), mo: now.getMonth() + 1, d: now.getDate() };
  };
  const period = () => (PERIODS.includes(q.period) ? q.period : 'all');
  const bounds = () => periodBounds(period(), today(), q.from, q.to);

  async function loadAll() {
    body.replaceChildren(loading(t));
    try {
      const vehicle = await getVehicle(id, { signal });
      ctx.setTitle(vehicle.name);
      show(vehicle);
    } catch (error) {
      if (signal.aborted) return;
      body.replaceChildren(
        h('h1', { tabindex: '-1' }, isMissing(error) ? t('vehicle.notFound') : t('vehicle.title')),
        loadFailed(t, error, { back: { href: '#/vehicles', label: t('nav.vehicles') }, retry: loadAll }),
      );
    }
  }

  // Deleting asks first, naming how many entries go with the vehicle (counted when asked);
  // only after that answer are the entries sent along.
  const removal = h('div', { class: 'vehicle-removal' });
  function deleteButton(v) {
    const button = h('button', { type: 'button', class: 'button subtle vehicle-delete' }, icon('trash'), h('span', {}, t('vehicle.delete')));
    button.addEventListener('click', async () => {
      button.disabled = true;
      try {
        const { total } = await listLogs({ vehicle_id: v.id, limit: 1 }, { signal, fresh: true });
        askRemoval(v, total, button);
      } catch (error) {
        if (!signal.aborted) removal.replaceChildren(errorBox(t, error));
      } finally {
        button.disabled = false;
      }
    });
    return button;
  }

  function askRemoval(v, count, button) {
    const yes = h('button', { type: 'button', class: 'button danger vehicle-delete-yes' }, icon('trash'), h('span', {}, t('vehicle.deleteYes')));
    const no = h('button', { type: 'button', class: 'button' }, t('action.cancel'));
    const question = count > 0 ? t('vehicle.deleteConfirm', { name: v.name, count: fmt.number(count, 0) }, count) : t('vehicle.deleteConfirmEmpty', { name: v.name });
    removal.replaceChildren(warnAlert('', [h('p', {}, question)], [yes, no]));
    no.addEventListener('click', () => {
      removal.replaceChildren();
      button.focus();
    });
    yes.addEventListener('click', async () => {
      yes.disabled = true;
      try {
        await deleteVehicle(v.id, { withEntries: count > 0 });
        ctx.toast(t('vehicle.deleted', { name: v.name }));
        ctx.go(['vehicles']);
      } catch (error) {
        if (!signal.aborted) removal.replaceChildren(errorBox(t, error));
      }
    });
    no.focus();
  }

  function show(v) {
    const sub = [v.manufacturer, v.model, v.year ? String(v.year) : null].filter(Boolean).join(' · ');
    const electric = v.fuel?.unit === 'kWh';
    const head = h(
      'header',
      { class: 'vehicle-head' },
      h('a', { class: 'back', href: '#/vehicles' }, icon('left'), t('nav.vehicles')),
      h('div', { class: 'vehicle-title' }, h('h1', { tabindex: '-1' }, v.name), v.license_plate ? h('span', { class: 'plate' }, v.license_plate) : null),
      sub ? h('p', { class: 'muted' }, sub) : null,
      h(
        'div',
        { class: 'actions' },
        h(
          'a',
          { class: 'button primary', href: formatHash(['logs', 'new'], { vehicle: v.id, kind: 'tankung' }) },
          icon('fuel'),
          h('span', {}, t(electric ? 'action.charge' : 'action.refuel')),
        ),
        h('a', { class: 'button', href: formatHash(['logs', 'new'], { vehicle: v.id, kind: 'wartung' }) }, icon('plus'), h('span', {}, t('action.addEntry'))),
        h('a', { class: 'button subtle', href: formatHash(['vehicles', v.id, 'edit']) }, icon('edit'), h('span', {}, t('vehicle.edit'))),
        deleteButton(v),
      ),
      removal,
    );
    const facts = [
      [t.reading('vehicle.odometer', fmt.units.distance), fmt.km(v.current_odometer)],
      [t('vehicle.fuel'), v.fuel ? `${t.fuel(v.fuel.name)} (${v.fuel.unit})` : '—'],
      v.power_kw ? [t('vehicle.power'), `${fmt.number(v.power_kw, 1)} kW`] : null,
      v.weight_kg ? [t('vehicle.weight'), `${fmt.number(v.weight_kg, 1)} kg`] : null,
      v.max_odometer ? [t.reading('vehicle.maxOdometer', fmt.units.distance), fmt.km(v.max_odometer)] : null,
      v.purchase_date ? [t('vehicle.purchaseDate'), fmt.date(v.purchase_date)] : null,
    ].filter(Boolean);
    const factList = h(
      'dl',
      { class: 'facts' },
      facts.map(([k, val]) => h('div', {}, h('dt', {}, k), h('dd', {}, val))),
    );
    body.replaceChildren(
      head,
      queuePanel(ctx, { vehicleId: v.id }),
      h('section', { class: 'card', 'aria-label': t('vehicle.details') }, factList, v.description ? h('p', { class: 'description' }, v.description) : null),
      remindersSection(ctx, { vehicle: v, reveal: revealReminders }),
      periodPicker(),
      report,
    );
    loadReport(v);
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
      loadReport();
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

  let shown = null;
  const nextReport = newestOnly(signal);
  async function loadReport(v = shown) {
    shown = v;
    const reportSignal = nextReport();
    const b = bounds();
    const vehicleQuery = { vehicle_id: id, ...b };
    report.replaceChildren(loading(t));
    try {
      // The report, the charts and each listed refuel's full-to-full figure come from one
      // read of the statistics; the entries list reads its page beside it.
      const [statistics, entries] = await Promise.all([
        getStatistics(id, b, { signal: reportSignal }),
        listLogs({ ...vehicleQuery, limit: PAGE, offset: q.offset }, { signal: reportSignal }),
      ]);
      // A vehicle without a single entry gets a way to its first one rather than zeros.
      if (period() === 'all' && entries.total === 0) {
        const electric = v?.fuel?.unit === 'kWh';
        report.replaceChildren(
          emptyState(
            t(electric ? 'vehicle.emptyElectric' : 'vehicle.empty'),
            h(
              'a',
              { class: 'button primary', href: formatHash(['logs', 'new'], { vehicle: id, kind: 'tankung' }) },
              icon('fuel'),
              h('span', {}, t(electric ? 'action.charge' : 'action.refuel')),
            ),
          ),
        );
        return;
      }
      report.replaceChildren(
        ...reportSection(ctx, statistics),
        chartsSection(ctx, { statistics, signal: reportSignal }),
        entriesSection(ctx, {
          vehicleId: id,
          query: vehicleQuery,
          first: entries,
          offset: offsetOf(q),
          fills: fillStates(statistics.consumption),
          toPage: (offset) => {
            q.offset = offset || undefined;
            replaceQuery(['vehicles', id], q);
          },
          allHref: formatHash(['logs'], { vehicle: id, from: b.date_from, to: period() === 'custom' ? q.to : undefined }),
          signal: reportSignal,
        }),
      );
    } catch (error) {
      if (reportSignal.aborted) return;
      report.replaceChildren(errorBox(t, error, () => loadReport()));
    }
  }

  loadAll();
}
