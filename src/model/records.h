// The logbook's records: plain values, filled by the queries and printed by the endpoints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace model {

struct Fuel {
  int64_t ID = 0;
  std::string Name;
  std::string Unit;
};

struct Vehicle {
  int64_t ID = 0;
  std::string Name;
  std::optional<std::string> Manufacturer;
  std::optional<std::string> Model;
  std::optional<int64_t> Year;
  std::optional<std::string> Description;
  std::optional<std::string> LicensePlate;
  std::optional<std::string> PurchaseDate;
  std::optional<double> WeightKg;
  std::optional<double> PowerKw;
  std::optional<double> MaxOdometer;
  double CurrentOdometer = 0;
  std::optional<int64_t> FuelID;
  std::string CreatedAt;
  std::string UpdatedAt;
};

struct VehicleDetail {
  Vehicle vehicle;  // printed flattened, first
  std::optional<Fuel> fuel;
};

struct VehicleListEntry {
  int64_t ID = 0;
  std::string Name;
  std::optional<std::string> Manufacturer;
  std::optional<std::string> Model;
  std::optional<std::string> FuelName;
  std::optional<int64_t> FuelID;
  std::optional<double> PowerKw;
  double CurrentOdometer = 0;
};

struct Log {
  int64_t ID = 0;
  int64_t VehicleID = 0;
  std::optional<int64_t> FuelID;
  std::string LogType;
  double Odometer = 0;
  std::string Datetime;
  double Cost = 0;
  double Quantity = 0;
  std::optional<std::string> Unit;
  std::optional<std::string> Note;
  std::string CreatedAt;
  // A refuel's markers; printed only when they differ from these defaults, which every
  // entry without a row in log_marks has.
  bool FullTank = true;
  bool MissedBefore = false;
};

struct LogWithVehicle {
  Log log;  // printed flattened, first
  std::string VehicleName;
  std::optional<Fuel> fuel;
  std::optional<std::string> ConsumptionPer100Km;
};

struct CostSummary {
  double Tankung = 0;
  double Wartung = 0;
  double Reparatur = 0;
  double Notiz = 0;
};

struct ConsumptionResult {
  int64_t VehicleID = 0;
  std::string VehicleName;
  std::optional<std::string> FuelName;
  std::optional<std::string> FuelUnit;
  double TotalFuel = 0;
  double TotalDistance = 0;
  std::optional<double> AverageConsumption;  // printed as null when absent
  std::string ConsumptionUnit;
  std::optional<std::string> PeriodFrom;
  std::optional<std::string> PeriodTo;
};

}  // namespace model
