// The app without a connection: the API's reads through the data cache (the views import
// them from here instead of api.js), entries recorded offline through the queue, and the
// events the banner and the queue lists follow. No DOM.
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
// The queue's code loads when it is first used, after the first screen is shown: reading
// pages needs only the cache.
let outboxLoading = null;
function queue() {
  outboxLoading ??= import('./outbox.js').then(({ createOutbox, memoryStore }) => createOutbox(hasIndexedDb() ? idbStore('outbox') : memoryStore(), api, { lock }));
  return outboxLoading;
}
const cache = createDataCache(hasIndexedDb() ? idbStore('cache') : mapStore());

// 'queue': the queue changed; 'sent': queued entries were stored; 'asof': a view shows kept
// data (detail: the oldest time).
export const events = new EventTarget();
const emit = (type, detail) => events.dispatchEvent(new CustomEvent(type, { detail }));

let asOf = null;
export const shownAsOf = () => asOf;
// A new screen starts with fresh data until a read says otherwise.
export function resetAsOf() {
  asOf = null;
  emit('asof', null);
}

function cached(name, fetcher) {
  return async (...args) => {
    const { data, asOf: at } = await cache.read(cacheKey(name, { args: JSON.stringify(args) }), () => fetcher(...args));
    if (at !== null && (asOf === null || at < asOf)) {
      asOf = at;
      emit('asof', at);
    }
    return data;
  };
}

export const listFuels = cached('fuels', api.listFuels);
export const listVehicles = cached('vehicles', api.listVehicles);
export const getVehicle = cached('vehicle', api.getVehicle);
export const getConsumption = cached('consumption', api.getConsumption);
export const listLogs = cached('logs', api.listLogs);

// Sends the queue; tells the listeners when something changed.
export async function sendQueue() {
  let report;
  try {
    report = await (await queue()).flush();
  } finally {
    emit('queue');
  }
  if (report.sent > 0) emit('sent', report);
  return report;
}

// Records an entry. Online and with nothing queued it is sent at once and resolves
// {stored: log}. Without an answer, or while earlier entries still wait (they go first),
// it is queued and resolves {queued: item}. A refusal (4xx) or server failure throws the
// API error as createLog does. Throws when the device cannot keep it (storage full).
export async function recordLog(body) {
  const waiting = (await (await queue()).items()).some((i) => i.state === 'waiting');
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

export async function discardQueued(id) {
  await (await queue()).discard(id);
  emit('queue');
}

export const queuedItems = async () => (await queue()).items();
