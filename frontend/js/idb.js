// IndexedDB for the offline queue and the data cache: one database, two object stores, each
// behind the small {all, get, put, remove} interface that outbox.js and data-cache.js use.
// IndexedDB survives reloads and closing the app, unlike sessionStorage, and holds more
// than localStorage.

const NAME = 'velumo';
const VERSION = 1;
let opening = null;

function open() {
  opening ??= new Promise((resolve, reject) => {
    const req = indexedDB.open(NAME, VERSION);
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains('outbox')) db.createObjectStore('outbox', { keyPath: 'id', autoIncrement: true });
      if (!db.objectStoreNames.contains('cache')) db.createObjectStore('cache', { keyPath: 'key' });
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => {
      opening = null;
      reject(req.error);
    };
    req.onblocked = () => reject(new Error('IndexedDB blocked'));
  });
  return opening;
}

// One request in its own transaction; resolves when the transaction has committed, so a
// queued entry is on disk before the app says it is queued.
async function run(storeName, mode, work) {
  const db = await open();
  return new Promise((resolve, reject) => {
    const tx = db.transaction(storeName, mode);
    const req = work(tx.objectStore(storeName));
    tx.oncomplete = () => resolve(req.result);
    tx.onerror = () => reject(tx.error ?? req.error);
    tx.onabort = () => reject(tx.error ?? new Error('aborted'));
  });
}

export function idbStore(storeName) {
  return {
    all: () => run(storeName, 'readonly', (s) => s.getAll()),
    get: (key) => run(storeName, 'readonly', (s) => s.get(key)),
    put: (value) => run(storeName, 'readwrite', (s) => s.put(value)),
    remove: (key) => run(storeName, 'readwrite', (s) => s.delete(key)),
  };
}

export const hasIndexedDb = () => typeof indexedDB !== 'undefined';
