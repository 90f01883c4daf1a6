// Log entries on screen: the kind's icon and name, one entry's row, a listing's rows, and
// the cost summary per kind.
import { deleteLog } from '../api.js';
import { logBody } from '../corrections.js';
import { figure, h, icon } from '../dom.js';
import { formatHash } from '../router.js';
import { KINDS, kindOf, pricePerUnit } from '../stats.js';
import { queueChange, recordLog } from '../offline.js';
import { errorBox } from './feedback.js';

export const KIND_ICONS = { tankung: 'fuel', wartung: 'wrench', reparatur: 'tool', notiz: 'note', other: 'dot' };

// A refuel measured in kWh is a charge.
export const kindLabel = (t, logType, unit) => (logType === 'tankung' && unit === 'kWh' ? t('kind.charge') : KINDS.includes(logType) ? t(`kind.${logType}`) : logType);

// The texts that count or name an electric vehicle's refuels have a form of their own, the
// key with "Electric" appended: words('chart.consumption') for the unit.
export const wordsFor = (fuelUnit) => (key) => (fuelUnit === 'kWh' ? `${key}Electric` : key);

export function kindBadge(logType) {
  const kind = kindOf(logType);
  return h('span', { class: `kind-icon kind-${kind}`, 'aria-hidden': 'true' }, icon(KIND_ICONS[kind]));
}

// One listed entry.
export function entryItem(ctx, log, { showVehicle = false } = {}) {
  const { t, fmt } = ctx;
  const kind = kindOf(log.log_type);
  const unit = log.unit || log.fuel?.unit || '';
  const price = kind === 'tankung' ? pricePerUnit(log.cost, log.quantity) : null;
  const figures = [];
  if (log.cost) figures.push(h('strong', { class: 'entry-cost' }, fmt.money(log.cost)));
  const amount = [];
  if (log.quantity) amount.push(fmt.quantity(log.quantity, unit));
  if (price !== null) amount.push(unit ? fmt.unitPriceOf(price, unit) : `${fmt.unitPrice(price)}/${t('unit.piece')}`);
  if (amount.length) figures.push(h('span', { class: 'entry-amount' }, amount.join(' · ')));
  // Only the full-to-full figure a view looked up (log.fill): the listing's per-entry text
  // measures from the entry before of any kind and counts partial fills as full.
  if (log.fill?.value) figures.push(h('span', { class: 'consumption' }, figure(fmt.consumption(log.fill.value, log.fill.unit))));
  const marks = fillMarks(t, log.fill);
  const meta = [fmt.dateTime(log.datetime)];
  if (log.odometer > 0) meta.push(fmt.km(log.odometer));
  if (kind === 'tankung' && log.fuel?.name) meta.push(t.fuel(log.fuel.name));
  return h(
    'li',
    { class: `entry kind-${kind}` },
    kindBadge(log.log_type),
    h(
      'div',
      { class: 'entry-main' },
      h(
        'p',
        { class: 'entry-title' },
        h('span', {}, kindLabel(t, log.log_type, unit)),
        showVehicle ? h('a', { class: 'entry-vehicle', href: `#/vehicles/${log.vehicle_id}` }, log.vehicle_name) : null,
      ),
      h('p', { class: 'entry-meta' }, meta.join(' · ')),
      marks.length ? h('p', { class: 'entry-marks' }, marks) : null,
      log.note ? h('p', { class: 'entry-note' }, log.note) : null,
    ),
    figures.length ? h('div', { class: 'entry-figures' }, figures) : null,
    entryActions(ctx, log),
  );
}

// Edit opens the form filled in; Delete removes the entry at once and offers an Undo in
// the toast, which records the removed entry again (under a new id).
function entryActions(ctx, log) {
  const { t } = ctx;
  const problem = h('div', { class: 'entry-problem' });
  const remove = h('button', { type: 'button', class: 'button small subtle entry-delete' }, icon('trash'), h('span', {}, t('entry.delete')));
  remove.addEventListener('click', async () => {
    remove.disabled = true;
    problem.replaceChildren();
    try {
      const removed = await deleteLog(log.id);
      ctx.toast(t('entry.deleted'), { label: t('entry.undo'), run: () => putBack(ctx, removed) });
      ctx.reload?.();
    } catch (error) {
      remove.disabled = false;
      if (error.kind === 'network') return deleteLater(ctx, log);
      problem.replaceChildren(errorBox(t, error));
    }
  });
  return h(
    'div',
    { class: 'entry-actions' },
    h('a', { class: 'button small subtle entry-edit', href: formatHash(['logs', log.id, 'edit']) }, icon('edit'), h('span', {}, t('entry.edit'))),
    remove,
    problem,
  );
}

// Without a connection the deletion waits in the queue with the entry as shown. The listing
// carries no tag: the queue reads the entry before sending and stops if it changed.
async function deleteLater(ctx, log) {
  try {
    await queueChange({ op: 'delete', logId: log.id, etag: '' }, logBody(log));
    ctx.toast(ctx.t('entry.deleteQueued'));
  } catch {
    ctx.toast(ctx.t('entryForm.storageFull'));
  }
}

async function putBack(ctx, removed) {
  try {
    const result = await recordLog(logBody(removed));
    ctx.toast(ctx.t(result.queued ? 'entryForm.queued' : 'entry.restored'));
  } catch {
    ctx.toast(ctx.t('entry.restoreFailed'));
  }
  ctx.reload?.();
}

// Why a refuel gives no figure of its own or starts a new chain: a partial fill, a refuel
// missed before it, a reading below the one before.
function fillMarks(t, fill) {
  if (!fill) return [];
  return [fill.partial && 'entry.partialMark', fill.missed && 'entry.missedMark', fill.inconsistent && 'entry.inconsistentMark']
    .filter(Boolean)
    .map((key) => h('span', { class: `fill-mark ${key.slice(6, -4)}` }, t(wordsFor(fill.unit)(key))));
}

// The rows of an entry listing. A long page is built a part at a time, one part per frame:
// the first rows show at once and the page never freezes while the rest follow (a part
// takes a few milliseconds, a hundred rows at once a visible stall on a slow phone).
const ROWS_PER_FRAME = 25;
export function entryList(ctx, logs, options) {
  const list = h('ul', { class: 'entries card' });
  const add = (from) => {
    list.append(...logs.slice(from, from + ROWS_PER_FRAME).map((log) => entryItem(ctx, log, options)));
    if (from + ROWS_PER_FRAME >= logs.length) return;
    requestAnimationFrame(() => {
      // A list that has left the page (another screen, a new page of the listing) stops.
      if (list.isConnected) add(from + ROWS_PER_FRAME);
    });
  };
  add(0);
  return list;
}

// Cost summary per kind and the sum of the four.
export function costSummary(ctx, summary) {
  const { t, fmt } = ctx;
  const total = KINDS.reduce((sum, k) => sum + (summary?.[k] ?? 0), 0);
  return h(
    'dl',
    { class: 'cost-summary' },
    // A kind without costs (notes, usually) is left out rather than listed at zero.
    KINDS.filter((k) => summary?.[k] > 0).map((k) =>
      h('div', { class: `cost kind-${k}` }, h('dt', {}, h('span', { class: 'dot', 'aria-hidden': 'true' }), t(`kind.${k}`)), h('dd', {}, fmt.sum(summary[k]))),
    ),
    h('div', { class: 'cost total' }, h('dt', {}, t('costs.total')), h('dd', {}, fmt.sum(total))),
  );
}
