/*
 * Wraps the calendar feed's endpoint so that the reminders are counted and a share of the budget
 * is held before the feed runs.
 */
#include "handler/listing_budget.h"

#include <utility>

#include "handler/reply.h"
#include "model/reminder.h"

namespace handler {

middleware::Endpoint BudgetedFeed(std::shared_ptr<ListingBudget> budget,
                                  middleware::Endpoint feed) {
  return [budget = std::move(budget), feed = std::move(feed)](
             middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
             const middleware::PathParams& path) {
    auto reminders = model::CountReminders(pool, std::nullopt);
    if (!reminders) {
      return WriteStoreFailure(w, "error listing reminders", reminders.error(),
                               "failed to list reminders");
    }
    // A named local, so the share is held until feed returns. From 819 reminders on (128 MiB / 160
    // KiB) it is the whole budget.
    LargePagePlace place(*budget, Weight(*reminders, kFeedEventBytes));
    feed(w, r, pool, path);
  };
}

}  // namespace handler
