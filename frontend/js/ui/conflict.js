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
export function conflictTable(ctx, mine, stored, unitOf = () => '') {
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
      changedMembers(mine, stored).map((k) =>
        h('tr', {}, h('th', { scope: 'row' }, t.reading(LABELS[k], fmt.units.distance)), h('td', {}, show(stored, k)), h('td', {}, show(mine, k))),
      ),
    ),
  );
}
