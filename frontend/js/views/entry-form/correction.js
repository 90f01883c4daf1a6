// Correcting a stored entry: the form filled in from it, and the change sent with the tag it
// was read with. When the entry changed meanwhile, both versions show side by side: keeping
// mine sends it over the version shown (with that one's tag), taking the stored one fills
// the form with it.
import { updateLog } from '../../api.js';
import { applyChanges, changesOf, logBody } from '../../corrections.js';
import { h } from '../../dom.js';
import { parseStoredDateTime } from '../../format.js';
import { getLog, queueChange } from '../../offline.js';
import { conflictTable } from '../../ui/conflict.js';
import { errorBox, warnAlert } from '../../ui/feedback.js';
import { formValues } from '../../unit-text.js';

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

// The form's fields that show a member of the entry, by member.
const SHOWN = ['odometer', 'quantity', 'cost', 'datetime', 'note'];

// editId: the entry corrected; save: the form's submission (its messages show the
// conflict); takeStored(now): fills the form with the stored version; unitOf(body): the
// unit of the fuel a body names. Returns {readFrom(log, tag, texts), keepUntouched(body,
// texts), send(body)}: readFrom notes the version the form was filled from with its tag
// and the texts its fields showed (texts: field texts by member).
//
// Only what the user changed is sent: a field left as filled in sends the member exactly as
// stored (a reading shown in miles is not converted back and forth), and the change goes
// over the version read, or, after a conflict, over the version stored now.
export function correction(ctx, { editId, save, takeStored, unitOf }) {
  const { t } = ctx;
  let etag = '';
  let base = {};
  let filled = {};

  function readFrom(log, tag, texts) {
    etag = tag;
    base = logBody(log);
    filled = texts;
  }

  // The form's body with every member whose field the user left alone as stored.
  function keepUntouched(body, texts) {
    const kept = { ...body };
    for (const k of SHOWN) {
      if (texts[k] !== filled[k] || (k !== 'note' && kept[k] === undefined)) continue;
      if (base[k] === undefined) delete kept[k];
      else kept[k] = base[k];
    }
    return kept;
  }

  async function send(body, changes = changesOf(body, base)) {
    const put = applyChanges(base, changes);
    try {
      await updateLog(editId, put, { etag });
    } catch (error) {
      // Without a connection the change waits in the queue with the version it was read
      // with, so that a conflict there keeps only what was changed here too.
      if (error.kind === 'network') {
        await queueChange({ op: 'update', logId: editId, etag, base }, put);
        ctx.toast(t('entryForm.queued'));
        return ctx.go(['vehicles', put.vehicle_id]);
      }
      if (error.status !== 412) throw error;
      const now = await getLog(editId, { fresh: true });
      return showConflict(changes, now);
    }
    ctx.toast(t('entryForm.updated'));
    ctx.go(['vehicles', put.vehicle_id]);
  }

  // The stored version beside it with the user's changes over it: "yours" are only the
  // members changed here, and keeping them leaves the others as stored now.
  function showConflict(changes, now) {
    const stored = logBody(now.data);
    const mine = applyChanges(stored, changes);
    const keep = h('button', { type: 'button', class: 'button primary conflict-keep' }, t('conflict.keepMine'));
    const take = h('button', { type: 'button', class: 'button conflict-take' }, t('conflict.takeStored'));
    const box = warnAlert(
      'conflict',
      [h('p', { class: 'alert-title' }, t('conflict.title')), h('p', {}, t('conflict.text')), conflictTable(ctx, mine, stored, unitOf, base)],
      [keep, take],
    );
    keep.addEventListener('click', () => {
      keep.disabled = true;
      take.disabled = true;
      etag = now.etag;
      base = stored;
      send(mine, changes).catch((error) => save.messages.replaceChildren(errorBox(t, error)));
    });
    take.addEventListener('click', () => {
      save.messages.replaceChildren();
      takeStored(now);
    });
    save.messages.replaceChildren(box);
    keep.focus();
  }

  return { send, readFrom, keepUntouched };
}
