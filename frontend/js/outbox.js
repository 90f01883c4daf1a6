// The queue of entries recorded without a connection. The rules live here, free of the
// browser: the caller hands in the storage (IndexedDB in the app, see idb.js) and the API.
//
// An item: {id, body, created, state: 'waiting' | 'refused', message, uncertain, attempts}.
// `uncertain` is set before every send and cleared only by an answer, so an item whose send
// was cut off (no answer, tab closed, app killed) is checked against the listing before it
// is sent again: the server may have stored it.
import { sameEntry } from './entry-match.js';

// uncertain: a send of this entry already went out without an answer.
export function newItem(body, now = Date.now(), uncertain = false) {
  return { body, created: now, state: 'waiting', message: '', uncertain, attempts: uncertain ? 1 : 0 };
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
  // A server failure: try again later; check first, a proxy may have lost the answer.
  return { item: { ...item, message: result.message, uncertain: true }, stop: true };
}

// store: {all(), put(item) -> id, remove(id)}; api: {createLog(body), listLogs(params)};
// lock(fn): runs fn with no other tab sending (navigator.locks in the app).
export function createOutbox(store, api, { lock = (fn) => fn() } = {}) {
  let running = null;

  async function sendAll() {
    const report = { sent: 0, refused: 0, offline: false };
    for (const item of sendOrder(await store.all())) {
      try {
        if (item.uncertain && findStored(item.body, (await api.listLogs(duplicateQuery(item.body))).data)) {
          await store.remove(item.id);
          report.sent++;
          continue;
        }
      } catch (error) {
        report.offline = error?.kind === 'network';
        return report;
      }
      const sending = { ...item, uncertain: true, attempts: item.attempts + 1 };
      await store.put(sending);
      let result;
      try {
        await api.createLog(item.body);
        result = { ok: true };
      } catch (error) {
        result = { kind: error?.kind ?? 'network', status: error?.status ?? 0, message: error?.message ?? '' };
      }
      const next = afterSend(sending, result);
      if (next.drop) {
        await store.remove(item.id);
        report.sent++;
        continue;
      }
      await store.put(next.item);
      if (next.item.state === 'refused') report.refused++;
      if (next.stop) {
        report.offline = result.kind === 'network';
        return report;
      }
    }
    return report;
  }

  return {
    // Adds an entry; resolves with the stored item (with its id).
    async add(body, { uncertain = false } = {}) {
      const item = newItem(body, Date.now(), uncertain);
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
      if (item) await store.put({ ...item, body: body ?? item.body, state: 'waiting', message: '' });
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
