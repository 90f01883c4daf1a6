// SQLite's page cache under one budget for the whole process.
//
// Every connection keeps its own cache of the file's pages, and with the rollback journal
// a commit on one connection empties the caches of all others, which then fill again:
// without a common bound eight caches grow with the store, and resident memory with them.
// The budget wraps SQLite's own page cache: pages come from the heap only when a
// connection reads them, and once all caches together hold the budget, a connection that
// needs another page reuses its own least recently used one instead of growing.
#pragma once

#include <cstdint>

namespace db {

// Installs the budget of `pages` pages for every connection opened afterwards. Call once,
// before SQLite is first used; false when SQLite refused (it was in use already), and the
// caches then stay as SQLite keeps them by default.
bool InstallPageBudget(int64_t pages);

// Pages that all caches hold now.
int64_t PagesCached();

}  // namespace db
