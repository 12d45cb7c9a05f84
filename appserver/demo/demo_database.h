#pragma once

// The demonstration database: the schema and rows built into the program
// (schema.sql and seed.sql beside this file), written as a new SQLite file.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace kov::appserver {

// The demonstration database could not be written.
class EDemoDatabaseError : public kov::Exception {
 public:
  KOV_ERROR_NAME("EDemoDatabaseError")
  using kov::Exception::Exception;
};

// The SQL that creates every table and view, and the SQL that fills them.
std::string_view DemoSchemaSql();
std::string_view DemoSeedSql();

// The day (days since 1899-12-30) the seed's dates are written for:
// Monday 2026-12-14.
inline constexpr int32_t kDemoSeedDay = 46370;

// Today on the product's calendar (core::LocalNow), in days since
// 1899-12-30.
int32_t DemoToday();
// How far the dates of a database created on CreatedOn move: the whole
// weeks from kDemoSeedDay to it, in days (rounded towards the past).
int64_t DemoDateShift(int32_t CreatedOn);

// The days the calendar moves by so that today, the local calendar's own
// (without the shift LocalNow may already have), lies in the week of
// kDemoSeedDay on its own weekday: the opposite of that day's DemoDateShift.
int32_t DemoSeedWeekShift();
// Sets the process's calendar (core::LocalNow) that many days back, for
// tests and benchmarks on a database written as of kDemoSeedDay: they then
// see its dates and "now" as a server sees a database it built today. Also
// sets KOV_LOCAL_DATE_SHIFT, which every copy of the date code loaded later
// (the in-process server library) and every program started reads.
// Not thread-safe: before other threads run.
void UseDemoSeedCalendar();

// Writes the demonstration database to Path, its dates as of the day
// CreatedOn (days since 1899-12-30; without it, today): every date the seed
// holds moves by the whole weeks between kDemoSeedDay and that day, so the
// data stays current and each date keeps its weekday. The file is built
// under a temporary name beside it and appears only when complete; an
// existing file at Path is never written over (EDemoDatabaseError), nor is
// anything left behind when building fails.
// Thread-safe.
void CreateDemoDatabase(const std::string& Path);
void CreateDemoDatabase(const std::string& Path, int32_t CreatedOn);

}  // namespace kov::appserver
