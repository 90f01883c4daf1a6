// Vehicle queries: create, list with filters and paging, fetch one with its fuel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "db/store.h"
#include "model/change.h"
#include "model/listing.h"
#include "model/records.h"

namespace model {

// Inserts the vehicle (created_at and updated_at from the store's clock) with its reading
// as given by hand, in one transaction, and sets its ID. The store's failure is returned
// unchanged.
base::Result<void> CreateVehicle(db::Pool& pool, Vehicle& vehicle);

struct VehiclePage {
  std::vector<VehicleListEntry> entries;
  int64_t total = 0;  // all matching vehicles, whatever the page
};

// The filters of a vehicle listing; an absent one filters nothing. The texts of name,
// manufacturer and model match any part of the stored text (SQL LIKE, so without regard
// to ASCII case and with "%" and "_" as wildcards); the plate matches exactly.
struct VehicleFilters {
  std::optional<std::string> name{};
  std::optional<std::string> license_plate{};
  std::optional<int64_t> fuel_id{};
  std::optional<std::string> manufacturer{};
  std::optional<std::string> model{};
  std::optional<int64_t> year{};
};

// The number of vehicles that pass every filter.
base::Result<int64_t> CountVehicles(db::Pool& pool, const VehicleFilters& filters);

// The WHERE clause of the filters, over the vehicles table as "v".
WhereClause BuildVehicleWhere(const VehicleFilters& filters);

// The page of vehicles that pass every filter, in id order, with their count.
base::Result<VehiclePage> GetVehicles(db::Pool& pool, const VehicleFilters& filters, int64_t limit,
                                      int64_t offset);

// The vehicle with its fuel; std::nullopt when no vehicle has that id.
base::Result<std::optional<VehicleDetail>> GetVehicleByID(db::Pool& pool, int64_t id);

// The vehicle with its fuel and its version; std::nullopt when no vehicle has that id.
base::Result<std::optional<Versioned<VehicleDetail>>> GetVehicleVersioned(db::Pool& pool,
                                                                          int64_t id);

// Whether a replacement gives the vehicle a new hand reading (its CurrentOdometer) or
// keeps the one it has, as when the body leaves the reading out.
enum class HandReading { kGiven, kKept };

// Replaces the stored fields of vehicle `id` with those of `vehicle` (updated_at from the
// store's clock; id and created_at kept) when it exists and its version meets
// `condition`, in one transaction ("update vehicle: %w"). Its current_odometer then
// follows the reading rule (model/reading.h) from the hand reading `hand` says. The
// change holds the vehicle as it reads afterwards.
base::Result<Change<VehicleDetail>> UpdateVehicle(db::Pool& pool, int64_t id,
                                                  const Vehicle& vehicle, HandReading hand,
                                                  const std::optional<Condition>& condition);

struct VehicleRemoval {
  Change<VehicleDetail> change;  // the vehicle as it was
  int64_t entries_removed = 0;
};

// Removes vehicle `id` when it exists and its version meets `condition`; a vehicle with
// entries only when `with_entries`, and then its entries with it, all in one transaction
// ("delete vehicle: %w").
base::Result<VehicleRemoval> DeleteVehicle(db::Pool& pool, int64_t id,
                                           const std::optional<Condition>& condition,
                                           bool with_entries);

}  // namespace model
