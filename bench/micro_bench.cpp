// Micro benchmarks of the hot pure functions behind GET /api/logs: the JSON text of a
// 50-entry page, and the per-entry consumption pass (and its ordering alone) over a page
// of 100,000 entries of one vehicle, with distinct entry times, one pair of equal times,
// ten entries per time and all times equal. Equal times arise by themselves (an entry
// posted without a time gets the current second), and the four should cost about the same.
// Also the statistics of GET /api/vehicles/:id/statistics over a store file holding one
// vehicle with 20,000 entries: the snapshot read and the computation (target: under 20 ms).

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/allocator.h"
#include "db/database.h"
#include "handler/json_records.h"
#include "handler/reply.h"
#include "middleware/json.h"
#include "model/consumption.h"
#include "model/records.h"
#include "model/statistics.h"

namespace {

enum class Times { kDistinct, kOneTie, kTenPerTime, kAllEqual };

// The time slot of the entry at page index i (newest first); equal slots, equal times.
int TimeSlot(int entries, int i, Times times) {
  switch (times) {
    case Times::kDistinct:
      return entries - i;
    case Times::kOneTie:  // the middle entry shares the time of the one before it
      return entries - i + (i == entries / 2 ? 1 : 0);
    case Times::kTenPerTime:
      return (entries - i) / 10;
    case Times::kAllEqual:
      return 0;
  }
  return 0;
}

std::vector<model::LogWithVehicle> MakePage(int entries, Times times) {
  std::vector<model::LogWithVehicle> page;
  page.reserve(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    model::LogWithVehicle entry;
    model::Log& l = entry.log;
    l.ID = entries - i;
    l.VehicleID = 1;
    l.Odometer = 100000.0 - 412.5 * i;
    char when[40];
    const int n = TimeSlot(entries, i, times);
    std::snprintf(when, sizeof when, "20%02d-%02d-%02dT%02d:00:00Z", 10 + n / 8064,
                  1 + (n / 672) % 12, 1 + (n / 24) % 28, n % 24);
    l.Datetime = when;
    l.CreatedAt = "2024-05-01T10:00:00Z";
    if (i % 3 == 2) {
      l.LogType = "wartung";
      l.Cost = 129.9;
      l.Note.emplace("Inspektion und Reifenwechsel beim Haendler");
    } else {
      l.LogType = "tankung";
      l.FuelID = 0;
      l.Cost = 71.62;
      l.Quantity = 40.01;
      l.Unit.emplace("L");
      l.Note.emplace();
      entry.fuel = model::Fuel{0, "Diesel", "L"};
    }
    entry.VehicleName = "Fahrzeug 1";
    page.push_back(std::move(entry));
  }
  return page;
}

void BM_EncodeLogPage50(benchmark::State& state) {
  std::vector<model::LogWithVehicle> page = MakePage(50, Times::kDistinct);
  model::calculateConsumption(page);
  const model::CostSummary summary{123456.78, 2345.6, 789.01, 0};
  size_t bytes = 0;
  for (auto _ : state) {
    middleware::EncodedJson encoded = middleware::EncodeJson([&](middleware::JsonText& j) {
      handler::AppendEnvelope(j,
                              [&](middleware::JsonText& t) {
                                handler::AppendList(t, page, handler::AppendLogWithVehicle);
                              },
                              {.cost_summary = &summary, .total = 10000});
    });
    bytes = encoded.text.size();
    benchmark::DoNotOptimize(encoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeLogPage50);

void BM_CalculateConsumption(benchmark::State& state, Times times) {
  const std::vector<model::LogWithVehicle> fresh =
      MakePage(static_cast<int>(state.range(0)), times);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<model::LogWithVehicle> page = fresh;
    state.ResumeTiming();
    model::calculateConsumption(page);
    benchmark::DoNotOptimize(page);
  }
}

void BM_ExchangeOrder(benchmark::State& state, Times times) {
  const std::vector<model::LogWithVehicle> page = MakePage(static_cast<int>(state.range(0)), times);
  std::vector<const std::string*> datetimes;
  for (const model::LogWithVehicle& entry : page) datetimes.push_back(&entry.log.Datetime);
  for (auto _ : state) {
    std::vector<size_t> order = model::ExchangeOrder(datetimes);
    benchmark::DoNotOptimize(order);
  }
}

// The four cases of one benchmark, each over 100,000 entries.
bool RegisterTimesCases(const std::string& name, void (*run)(benchmark::State&, Times)) {
  const std::pair<const char*, Times> cases[] = {{"distinct_times", Times::kDistinct},
                                                 {"one_tie", Times::kOneTie},
                                                 {"ten_per_time", Times::kTenPerTime},
                                                 {"all_equal", Times::kAllEqual}};
  for (const auto& [label, times] : cases) {
    benchmark::RegisterBenchmark((name + "/" + label).c_str(), run, times)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}
const bool kTimesCasesRegistered =
    RegisterTimesCases("BM_ExchangeOrder", BM_ExchangeOrder) &&
    RegisterTimesCases("BM_CalculateConsumption", BM_CalculateConsumption);

// A store file with one vehicle and `entries` entries over about eight years: two refuels in
// three (one in seven of them partial, one in fifty after a missed refuel), the rest
// maintenance, written straight through SQLite in one transaction.
class StatisticsStore {
 public:
  explicit StatisticsStore(int entries)
      : dir_(std::filesystem::temp_directory_path() / "velumo-bench-statistics") {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const std::string path = (dir_ / "velumo.db").string();
    auto database = db::NewDatabase(path);
    if (!database.ok()) std::abort();
    database_ = std::move(database).value();
    sqlite3* raw = nullptr;
    sqlite3_open(path.c_str(), &raw);
    sqlite3_exec(raw, "BEGIN; INSERT INTO vehicles (name, fuel_id) VALUES ('Van', 0);", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* log = nullptr;
    sqlite3_prepare_v2(raw,
                       "INSERT INTO logs (vehicle_id, fuel_id, log_type, odometer, datetime, cost, "
                       "quantity, unit, note) VALUES (1, 0, ?, ?, ?, ?, ?, 'L', '')",
                       -1, &log, nullptr);
    sqlite3_stmt* mark = nullptr;
    sqlite3_prepare_v2(raw,
                       "INSERT INTO log_marks (log_id, full_tank, missed_before) VALUES (?, ?, ?)",
                       -1, &mark, nullptr);
    for (int i = 0; i < entries; ++i) {
      const bool refuel = i % 3 != 2;
      char when[32];
      std::snprintf(when, sizeof when, "20%02d-%02d-%02d %02d:00:00", 16 + i / 2500,
                    1 + (i / 208) % 12, 1 + (i / 8) % 28, i % 24);
      sqlite3_bind_text(log, 1, refuel ? "tankung" : "wartung", -1, SQLITE_STATIC);
      sqlite3_bind_double(log, 2, 10000.0 + 41.5 * i);
      sqlite3_bind_text(log, 3, when, -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(log, 4, refuel ? 61.8 : 129.9);
      sqlite3_bind_double(log, 5, refuel ? 38.4 : 0);
      sqlite3_step(log);
      sqlite3_reset(log);
      const bool partial = refuel && i % 7 == 0;
      const bool missed = refuel && i % 50 == 1;
      if (partial || missed) {
        sqlite3_bind_int64(mark, 1, sqlite3_last_insert_rowid(raw));
        sqlite3_bind_int(mark, 2, partial ? 0 : 1);
        sqlite3_bind_int(mark, 3, missed ? 1 : 0);
        sqlite3_step(mark);
        sqlite3_reset(mark);
      }
    }
    sqlite3_finalize(log);
    sqlite3_finalize(mark);
    sqlite3_exec(raw, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  ~StatisticsStore() {
    database_.reset();
    std::filesystem::remove_all(dir_);
  }
  StatisticsStore(const StatisticsStore&) = delete;
  StatisticsStore& operator=(const StatisticsStore&) = delete;
  db::Pool& pool() { return *database_->DB; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<db::Database> database_;
};

void BM_VehicleStatistics(benchmark::State& state) {
  StatisticsStore store(static_cast<int>(state.range(0)));
  size_t fills = 0;
  for (auto _ : state) {
    auto statistics = model::GetStatistics(store.pool(), 1, {});
    if (!statistics.ok() || !statistics->has_value()) {
      state.SkipWithError("statistics failed");
      break;
    }
    fills = (*statistics)->fills.size();
    benchmark::DoNotOptimize(statistics);
  }
  state.counters["fills"] = static_cast<double>(fills);
}
BENCHMARK(BM_VehicleStatistics)->Arg(20000)->Unit(benchmark::kMillisecond);

// The computation alone, over the entries the store read gives.
void BM_ComputeStatistics(benchmark::State& state) {
  std::vector<model::StatisticsEntry> entries;
  for (int i = 0; i < state.range(0); ++i) {
    model::StatisticsEntry e;
    e.id = i + 1;
    e.kind = i % 3 != 2 ? "tankung" : "wartung";
    char when[32];
    std::snprintf(when, sizeof when, "20%02d-%02d-%02dT%02d:00:00Z", 16 + i / 2500,
                  1 + (i / 208) % 12, 1 + (i / 8) % 28, i % 24);
    e.datetime = when;
    e.odometer = 10000.0 + 41.5 * i;
    e.cost = 61.8;
    e.quantity = e.kind == "tankung" ? 38.4 : 0;
    e.full_tank = i % 7 != 0;
    entries.push_back(std::move(e));
  }
  for (auto _ : state) {
    model::VehicleStatistics statistics = model::ComputeStatistics(entries, "L/100km");
    benchmark::DoNotOptimize(statistics);
  }
}
BENCHMARK(BM_ComputeStatistics)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

// The allocator set as the server sets it, so that a benchmark of a request's work meets
// the same reuse of freed memory.
int main(int argc, char** argv) {
  base::ConfigureAllocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
