// Adding a reminder to a vehicle ("#/reminders/new?vehicle=3") or correcting one
// ("#/reminders/4/edit"): a title, the kind of entry it stands for, when it is due (a date,
// a reading or both), how it repeats, and the early warning folded away with its defaults.
// Readings are typed in the distance shown and sent in kilometres.
import { apiField, apiMessage } from '../api-messages.js';
import { createReminder, updateReminder } from '../api.js';
import { h, icon } from '../dom.js';
import { parseInteger } from '../format.js';
import { getReminder, getVehicle } from '../offline.js';
import { KINDS } from '../stats.js';
import { emptyState, loadFailed, loading } from '../ui/feedback.js';
import { field, input, select, submission } from '../ui/fields.js';
import { distanceFromKm, distanceToKmText } from '../units.js';

const DEFAULT_SOON_DAYS = 30;
const DEFAULT_SOON_KM = 1000;

export function reminderFormView(ctx) {
  const { t, fmt, route, signal } = ctx;
  const editId = route.parts[2] === 'edit' ? route.parts[1] : null;
  const miles = fmt.units.distance === 'mi';
  const distance = fmt.units.distance;
  const decimal = (name) => input({ name, inputmode: 'decimal', maxlength: 32 });
  const whole = (name) => input({ name, inputmode: 'numeric', maxlength: 6 });

  const f = {
    title: field(t('reminderForm.name'), input({ name: 'title', maxlength: 200, required: true }), { hint: t('reminderForm.nameHint') }),
    log_type: field(
      t('reminderForm.kind'),
      select(
        { name: 'log_type' },
        KINDS.map((k) => [k, t(`kind.${k}`)]),
      ),
    ),
    due_date: field(t('reminderForm.dueDate'), input({ type: 'date', name: 'due_date' })),
    due_odometer: field(t(miles ? 'reminderForm.dueReadingMi' : 'reminderForm.dueReading'), decimal('due_odometer'), { suffix: distance }),
    repeat_months: field(t('reminderForm.repeatMonths'), whole('repeat_months')),
    repeat_km: field(t(miles ? 'reminderForm.repeatMi' : 'reminderForm.repeatKm'), decimal('repeat_km'), { suffix: distance }),
    soon_days: field(t('reminderForm.soonDays'), whole('soon_days')),
    soon_km: field(t(miles ? 'reminderForm.soonMi' : 'reminderForm.soonKm'), decimal('soon_km'), { suffix: distance }),
    note: field(t('reminderForm.note'), h('textarea', { name: 'note', rows: 2, maxlength: 10000 }), { wide: true }),
  };
  // Distances filled in from kilometres: sent again as those kilometres while unchanged, so
  // a default or a stored reading shown in miles never drifts by a rounding.
  const filled = new Map();
  const fillKm = (fld, km) => {
    fld.control.value = km === null || km === undefined ? '' : plain(distanceFromKm(km, distance));
    filled.set(fld, { text: fld.control.value, km });
  };
  f.log_type.control.value = 'wartung';
  f.soon_days.control.value = String(DEFAULT_SOON_DAYS);
  fillKm(f.soon_km, DEFAULT_SOON_KM);

  const save = submission(ctx, { fields: f, read: readForm, send });
  let vehicleId = route.query.vehicle ?? '';
  const back = h('a', { class: 'back' }, icon('left'), t('action.back'));
  const cancel = h('a', { class: 'button' }, t('action.cancel'));
  const setBack = () => {
    const href = vehicleId ? `#/vehicles/${encodeURIComponent(vehicleId)}` : '#/vehicles';
    back.href = href;
    cancel.href = href;
  };
  setBack();

  const group = (legend, hint, ...fields) =>
    h('fieldset', {}, h('legend', {}, legend), hint ? h('p', { class: 'hint' }, hint) : null, h('div', { class: 'grid-fields' }, ...fields.map((x) => x.wrap)));
  const advanced = h(
    'details',
    { class: 'more' },
    h('summary', {}, t('reminderForm.advanced')),
    h('p', { class: 'hint' }, t('reminderForm.soonHint')),
    h('div', { class: 'grid-fields' }, f.soon_days.wrap, f.soon_km.wrap),
  );
  const form = h(
    'form',
    { class: 'card form reminder-form', novalidate: true, onsubmit: save.onsubmit },
    h('div', { class: 'grid-fields' }, f.title.wrap, f.log_type.wrap),
    group(t('reminderForm.due'), t('reminderForm.dueHint'), f.due_date, f.due_odometer),
    group(t('reminderForm.repeat'), t('reminderForm.repeatHint'), f.repeat_months, f.repeat_km),
    advanced,
    h('div', { class: 'grid-fields' }, f.note.wrap),
    save.messages,
    h('div', { class: 'form-actions' }, save.submit, cancel),
  );

  // Plain digits with the language's decimal mark: no grouping in a field being edited.
  function plain(value, digits = 1) {
    return value === null || value === undefined ? '' : String(Number(Number(value).toFixed(digits))).replace('.', t.lang === 'de' ? ',' : '.');
  }

  function readForm({ fail, amount }) {
    const body = { vehicle_id: String(vehicleId) };
    const title = f.title.control.value.trim();
    if (!title) fail(f.title, t('validation.required'));
    body.title = title;
    body.log_type = f.log_type.control.value;
    body.due_date = f.due_date.control.value;
    const km = (fld) => {
      const kept = filled.get(fld);
      if (kept && kept.km !== null && kept.text === fld.control.value) return String(kept.km);
      const typed = amount(fld);
      return typed === undefined ? '' : distanceToKmText(Number(typed), distance);
    };
    body.due_odometer = km(f.due_odometer);
    if (!body.due_date && !body.due_odometer && !f.due_odometer.control.value.trim()) fail(f.due_date, t('validation.dueNeeded'));
    const wholeIn = (fld, min, max, message) => {
      const text = fld.control.value.trim();
      if (!text) return '';
      const n = parseInteger(text);
      if (n === null || n < min || n > max) fail(fld, message);
      return n === null ? '' : String(n);
    };
    body.repeat_months = wholeIn(f.repeat_months, 1, 120, t('validation.monthsRange'));
    body.repeat_km = km(f.repeat_km);
    if (body.repeat_km !== '' && Number(body.repeat_km) <= 0) fail(f.repeat_km, t('validation.positive'));
    body.soon_days = wholeIn(f.soon_days, 0, 3650, t('validation.daysRange'));
    body.soon_km = km(f.soon_km);
    body.note = f.note.control.value.trim();
    return body;
  }

  // A refusal that names a member shows at its field; any other in the form's messages.
  async function send(body) {
    let saved;
    try {
      saved = editId ? await updateReminder(editId, body) : await createReminder(body);
    } catch (error) {
      const member = error.status === 400 ? apiField(error.message) : null;
      if (!member || !f[member]) throw error;
      if (member.startsWith('soon_')) advanced.open = true;
      f[member].setError(apiMessage(t, error.message) ?? error.message);
      f[member].control.focus();
      return;
    }
    ctx.toast(t(editId ? 'reminderForm.updated' : 'reminderForm.saved', { title: saved.title }));
    ctx.go(['vehicles', saved.vehicle_id], { show: 'reminders' });
  }

  function fillFrom(r) {
    vehicleId = String(r.vehicle_id);
    setBack();
    f.title.control.value = r.title;
    // A kind outside the four (from the API) stays as it is.
    if (!KINDS.includes(r.log_type)) f.log_type.control.append(h('option', { value: r.log_type }, r.log_type));
    f.log_type.control.value = r.log_type;
    f.due_date.control.value = r.due_date ?? '';
    fillKm(f.due_odometer, r.due_odometer);
    f.repeat_months.control.value = r.repeat_months === null ? '' : String(r.repeat_months);
    fillKm(f.repeat_km, r.repeat_km);
    f.soon_days.control.value = String(r.soon_days);
    fillKm(f.soon_km, r.soon_km);
    f.note.control.value = r.note ?? '';
    advanced.open = r.soon_days !== DEFAULT_SOON_DAYS || r.soon_km !== DEFAULT_SOON_KM;
  }

  const heading = h('h1', { tabindex: '-1' }, t(editId ? 'reminderForm.editTitle' : 'reminderForm.title'));
  const vehicleName = h('p', { class: 'muted' });
  const holder = h('div', {}, loading(t));
  ctx.main.append(h('div', { class: 'page-head' }, h('div', {}, back, heading, vehicleName)), holder);
  if (editId) ctx.setTitle(t('reminderForm.editTitle'));

  // Read fresh: a reminder is saved only online, so without a connection the form says so at
  // once rather than after everything was typed.
  async function load() {
    holder.replaceChildren(loading(t));
    try {
      if (editId) fillFrom(await getReminder(editId, { signal, fresh: true }));
      if (!vehicleId) {
        holder.replaceChildren(emptyState(t('apiError.vehicleNotFound'), h('a', { class: 'button', href: '#/vehicles' }, t('nav.vehicles'))));
        return;
      }
      const v = await getVehicle(vehicleId, { signal, fresh: true });
      vehicleName.textContent = v.name;
      ctx.setTitle(`${heading.textContent} · ${v.name}`);
      f.due_odometer.hint.textContent = t('reminderForm.current', { current: fmt.km(v.current_odometer) });
      holder.replaceChildren(form);
    } catch (error) {
      if (!signal.aborted) holder.replaceChildren(loadFailed(t, error, { back: { href: '#/vehicles', label: t('nav.vehicles') }, retry: load }));
    }
  }
  load();
}
