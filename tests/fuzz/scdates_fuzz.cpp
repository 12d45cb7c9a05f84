// libFuzzer target for the shared period settings file: the input is the
// file's text. Loading must never crash; configuration errors raise
// kov::Exception. The kinds it registers are then asked for period starts.
// Built for libFuzzer by scripts/build-fuzz.sh; the test run replays the
// seeds in corpus/scdates_fuzz/.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ini/mem_ini.h"
#include "core/time/report_periods.h"
#include "core/time/soft_coded_periods.h"
#include "core/text/string_list.h"
#include "platform/exception.h"

namespace scdates_fuzz {

using namespace kov::core;

namespace {

// A fresh registry and report-period list for every input.
void StartAfresh() {
  FreeTimeSeries();
  InitReportsMapping();
  RegisterSCTimeSeriesClass("DATELIST", StreamableClassOf<TDateListTimeSeries>());
  RegisterSCTimeSeriesClass("DELTALIST", StreamableClassOf<TDeltasTimeSeries>());
  RegisterSCTimeSeriesClass("ALTERNATEWEEK", StreamableClassOf<TAlternateWeekTimeSeries>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartAfresh();
  TMemIniFile ini("");
  TStringList lines;
  lines.SetText(std::string(reinterpret_cast<const char*>(data), size));
  ini.SetStrings(lines);
  TTimeSeriesFactory& factory = TimeSeriesFactory();
  const int32_t before = factory.getDescriptionCount();
  try {
    PopulateTimeSeriesOptionsfromIni(ini);
  } catch (const kov::Exception&) {
  }
  for (int32_t i = before; i < factory.getDescriptionCount(); ++i) {
    try {
      auto kind = factory.CreateObjectFromDescription(factory.GetDescription(i));
      if (!kind) continue;
      auto& series = static_cast<TTimeSeriesBase&>(*kind);
      series.SetStartDate(45000);
      series.SetNumberOfUnits(3);
      series.GetBaseDate(45000.5);
    } catch (const kov::Exception&) {
    }
  }
  return 0;
}

}  // namespace scdates_fuzz
