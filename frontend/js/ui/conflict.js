// Two versions of an entry side by side: the one stored now and the change made here, in
// the members where they differ.
import { changedMembers } from '../corrections.js';
import { h } from '../dom.js';

const LABELS = {
  log_type: 'entry.kind',
  vehicle_id: 'entry.vehicle',
  datetime: 'entry.datetime',
  fuel_id: 'vehicle.fuel',
  odometer: 'entry.odometer',
  quantity: 'entry.quantity',
  cost: 'entry.cost',
  full_tank: 'entry.fullTank',
  missed_before: 'entry.missedBefore',
  note: 'entry.note',
};

// mine, stored: request bodies (corrections.js logBody); unitOf(body): the unit of the
// fuel a body names, so that quantities show in the volume chosen, with their unit.
// read: the version the change was made to, when known: then the rows are the members
// changed elsewhere since and those changed here, and "yours" holds only the latter
// (keeping mine leaves the others as stored now).
export function conflictTable(ctx, mine, stored, unitOf = () => '', read = null) {
  const { t, fmt } = ctx;
  const show = (b, k) => {
    if (k === 'datetime') return fmt.dateTime(b.datetime);
    if (k === 'odometer') return fmt.km(Number(b.odometer));
    if (k === 'cost') return fmt.money(Number(b.cost));
    if (k === 'quantity') return fmt.quantity(Number(b.quantity), unitOf(b));
    if (k === 'full_tank') return b.full_tank === 'false' ? '–' : '✓';
    if (k === 'missed_before') return b.missed_before === 'true' ? '✓' : '–';
    if (k === 'log_type') return t(`kind.${b.log_type}`);
    return b[k] ?? '';
  };
  return h(
    'table',
    { class: 'conflict-table' },
    h('thead', {}, h('tr', {}, h('td', {}), h('th', { scope: 'col' }, t('conflict.stored')), h('th', { scope: 'col' }, t('conflict.mine')))),
    h(
      'tbody',
      {},
      rows(mine, stored, read).map(({ k, changed }) =>
        h(
          'tr',
          {},
          h('th', { scope: 'row' }, t.reading(LABELS[k], fmt.units.distance)),
          h('td', {}, show(stored, k)),
          changed ? h('td', {}, show(mine, k)) : h('td', { class: 'muted' }, t('conflict.unchanged')),
        ),
      ),
    ),
  );
}

// The rows of the table in the form's order: {k, changed} with changed true where "yours"
// has a value of its own.
function rows(mine, stored, read) {
  if (!read) return changedMembers(mine, stored).map((k) => ({ k, changed: true }));
  // mine is the stored version with the changes made here over it: where the two differ,
  // the member was changed here.
  const here = new Set(changedMembers(mine, stored));
  const elsewhere = new Set(changedMembers(stored, read));
  return Object.keys(LABELS)
    .filter((k) => here.has(k) || elsewhere.has(k))
    .map((k) => ({ k, changed: here.has(k) }));
}
