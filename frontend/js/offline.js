// The app without a connection: the API's reads through the data cache (the views import
// every read from here, never from api.js), entries recorded offline through the queue,
// and the events the banner and the queue lists follow. No DOM.
import * as api from './api.js';
import { cacheKey, createDataCache } from './data-cache.js';
import { hasIndexedDb, idbStore } from './idb.js';

// Without IndexedDB (some private modes) the queue lasts as long as the tab.
function mapStore() {
  const records = new Map();
  return {
    get: async (k) => records.get(k),
    put: async (r) => void records.set(r.key, r),
    all: async () => [...records.values()],
    remove: async (k) => void records.delete(k),
  };
}

const lock = typeof navigator !== 'undefined' && navigator.locks ? (fn) => navigator.locks.request('velumo-outbox', fn) : undefined;
// The queue's code loads when it is first used for something other than finding it empty:
// reading pages needs only the cache, and most starts have nothing queued.
const outboxStore = hasIndexedDb() ? idbStore('outbox') : null;
let outboxLoading = null;
function queue() {
  if (!outboxLoading) {
    outboxLoading = import('./outbox.js').then(({ createOutbox, memoryStore }) => createOutbox(outboxStore ?? memoryStore(), api, { lock }));
    // Code that could not be fetched is asked for again next time.
    outboxLoading.catch(() => (outboxLoading = null));
  }
  return outboxLoading;
}
// The entry form loads the queue's code while it is open, so that a save whose connection
// is gone by then can still queue the entry (also where no service worker keeps the code).
export const loadQueue = () =>
  queue().then(
    () => {},
    () => {},
  );
// Whether anything is queued, read without loading the queue's code.
async function queueEmpty() {
  if (outboxLoading) return (await (await queue()).items()).length === 0;
  return !outboxStore || (await outboxStore.all()).length === 0;
}
const cache = createDataCache(hasIndexedDb() ? idbStore('cache') : mapStore());

// 'queue': the queue changed; 'sent': queued entries were stored; 'asof': a view shows kept
// data (detail: the oldest time); 'answer': the server answered a read.
export const events = new EventTarget();
const emit = (type, detail) => events.dispatchEvent(new CustomEvent(type, { detail }));

let asOf = null;
export const shownAsOf = () => asOf;
// A new screen starts with fresh data until a read says otherwise.
export function resetAsOf() {
  asOf = null;
  emit('asof', null);
}

// A read through the data cache: the reply is kept, and without an answer the kept one is
// shown with its time ("as of"). `fresh: true` skips the cache both ways, for reads that
// must see what the server holds now (an import's duplicate check, a backup, an export).
// args name the read in the cache; a read never resolves once its signal has aborted.
async function read(name, args, fetcher, { signal, fresh = false } = {}) {
  if (fresh) {
    const reply = await fetcher({ signal });
    emit('answer');
    return reply;
  }
  const { data, asOf: at } = await cache.read(cacheKey(name, { args: JSON.stringify(args) }), () => fetcher({ signal }));
  if (at === null) emit('answer');
  signal?.throwIfAborted();
  if (at !== null && (asOf === null || at < asOf)) {
    asOf = at;
    emit('asof', at);
  }
  return data;
}

// The API's reads (api.js), each with {signal, fresh} last.
export const listFuels = (options) => read('fuels', [], (o) => api.listFuels(o), options);
export const listVehicles = (params, options) => read('vehicles', [params], (o) => api.listVehicles(params, o), options);
export const getVehicle = (id, options) => read('vehicle', [id], (o) => api.getVehicle(id, o), options);
export const getConsumption = (id, bounds, options) => read('consumption', [id, bounds], (o) => api.getConsumption(id, bounds, o), options);
export const getStatistics = (id, bounds, options) => read('statistics', [id, bounds], (o) => api.getStatistics(id, bounds, o), options);
export const listVehicleSummaries = (params, options) => read('summaries', [params], (o) => api.listVehicleSummaries(params, o), options);
export const listLogs = (params, options) => read('logs', [params], (o) => api.listLogs(params, o), options);
// Reminders are read through the cache too, so a vehicle's list shows offline as last seen;
// they change only online.
export const listReminders = (params, options) => read('reminders', [params], (o) => api.listReminders(params, o), options);
// One entry with its tag ({data, etag}), kept so that it can be corrected offline.
export const getLog = (id, options) => read('log', [id], (o) => api.getLog(id, o), options);
// A vehicle with its tag ({data, etag}) and one reminder: read fresh by the forms that
// change them.
export const getVehicleTagged = (id, options) => read('vehicleTagged', [id], (o) => api.getVehicleTagged(id, o), options);
export const getReminder = (id, options) => read('reminder', [id], (o) => api.getReminder(id, o), options);

// Sends the queue; tells the listeners when something changed.
export async function sendQueue() {
  if (await queueEmpty()) return { sent: 0, refused: 0, offline: false };
  let report;
  try {
    report = await (await queue()).flush();
  } finally {
    emit('queue');
  }
  if (report.sent > 0) emit('sent', report);
  // Corrections of entries removed elsewhere were dropped: the user is told.
  if (report.gone > 0) emit('gone', report);
  return report;
}

// Records an entry. Online and with nothing queued it is sent at once and resolves
// {stored: log}. Without an answer, or while earlier entries still wait (they go first),
// it is queued and resolves {queued: item}. A refusal (4xx) or server failure throws the
// API error as createLog does. Throws when the device cannot keep it (storage full).
export async function recordLog(body) {
  const waiting = (await queuedItems()).some((i) => i.state === 'waiting');
  if (!waiting && navigator.onLine !== false) {
    try {
      return { stored: await api.createLog(body) };
    } catch (error) {
      if (error.kind !== 'network') throw error;
      // The request may have reached the server: the queue checks before sending again.
      const item = await (await queue()).add(body, { uncertain: true });
      emit('queue');
      return { queued: item };
    }
  }
  const item = await (await queue()).add(body);
  emit('queue');
  sendQueue().catch(() => {});
  return { queued: item };
}

export async function retryQueued(id, body) {
  await (await queue()).retry(id, body);
  return sendQueue();
}

// A queued entry as the user corrected it; sent as a new one when it left the queue meanwhile.
export async function correctQueued(id, body) {
  if (!(await (await queue()).retry(id, body))) return recordLog(body);
  emit('queue');
  sendQueue().catch(() => {});
  return { queued: true };
}

// A correction of a stored entry ({op: 'update' | 'delete', logId, etag}) made without a
// connection: it waits in the queue and is sent with If-Match.
export async function queueChange(change, body) {
  const item = await (await queue()).add(body, { change });
  emit('queue');
  sendQueue().catch(() => {});
  return { queued: item };
}

// After a conflict: the change made here, sent again over the version stored now (its tag).
export async function keepQueuedChange(id) {
  await (await queue()).keepMine(id);
  return sendQueue();
}

export async function discardQueued(id) {
  await (await queue()).discard(id);
  emit('queue');
}

export const queuedItems = async () => ((await queueEmpty()) ? [] : (await queue()).items());
