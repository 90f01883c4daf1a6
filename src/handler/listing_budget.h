// The admission of large listings. A page of many entries is held in memory while it is
// built and sent (the consumption pass needs the whole page), so many of them at once, each
// sent to a client that reads slowly or not at all, would take the process past its memory.
// Pages above a few hundred entries therefore share a budget of entries held at once, each
// weighing its entries up to half the budget (so two pages of any size still go together);
// the others wait their turn. Small pages, what the app asks for nearly always, never wait.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "base/result.h"
#include "handler/request_rules.h"

namespace handler {

// A page of more entries than this is large: it weighs in the budget.
inline constexpr int64_t kLargePage = 500;
// The entries of large pages built and sent at once.
inline constexpr int64_t kEntriesAtOnce = 10'000;
// The most a page weighs, however many entries it holds.
inline constexpr int64_t kHeaviestPage = kEntriesAtOnce / 2;
// A limit for a read that holds every matching entry (a vehicle's statistics).
inline constexpr int64_t kEveryEntry = std::numeric_limits<int64_t>::max();

// What the page of `limit` entries at `offset`, among `total` matching ones, weighs in the
// budget: the entries it will really hold (not the limit asked for), up to the heaviest
// weight; nothing for a page that is not large.
inline int64_t PageWeight(int64_t total, int64_t limit, int64_t offset) {
  const int64_t entries =
      std::min(limit, std::max<int64_t>(total - std::max<int64_t>(offset, 0), 0));
  return entries > kLargePage ? std::min(entries, kHeaviestPage) : 0;
}

// The entries of large pages under way, shared by the listing endpoints (the route table
// owns it).
struct ListingBudget {
  std::mutex mutex;
  std::condition_variable freed;
  int64_t in_use = 0;
};

// A page's share of the budget, taken when it is made (waiting until it fits) and given
// back when it ends, on every way out of the endpoint, after the reply has been sent.
class LargePagePlace {
 public:
  LargePagePlace(ListingBudget& budget, int64_t weight) : budget_(budget), weight_(weight) {
    std::unique_lock lock(budget_.mutex);
    budget_.freed.wait(lock, [this] { return budget_.in_use + weight_ <= kEntriesAtOnce; });
    budget_.in_use += weight_;
  }
  ~LargePagePlace() {
    {
      std::lock_guard lock(budget_.mutex);
      budget_.in_use -= weight_;
    }
    budget_.freed.notify_all();
  }
  LargePagePlace(const LargePagePlace&) = delete;
  LargePagePlace& operator=(const LargePagePlace&) = delete;

 private:
  ListingBudget& budget_;
  int64_t weight_;
};

// Takes the page's share into `place` (waiting until it fits) when the page `paging` asks
// for is large. Only a limit above a large page can give one; then `count` (a
// Result<int64_t> of the matching entries) tells, before the page is read and without
// holding the store meanwhile. The count's failure is returned.
template <class CountFn>
base::Result<void> WaitIfLargePage(std::optional<LargePagePlace>& place, const Paging& paging,
                                   ListingBudget& budget, const CountFn& count) {
  if (paging.limit <= kLargePage) return base::Ok();
  auto total = count();
  if (!total) return std::move(total).error();
  const int64_t weight = PageWeight(*total, paging.limit, paging.offset);
  if (weight > 0) place.emplace(budget, weight);
  return base::Ok();
}

}  // namespace handler
