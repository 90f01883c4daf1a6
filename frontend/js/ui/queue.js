// The entries recorded without a connection that wait to be sent or were refused: their
// state, the API's message and the buttons to correct, send again or discard.
import { h } from '../dom.js';
import { storeDraft } from '../drafts.js';
import { discardQueued, events, keepQueuedChange, listFuels, queuedItems, retryQueued } from '../offline.js';
import { keptChange, logBody } from '../corrections.js';
import { formValues } from '../unit-text.js';
import { conflictTable } from './conflict.js';
import { kindLabel } from './entries.js';

// Queued entries (of one vehicle, or all), shown above a listing; re-drawn on every change
// of the queue while the screen is shown.
export function queuePanel(ctx, { vehicleId } = {}) {
  const { t, fmt } = ctx;
  const panel = h('section', { class: 'card queue', 'aria-labelledby': 'queue-title', hidden: true });

  // Opens the entry form with the queued values, in the units shown (the body holds the
  // API's); saving puts the corrected entry back.
  function correct(i) {
    const b = i.body;
    storeDraft('entry-new', {
      kind: b.log_type,
      vehicle: String(b.vehicle_id),
      datetime: String(b.datetime ?? '')
        .replace(' ', 'T')
        .slice(0, 16),
      ...formValues(b, unitOf(b) || 'L', fmt.units, t.lang),
      fuel: b.fuel_id ?? '',
      full_tank: b.full_tank !== 'false',
      missed_before: b.missed_before === 'true',
      note: b.note ?? '',
    });
    ctx.go(['logs', 'new'], { vehicle: b.vehicle_id, kind: b.log_type, queued: i.id });
  }

  // A queued body names its fuel, not its unit: the fuels (as last seen, when offline) do.
  let units = new Map();
  const unitOf = (b) => units.get(String(b.fuel_id)) ?? '';

  // A queued correction that met a change made elsewhere: both versions, and a choice.
  function conflictItem(i) {
    return h(
      'li',
      { class: 'queued refused', 'data-state': i.state },
      h(
        'div',
        { class: 'entry-main' },
        h('p', { class: 'entry-title' }, h('span', {}, kindLabel(t, i.body.log_type)), ' ', h('span', {}, t(i.op === 'delete' ? 'queue.opDelete' : 'queue.opUpdate'))),
        h('p', { class: 'queue-state' }, t('conflict.title')),
        // For a deletion, "mine" is the entry as it was when deleted here.
        conflictTable(ctx, keptChange(i), logBody(i.stored), unitOf, i.op === 'update' ? i.base : null),
      ),
      h(
        'div',
        { class: 'queue-actions' },
        h('button', { type: 'button', class: 'button small primary', onclick: () => keepQueuedChange(i.id).catch(() => {}) }, t('conflict.keepMine')),
        h('button', { type: 'button', class: 'button small', onclick: () => discardQueued(i.id) }, t('conflict.takeStored')),
      ),
    );
  }

  function item(i) {
    if (i.state === 'conflict') return conflictItem(i);
    const b = i.body;
    const refused = i.state === 'refused';
    const figures = [fmt.dateTime(b.datetime)];
    if (Number(b.odometer) > 0) figures.push(fmt.km(Number(b.odometer)));
    if (Number(b.quantity) > 0) figures.push(fmt.quantity(Number(b.quantity), unitOf(b)));
    if (Number(b.cost) > 0) figures.push(fmt.money(Number(b.cost)));
    return h(
      'li',
      { class: `queued${refused ? ' refused' : ''}`, 'data-state': i.state },
      h(
        'div',
        { class: 'entry-main' },
        h('p', { class: 'entry-title' }, h('span', {}, kindLabel(t, b.log_type)), i.op ? h('span', {}, t(i.op === 'delete' ? 'queue.opDelete' : 'queue.opUpdate')) : null),
        h('p', { class: 'entry-meta' }, figures.join(' · ')),
        b.note ? h('p', { class: 'entry-note' }, b.note) : null,
        h('p', { class: 'queue-state' }, refused ? t('queue.refused', { message: i.message }) : t('queue.waiting')),
        refused && i.missing ? h('p', { class: 'hint' }, t(`queue.missing.${i.missing}`)) : null,
        !refused && i.message ? h('p', { class: 'hint' }, t('queue.lastError', { message: i.message })) : null,
      ),
      h(
        'div',
        { class: 'queue-actions' },
        refused && !i.op ? h('button', { type: 'button', class: 'button small', onclick: () => correct(i) }, t('queue.correct')) : null,
        h('button', { type: 'button', class: 'button small', onclick: () => retryQueued(i.id).catch(() => {}) }, t('queue.retry')),
        h('button', { type: 'button', class: 'button small danger', onclick: () => discardQueued(i.id) }, t('queue.discard')),
      ),
    );
  }

  async function render() {
    let items = [];
    try {
      items = await queuedItems();
    } catch {
      // Storage unavailable: nothing to show.
    }
    if (ctx.signal.aborted) return;
    if (vehicleId !== undefined) items = items.filter((i) => String(i.body.vehicle_id) === String(vehicleId));
    panel.hidden = items.length === 0;
    panel.replaceChildren(h('h2', { id: 'queue-title' }, t('queue.title')), h('ul', { class: 'entries queue-list' }, items.map(item)));
  }

  events.addEventListener('queue', render, { signal: ctx.signal });
  render();
  listFuels({ signal: ctx.signal })
    .then((fuels) => {
      units = new Map(fuels.map((x) => [String(x.id), x.unit]));
      render();
    })
    .catch(() => {});
  return panel;
}
