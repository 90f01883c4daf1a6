#include "db/page_cache.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <type_traits>

namespace db {
namespace {

// A cache that reaches the budget keeps at least this many pages, so that a connection
// that comes late still holds a statement's working pages.
constexpr int kFloorPages = 32;

// SQLite's page cache methods are plain functions over a process-wide table, so the
// budget lives beside that table: the methods SQLite had before, and the pages that all
// caches hold.
struct Budget {
  sqlite3_pcache_methods2 inner{};
  std::atomic<int64_t> pages{0};
  int64_t limit = 0;
};

Budget& TheBudget() {
  static Budget budget;
  return budget;
}

// One connection's cache: SQLite's own, and the size its connection asked for. SQLite
// calls these methods under the connection's mutex, so the fields need no lock.
struct Cache {
  sqlite3_pcache* inner = nullptr;
  bool purgeable = false;
  bool held = false;  // held at its size because the budget is spent
  int wanted = 0;     // the connection's cache_size, in pages
};

Cache& Of(sqlite3_pcache* cache) { return *reinterpret_cast<Cache*>(cache); }

int InnerPages(const Cache& c) { return TheBudget().inner.xPagecount(c.inner); }

// Runs `change` on the inner cache and counts the pages it took or gave back.
template <class Change>
auto Counted(Cache& c, const Change& change) {
  const int before = InnerPages(c);
  if constexpr (std::is_void_v<decltype(change())>) {
    change();
    TheBudget().pages += InnerPages(c) - before;
  } else {
    auto result = change();
    TheBudget().pages += InnerPages(c) - before;
    return result;
  }
}

// Holds the cache at the pages it has while the budget is spent, and lets it grow to its
// own size again once other caches gave pages back. SQLite's cache reuses its least
// recently used page when it is at its size.
void FollowBudget(Cache& c) {
  Budget& budget = TheBudget();
  const bool spent = budget.pages.load(std::memory_order_relaxed) >= budget.limit;
  if (spent == c.held) return;
  c.held = spent;
  const int size = spent ? std::min(c.wanted, std::max(InnerPages(c), kFloorPages)) : c.wanted;
  Counted(c, [&] { budget.inner.xCachesize(c.inner, size); });
}

int Init(void* /*arg*/) { return TheBudget().inner.xInit(TheBudget().inner.pArg); }

void Shutdown(void* /*arg*/) { TheBudget().inner.xShutdown(TheBudget().inner.pArg); }

sqlite3_pcache* Create(int page_bytes, int extra_bytes, int purgeable) {
  auto* c = new (std::nothrow) Cache;
  if (c == nullptr) return nullptr;
  c->inner = TheBudget().inner.xCreate(page_bytes, extra_bytes, purgeable);
  if (c->inner == nullptr) {
    delete c;
    return nullptr;
  }
  c->purgeable = purgeable != 0;
  return reinterpret_cast<sqlite3_pcache*>(c);
}

void Cachesize(sqlite3_pcache* cache, int pages) {
  Cache& c = Of(cache);
  c.wanted = pages;
  const int size = c.held ? std::min(pages, std::max(InnerPages(c), kFloorPages)) : pages;
  Counted(c, [&] { TheBudget().inner.xCachesize(c.inner, size); });
}

int Pagecount(sqlite3_pcache* cache) { return InnerPages(Of(cache)); }

sqlite3_pcache_page* Fetch(sqlite3_pcache* cache, unsigned key, int create) {
  Cache& c = Of(cache);
  if (create != 0 && c.purgeable) FollowBudget(c);
  return Counted(c, [&] { return TheBudget().inner.xFetch(c.inner, key, create); });
}

void Unpin(sqlite3_pcache* cache, sqlite3_pcache_page* page, int discard) {
  Cache& c = Of(cache);
  Counted(c, [&] { TheBudget().inner.xUnpin(c.inner, page, discard); });
}

void Rekey(sqlite3_pcache* cache, sqlite3_pcache_page* page, unsigned old_key, unsigned new_key) {
  Cache& c = Of(cache);
  Counted(c, [&] { TheBudget().inner.xRekey(c.inner, page, old_key, new_key); });
}

void Truncate(sqlite3_pcache* cache, unsigned limit) {
  Cache& c = Of(cache);
  Counted(c, [&] { TheBudget().inner.xTruncate(c.inner, limit); });
}

void Destroy(sqlite3_pcache* cache) {
  Cache* c = &Of(cache);
  TheBudget().pages -= InnerPages(*c);
  TheBudget().inner.xDestroy(c->inner);
  delete c;
}

void Shrink(sqlite3_pcache* cache) {
  Cache& c = Of(cache);
  Counted(c, [&] { TheBudget().inner.xShrink(c.inner); });
}

}  // namespace

bool InstallPageBudget(int64_t pages) {
  Budget& budget = TheBudget();
  if (sqlite3_config(SQLITE_CONFIG_GETPCACHE2, &budget.inner) != SQLITE_OK) return false;
  budget.limit = pages;
  const sqlite3_pcache_methods2 methods{
      .iVersion = 1,
      .pArg = nullptr,
      .xInit = Init,
      .xShutdown = Shutdown,
      .xCreate = Create,
      .xCachesize = Cachesize,
      .xPagecount = Pagecount,
      .xFetch = Fetch,
      .xUnpin = Unpin,
      .xRekey = Rekey,
      .xTruncate = Truncate,
      .xDestroy = Destroy,
      .xShrink = Shrink,
  };
  return sqlite3_config(SQLITE_CONFIG_PCACHE2, &methods) == SQLITE_OK;
}

int64_t PagesCached() { return TheBudget().pages.load(); }

}  // namespace db
