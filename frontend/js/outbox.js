// The queue of entries recorded without a connection. The rules live here, free of the
// browser: the caller hands in the storage (IndexedDB in the app, see idb.js) and the API.
//
// An item: {id, body, created, state: 'waiting' | 'refused', message, uncertain, attempts,
// missing}. `missing` ('vehicle' or 'fuel') notes that a server failure for this entry came
// while the vehicle or fuel it names was not on the server.
// `uncertain` is set before every send and cleared only by an answer, so an item whose send
// was cut off (no answer, tab closed, app killed) is checked against the listing before it
// is sent again: the server may have stored it.
//
// A correction of a stored entry waits here too: `op` 'update' (body: the entry as changed)
// or 'delete' (body: the entry as it was), with `logId` and the `etag` it was read with,
// sent as If-Match (a deletion from a listing has none: the entry is read first, see
// sendChange). When the entry changed meanwhile (412) the item waits in state
// 'conflict' with `stored`, the entry as it is now, for the user to keep either; when it
// was removed meanwhile (404) the change is dropped and the pass reports it (`gone`).
// An edit carries `base`, the entry as it was read (logBody), so that keeping it after a
// conflict sends only the members changed here, over the entry as it is now.
import { changedMembers, keptChange, logBody } from './corrections.js';
import { sameEntry } from './entry-match.js';

// uncertain: a send of this entry already went out without an answer. change: {op, logId,
// etag, base} for a correction.
export function newItem(body, now = Date.now(), uncertain = false, change = null) {
  const item = { body, created: now, state: 'waiting', message: '', uncertain, attempts: uncertain ? 1 : 0 };
  if (!change) return item;
  const corrected = { ...item, op: change.op, logId: change.logId, etag: change.etag ?? '' };
  return change.base ? { ...corrected, base: change.base } : corrected;
}

// A failed send as the rules below read it: {kind, status, message}; a throw without an
// answer counts as no connection.
const resultOf = (error) => ({ kind: error?.kind ?? 'network', status: error?.status ?? 0, message: error?.message ?? '' });

// What to do with a correction after its send: {drop, gone} or {item, stop, conflict}.
// conflict: the entry changed meanwhile; the caller reads it as it is now.
export function afterChange(item, result) {
  if (result.ok) return { drop: true };
  if (result.kind === 'http' && result.status === 404) return { drop: true, gone: true };
  if (result.kind === 'http' && result.status === 412) return { item: { ...item, state: 'conflict', uncertain: false }, conflict: true, stop: false };
  return afterSend(item, result);
}

// Whether a correction whose answer was lost already took effect: 'done', 'gone' (the
// entry is no more, and the change was an edit) or null (send it). stored: the entry as it
// is now ({data}), or null when there is none.
export function changeSettled(item, stored) {
  if (!stored) return item.op === 'delete' ? 'done' : 'gone';
  if (item.op === 'update' && changedMembers(item.body, logBody(stored.data)).length === 0) return 'done';
  return null;
}

// Waiting items in the order they were recorded (ids rise with each addition).
export const sendOrder = (items) => items.filter((i) => i.state === 'waiting').sort((a, b) => a.id - b.id);

// The listing query that finds an earlier copy: same vehicle, kind and exact stored time.
export const duplicateQuery = (body) => ({ vehicle_id: body.vehicle_id, log_type: body.log_type, date_from: body.datetime, date_to: body.datetime, limit: 1000 });

export const findStored = (body, listed) => listed.some((log) => sameEntry(body, log));

// What to do with an item after a send. result: {ok: true} or the API error
// {kind: 'network' | 'http', status, message}. Returns {drop: true}, or {item, stop} with
// the item to keep and whether to stop sending the rest for now.
export function afterSend(item, result) {
  if (result.ok) return { drop: true };
  if (result.kind === 'network') return { item: { ...item, uncertain: true }, stop: true };
  if (result.status >= 400 && result.status < 500) {
    // Refused: nothing was stored. It waits for the user to correct or discard it.
    return { item: { ...item, state: 'refused', message: result.message, uncertain: false }, stop: false };
  }
  // A server failure: the pass checks the entry's vehicle and fuel (afterCheck); sent again
  // later, it is looked up first, as a proxy may have lost the answer.
  return { item: { ...item, message: result.message, uncertain: true }, stop: true };
}

// After a server failure (5xx) the references of the entry were checked: missing is
// 'vehicle', 'fuel' or null when both exist. A failure that repeats while the same reference
// is missing cannot succeed: it becomes a refusal, kept for the user to correct or discard.
// The first time, the entry is sent once more at once ({again: true}). With both references
// there, the failure is the server's: the entry waits for a later pass.
export function afterCheck(item, missing) {
  if (missing && item.missing === missing) return { item: { ...item, state: 'refused', uncertain: false } };
  if (missing) return { item: { ...item, missing }, again: true };
  return { item: { ...item, missing: null } };
}

// Which reference of a body the server lacks: 'vehicle', 'fuel' or null. A read that gets
// no answer throws.
async function missingReference(api, body) {
  try {
    await api.getVehicle(body.vehicle_id);
  } catch (error) {
    if (error?.kind === 'http' && (error.status === 404 || error.status === 400)) return 'vehicle';
    throw error;
  }
  if (body.fuel_id === undefined || body.fuel_id === null || body.fuel_id === '') return null;
  const fuels = await api.listFuels();
  return fuels.some((f) => String(f.id) === String(body.fuel_id)) ? null : 'fuel';
}

// store: {all(), put(item) -> id, remove(id)}; api: {createLog(body), listLogs(params),
// getVehicle(id), listFuels()}; lock(fn): runs fn with no other tab sending (navigator.locks
// in the app).
//
// A pass sends the waiting entries in order. No answer stops it (the rest would get none
// either). A server failure never holds back the entries behind it: the pass goes on, and
// stops only at a second failure in a row, which says the server itself is in trouble.
export function createOutbox(store, api, { lock = (fn) => fn() } = {}) {
  let running = null;

  // The entry as it is now ({data, etag}), or null when it was removed.
  async function readStored(id) {
    try {
      return await api.getLog(id);
    } catch (error) {
      if (error?.kind === 'http' && error.status === 404) return null;
      throw error;
    }
  }

  // One send of an item: marked uncertain and counted first (an answer that never comes
  // leaves it so), then the call, and its outcome judged (afterSend or afterChange); an item
  // judged done leaves the store. Resolves {next, result}.
  async function attempt(item, call, judge) {
    const sending = { ...item, uncertain: true, attempts: item.attempts + 1 };
    await store.put(sending);
    let result;
    try {
      await call();
      result = { ok: true };
    } catch (error) {
      result = resultOf(error);
    }
    const next = judge(sending, result);
    if (next.drop) await store.remove(item.id);
    return { next, result };
  }

  // A correction that met a change made elsewhere waits with the entry as it is now.
  async function keepConflict(item, stored) {
    await store.put({ ...item, state: 'conflict', uncertain: false, stored: stored.data, storedEtag: stored.etag });
    return 'conflict';
  }

  // Sends one correction: 'sent', 'gone', 'conflict', 'refused', 'failed' or 'offline'.
  async function sendChange(item) {
    if (item.uncertain) {
      const settled = changeSettled(item, await readStored(item.logId));
      if (settled) {
        await store.remove(item.id);
        return settled === 'done' ? 'sent' : 'gone';
      }
    }
    // A deletion from a listing (whose rows carry no tag) is judged against the entry as it
    // is now: changed since it was shown, it waits for the user like a refused edit;
    // otherwise it goes with the tag just read, so a change in between still stops it.
    let etag = item.etag;
    if (item.op === 'delete' && !etag) {
      const stored = await readStored(item.logId);
      if (!stored) {
        await store.remove(item.id);
        return 'gone';
      }
      if (changedMembers(item.body, logBody(stored.data)).length > 0) return keepConflict(item, stored);
      etag = stored.etag;
    }
    const call = () => (item.op === 'delete' ? api.deleteLog(item.logId, { etag: etag || undefined }) : api.updateLog(item.logId, item.body, { etag: etag || undefined }));
    const { next, result } = await attempt(item, call, afterChange);
    if (next.drop) return next.gone ? 'gone' : 'sent';
    if (next.conflict) {
      const stored = await readStored(item.logId);
      if (!stored) {
        await store.remove(item.id);
        return 'gone';
      }
      return keepConflict(next.item, stored);
    }
    await store.put(next.item);
    if (next.item.state === 'refused') return 'refused';
    return result.kind === 'network' ? 'offline' : 'failed';
  }

  // Sends one item: 'sent', 'refused', 'failed' (5xx, kept waiting) or 'offline'.
  async function sendOne(item) {
    if (item.op) return sendChange(item);
    let current = item;
    for (;;) {
      if (current.uncertain && findStored(current.body, (await api.listLogs(duplicateQuery(current.body))).data)) {
        await store.remove(current.id);
        return 'sent';
      }
      const { next, result } = await attempt(current, () => api.createLog(current.body), afterSend);
      if (next.drop) return 'sent';
      await store.put(next.item);
      if (next.item.state === 'refused') return 'refused';
      if (result.kind === 'network') return 'offline';
      const checked = afterCheck(next.item, await missingReference(api, current.body));
      await store.put(checked.item);
      if (checked.item.state === 'refused') return 'refused';
      if (!checked.again) return 'failed';
      current = checked.item;
    }
  }

  async function sendAll() {
    // gone, conflicts: counted only when a correction met either.
    const report = { sent: 0, refused: 0, offline: false };
    let failedInRow = 0;
    for (const item of sendOrder(await store.all())) {
      let outcome;
      try {
        outcome = await sendOne(item);
      } catch (error) {
        // A check got no answer (or an unexpected one): the item stays as it is.
        report.offline = error?.kind === 'network';
        return report;
      }
      if (outcome === 'offline') {
        report.offline = true;
        return report;
      }
      if (outcome === 'sent') report.sent++;
      if (outcome === 'refused') report.refused++;
      if (outcome === 'gone') report.gone = (report.gone ?? 0) + 1;
      if (outcome === 'conflict') report.conflicts = (report.conflicts ?? 0) + 1;
      failedInRow = outcome === 'failed' ? failedInRow + 1 : 0;
      if (failedInRow >= 2) return report;
    }
    return report;
  }

  return {
    // Adds an entry; resolves with the stored item (with its id).
    async add(body, { uncertain = false, change = null } = {}) {
      const item = newItem(body, Date.now(), uncertain, change);
      item.id = await store.put(item);
      return item;
    },
    async items() {
      return (await store.all()).sort((a, b) => a.id - b.id);
    },
    // One send pass at a time; a call during a pass waits for it and then runs its own, so
    // an entry added meanwhile is not left behind.
    flush() {
      const pass = (running ?? Promise.resolve()).catch(() => {}).then(() => lock(sendAll));
      running = pass;
      pass
        .finally(() => {
          if (running === pass) running = null;
        })
        .catch(() => {});
      return pass;
    },
    // A refused entry back into the queue (after the user corrected it, or as it is).
    // Resolves false when the item is no longer queued.
    async retry(id, body) {
      const item = (await store.all()).find((i) => i.id === id);
      if (item) await store.put({ ...item, body: body ?? item.body, state: 'waiting', message: '', missing: null });
      return Boolean(item);
    },
    // After a conflict: mine sent again over the version the user saw beside it (its tag as
    // If-Match), so a change made after that one still stops it.
    async keepMine(id) {
      const item = (await store.all()).find((i) => i.id === id);
      if (!item) return false;
      const kept = { ...item, body: keptChange(item), etag: item.storedEtag ?? '', stored: undefined, storedEtag: undefined, state: 'waiting', message: '' };
      // The version now stored is the one the change applies to from here on.
      if (item.base && item.stored) kept.base = logBody(item.stored);
      await store.put(kept);
      return Boolean(item);
    },
    discard: (id) => store.remove(id),
  };
}

// Storage kept in memory: for browsers without IndexedDB (private modes) and for tests.
export function memoryStore() {
  const items = new Map();
  let next = 1;
  return {
    async all() {
      return [...items.values()].map((i) => ({ ...i }));
    },
    async put(item) {
      const id = item.id ?? next++;
      items.set(id, { ...item, id });
      return id;
    },
    async remove(id) {
      items.delete(id);
    },
  };
}
