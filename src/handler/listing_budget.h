// The admission of replies built from many records. A page of entries is held in memory
// while its reply is built (the consumption pass needs the whole page), so many of them at
// once would take the process past its memory. Every page, the statistics and the calendar
// feed therefore share a budget of the bytes their records can take while they are built,
// each weighing what its records can take at most, up to the whole budget (so a reply of any
// size still goes, alone if it must); the others wait their turn. A reply waits only while
// others are built: it is sent after its endpoint has returned (middleware/transport.h), so
// a client that reads slowly holds no share. Pages of the size the app asks for weigh little
// and wait only behind a full budget.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/result.h"
#include "handler/request_rules.h"
#include "middleware/http.h"

namespace handler {

// A page of up to this many entries weighs its limit, without counting what it will hold.
inline constexpr int64_t kLargePage = 500;
// The most one entry can take while its page is built: a note of 10,000 characters of up
// to four bytes each, and the entry's other members.
inline constexpr int64_t kEntryBytes = int64_t{42} * 1024;
// The most one reminder can take while the calendar feed is built: its record, its event
// and the event's escaped, folded text in the feed.
inline constexpr int64_t kFeedEventBytes = int64_t{160} * 1024;
// The bytes of replies built at once.
inline constexpr int64_t kBytesAtOnce = int64_t{128} << 20;
// A limit for a read that holds every matching entry (a vehicle's statistics).
inline constexpr int64_t kEveryEntry = std::numeric_limits<int64_t>::max();

// What `records` records of `each` bytes at most weigh: up to the whole budget.
inline int64_t Weight(int64_t records, int64_t each) {
  return records >= kBytesAtOnce / each ? kBytesAtOnce : records * each;
}

// What the page of `limit` entries at `offset`, among `total` matching ones, weighs in the
// budget: the entries it will really hold (not the limit asked for).
inline int64_t PageWeight(int64_t total, int64_t limit, int64_t offset) {
  const int64_t entries =
      std::min(limit, std::max<int64_t>(total - std::max<int64_t>(offset, 0), 0));
  return Weight(entries, kEntryBytes);
}

// The bytes of replies being built, shared by the listings, the statistics and the feed
// (the route table owns it).
struct ListingBudget {
  std::mutex mutex;
  std::condition_variable freed;
  int64_t in_use = 0;
};

// A reply's share of the budget, taken when it is made (waiting until it fits) and given
// back when it ends, on every way out of the endpoint, once the reply is built.
class LargePagePlace {
 public:
  LargePagePlace(ListingBudget& budget, int64_t weight) : budget_(budget), weight_(weight) {
    std::unique_lock lock(budget_.mutex);
    budget_.freed.wait(lock, [this] { return budget_.in_use + weight_ <= kBytesAtOnce; });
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

// Takes the share of the page `paging` asks for into `place`, waiting until it fits. A
// page of up to kLargePage entries weighs its limit; for a larger limit `count` (a
// Result<int64_t> of the matching entries) tells what it will hold, before the page is read
// and without holding the store meanwhile. The count's failure is returned.
template <class CountFn>
base::Result<void> WaitIfLargePage(std::optional<LargePagePlace>& place, const Paging& paging,
                                   ListingBudget& budget, const CountFn& count) {
  if (paging.limit <= kLargePage) {
    place.emplace(budget, PageWeight(paging.limit, paging.limit, 0));
    return base::Ok();
  }
  auto total = count();
  if (!total) return std::move(total).error();
  place.emplace(budget, PageWeight(*total, paging.limit, paging.offset));
  return base::Ok();
}

// The calendar feed's endpoint under the budget: it weighs every open reminder it may list
// (all reminders, counted before the feed reads them) and is built once its share fits.
middleware::Endpoint BudgetedFeed(std::shared_ptr<ListingBudget> budget, middleware::Endpoint feed);

}  // namespace handler
