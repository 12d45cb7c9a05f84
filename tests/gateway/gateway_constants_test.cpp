// The gateway's named constants and the advanced-search settings: the
// texts are the ones the calculated-field script and the configuration
// use, byte for byte, and the settings read from a settings file keep their
// defaults for what it lacks.

#include <gtest/gtest.h>

#include <string>

#include "core/ini/mem_ini.h"
#include "gateway/gateway_constants.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "server/settings/settings_file.h"

namespace kov::gateway {
namespace gateway_constants_test {

// The last two entries cover joining where clauses: a blank clause is dropped and the other
// trimmed, " " and " C " giving "C" without brackets, while two real clauses are each bracketed
// before the AND.
TEST(GatewayConstantsTest, TextsAreAsConfigured) {
  const TAdvanceSearchSettings defaults;
  // The left side is a std::string so that EXPECT_EQ compares characters; two const char* would be
  // compared as pointers.
  const struct {
    std::string got;
    const char* text;
  } golden[] = {
      {kCalcPrefix, "Q3Calcfn_"},
      {RES_PREF_TYPE, "P"},
      {IS_VIEWABLE_FIELD, "IsViewable"},
      {IS_SELECTABLE_FIELD, "IsSelectable"},
      {IS_SEARCHABLE_FIELD, "IsSearchable"},
      {IS_MY_BRQ_ADMIN, "IsMyBRQAdmin"},
      {IS_MY_BRQ_ADMIN_VIEW, "IsMyBRQAdminView"},
      {IS_BRQ_ORIGINATOR, "IsBrqOriginator"},
      {IS_ADMIN_JOB, "IsAdminJob"},
      {FORECAST_IS_MY_JOB, "ForecastIsMyJob"},
      {IS_MY_MGR_JOB, "IsMyMgrJob"},
      {IS_MY_MGR_DELEGATE_JOB, "IsMgrDelegateJob"},
      {BKGCOLSCHVAL, "BkgColourVal"},
      {defaults.SearchFitnessOption, "_MINREQ(Vital) "},
      {TGetDbData::AppendWhereCaluses(" ", " C "), "C"},
      {TGetDbData::AppendWhereCaluses("C1", "C2"), "(C1) AND (C2)"},
  };
  for (const auto& g : golden) EXPECT_EQ(g.got, g.text);
  EXPECT_TRUE(defaults.ANDAdvCOND);
  EXPECT_TRUE(defaults.IgnoreWantedSearch);
}

TEST(GatewayConstantsTest, AdvancedSearchSettingsFromTheFile) {
  // A missing key and an empty value differ. With no FitnessOption the default "_MINREQ(Vital) "
  // stays, but an empty one replaces it with "". In the last case "1" sets ANDAdvCOND and the
  // missing IgnoreWantedSearch stays true.
  const struct {
    const char* option;  // null: the key is missing
    const char* andCond;
    const char* ignoreWanted;
    std::string fitness;
    bool andAdv;
    bool ignore;
  } cases[] = {
      {nullptr, nullptr, nullptr, "_MINREQ(Vital) ", true, true},
      {"_MINREQ(Core) ", "0", "0", "_MINREQ(Core) ", false, false},
      {"", "1", nullptr, "", true, true},
  };
  for (const auto& c : cases) {
    // A fresh ini for each case, so that a key written for one case cannot hide that it is missing
    // in the next.
    core::TMemIniFile ini("");
    if (c.option != nullptr) ini.WriteString("AdvanceSearch", "FitnessOption", c.option);
    if (c.andCond != nullptr) ini.WriteString("AdvanceSearch", "ANDAdvCOND", c.andCond);
    if (c.ignoreWanted != nullptr)
      ini.WriteString("AdvanceSearch", "IgnoreWantedSearch", c.ignoreWanted);
    server::TSettingsFile file(ini, nullptr);
    const TAdvanceSearchSettings read = ReadAdvanceSearchSettingsFrom(file);
    // Compared with its trailing space, which reading the setting must not trim.
    EXPECT_EQ(read.SearchFitnessOption, c.fitness);
    EXPECT_EQ(read.ANDAdvCOND, c.andAdv);
    EXPECT_EQ(read.IgnoreWantedSearch, c.ignore);
  }
}

}  // namespace gateway_constants_test
}  // namespace kov::gateway
