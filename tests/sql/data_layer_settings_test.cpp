/*
 * Checks how INI text becomes a TDataLayerSettings record and what that record does once in force.
 * Each test keeps its INI text in a Config; most pass it to ReadDataLayerSettings, which returns a
 * record to inspect or to hand to a ScopedDataLayerSettings. Queries take their row cap from the
 * settings in force, not from an argument, so a record must be in force before a Tq3SQL is asked
 * for its limit. InitialiseDataLayerSettings does the reading and the putting in force in one
 * call.
 */
#include "sql/data_layer_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "core/ini/mem_ini.h"
#include "core/sync/mutex.h"
#include "core/text/string_list.h"
#include "platform/process_paths.h"
#include "settings_guard.h"
#include "sql/sql_object.h"

namespace kov::sql {
namespace {

using testing::ScopedDataLayerSettings;

// A configuration held in memory, from INI text.
class Config {
 public:
  // The path lies in a directory that nothing here creates, so the entries come from the text
  // given to SetStrings and not from a file on disk.
  explicit Config(const std::string& text)
      : ini_(::testing::TempDir() + "no_such_dir_" + std::to_string(::getpid()) + "/x.ini") {
    core::TStringList lines;
    lines.SetText(text);
    ini_.SetStrings(lines);
  }
  // The reference points into this object, so the Config must outlive its use.
  core::TCustomIniFile& Ini() { return ini_; }

 private:
  core::TMemIniFile ini_;
};

TEST(DataLayerSettings, WithoutConfigurationTheDefaultsHold) {
  Config none("");
  const TDataLayerSettings s = ReadDataLayerSettings(none.Ini());
  EXPECT_EQ(s.CapMaxRows, 0);
  EXPECT_TRUE(s.EliminateCases);
  EXPECT_TRUE(s.OptimiseSelectStar);
  EXPECT_TRUE(s.UseOraclePaddedIDLIST);
  EXPECT_TRUE(s.OracleLTDPaddedIDListBV);
  EXPECT_FALSE(s.UseOracleIDListFN);
  EXPECT_EQ(s.MaxIDStrSize, 2000);
  EXPECT_EQ(s.IdListmaxRecordsToRetrieve, 100);
  EXPECT_TRUE(s.CreateStoredFns);
  EXPECT_FALSE(s.ForceRetrieveAll);
  EXPECT_EQ(s.MutexType, "DMY");
  EXPECT_EQ(s.SQLSERVERSTRDATEFORMAT, "yyyymmdd");
  EXPECT_EQ(s.SQLSERVERSTRDATETIMEFORMAT, "yyyymmdd hh\":\"nn\":\"ss");
  EXPECT_EQ(s.CalcFieldsFile, platform::ExecutableFolder() + "CalcFields.Txt");
  EXPECT_EQ(s.StringOverridesFile, platform::ExecutableFolder() + "ReplacementStrings.Txt");
  EXPECT_EQ(s.ScriptDirectory, platform::ExecutableFolder() + "Scripts/");
  EXPECT_EQ(s.HTMLHEADSTRING, DefaultHTMLHeadString);
  EXPECT_EQ(s.DumbedDescription, "Contains unrecognised characters");
  EXPECT_EQ(s.ProtectedDescription, "Protected from change");
  EXPECT_FALSE(s.KeyUseDBCalcFieldsExists);
  EXPECT_TRUE(s.UseViewsList.empty());

  // Puts the defaults in force for the query below: a CapMaxRows of 0 must mean no cap, not a
  // limit of zero rows.
  ScopedDataLayerSettings in(s);
  Tq3SQL q;
  q.SetMaxRows(5000);
  EXPECT_EQ(q.GetMaxRows(), 5000) << "no cap: the caller's limit stands";
}

TEST(DataLayerSettings, TheRowCapFromTheConfiguration) {
  Config capped("[DATA]\nMaxQuerySize=1000\n");
  ScopedDataLayerSettings in(ReadDataLayerSettings(capped.Ini()));
  Tq3SQL asksForMore, asksForNone;
  asksForMore.SetMaxRows(5000);
  EXPECT_EQ(asksForMore.GetMaxRows(), 1000);
  // This query never called SetMaxRows, so the cap also serves as the limit where none was
  // requested.
  EXPECT_EQ(asksForNone.GetMaxRows(), 1000);
}

TEST(DataLayerSettings, KeysAreReadFromTheirSectionsIgnoringCase) {
  Config c(
      "[global]\nUseDBCalcFields=1\nCreateStoredFns=0\nOracleMaxIDListSize=77\n"
      "FixupBKGLoadings=1\n"
      "[Database]\nForceRetrieveAll=1\nUNICODESTRINGLITERALS=0\nScriptDirectory= /srv/sql \n"
      "[Mutex]\nType=FBM\nIdent=ids\n"
      "[SQLOptimisation]\nEliminateCases=0\n"
      "[LINKDEGRADE]\nAllowDegradeMDZ=1\n"
      "[FILTER]\nFILTER=Active\nFILTERPARAM=1\n");
  const TDataLayerSettings s = ReadDataLayerSettings(c.Ini());
  EXPECT_TRUE(s.UseDBCalcFieldsConfig);
  // Tells a key that is present from one that is missing; without configuration the flag is false.
  EXPECT_TRUE(s.KeyUseDBCalcFieldsExists);
  EXPECT_FALSE(s.CreateStoredFns);
  EXPECT_EQ(s.MaxIDStrSize, 77);
  EXPECT_TRUE(s.FixupLoadings) << "[Global] and [GLOBAL] are one section";
  EXPECT_TRUE(s.ForceRetrieveAll);
  // The spaces around the value in the INI text are trimmed.
  EXPECT_EQ(s.ScriptDirectory, "/srv/sql");
  EXPECT_FALSE(s.SQLSTRINGUNICODECONVERT);
  EXPECT_EQ(s.MutexType, "FBM");
  EXPECT_EQ(s.MutexIdent, "ids");
  EXPECT_FALSE(s.EliminateCases);
  EXPECT_TRUE(s.AllowDegradeMDZ);
  EXPECT_EQ(s.DEFAULTFILTER, "Active");
  EXPECT_EQ(s.DEFAULTFILTERPARAM, "1");
}

TEST(DataLayerSettings, TheViewsListLeavesOutTheFirstShowAllKey) {
  Config c("[Views]\nShowAll=1\nUsers=1\n");
  const TDataLayerSettings s = ReadDataLayerSettings(c.Ini());
  EXPECT_TRUE(s.UseAllViews);
  // ShowAll sets UseAllViews instead of being listed as a view, so only Users remains.
  EXPECT_EQ(s.UseViewsList, (std::vector<std::string>{"Users"}));
}

TEST(DataLayerSettings, StartUpPutsTheSettingsInForce) {
  // Taken before the settings in force are replaced, so that the cap of 25 does not carry over
  // into other tests.
  ScopedDataLayerSettings restore{TDataLayerSettings()};
  Config c("[GLOBAL]\nCreateStoredFns=1\n[DATA]\nMaxQuerySize=25\n");
  InitialiseDataLayerSettings(c.Ini());
  EXPECT_EQ(DataLayerSettings().CapMaxRows, 25);
  EXPECT_TRUE(CreateStoredFns());
  SetCreateStoredFns(false);
  EXPECT_FALSE(CreateStoredFns()) << "the session may switch it off once";
  // The mutex must be usable after start-up even though this configuration has no [Mutex] section.
  IDMutex().Acquire();
  IDMutex().Release();
}

}  // namespace
}  // namespace kov::sql
