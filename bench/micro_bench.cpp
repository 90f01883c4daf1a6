// Micro benchmarks of the hot pure functions behind GET /api/logs: the JSON text of a
// 50-entry page, and the per-entry consumption pass (and its ordering alone) over a page
// of 100,000 entries of one vehicle, with distinct entry times, one pair of equal times,
// ten entries per time and all times equal. Equal times arise by themselves (an entry
// posted without a time gets the current second), and the four should cost about the same.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "handler/json_records.h"
#include "handler/reply.h"
#include "middleware/json.h"
#include "model/consumption.h"
#include "model/records.h"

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

}  // namespace

BENCHMARK_MAIN();
