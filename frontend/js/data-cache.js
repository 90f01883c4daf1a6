// The data the app saw last, for showing without a connection: each API read is kept under a
// key made of its name and parameters, with the time it was fetched ("as of"). The caller
// hands in the storage (IndexedDB in the app, see idb.js). Only reads are kept.
import { queryText } from './api.js';

// "logs?limit=25&vehicle_id=3": parameters sorted, empty ones left out as in a request.
export function cacheKey(name, params = {}) {
  const sorted = {};
  for (const k of Object.keys(params).sort()) sorted[k] = params[k];
  const qs = queryText(sorted);
  return qs ? `${name}?${qs}` : name;
}

// Keys of the records beyond the newest `max`.
export function staleKeys(records, max) {
  return [...records]
    .sort((a, b) => b.at - a.at)
    .slice(max)
    .map((r) => r.key);
}

// store: {get(key), put(record), all(), remove(key)}.
// read(key, fetcher) runs fetcher; on success keeps the reply and resolves {data, asOf: null};
// when no answer comes (error kind "network") it resolves {data, asOf} with the kept reply
// and its time; with nothing kept, or on an answer with an error, it throws that error.
// Storage failures (full, unavailable) never fail a read.
export function createDataCache(store, { max = 60, now = () => Date.now() } = {}) {
  let writes = 0;
  async function keep(key, data) {
    try {
      await store.put({ key, data, at: now() });
      if (++writes % 10 === 0) for (const k of staleKeys(await store.all(), max)) await store.remove(k);
    } catch {
      // A full or missing store only means less to show offline.
    }
  }
  return {
    async read(key, fetcher) {
      try {
        const data = await fetcher();
        keep(key, data);
        return { data, asOf: null };
      } catch (error) {
        if (error?.kind !== 'network') throw error;
        let kept = null;
        try {
          kept = await store.get(key);
        } catch {
          // As above.
        }
        if (!kept) throw error;
        return { data: kept.data, asOf: kept.at };
      }
    },
  };
}
