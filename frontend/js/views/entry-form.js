// Recording an entry of any of the four kinds: now, the vehicle's fuel and its unit as
// defaults, the odometer hint, a refuel's third figure from the two typed, a look at the
// figures before saving, one tap one entry. On a phone the vehicle, time and fuel fold into
// one line, so reading, quantity, price and Save fit on the first screen at the pump.
// Its parts in entry-form/: the amounts, the look at the figures, the correction of a
// stored entry and a reminder's Done.
import { newestOnly } from '../api.js';
import { h, icon, uid } from '../dom.js';
import { clearDraft, loadDraft, saveDraft } from '../drafts.js';
import { localInputValue, parseNumber, toStoreDateTime } from '../format.js';
import { correctQueued, getLog, getReminder, getVehicle, listFuels, listLogs, listVehicles, loadQueue, recordLog } from '../offline.js';
import { distanceField, volumeWord } from '../unit-text.js';
import { distanceFromKm, distanceToKmText, volumeLabel, volumeToStoredText } from '../units.js';
import { replaceQuery } from '../router.js';
import { KINDS, pricePerUnit } from '../stats.js';
import { KIND_ICONS, kindLabel } from '../ui/entries.js';
import { emptyState, errorBox, loadFailed, loading } from '../ui/feedback.js';
import { field, input, submission } from '../ui/fields.js';
import { amountTrio, lastPriceOffer } from './entry-form/amounts.js';
import { correction, fillFromStored } from './entry-form/correction.js';
import { reminderDone } from './entry-form/done.js';
import { figureCheck } from './entry-form/plausibility.js';

const DRAFT = 'entry-new';
// Enough refuels to know the most this vehicle ever took and its usual distance.
const HISTORY = 5000;

export function entryFormView(ctx) {
  const { t, fmt, route, signal } = ctx;
  loadQueue();
  // "#/logs/7/edit": a stored entry corrected; its form keeps no draft.
  const editId = route.parts[2] === 'edit' ? route.parts[1] : null;
  // "#/reminders/4/done": the entry a reminder stands for, filled in from it; saving records
  // it and moves the reminder on in one request. Online only, without a draft.
  const doneId = route.parts[0] === 'reminders' && route.parts[2] === 'done' ? route.parts[1] : null;
  let draft = editId || doneId ? {} : loadDraft(DRAFT);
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
          h('span', { class: 'kind-name' }, t(`kind.${k}`)),
        ),
      ),
    ),
  );

  const f = {
    vehicle: field(t('entry.vehicle'), h('select', { name: 'vehicle', required: true }, h('option', { value: initialVehicle }, t('state.loading')))),
    datetime: field(t('entry.datetime'), input({ type: 'datetime-local', name: 'datetime', value: draft.datetime ?? localInputValue(new Date()), required: true })),
    fuel: field(t('vehicle.fuel'), h('select', { name: 'fuel' })),
    odometer: field(t.reading('entry.odometer', fmt.units.distance), decimal('odometer'), { suffix: fmt.units.distance }),
    // Units in the labels: three figures share a phone's row and need every digit's room.
    quantity: field(t('entry.quantity'), decimal('quantity')),
    price: field(t('entry.unitPrice', { unit: volumeWord(t, 'L', fmt.units.volume) }), decimal('price')),
    cost: field(t('entry.cost'), decimal('cost')),
    note: field(t('entry.note'), h('textarea', { name: 'note', rows: 2, maxlength: 10000, value: draft.note ?? '' }), { wide: true }),
  };
  const trioField = { quantity: f.quantity, price: f.price, total: f.cost };

  // Vehicle, time and fuel behind one line on a phone; a tap (or a field that needs a fix)
  // unfolds them. Wider screens show them always.
  const whenId = uid('when');
  const whenVehicle = h('span', { class: 'when-vehicle' });
  const whenTime = h('span', { class: 'when-time' });
  const whenText = h('span', { class: 'when-text' }, whenVehicle, whenTime);
  const whenToggle = h(
    'button',
    { type: 'button', class: 'when-toggle', 'aria-expanded': 'false', 'aria-controls': whenId },
    icon('car'),
    whenText,
    h('span', { class: 'when-change' }, t('entryForm.change')),
  );
  const whenFields = h('div', { class: 'grid-fields when-fields', id: whenId }, f.vehicle.wrap, f.datetime.wrap, f.fuel.wrap);
  const when = h('div', { class: 'entry-when' }, whenToggle, whenFields);
  const unfold = (open = true) => {
    when.classList.toggle('open', open);
    whenToggle.setAttribute('aria-expanded', String(open));
  };
  whenToggle.addEventListener('click', () => {
    unfold(!when.classList.contains('open'));
    if (when.classList.contains('open')) f.vehicle.control.focus();
  });

  // A refuel's two markers, which the full-to-full figures read: a partial fill adds its
  // litres to the next full one, a missed refuel starts a new chain.
  const fullTank = h('input', { type: 'checkbox', name: 'full_tank', checked: draft.full_tank ?? true });
  const missedBefore = h('input', { type: 'checkbox', name: 'missed_before', checked: draft.missed_before ?? false });
  const marks = h(
    'fieldset',
    { class: 'refuel-marks' },
    h('legend', { class: 'visually-hidden' }, t('entry.marks')),
    h('label', { class: 'check' }, fullTank, h('span', {}, t('entry.fullTank'))),
    h('label', { class: 'check' }, missedBefore, h('span', {}, t('entry.missedBefore'))),
  );
  // The price per unit, live under the cost for the kinds without the price field.
  const price = h('output', { class: 'price', 'aria-live': 'polite' });
  f.cost.hint.append(price);
  const save = submission(ctx, { fields: f, read: readForm, send: saveEntry, confirm: (body) => confirmFigures(body) });
  const backHref = () => (f.vehicle.control.value ? `#/vehicles/${encodeURIComponent(f.vehicle.control.value)}` : '#/logs');
  const cancel = h('a', { class: 'button', href: backHref() }, t('action.cancel'));

  const form = h(
    'form',
    { class: 'card form entry-form', novalidate: true, onsubmit: save.onsubmit },
    kindPicker,
    when,
    h('div', { class: 'grid-fields figures' }, f.odometer.wrap, f.quantity.wrap, f.price.wrap, f.cost.wrap),
    save.messages,
    h('div', { class: 'form-actions' }, save.submit, cancel),
    // Below Save: a full tank with nothing missed is the usual case, and Save stays on the
    // first screen of a phone at the pump.
    marks,
    h('div', { class: 'grid-fields' }, f.note.wrap),
  );

  const parts = { form, f, kindPicker, fullTank, missedBefore };
  const kind = () => form.querySelector('input[name="kind"]:checked')?.value ?? 'tankung';
  let fuels = [];
  let vehicle = null;
  let refuels = [];
  const number = (fld) => parseNumber(fld.control.value, t.lang)?.value;

  // The reading of the stored entry being corrected, if any, and its unit when it has one of
  // its own (no fuel): the form has no field for it, and a correction keeps it.
  let storedReading = null;
  let ownUnit = '';
  const setsReading = () => editId && storedReading > 0 && storedReading >= vehicle.current_odometer;

  const unit = () => fuels.find((x) => String(x.id) === f.fuel.control.value)?.unit ?? vehicle?.fuel?.unit ?? 'L';
  const trio = amountTrio(fmt, trioField, number);
  const offer = lastPriceOffer(t, fmt, f.price, () => {
    trio.take('price');
    update();
    saveDraft(DRAFT, form);
  });

  function update() {
    const k = kind();
    const refuel = k === 'tankung';
    f.fuel.wrap.hidden = !refuel;
    f.quantity.wrap.hidden = !refuel;
    f.price.wrap.hidden = !refuel;
    marks.hidden = !refuel;
    f.cost.wrap.hidden = k === 'notiz';
    form.classList.toggle('refuel', refuel);
    kindPicker.querySelector('.kind-tankung .kind-name').textContent = kindLabel(t, 'tankung', unit());
    const label = (fld, text, u) => fld.wrap.querySelector('label').replaceChildren(text, ' ', h('span', { class: 'label-unit' }, `(${u})`));
    const shownUnit = volumeLabel(unit(), fmt.units.volume);
    label(f.quantity, t('entry.quantity'), shownUnit);
    label(f.price, t('entry.unitPrice', { unit: volumeWord(t, unit(), fmt.units.volume) }), `${fmt.currencySign()}/${shownUnit}`);
    label(f.cost, t('entry.cost'), fmt.currencySign());
    const p = refuel ? null : pricePerUnit(number(f.cost), number(f.quantity));
    price.textContent = p === null ? '' : t('entry.pricePerUnit', { price: fmt.unitPrice(p), unit: volumeLabel(unit(), fmt.units.volume) });
    offer({ refuel, refuels, fuelId: f.fuel.control.value, unit: unit() });
    // The reading is checked against the vehicle's, but a lower one is only flagged: entries
    // are often recorded after the fact.
    const hint = f.odometer.hint;
    hint.classList.remove('warn');
    if (vehicle && setsReading()) {
      // The entry being corrected set the reading: compared with itself, a corrected typo
      // would read as "lower than the current reading".
      hint.textContent = '';
    } else if (vehicle) {
      const reading = number(f.odometer);
      const current = fmt.km(vehicle.current_odometer);
      if (reading !== undefined && reading < distanceFromKm(vehicle.current_odometer, fmt.units.distance)) {
        hint.textContent = t('entry.odometerLower', { current });
        hint.classList.add('warn');
      } else {
        hint.textContent = t('entry.odometerCurrent', { current });
      }
    } else {
      hint.textContent = '';
    }
    const chosen = f.vehicle.control.selectedOptions[0];
    whenVehicle.textContent = f.vehicle.control.value ? (chosen?.textContent ?? '') : t('entryForm.chooseVehicle');
    whenTime.textContent = fmt.shortDateTime(f.datetime.control.value);
    cancel.href = backHref();
  }

  // The chosen vehicle's reading, fuel and refuels; choosing another drops the reads still
  // under way. Without its refuels (offline, never read) the figures are just not judged.
  const nextChoice = newestOnly(signal);
  async function chooseVehicle(idText, keepFuel) {
    const choiceSignal = nextChoice();
    vehicle = null;
    refuels = [];
    update();
    if (!idText) return unfold();
    listLogs({ vehicle_id: idText, log_type: 'tankung', limit: HISTORY }, { signal: choiceSignal })
      .then(({ data }) => {
        refuels = data;
        update();
      })
      .catch(() => {});
    try {
      const v = await getVehicle(idText, { signal: choiceSignal });
      vehicle = v;
      // Done: the reading now, for the user to correct if the odometer says more.
      if (doneId && !f.odometer.control.value && v.current_odometer > 0) f.odometer.control.value = distanceField(v.current_odometer, fmt.units.distance, t.lang);
      if (!keepFuel && v.fuel_id !== undefined) f.fuel.control.value = String(v.fuel_id);
      ctx.setTitle(`${doneId ? head.querySelector('h1').textContent : t(editId ? 'entryForm.editTitle' : 'entryForm.title')} · ${v.name}`);
      update();
    } catch (error) {
      if (!choiceSignal.aborted) save.messages.replaceChildren(errorBox(t, error, () => (save.messages.replaceChildren(), chooseVehicle(idText, keepFuel))));
    }
  }

  form.addEventListener('input', (e) => {
    trio.input(e.target);
    update();
    if (!editId && !doneId) saveDraft(DRAFT, form);
  });
  form.addEventListener('change', (e) => {
    if (e.target === f.vehicle.control) chooseVehicle(f.vehicle.control.value, false);
    update();
    if (editId || doneId) return;
    saveDraft(DRAFT, form);
    replaceQuery(['logs', 'new'], { vehicle: f.vehicle.control.value, kind: kind(), queued: route.query.queued });
  });

  function readForm({ fail, amount }) {
    const k = kind();
    const body = { log_type: k };
    if (!f.vehicle.control.value) (unfold(), fail(f.vehicle, t('validation.chooseVehicle')));
    body.vehicle_id = f.vehicle.control.value;
    const stamp = toStoreDateTime(f.datetime.control.value);
    if (!stamp) (unfold(), fail(f.datetime, t('validation.datetime')));
    body.datetime = stamp;
    const numbers = ['odometer'];
    if (k !== 'notiz') numbers.push('cost');
    if (k === 'tankung') numbers.push('quantity');
    for (const name of numbers) {
      if (name === 'quantity' && !f.quantity.control.value.trim()) fail(f.quantity, t('validation.quantity'));
      const text = amount(f[name]);
      if (text !== undefined) body[name] = text;
    }
    if (k === 'tankung') amount(f.price);
    // Typed in the units shown, sent in the API's.
    if (body.odometer !== undefined && fmt.units.distance !== 'km') body.odometer = distanceToKmText(Number(body.odometer), fmt.units.distance);
    if (body.quantity !== undefined && unit() === 'L' && fmt.units.volume !== 'L') body.quantity = volumeToStoredText(Number(body.quantity), unit(), fmt.units.volume);
    if (k === 'tankung' && f.fuel.control.value !== '') body.fuel_id = f.fuel.control.value;
    // Sent only when they differ from "filled to full, nothing missed".
    if (k === 'tankung' && !fullTank.checked) body.full_tank = 'false';
    if (k === 'tankung' && missedBefore.checked) body.missed_before = 'true';
    const note = f.note.control.value.trim();
    if (note) body.note = note;
    if (editId && ownUnit && body.fuel_id === undefined) body.unit = ownUnit;
    return editId ? fix.keepUntouched(body, formTexts()) : body;
  }

  // A correction is judged by the one making it: the vehicle's reading and refuels still
  // hold the figures being corrected, so every warning would point at the typo itself.
  const check = figureCheck(ctx, { f, save, form });
  const confirmFigures = (body) => Boolean(editId) || check(body, { vehicle, refuels, unit: unit(), typedPrice: number(f.price) });

  async function saveEntry(body) {
    if (editId) return fix.send(body);
    if (doneId) return done.send(body);
    // Without a connection the entry waits on this device and is sent later; a refusal
    // shows the API's message; a failure of the device's storage says so.
    let result;
    try {
      result = Number.isSafeInteger(queuedId) ? await correctQueued(queuedId, body) : await recordLog(body);
    } catch (error) {
      if (error?.kind === 'http' && error.status >= 500 && (await vehicleRemoved(body.vehicle_id))) {
        // The server fails an entry for a vehicle removed elsewhere; trying again cannot
        // help. The figures stay in the form for another vehicle, or to be left.
        f.vehicle.control.querySelector(`option[value="${CSS.escape(body.vehicle_id)}"]`)?.remove();
        f.vehicle.control.value = '';
        throw { message: t('entryForm.vehicleRemoved') };
      }
      throw error?.kind === 'http' ? error : { message: t('entryForm.storageFull') };
    }
    clearDraft(DRAFT);
    ctx.toast(t(result.queued ? 'entryForm.queued' : 'entryForm.saved'));
    ctx.go(['vehicles', body.vehicle_id]);
  }

  // Whether the server no longer has the vehicle (a read without an answer says nothing).
  async function vehicleRemoved(id) {
    try {
      await getVehicle(id, { fresh: true });
      return false;
    } catch (error) {
      return error?.kind === 'http' && error.status === 404;
    }
  }

  // A stored entry in the form; the correction is sent with the tag it was read with.
  const fix = correction(ctx, {
    editId,
    save,
    unitOf: (b) => fuels.find((x) => String(x.id) === String(b.fuel_id))?.unit ?? '',
    takeStored(now) {
      fillFrom(now);
      f.odometer.control.focus();
    },
  });
  const formTexts = () => Object.fromEntries(['odometer', 'quantity', 'cost', 'datetime', 'note'].map((k) => [k, f[k].control.value]));
  function fillFrom({ data: log, etag: tag }) {
    storedReading = log.odometer ?? 0;
    ownUnit = log.fuel_id === undefined ? (log.unit ?? '') : '';
    fillFromStored(ctx, parts, log);
    fix.readFrom(log, tag, formTexts());
    trio.refill();
    update();
  }

  const head = h(
    'div',
    { class: 'page-head' },
    h('div', {}, h('a', { class: 'back', href: backHref() }, icon('left'), t('action.back')), h('h1', { tabindex: '-1' }, t(editId ? 'entryForm.editTitle' : 'entryForm.title'))),
  );
  const holder = h('div', {}, loading(t));
  ctx.main.append(head, holder);

  const done = reminderDone(ctx, { doneId, head, parts });

  async function load() {
    try {
      const [list, fuelList, stored, due] = await Promise.all([
        listVehicles({ limit: 1000 }, { signal }),
        listFuels({ signal }),
        editId ? getLog(editId, { signal }) : null,
        doneId ? getReminder(doneId, { signal, fresh: true }) : null,
      ]);
      fuels = fuelList;
      if (due?.status === 'done') {
        holder.replaceChildren(emptyState(t('apiError.reminderClosed'), h('a', { class: 'button', href: `#/vehicles/${due.vehicle_id}` }, t('action.back'))));
        return;
      }
      if (list.data.length === 0) {
        holder.replaceChildren(emptyState(t('entryForm.noVehicle'), h('a', { class: 'button primary', href: '#/vehicles/new' }, icon('plus'), t('vehicles.add'))));
        return;
      }
      f.vehicle.control.replaceChildren(h('option', { value: '' }, t('entryForm.chooseVehicle')), ...list.data.map((v) => h('option', { value: String(v.id) }, v.name)));
      const only = list.data.length === 1 ? String(list.data[0].id) : '';
      f.vehicle.control.value = initialVehicle || only;
      if (due) done.fill(due);
      f.fuel.control.replaceChildren(h('option', { value: '' }, t('entryForm.noFuel')), ...fuels.map((x) => h('option', { value: String(x.id) }, `${t.fuel(x.name)} (${x.unit})`)));
      if (draft.fuel !== undefined) f.fuel.control.value = draft.fuel;
      holder.replaceChildren(form);
      if (stored) {
        ctx.setTitle(t('entryForm.editTitle'));
        fillFrom(stored);
      }
      trio.fillIn();
      update();
      chooseVehicle(f.vehicle.control.value, draft.fuel !== undefined || Boolean(stored));
    } catch (error) {
      if (!signal.aborted) holder.replaceChildren(loadFailed(t, error, { back: { href: '#/logs', label: t('nav.logs') }, retry: load }));
    }
  }
  load();
}
