// The fuel catalogue.
#pragma once

#include <vector>

#include "base/result.h"
#include "db/store.h"
#include "model/records.h"

namespace model {

// All fuels in id order.
base::Result<std::vector<Fuel>> GetFuels(db::Pool& pool);

}  // namespace model
