// The start page: one card per vehicle, a search field, filters and paging.
import { newestOnly } from '../api.js';
import { figure, h, icon } from '../dom.js';
import { getVehicle, listFuels, listLogs, listVehicles } from '../offline.js';
import { formatHash, replaceQuery } from '../router.js';
import { emptyState, errorBox, loading } from '../ui/feedback.js';
import { field, input, select } from '../ui/fields.js';
import { offsetOf, pager } from '../ui/pager.js';

// index.html preloads the first page of this size ("/api/vehicles?limit=12&offset=0").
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
    try {
      showList(await listVehicles(params, { signal: loadSignal }), loadSignal);
    } catch (error) {
      if (loadSignal.aborted) return;
      status.textContent = '';
      results.replaceChildren(errorBox(t, error, load));
    }
  }

  function showList({ data, total }, listSignal) {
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
      h(
        'ul',
        { class: 'vehicle-grid' },
        data.map((v) => vehicleCard(v, listSignal)),
      ),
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

  // A card shows the list's fields at once; plate, year and the latest consumption
  // arrive with two small requests per card (dropped when the list is read again).
  function vehicleCard(v, listSignal) {
    const plate = h('span', { class: 'plate', hidden: true });
    const latest = h('dd', {}, '…');
    const sub = [v.manufacturer, v.model].filter(Boolean).join(' ');
    const subLine = h('p', { class: 'muted' }, sub || '\u00a0');
    // One tap from the start page to a refuel of this vehicle.
    const refuel = h(
      'a',
      { class: 'button primary card-action', href: formatHash(['logs', 'new'], { vehicle: v.id, kind: 'tankung' }), 'aria-label': t('vehicles.refuel', { name: v.name }) },
      icon('fuel'),
      h('span', {}, t('action.refuel')),
    );
    const card = h(
      'li',
      { class: 'card vehicle-card' },
      h('div', { class: 'vehicle-card-head' }, h('h2', {}, h('a', { href: `#/vehicles/${v.id}`, class: 'stretched' }, v.name)), plate),
      subLine,
      h(
        'dl',
        { class: 'facts compact' },
        h('div', {}, h('dt', {}, t('vehicle.fuel')), h('dd', {}, v.fuel_name ? t.fuel(v.fuel_name) : '—')),
        h('div', {}, h('dt', {}, t('vehicle.odometer')), h('dd', {}, fmt.km(v.current_odometer))),
        h('div', {}, h('dt', {}, t('vehicle.latestConsumption')), latest),
      ),
      refuel,
    );
    getVehicle(v.id, { signal: listSignal })
      .then((d) => {
        if (d.fuel?.unit === 'kWh') {
          refuel.lastChild.textContent = t('action.charge');
          refuel.setAttribute('aria-label', t('vehicles.charge', { name: v.name }));
        }
        if (d.license_plate) {
          plate.textContent = d.license_plate;
          plate.hidden = false;
        }
        if (d.year) subLine.textContent = [sub, d.year].filter(Boolean).join(' · ');
      })
      .catch(() => {});
    listLogs({ vehicle_id: v.id, log_type: 'tankung', limit: 2 }, { signal: listSignal })
      .then(({ data }) => {
        const text = data[0]?.consumption_per_100km;
        latest.replaceChildren(...[text ? figure(fmt.consumptionText(text)) : '—'].flat());
      })
      .catch(() => {
        latest.textContent = '—';
      });
    return card;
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
