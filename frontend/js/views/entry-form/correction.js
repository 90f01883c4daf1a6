// Correcting a stored entry: the form filled in from it, and the change sent with the tag it
// was read with. When the entry changed meanwhile, both versions show side by side: keeping
// mine sends it over the version shown (with that one's tag), taking the stored one fills
// the form with it.
import { updateLog } from '../../api.js';
import { logBody } from '../../corrections.js';
import { h } from '../../dom.js';
import { parseStoredDateTime } from '../../format.js';
import { getLog, queueChange } from '../../offline.js';
import { conflictTable } from '../../ui/conflict.js';
import { errorBox, warnAlert } from '../../ui/feedback.js';
import { formValues } from '../../units.js';

// The form's parts ({f, kindPicker, fullTank, missedBefore}) filled in with a stored entry,
// in the units shown; the price per unit is left to be computed.
export function fillFromStored({ t, fmt }, { f, kindPicker, fullTank, missedBefore }, log) {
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
}

// editId: the entry corrected; save: the form's submission (its messages show the
// conflict); takeStored(now): fills the form with the stored version; unitOf(body): the
// unit of the fuel a body names. Returns {send(body),
// readWith(tag)}: readWith notes the tag of the version the form was filled from.
export function correction(ctx, { editId, save, takeStored, unitOf }) {
  const { t } = ctx;
  let etag = '';

  async function send(body) {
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
    const box = warnAlert(
      'conflict',
      [h('p', { class: 'alert-title' }, t('conflict.title')), h('p', {}, t('conflict.text')), conflictTable(ctx, mine, stored, unitOf)],
      [keep, take],
    );
    keep.addEventListener('click', () => {
      keep.disabled = true;
      take.disabled = true;
      etag = now.etag;
      send(mine).catch((error) => save.messages.replaceChildren(errorBox(t, error)));
    });
    take.addEventListener('click', () => {
      save.messages.replaceChildren();
      takeStored(now);
    });
    save.messages.replaceChildren(box);
    keep.focus();
  }

  return { send, readWith: (tag) => (etag = tag) };
}
