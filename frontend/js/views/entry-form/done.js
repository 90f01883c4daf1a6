// A reminder's Done: the entry it stands for, filled in from it (its vehicle, fixed; its
// kind; its title as the note). Saving records the entry and moves the reminder on in one
// request. Online only, without a draft.
import { markReminderDone } from '../../api.js';
import { h } from '../../dom.js';
import { dueWords, todayParts } from '../../reminders.js';
import { KINDS } from '../../stats.js';

// head: the page head (its h1 takes the reminder's title); parts: {form, f, kindPicker}.
export function reminderDone(ctx, { doneId, head, parts: { form, f, kindPicker } }) {
  const { t, fmt } = ctx;
  // The kind is sent only when changed here: the reminder's own may be one the form does
  // not offer.
  let doneKind = null;

  function fill(r) {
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

  async function send(body) {
    const entry = { ...body };
    delete entry.vehicle_id;
    if (entry.log_type === doneKind) delete entry.log_type;
    const { reminder: moved } = await markReminderDone(doneId, entry);
    const title = moved.title;
    ctx.toast(moved.status === 'done' ? t('doneForm.closed', { title }) : t('doneForm.movedOn', { title, when: dueWords(t, fmt, moved, todayParts()) }));
    ctx.go(['vehicles', moved.vehicle_id], { show: 'reminders' });
  }

  return { fill, send };
}
