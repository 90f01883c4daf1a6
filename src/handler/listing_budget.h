// The admission of large listings. A page of many entries is held in memory while it is
// built and sent (the consumption pass needs the whole page), so a few of them at once,
// each sent to a client that reads slowly or not at all, would take the process past its
// memory. Large pages therefore go at most two at a time; the others wait their turn. Small
// pages, what the app asks for nearly always, never wait.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <semaphore>
#include <utility>

#include "base/result.h"
#include "handler/request_rules.h"

namespace handler {

// A page of more entries than this is large.
inline constexpr int64_t kLargePage = 2000;
// Large pages built and sent at once.
inline constexpr std::ptrdiff_t kLargePagesAtOnce = 2;

// Whether the page of `limit` entries at `offset`, among `total` matching ones, is large.
inline bool IsLargePage(int64_t total, int64_t limit, int64_t offset) {
  return std::min(limit, std::max<int64_t>(total - std::max<int64_t>(offset, 0), 0)) > kLargePage;
}

// The places for large pages, shared by the listing endpoints (the route table owns it).
struct ListingBudget {
  std::counting_semaphore<kLargePagesAtOnce> places{kLargePagesAtOnce};
};

// One place in the budget, taken when it is made (waiting for one to be free) and given
// back when it ends, on every way out of the endpoint, after the reply has been sent.
class LargePagePlace {
 public:
  explicit LargePagePlace(ListingBudget& budget) : budget_(budget) { budget_.places.acquire(); }
  ~LargePagePlace() { budget_.places.release(); }
  LargePagePlace(const LargePagePlace&) = delete;
  LargePagePlace& operator=(const LargePagePlace&) = delete;

 private:
  ListingBudget& budget_;
};

// Takes a place into `place` (waiting for one) when the page `paging` asks for is large.
// Only a limit above a large page can give one; then `count` (a Result<int64_t> of the
// matching entries) tells, before the page is read and without holding the store
// meanwhile. The count's failure is returned.
template <class CountFn>
base::Result<void> WaitIfLargePage(std::optional<LargePagePlace>& place, const Paging& paging,
                                   ListingBudget& budget, const CountFn& count) {
  if (paging.limit <= kLargePage) return base::Ok();
  auto total = count();
  if (!total) return std::move(total).error();
  if (IsLargePage(*total, paging.limit, paging.offset)) place.emplace(budget);
  return base::Ok();
}

}  // namespace handler
