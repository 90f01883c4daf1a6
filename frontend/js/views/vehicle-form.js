// Adding a vehicle, or correcting one ("#/vehicles/3/edit"): every field the API reads, the
// fuel from the catalogue.
import { createVehicle, updateVehicle } from '../api.js';
import { h, icon } from '../dom.js';
import { clearDraft, loadDraft, saveDraft } from '../drafts.js';
import { parseInteger } from '../format.js';
import { getVehicleTagged, listFuels, listLogs } from '../offline.js';
import { errorBox, isMissing, loadFailed } from '../ui/feedback.js';
import { field, input, submission } from '../ui/fields.js';
import { distanceField } from '../unit-text.js';
import { distanceToKmText } from '../units.js';

const DRAFT = 'vehicle-new';

export function vehicleFormView(ctx) {
  const { t, fmt, route, signal } = ctx;
  // A correction starts from what is stored and keeps no draft.
  const editId = route.parts[2] === 'edit' ? route.parts[1] : null;
  let etag = '';
  const draft = editId ? {} : loadDraft(DRAFT);
  const text = (name, extra = {}) => input({ name, value: draft[name] ?? '', maxlength: 200, ...extra });
  const decimal = (name) => input({ name, value: draft[name] ?? '', inputmode: 'decimal', maxlength: 32 });

  const f = {
    name: field(t('vehicle.name'), text('name', { required: true, autocomplete: 'off' }), { hint: t('vehicle.nameHint') }),
    manufacturer: field(t('vehicle.manufacturer'), text('manufacturer')),
    model: field(t('vehicle.model'), text('model')),
    plate: field(t('vehicle.plate'), text('plate', { autocapitalize: 'characters' })),
    year: field(t('vehicle.year'), input({ name: 'year', value: draft.year ?? '', inputmode: 'numeric', maxlength: 6 })),
    fuel: field(t('vehicle.fuel'), h('select', { name: 'fuel', required: true }, h('option', { value: '' }, t('state.loading')))),
    current_odometer: field(t.reading('vehicle.odometer', fmt.units.distance), decimal('current_odometer'), { suffix: fmt.units.distance, hint: t('vehicle.odometerHint') }),
    power: field(t('vehicle.power'), decimal('power'), { suffix: 'kW' }),
    weight: field(t('vehicle.weight'), decimal('weight'), { suffix: 'kg' }),
    max_odometer: field(t.reading('vehicle.maxOdometer', fmt.units.distance), decimal('max_odometer'), { suffix: fmt.units.distance }),
    purchase_date: field(t('vehicle.purchaseDate'), input({ type: 'date', name: 'purchase_date', value: draft.purchase_date ?? '' })),
    description: field(t('vehicle.description'), h('textarea', { name: 'description', rows: 3, maxlength: 10000, value: draft.description ?? '' }), { wide: true }),
  };
  const save = submission(ctx, { fields: f, read: readForm, send: saveVehicle });
  const backHref = editId ? `#/vehicles/${editId}` : '#/vehicles';

  const form = h(
    'form',
    { class: 'card form', novalidate: true, onsubmit: save.onsubmit },
    h(
      'fieldset',
      {},
      h('legend', {}, t('vehicleForm.basics')),
      h('div', { class: 'grid-fields' }, f.name.wrap, f.fuel.wrap, f.manufacturer.wrap, f.model.wrap, f.plate.wrap, f.year.wrap, f.current_odometer.wrap),
    ),
    h(
      'details',
      { class: 'more', open: Boolean(draft.power || draft.weight || draft.max_odometer || draft.purchase_date || draft.description) },
      h('summary', {}, t('vehicleForm.more')),
      h('div', { class: 'grid-fields' }, f.power.wrap, f.weight.wrap, f.purchase_date.wrap, f.max_odometer.wrap, f.description.wrap),
    ),
    save.messages,
    h('div', { class: 'form-actions' }, save.submit, h('a', { class: 'button', href: backHref }, t('action.cancel'))),
  );
  if (!editId) {
    form.addEventListener('input', () => saveDraft(DRAFT, form));
    form.addEventListener('change', () => saveDraft(DRAFT, form));
  }

  // Checks what can be checked here and builds the request.
  function readForm({ fail, amount }) {
    const body = {};
    const name = f.name.control.value.trim();
    if (!name) fail(f.name, t('validation.required'));
    body.name = name;
    if (f.fuel.control.value === '') fail(f.fuel, t('validation.chooseFuel'));
    else body.fuel_id = Number(f.fuel.control.value);
    for (const k of ['manufacturer', 'model', 'plate', 'description', 'purchase_date']) {
      const v = f[k].control.value.trim();
      if (v) body[k] = v;
    }
    const year = f.year.control.value.trim();
    if (year) {
      const y = parseInteger(year);
      if (y === null) fail(f.year, t('validation.wholeNumber'));
      else body.year = y;
    }
    for (const k of ['current_odometer', 'power', 'weight', 'max_odometer']) {
      const typed = amount(f[k]);
      // Readings are typed in the distance shown and sent in kilometres.
      if (typed !== undefined)
        body[k === 'power' ? 'power_kw' : k] = k.endsWith('odometer') && fmt.units.distance !== 'km' ? distanceToKmText(Number(typed), fmt.units.distance) : typed;
    }
    return body;
  }

  async function saveVehicle(body) {
    if (editId) {
      const changed = await updateVehicle(editId, body, { etag });
      ctx.toast(t('vehicleForm.updated', { name: changed.name }));
      ctx.go(['vehicles', changed.id]);
      return;
    }
    const vehicle = await createVehicle(body);
    clearDraft(DRAFT);
    ctx.toast(t('vehicleForm.saved', { name: vehicle.name }));
    ctx.go(['vehicles', vehicle.id]);
  }

  ctx.main.append(
    h(
      'div',
      { class: 'page-head' },
      h(
        'div',
        {},
        h('a', { class: 'back', href: backHref }, icon('left'), t(editId ? 'action.back' : 'nav.vehicles')),
        h('h1', { tabindex: '-1' }, t(editId ? 'vehicleForm.editTitle' : 'vehicleForm.title')),
      ),
    ),
    form,
  );
  if (editId) ctx.setTitle(t('vehicleForm.editTitle'));

  // The stored vehicle in the form. Its reading is offered only when it was given by hand
  // (above every entry's): one that came from an entry is left empty, so that it keeps
  // following the entries, and a corrected typo takes it along.
  async function loadVehicle() {
    const [{ data: v, etag: tag }, entries] = await Promise.all([
      getVehicleTagged(editId, { signal, fresh: true }),
      listLogs({ vehicle_id: editId, limit: 5000 }, { signal, fresh: true }),
    ]);
    etag = tag;
    const highest = entries.data.reduce((most, log) => Math.max(most, log.odometer ?? 0), 0);
    const plain = (value) => (value ? String(value).replace('.', t.lang === 'de' ? ',' : '.') : '');
    const reading = (km) => distanceField(km, fmt.units.distance, t.lang);
    const values = {
      name: v.name,
      manufacturer: v.manufacturer,
      model: v.model,
      plate: v.license_plate,
      year: v.year ? String(v.year) : '',
      current_odometer: v.current_odometer > highest ? reading(v.current_odometer) : '',
      power: plain(v.power_kw),
      weight: plain(v.weight_kg),
      max_odometer: v.max_odometer ? reading(v.max_odometer) : '',
      purchase_date: (v.purchase_date ?? '').slice(0, 10),
      description: v.description,
    };
    for (const [k, value] of Object.entries(values)) f[k].control.value = value ?? '';
    if (v.current_odometer > 0 && v.current_odometer <= highest) f.current_odometer.hint.textContent = t('vehicleForm.fromEntries', { current: fmt.km(v.current_odometer) });
    form.querySelector('details.more').open = Boolean(v.power_kw || v.weight_kg || v.max_odometer || v.purchase_date || v.description);
    return v;
  }

  // Read fresh: a vehicle is saved only online, so without a connection the form says so
  // at once rather than after everything was typed.
  const loadFuels = () =>
    listFuels({ signal, fresh: true })
      .then((fuels) => {
        const sel = f.fuel.control;
        sel.replaceChildren(h('option', { value: '' }, t('vehicleForm.chooseFuel')), ...fuels.map((x) => h('option', { value: String(x.id) }, `${t.fuel(x.name)} (${x.unit})`)));
        sel.value = draft.fuel ?? '';
      })
      .then(() => (editId ? loadVehicle() : null))
      .then((v) => {
        if (v) f.fuel.control.value = String(v.fuel_id);
      })
      .catch((error) => {
        if (signal.aborted) return;
        if (editId && isMissing(error)) form.replaceWith(loadFailed(t, error, { back: { href: '#/vehicles', label: t('nav.vehicles') } }));
        else save.messages.replaceChildren(errorBox(t, error, () => (save.messages.replaceChildren(), loadFuels())));
      });
  loadFuels();
}
