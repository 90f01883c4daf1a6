// Recording an entry of any of the four kinds: now, the vehicle's fuel and its unit as
// defaults, the odometer hint, the live price per unit, one tap one entry.
import { newestOnly } from '../api.js';
import { h, icon } from '../dom.js';
import { clearDraft, loadDraft, saveDraft } from '../drafts.js';
import { localInputValue, parseNumber, toStoreDateTime } from '../format.js';
import { correctQueued, getVehicle, listFuels, listVehicles, loadQueue, recordLog } from '../offline.js';
import { replaceQuery } from '../router.js';
import { KINDS, pricePerUnit } from '../stats.js';
import { KIND_ICONS } from '../ui/entries.js';
import { emptyState, errorBox, loading } from '../ui/feedback.js';
import { field, input, submission } from '../ui/fields.js';

const DRAFT = 'entry-new';

export function entryFormView(ctx) {
  const { t, fmt, route, signal } = ctx;
  loadQueue();
  let draft = loadDraft(DRAFT);
  // A queued entry opened for correction goes back into the queue when saved.
  const queuedId = Number.parseInt(route.query.queued ?? '', 10);
  // A draft belongs to the vehicle it was started for.
  if (route.query.vehicle && draft.vehicle && draft.vehicle !== route.query.vehicle) draft = {};
  // The address names the kind (the tap that opened the form); the form keeps it current.
  const initialKind = KINDS.includes(route.query.kind) ? route.query.kind : KINDS.includes(draft.kind) ? draft.kind : 'tankung';
  const initialVehicle = draft.vehicle ?? route.query.vehicle ?? '';

  const decimal = (name) => input({ name, value: draft[name] ?? '', inputmode: 'decimal', maxlength: 32 });
  const kindPicker = h(
    'fieldset',
    { class: 'kind-picker' },
    h('legend', {}, t('entry.kind')),
    h(
      'div',
      { class: 'kind-options' },
      KINDS.map((k) =>
        h(
          'label',
          { class: `kind-option kind-${k}` },
          h('input', { type: 'radio', name: 'kind', value: k, checked: k === initialKind }),
          h('span', { class: 'kind-icon', 'aria-hidden': 'true' }, icon(KIND_ICONS[k])),
          h('span', {}, t(`kind.${k}`)),
        ),
      ),
    ),
  );

  const f = {
    vehicle: field(t('entry.vehicle'), h('select', { name: 'vehicle', required: true }, h('option', { value: initialVehicle }, t('state.loading')))),
    datetime: field(t('entry.datetime'), input({ type: 'datetime-local', name: 'datetime', value: draft.datetime ?? localInputValue(new Date()), required: true })),
    odometer: field(t('entry.odometer'), decimal('odometer'), { suffix: 'km' }),
    fuel: field(t('vehicle.fuel'), h('select', { name: 'fuel' })),
    quantity: field(t('entry.quantity'), decimal('quantity'), { suffix: 'L' }),
    cost: field(t('entry.cost'), decimal('cost'), { suffix: '€' }),
    note: field(t('entry.note'), h('textarea', { name: 'note', rows: 3, maxlength: 10000, value: draft.note ?? '' }), { wide: true }),
  };
  // The price per unit, live under the cost while a refuel is typed.
  const price = h('output', { class: 'price', 'aria-live': 'polite' });
  f.cost.hint.append(price);
  const save = submission(ctx, { fields: f, read: readForm, send: saveEntry });
  const backHref = () => (f.vehicle.control.value ? `#/vehicles/${encodeURIComponent(f.vehicle.control.value)}` : '#/logs');
  const cancel = h('a', { class: 'button', href: backHref() }, t('action.cancel'));

  const form = h(
    'form',
    { class: 'card form entry-form', novalidate: true, onsubmit: save.onsubmit },
    kindPicker,
    h('div', { class: 'grid-fields' }, f.vehicle.wrap, f.datetime.wrap, f.odometer.wrap, f.fuel.wrap, f.quantity.wrap, f.cost.wrap, f.note.wrap),
    save.messages,
    h('div', { class: 'form-actions' }, save.submit, cancel),
  );

  const kind = () => form.querySelector('input[name="kind"]:checked')?.value ?? 'tankung';
  let fuels = [];
  let vehicle = null;

  const unit = () => fuels.find((x) => String(x.id) === f.fuel.control.value)?.unit ?? vehicle?.fuel?.unit ?? 'L';

  function update() {
    const k = kind();
    const refuel = k === 'tankung';
    f.fuel.wrap.hidden = !refuel;
    f.quantity.wrap.hidden = !refuel;
    price.hidden = !refuel;
    f.cost.wrap.hidden = k === 'notiz';
    f.quantity.wrap.querySelector('.suffix').textContent = unit();
    const p = pricePerUnit(parseNumber(f.cost.control.value, t.lang)?.value, parseNumber(f.quantity.control.value, t.lang)?.value);
    price.textContent = p === null ? '' : t('entry.pricePerUnit', { price: fmt.unitPrice(p), unit: unit() });
    // The reading is checked against the vehicle's, but a lower one is only flagged: entries
    // are often recorded after the fact.
    const hint = f.odometer.hint;
    hint.classList.remove('warn');
    if (vehicle) {
      const reading = parseNumber(f.odometer.control.value, t.lang)?.value;
      const current = fmt.km(vehicle.current_odometer);
      if (reading !== undefined && reading < vehicle.current_odometer) {
        hint.textContent = t('entry.odometerLower', { current });
        hint.classList.add('warn');
      } else {
        hint.textContent = t('entry.odometerCurrent', { current });
      }
    } else {
      hint.textContent = '';
    }
    cancel.href = backHref();
  }

  // The chosen vehicle's reading and fuel; choosing another drops the read still under way.
  const nextChoice = newestOnly(signal);
  async function chooseVehicle(idText, keepFuel) {
    const choiceSignal = nextChoice();
    vehicle = null;
    update();
    if (!idText) return;
    try {
      const v = await getVehicle(idText, { signal: choiceSignal });
      vehicle = v;
      if (!keepFuel && v.fuel_id !== undefined) f.fuel.control.value = String(v.fuel_id);
      ctx.setTitle(`${t('entryForm.title')} · ${v.name}`);
      update();
    } catch (error) {
      if (!choiceSignal.aborted) save.messages.replaceChildren(errorBox(t, error, () => (save.messages.replaceChildren(), chooseVehicle(idText, keepFuel))));
    }
  }

  form.addEventListener('input', () => (update(), saveDraft(DRAFT, form)));
  form.addEventListener('change', (e) => {
    if (e.target === f.vehicle.control) chooseVehicle(f.vehicle.control.value, false);
    update();
    saveDraft(DRAFT, form);
    replaceQuery(['logs', 'new'], { vehicle: f.vehicle.control.value, kind: kind(), queued: route.query.queued });
  });

  function readForm({ fail, amount }) {
    const k = kind();
    const body = { log_type: k };
    if (!f.vehicle.control.value) fail(f.vehicle, t('validation.chooseVehicle'));
    body.vehicle_id = f.vehicle.control.value;
    const when = toStoreDateTime(f.datetime.control.value);
    if (!when) fail(f.datetime, t('validation.datetime'));
    body.datetime = when;
    const numbers = ['odometer'];
    if (k !== 'notiz') numbers.push('cost');
    if (k === 'tankung') numbers.push('quantity');
    for (const name of numbers) {
      if (name === 'quantity' && !f.quantity.control.value.trim()) fail(f.quantity, t('validation.quantity'));
      const text = amount(f[name]);
      if (text !== undefined) body[name] = text;
    }
    if (k === 'tankung' && f.fuel.control.value !== '') body.fuel_id = f.fuel.control.value;
    const note = f.note.control.value.trim();
    if (note) body.note = note;
    return body;
  }

  async function saveEntry(body) {
    // Without a connection the entry waits on this device and is sent later; a refusal
    // shows the API's message; a failure of the device's storage says so.
    let result;
    try {
      result = Number.isSafeInteger(queuedId) ? await correctQueued(queuedId, body) : await recordLog(body);
    } catch (error) {
      throw error?.kind === 'http' ? error : { message: t('entryForm.storageFull') };
    }
    clearDraft(DRAFT);
    ctx.toast(t(result.queued ? 'entryForm.queued' : 'entryForm.saved'));
    ctx.go(['vehicles', body.vehicle_id]);
  }

  const head = h(
    'div',
    { class: 'page-head' },
    h('div', {}, h('a', { class: 'back', href: backHref() }, icon('left'), t('action.back')), h('h1', { tabindex: '-1' }, t('entryForm.title'))),
  );
  const holder = h('div', {}, loading(t));
  ctx.main.append(head, holder);

  async function load() {
    try {
      const [list, fuelList] = await Promise.all([listVehicles({ limit: 1000 }, { signal }), listFuels({ signal })]);
      fuels = fuelList;
      if (list.data.length === 0) {
        holder.replaceChildren(emptyState(t('entryForm.noVehicle'), h('a', { class: 'button primary', href: '#/vehicles/new' }, icon('plus'), t('vehicles.add'))));
        return;
      }
      f.vehicle.control.replaceChildren(h('option', { value: '' }, t('entryForm.chooseVehicle')), ...list.data.map((v) => h('option', { value: String(v.id) }, v.name)));
      const only = list.data.length === 1 ? String(list.data[0].id) : '';
      f.vehicle.control.value = initialVehicle || only;
      f.fuel.control.replaceChildren(h('option', { value: '' }, t('entryForm.noFuel')), ...fuels.map((x) => h('option', { value: String(x.id) }, `${x.name} (${x.unit})`)));
      if (draft.fuel !== undefined) f.fuel.control.value = draft.fuel;
      holder.replaceChildren(form);
      update();
      chooseVehicle(f.vehicle.control.value, draft.fuel !== undefined);
    } catch (error) {
      if (!signal.aborted) holder.replaceChildren(errorBox(t, error, load));
    }
  }
  load();
}
