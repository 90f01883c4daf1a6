// Corrections of stored entries, without the DOM: the request that records a stored entry
// again (the undo of a removal, "keep mine" after a conflict) and the differences between
// two versions of an entry that a conflict shows side by side.

const text = (value) => String(value);
// Listings write times as "2024-05-01T10:00:00Z"; the forms send "2024-05-01 10:00:00".
const storeTime = (value) =>
  String(value ?? '')
    .replace('T', ' ')
    .replace(/Z$/, '');

// The body of POST/PUT /api/logs for an entry as the API shows it (every member a string);
// the markers only when they differ from "filled to full, nothing missed".
export function logBody(log) {
  const body = {
    vehicle_id: text(log.vehicle_id),
    log_type: log.log_type,
    datetime: storeTime(log.datetime),
    odometer: text(log.odometer ?? 0),
    cost: text(log.cost ?? 0),
    quantity: text(log.quantity ?? 0),
  };
  const fuelId = log.fuel_id ?? log.fuel?.id;
  if (fuelId !== undefined && fuelId !== null) body.fuel_id = text(fuelId);
  // A unit of its own (a service counted in hours, say); with a fuel the fuel's unit wins.
  if (log.unit) body.unit = log.unit;
  if (log.note) body.note = log.note;
  if (log.full_tank === false || log.full_tank === 'false') body.full_tank = 'false';
  if (log.missed_before === true || log.missed_before === 'true') body.missed_before = 'true';
  return body;
}

// The members where two versions of an entry (as logBody writes them) differ, in the
// order a form shows them.
const COMPARED = ['log_type', 'vehicle_id', 'datetime', 'fuel_id', 'odometer', 'quantity', 'cost', 'full_tank', 'missed_before', 'note'];
export function changedMembers(mine, theirs) {
  const plain = (k, v) => (k === 'datetime' && v ? storeTime(v).slice(0, 16) : v);
  const same = (a, b) => (a === undefined || a === '' ? '' : String(a)) === (b === undefined || b === '' ? '' : String(b));
  const numeric = new Set(['odometer', 'quantity', 'cost', 'vehicle_id', 'fuel_id']);
  return COMPARED.filter((k) => (numeric.has(k) ? Number(mine[k] ?? 0) !== Number(theirs[k] ?? 0) : !same(plain(k, mine[k]), plain(k, theirs[k]))));
}

// What the user changed: the members of a corrected body that differ from the version it
// was read with, each with its new value (undefined where the user removed it: a note
// emptied, a marker cleared).
export function changesOf(body, base) {
  return Object.fromEntries(changedMembers(body, base).map((k) => [k, body[k]]));
}

// The user's changes over a version of the entry: the members changed take their new
// value, every other member stays as that version has it, so a change made elsewhere to
// another member survives.
export function applyChanges(version, changes) {
  const body = { ...version };
  // A fuel chosen or left names its own unit; the version's would outlive it.
  if ('fuel_id' in changes) delete body.unit;
  for (const [k, v] of Object.entries(changes)) {
    if (v === undefined || v === '') delete body[k];
    else body[k] = v;
  }
  return body;
}

// What "Keep mine" sends for a queued correction in conflict ({op, body, base, stored}): an
// edit's changes over the entry as stored now, so that a change made elsewhere to another
// member stays. A deletion, or an edit queued without the version it was read with, keeps
// its body.
export function keptChange(item) {
  if (!item.stored || !item.base || item.op !== 'update') return item.body;
  return applyChanges(logBody(item.stored), changesOf(item.body, item.base));
}
