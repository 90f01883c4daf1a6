// Micro benchmarks of the hot pure functions behind GET /api/logs: the JSON text of a
// 50-entry page, and the per-entry consumption pass over a page of 20,000 entries of one
// vehicle, with distinct entry times (the common case) and with all times equal (the
// case that needs the exchange procedure itself).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "handler/json_records.h"
#include "middleware/json.h"
#include "model/consumption.h"
#include "model/records.h"

namespace {

std::vector<model::LogWithVehicle> MakePage(int entries, bool equal_times) {
  std::vector<model::LogWithVehicle> page;
  page.reserve(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    model::LogWithVehicle entry;
    model::Log& l = entry.log;
    l.ID = entries - i;
    l.VehicleID = 1;
    l.Odometer = 100000.0 - 412.5 * i;
    char when[40];
    const int n = equal_times ? 0 : entries - i;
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
  std::vector<model::LogWithVehicle> page = MakePage(50, false);
  model::calculateConsumption(page);
  const model::CostSummary summary{123456.78, 2345.6, 789.01, 0};
  size_t bytes = 0;
  for (auto _ : state) {
    middleware::EncodedJson encoded = middleware::EncodeJson([&](middleware::JsonText& j) {
      middleware::AppendMap(
          j, middleware::JsonMap{
                 {"cost_summary",
                  [&](middleware::JsonText& t) { handler::AppendCostSummary(t, summary); }},
                 {"data",
                  [&](middleware::JsonText& t) {
                    handler::AppendList(t, page, handler::AppendLogWithVehicle);
                  }},
                 {"success", [](middleware::JsonText& t) { middleware::AppendBool(t, true); }},
                 {"total", [](middleware::JsonText& t) { middleware::AppendInt(t, 10000); }},
             });
    });
    bytes = encoded.text.size();
    benchmark::DoNotOptimize(encoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeLogPage50);

void BM_CalculateConsumption(benchmark::State& state) {
  const std::vector<model::LogWithVehicle> fresh =
      MakePage(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<model::LogWithVehicle> page = fresh;
    state.ResumeTiming();
    model::calculateConsumption(page);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_CalculateConsumption)
    ->ArgNames({"entries", "equal_times"})
    ->Args({20000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculateConsumption)
    ->ArgNames({"entries", "equal_times"})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
