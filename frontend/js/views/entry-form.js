// Recording an entry of any of the four kinds: now, the vehicle's fuel and its unit as
// defaults, the odometer hint, a refuel's third figure from the two typed, a look at the
// figures before saving, one tap one entry. On a phone the vehicle, time and fuel fold into
// one line, so reading, quantity, price and Save fit on the first screen at the pump.
import { apiMessage } from '../api-messages.js';
import { markReminderDone, newestOnly, updateLog } from '../api.js';
import { logBody } from '../corrections.js';
import { h, icon, uid } from '../dom.js';
import { clearDraft, loadDraft, saveDraft } from '../drafts.js';
import { localInputValue, parseNumber, parseStoredDateTime, toStoreDateTime } from '../format.js';
import { correctQueued, getLog, getReminder, getVehicle, listFuels, listLogs, listVehicles, loadQueue, queueChange, recordLog } from '../offline.js';
import { dueWords, todayParts } from '../reminders.js';
import { TRIO, fillThird, lastUnitPrice, noteTyped, plausibilityWarnings } from '../refuel.js';
import { distanceField, distanceFromKm, distanceToKmText, formValues, priceFromStored, volumeLabel, volumeToStoredText } from '../units.js';
import { replaceQuery } from '../router.js';
import { KINDS, pricePerUnit } from '../stats.js';
import { conflictTable } from '../ui/conflict.js';
import { KIND_ICONS, kindLabel } from '../ui/entries.js';
import { emptyState, errorBox, loading } from '../ui/feedback.js';
import { field, input, submission } from '../ui/fields.js';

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
  // The tag of the version the form was filled from, sent with the change.
  let etag = '';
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
    price: field(t('entry.unitPrice'), decimal('price')),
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

  // The last price per unit of this vehicle's fuel, offered under the price field.
  const offer = h('button', { type: 'button', class: 'link-button offer', hidden: true });
  f.price.hint.after(offer);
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
  const save = submission(ctx, { fields: f, read: readForm, send: saveEntry, confirm: confirmFigures });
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

  const kind = () => form.querySelector('input[name="kind"]:checked')?.value ?? 'tankung';
  let fuels = [];
  let vehicle = null;
  let refuels = [];
  const number = (fld) => parseNumber(fld.control.value, t.lang)?.value;

  // The reading of the stored entry being corrected, if any.
  let storedReading = null;
  const setsReading = () => editId && storedReading > 0 && storedReading >= vehicle.current_odometer;

  const unit = () => fuels.find((x) => String(x.id) === f.fuel.control.value)?.unit ?? vehicle?.fuel?.unit ?? 'L';

  // Which of quantity, price and total the user typed, newest last: a draft's figures count
  // as typed. The one not typed last is computed from the other two.
  let typed = ['quantity', 'total'].filter((name) => trioField[name].control.value.trim());
  let computed = null;
  const DIGITS = { quantity: [2, 0], price: [3, 3], total: [2, 2] };
  function fillIn() {
    const values = Object.fromEntries(TRIO.map((name) => [name, number(trioField[name])]));
    const result = fillThird(values, typed);
    // A figure computed before and no longer computed is emptied, unless the user typed it.
    if (computed && computed !== result?.name && !typed.includes(computed)) trioField[computed].control.value = '';
    computed = result?.name ?? null;
    if (result) trioField[result.name].control.value = result.value === null ? '' : fmt.number(result.value, ...DIGITS[result.name]);
    for (const name of TRIO) trioField[name].wrap.classList.toggle('computed', name === computed);
  }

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
    label(f.price, t('entry.unitPrice'), `${fmt.currencySign()}/${shownUnit}`);
    label(f.cost, t('entry.cost'), fmt.currencySign());
    const p = refuel ? null : pricePerUnit(number(f.cost), number(f.quantity));
    price.textContent = p === null ? '' : t('entry.pricePerUnit', { price: fmt.unitPrice(p), unit: unit() });
    const stored = lastUnitPrice(refuels, f.fuel.control.value);
    const last = stored === null ? null : priceFromStored(stored, unit(), fmt.units.volume);
    offer.hidden = !refuel || last === null || f.price.control.value.trim() !== '';
    offer.textContent = last === null ? '' : t('entry.lastPrice', { price: fmt.unitPrice(last), unit: unit() });
    offer.dataset.value = last === null ? '' : fmt.number(last, 3, 3);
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

  offer.addEventListener('click', () => {
    f.price.control.value = offer.dataset.value;
    typed = noteTyped(typed, 'price');
    fillIn();
    update();
    saveDraft(DRAFT, form);
    f.price.control.focus();
  });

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
    const name = TRIO.find((x) => trioField[x].control === e.target);
    if (name) {
      typed = noteTyped(typed, name, !e.target.value.trim());
      fillIn();
    }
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
    return body;
  }

  // Figures that look wrong are named once before saving; the same figures sent again
  // (Save anyway) go through.
  let confirmed = '';
  function confirmFigures(body) {
    // A correction is judged by the one making it: the vehicle's reading and refuels still
    // hold the figures being corrected, so every warning would point at the typo itself.
    if (editId) return true;
    const quantity = Number(body.quantity);
    const entry = {
      kind: body.log_type,
      odometer: body.odometer === undefined ? undefined : Number(body.odometer),
      quantity,
      price: pricePerUnit(Number(body.cost), quantity) ?? number(f.price),
      fuel_id: body.fuel_id,
    };
    const warnings = vehicle ? plausibilityWarnings(entry, vehicle, refuels) : [];
    const key = JSON.stringify(body);
    if (warnings.length === 0 || confirmed === key) return true;
    const u = unit();
    const figures = {
      reading: fmt.km(entry.odometer),
      current: fmt.km(vehicle.current_odometer),
      quantity: fmt.quantity(entry.quantity, u),
      price: fmt.unitPriceOf(entry.price, u),
    };
    const text = (w) =>
      t(`plausible.${w.code}`, {
        ...figures,
        distance: fmt.km(w.distance ?? 0),
        bound: fmt.km(w.bound ?? 0),
        most: fmt.quantity(w.most ?? 0, u),
        recent: fmt.unitPriceOf(w.recent ?? 0, u),
      });
    const fieldOf = { readingBelow: f.odometer, distance: f.odometer, quantityTwice: f.quantity, quantityHalf: f.quantity, priceLow: f.price, priceHigh: f.price };
    const correct = h('button', { type: 'button', class: 'button' }, t('plausible.correct'));
    const anyway = h('button', { type: 'button', class: 'button primary' }, t('plausible.saveAnyway'));
    const box = h(
      'div',
      { class: 'alert warn plausibility', role: 'alert' },
      icon('alert'),
      h(
        'div',
        {},
        h('p', { class: 'alert-title' }, t('plausible.title')),
        h(
          'ul',
          {},
          warnings.map((w) => h('li', {}, text(w))),
        ),
        h('div', { class: 'alert-actions' }, anyway, correct),
      ),
    );
    correct.addEventListener('click', () => {
      save.messages.replaceChildren();
      fieldOf[warnings[0].code].control.focus();
    });
    anyway.addEventListener('click', () => {
      confirmed = key;
      form.requestSubmit(save.submit);
    });
    save.messages.replaceChildren(box);
    anyway.focus();
    return false;
  }

  async function saveEntry(body) {
    if (editId) return saveCorrection(body);
    if (doneId) return saveDone(body);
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

  // The entry goes with the reminder's Done: its vehicle is the reminder's, and its kind is
  // sent only when changed here (the reminder's own may be one the form does not offer).
  let doneKind = null;
  async function saveDone(body) {
    const entry = { ...body };
    delete entry.vehicle_id;
    if (entry.log_type === doneKind) delete entry.log_type;
    const { reminder: moved } = await markReminderDone(doneId, entry);
    const title = moved.title;
    ctx.toast(moved.status === 'done' ? t('doneForm.closed', { title }) : t('doneForm.movedOn', { title, when: dueWords(t, fmt, moved, todayParts()) }));
    ctx.go(['vehicles', moved.vehicle_id], { show: 'reminders' });
  }

  // A correction is sent with the tag it was read with. When the entry changed meanwhile,
  // both versions show side by side: keeping mine sends it over the version shown (with
  // that one's tag), taking the stored one fills the form with it.
  async function saveCorrection(body) {
    try {
      await updateLog(editId, body, { etag });
    } catch (error) {
      // Without a connection the change waits in the queue with the tag it was read with.
      if (error.kind === 'network') {
        await queueChange({ op: 'update', logId: editId, etag }, body);
        ctx.toast(t('entryForm.queued'));
        return ctx.go(['vehicles', body.vehicle_id]);
      }
      if (error.status !== 412) throw error;
      const now = await getLog(editId, { fresh: true });
      return showConflict(body, now);
    }
    ctx.toast(t('entryForm.updated'));
    ctx.go(['vehicles', body.vehicle_id]);
  }

  function showConflict(mine, now) {
    const stored = logBody(now.data);
    const keep = h('button', { type: 'button', class: 'button primary conflict-keep' }, t('conflict.keepMine'));
    const take = h('button', { type: 'button', class: 'button conflict-take' }, t('conflict.takeStored'));
    const box = h(
      'div',
      { class: 'alert warn conflict', role: 'alert' },
      icon('alert'),
      h(
        'div',
        {},
        h('p', { class: 'alert-title' }, t('conflict.title')),
        h('p', {}, t('conflict.text')),
        conflictTable(ctx, mine, stored),
        h('div', { class: 'alert-actions' }, keep, take),
      ),
    );
    keep.addEventListener('click', () => {
      keep.disabled = true;
      take.disabled = true;
      etag = now.etag;
      saveCorrection(mine).catch((error) => save.messages.replaceChildren(errorBox(t, error)));
    });
    take.addEventListener('click', () => {
      save.messages.replaceChildren();
      fillFrom(now);
      f.odometer.control.focus();
    });
    save.messages.replaceChildren(box);
    keep.focus();
  }

  // The form filled in with a stored entry, in the units shown.
  function fillFrom({ data: log, etag: tag }) {
    etag = tag;
    storedReading = log.odometer ?? 0;
    for (const option of kindPicker.querySelectorAll('input[name="kind"]')) option.checked = option.value === log.log_type;
    f.vehicle.control.value = String(log.vehicle_id);
    const p = parseStoredDateTime(log.datetime);
    const two = (n) => String(n).padStart(2, '0');
    if (p) f.datetime.control.value = `${p.y}-${two(p.mo)}-${two(p.d)}T${two(p.hh)}:${two(p.mi)}`;
    f.fuel.control.value = log.fuel_id === undefined ? '' : String(log.fuel_id);
    const shown = formValues(log, log.fuel?.unit ?? 'L', fmt.units, t.lang);
    for (const name of ['odometer', 'quantity', 'cost']) f[name].control.value = shown[name];
    f.price.control.value = '';
    fullTank.checked = log.full_tank !== false;
    missedBefore.checked = log.missed_before === true;
    f.note.control.value = log.note ?? '';
    typed = ['quantity', 'total'].filter((name) => trioField[name].control.value.trim());
    computed = null;
    fillIn();
    update();
  }

  const head = h(
    'div',
    { class: 'page-head' },
    h('div', {}, h('a', { class: 'back', href: backHref() }, icon('left'), t('action.back')), h('h1', { tabindex: '-1' }, t(editId ? 'entryForm.editTitle' : 'entryForm.title'))),
  );
  const holder = h('div', {}, loading(t));
  ctx.main.append(head, holder);

  // The form filled in from the reminder: its vehicle (fixed), its kind, its title as the note.
  function fillFromReminder(r) {
    const title = t('doneForm.title', { title: r.title });
    head.querySelector('h1').textContent = title;
    ctx.setTitle(title);
    doneKind = KINDS.includes(r.log_type) ? r.log_type : 'wartung';
    for (const option of kindPicker.querySelectorAll('input[name="kind"]')) option.checked = option.value === doneKind;
    f.vehicle.control.value = String(r.vehicle_id);
    f.vehicle.control.disabled = true;
    f.note.control.value = r.title;
    form.prepend(h('p', { class: 'done-note' }, t('doneForm.text')));
  }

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
      if (due) fillFromReminder(due);
      f.fuel.control.replaceChildren(h('option', { value: '' }, t('entryForm.noFuel')), ...fuels.map((x) => h('option', { value: String(x.id) }, `${t.fuel(x.name)} (${x.unit})`)));
      if (draft.fuel !== undefined) f.fuel.control.value = draft.fuel;
      holder.replaceChildren(form);
      if (stored) {
        ctx.setTitle(t('entryForm.editTitle'));
        fillFrom(stored);
      }
      fillIn();
      update();
      chooseVehicle(f.vehicle.control.value, draft.fuel !== undefined || Boolean(stored));
    } catch (error) {
      if (signal.aborted) return;
      if (error.status === 404 || error.status === 400)
        holder.replaceChildren(emptyState(apiMessage(t, error.message) ?? error.message, h('a', { class: 'button', href: '#/logs' }, t('nav.logs'))));
      else holder.replaceChildren(errorBox(t, error, load));
    }
  }
  load();
}
