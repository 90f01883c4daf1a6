// The start page: one card per vehicle, a search field, filters and paging. A card names the
// vehicle's reminders that are soon or overdue.
import { newestOnly } from '../api.js';
import { figure, h, icon } from '../dom.js';
import { listFuels, listReminders, listVehicleSummaries } from '../offline.js';
import { attentionByVehicle } from '../attention.js';
import { formatHash, replaceQuery } from '../router.js';
import { emptyState, errorBox, loading } from '../ui/feedback.js';
import { field, input, select } from '../ui/fields.js';
import { offsetOf, pager } from '../ui/pager.js';

// index.html preloads the first page of this size ("/api/vehicle-summaries?limit=12&offset=0").
const PAGE = 12;
const FILTERS = ['manufacturer', 'model', 'plate', 'year', 'fuel'];

export function vehiclesView(ctx) {
  const { t, fmt, route, signal } = ctx;
  const q = { ...route.query };

  const search = input({ type: 'search', name: 'q', value: q.q ?? '', placeholder: t('vehicles.searchPlaceholder'), maxlength: 200, enterkeyhint: 'search' });
  const filterControls = {
    manufacturer: input({ name: 'manufacturer', value: q.manufacturer ?? '', maxlength: 200 }),
    model: input({ name: 'model', value: q.model ?? '', maxlength: 200 }),
    plate: input({ name: 'plate', value: q.plate ?? '', maxlength: 200, autocapitalize: 'characters' }),
    year: input({ name: 'year', value: q.year ?? '', inputmode: 'numeric', maxlength: 6 }),
    fuel: select({ name: 'fuel' }, [['', t('filter.anyFuel')]]),
  };
  const activeFilters = () => FILTERS.filter((k) => q[k]).length;
  const filterCount = h('span', { class: 'badge' });
  const status = h('p', { class: 'status', role: 'status' });
  const results = h('div', { class: 'results' }, loading(t));

  const searchField = field(t('vehicles.search'), search);
  searchField.wrap.classList.add('search-field');
  const details = h(
    'details',
    { class: 'filters', open: activeFilters() > 0 },
    h('summary', {}, icon('filter'), h('span', {}, t('filter.title')), filterCount),
    h(
      'div',
      { class: 'grid-fields' },
      field(t('vehicle.manufacturer'), filterControls.manufacturer).wrap,
      field(t('vehicle.model'), filterControls.model).wrap,
      field(t('vehicle.plate'), filterControls.plate, { hint: t('filter.plateHint') }).wrap,
      field(t('vehicle.year'), filterControls.year).wrap,
      field(t('vehicle.fuel'), filterControls.fuel).wrap,
    ),
  );

  let timer;
  signal.addEventListener('abort', () => clearTimeout(timer));
  const apply = (delay) => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      q.q = search.value.trim();
      for (const k of FILTERS) q[k] = filterControls[k].value.trim();
      delete q.offset;
      replaceQuery(['vehicles'], q);
      load();
    }, delay);
  };
  search.addEventListener('input', () => apply(250));
  for (const k of FILTERS) filterControls[k].addEventListener(k === 'fuel' ? 'change' : 'input', () => apply(k === 'fuel' ? 0 : 300));
  const form = h('form', { class: 'toolbar', role: 'search', onsubmit: (e) => (e.preventDefault(), apply(0)) }, searchField.wrap, details);

  // The open reminders of every vehicle in one read, once per visit of the page (a filter or
  // another page of cards does not change them); read beside the first cards, not after them.
  // Without it the cards just show no badges.
  let attention = null;
  const attentionByCard = () =>
    (attention ??= listReminders({ status: 'open', limit: 1000 }, { signal })
      .then(({ data }) => attentionByVehicle(data))
      .catch(() => new Map()));

  const nextLoad = newestOnly(signal);
  async function load() {
    const loadSignal = nextLoad();
    filterCount.textContent = activeFilters() ? String(activeFilters()) : '';
    const params = {
      name: q.q,
      manufacturer: q.manufacturer,
      model: q.model,
      license_plate: q.plate,
      year: q.year,
      fuel_id: q.fuel,
      limit: PAGE,
      offset: offsetOf(q),
    };
    attentionByCard();
    try {
      showList(await listVehicleSummaries(params, { signal: loadSignal }));
      const counts = await attentionByCard();
      if (!loadSignal.aborted) for (const [v, holder] of badgeHolders) holder.replaceChildren(...[reminderBadges(v, counts.get(v.id))].filter(Boolean));
    } catch (error) {
      if (loadSignal.aborted) return;
      status.textContent = '';
      results.replaceChildren(errorBox(t, error, load));
    }
  }

  let badgeHolders = [];
  function showList({ data, total }) {
    badgeHolders = [];
    const filtered = q.q || activeFilters();
    // With no vehicle at all there is nothing to search: the invitation stands alone.
    form.hidden = status.hidden = !filtered && total === 0;
    status.textContent = t(filtered ? 'vehicles.found' : 'vehicles.count', { count: fmt.number(total, 0) }, total);
    if (data.length === 0) {
      results.replaceChildren(
        filtered ? emptyState(t('vehicles.noMatch')) : emptyState(t('vehicles.none'), h('a', { class: 'button primary', href: '#/vehicles/new' }, icon('plus'), t('vehicles.add'))),
      );
      return;
    }
    results.replaceChildren(
      h('ul', { class: 'vehicle-grid' }, data.map(vehicleCard)),
      pager(ctx, {
        total,
        offset: offsetOf(q),
        limit: PAGE,
        onPage: (o) => {
          q.offset = o || undefined;
          replaceQuery(['vehicles'], q);
          load();
          ctx.main.querySelector('h1')?.focus();
        },
      }),
    );
  }

  // "1 overdue", "2 due soon": a link to the vehicle's reminders.
  function reminderBadges(v, counts) {
    if (!counts) return null;
    const states = [];
    if (counts.overdue) states.push(['overdue', t('vehicles.overdue', { n: fmt.number(counts.overdue, 0) })]);
    if (counts.soon) states.push(['soon', t('vehicles.soon', { n: fmt.number(counts.soon, 0) })]);
    return h(
      'a',
      {
        class: 'reminder-badges',
        href: formatHash(['vehicles', v.id], { show: 'reminders' }),
        'aria-label': t('vehicles.remindersLabel', { name: v.name, state: states.map(([, text]) => text).join(', ') }),
      },
      states.map(([state, text]) => h('span', { class: `reminder-status status-${state}` }, text)),
    );
  }

  // A card from the vehicle's summary: one request for every card on the page. The
  // summary names no manufacturer, model or fuel; the card shows its figures instead.
  function vehicleCard(v) {
    const electric = v.fuel_unit === 'kWh';
    const unit = v.fuel_unit ?? 'L';
    const badges = h('div', { class: 'card-reminders' });
    badgeHolders.push([v, badges]);
    const consumption = (value) => (value ? figure(fmt.consumption(value, unit)) : '—');
    const sub = [v.year ? String(v.year) : null, v.last_entry ? t('vehicles.lastEntry', { date: fmt.date(v.last_entry) }) : null].filter(Boolean).join(' · ');
    // One tap from the start page to a refuel of this vehicle.
    const refuel = h(
      'a',
      {
        class: 'button primary card-action',
        href: formatHash(['logs', 'new'], { vehicle: v.id, kind: 'tankung' }),
        'aria-label': t(electric ? 'vehicles.charge' : 'vehicles.refuel', { name: v.name }),
      },
      icon('fuel'),
      h('span', {}, t(electric ? 'action.charge' : 'action.refuel')),
    );
    return h(
      'li',
      { class: 'card vehicle-card' },
      h(
        'div',
        { class: 'vehicle-card-head' },
        h('h2', {}, h('a', { href: `#/vehicles/${v.id}`, class: 'stretched' }, v.name)),
        v.license_plate ? h('span', { class: 'plate' }, v.license_plate) : null,
      ),
      h('p', { class: 'muted' }, sub || '\u00a0'),
      badges,
      h(
        'dl',
        { class: 'facts compact' },
        h('div', {}, h('dt', {}, t.reading('vehicle.odometer', fmt.units.distance)), h('dd', {}, fmt.km(v.current_odometer))),
        h('div', {}, h('dt', {}, t('report.average')), h('dd', {}, consumption(v.average_consumption))),
        h('div', {}, h('dt', {}, t('vehicle.latestConsumption')), h('dd', {}, consumption(v.latest_consumption))),
      ),
      refuel,
    );
  }

  ctx.main.append(
    h(
      'div',
      { class: 'page-head' },
      h('h1', { tabindex: '-1' }, t('vehicles.title')),
      h('a', { class: 'button primary', href: '#/vehicles/new' }, icon('plus'), h('span', {}, t('vehicles.add'))),
    ),
    form,
    status,
    results,
  );

  listFuels({ signal })
    .then((fuels) => {
      filterControls.fuel.append(...fuels.map((f) => h('option', { value: String(f.id) }, t.fuel(f.name))));
      filterControls.fuel.value = q.fuel ?? '';
    })
    .catch(() => {});
  load();
}
