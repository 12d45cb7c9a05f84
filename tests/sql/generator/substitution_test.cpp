// Parameter markers, date markers and own-line sub-queries.

#include <gtest/gtest.h>

#include "core/time/date_time.h"
#include "generator/generator_fixture.h"
#include "settings_guard.h"
#include "sql/generator/param_markers.h"

namespace kov::sql::testing {
namespace {

// AddParamsToString edits its text in place, so this wrapper works on a copy and returns it.
std::string Params(std::string text, const std::string& params) {
  AddParamsToString(text, params);
  return text;
}

TEST(ParamMarkers, Table) {
  // Values count from 1 and an empty one becomes NULL. A marker without a number takes the whole
  // list, which is why #PARAMS ends in a plain S. Markers match in any case but are left alone
  // inside single quotes. A blank separates values as a comma does, double quotes hold a value
  // together, and inserted text is not searched again for markers.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"x = #PARAM2", "a,,c", "x = NULL"},
      {"x = #PARAM3", "a,,c", "x = c"},
      {"in (#PARAM)", "a,,c", "in (a,,c)"},
      {"#param1 + #Param3", "a,,c", "a + c"},
      {"'#PARAM1' #PARAM1", "a,,c", "'#PARAM1' a"},
      {"#PARAMS", "a,,c", "a,,cS"},
      {"#PARAM2", "x y", "y"},
      {"#PARAM1", "\"#PARAM2\",b", "#PARAM2"},
  };
  for (const auto& [text, params, want] : cases) EXPECT_EQ(Params(text, params), want) << text;
}

TEST(ParamMarkers, TooFewValues) {
  std::string text = "a #PARAM1 b #PARAM4 c";
  try {
    AddParamsToString(text, "a,,c");
    FAIL();
  } catch (const Exception& e) {
    // The empty middle value counts, so "a,,c" supplies three.
    EXPECT_EQ(e.Message(), "Not enough parameters 4 requested, 3 supplied");
  }
  // After the exception the text holds only the part from the failing marker on, so a caller must
  // not go on using it.
  EXPECT_EQ(text, "#PARAM4 c");
}

TEST(DateMarkers, ReserveOneParameterPerDateAndReuseIt) {
  MemSession db;
  TQ3DBSQL gen(&db);
  std::string text = "#START a #start b #END";
  gen.AddDateParametersToString(text, 100, 200, "");
  // Both spellings of the start marker share one parameter, because its date is already stored
  // when the second is met.
  EXPECT_EQ(text, ":fnpDate0 a :fnpDate0 b :fnpDate1");
  EXPECT_EQ(gen.FnParamDates(), (std::vector<TDateTime>{100, 200}));
  text = "#END #START '#END'";
  // Parameters are found by their date and not by their place in the text: 200 is already number 1
  // and 100 number 0. The quoted marker is left as it is, and no new parameter is stored.
  gen.AddDateParametersToString(text, 100, 200, "");
  EXPECT_EQ(text, ":fnpDate1 :fnpDate0 '#END'");
  EXPECT_EQ(gen.GetFnParamDatesCount(), 2);
  // Equal dates not stored yet: each marker reserves its own.
  text = "#START #END";
  // Numbering continues after the two stored dates, so the new ones are 2 and 3.
  gen.AddDateParametersToString(text, 300, 300, "");
  EXPECT_EQ(text, ":fnpDate2 :fnpDate3");
}

class OwnLine : public ::testing::Test {
 protected:
  OwnLine()
      : settings_([] {
          TDataLayerSettings s;
          s.EliminateCases = false;
          return s;
        }()) {
    // The tables offer the kinds of step a path can take: RES_DEP_ID links directly to DEP, which
    // a path may also call "Department"; RES_SKILL reaches SKL through the history table RSK;
    // DepCost is calculated.
    db.Table("RES")
        .Field("RES_ID")
        .Field("RES_DEP_ID", {{"DEP", "Department", "DEP_ID"}})
        .HistoryField("RES_SKILL", "SKL", "RSK");
    db.Table("DEP").Field("DEP_ID").Field("DEP_NAME").Calc("DepCost", "DEP_ID * 2");
    db.Table("SKL").Field("SKL_ID").Field("SKL_NAME");
    db.Table("USR").Field("USR_ID").Field("USR_NAME");
  }
  // The chain is the path split at its dots. With param set, the starting id is written as a _PRM
  // marker, otherwise as a plain number.
  std::string Sub(std::vector<std::string> chain, bool param = true) {
    return gen.GetOwnlineSubQueryFn(db, chain, param);
  }
  ScopedDataLayerSettings settings_;
  MemSession db;
  TQ3DBSQL gen{&db};
};

TEST_F(OwnLine, PathsBecomeSubQueries) {
  // A path that asks only for the starting record's own id needs no sub-query and becomes the
  // value itself.
  EXPECT_EQ(Sub({"RES", "RES_ID"}), "_PRM(42, i)");
  EXPECT_EQ(Sub({"USR", "USR_ID"}), "_PRM(7, i)");
  EXPECT_EQ(Sub({"ApplicationName"}), "'Kovani Web'");
  EXPECT_EQ(Sub({"RES", "DEP", "DEP_NAME"}),
            "(Select DEP_NAME from RES R1, DEP T1  where R1.RES_ID = _PRM(42, i) and "
            "R1.RES_DEP_ID = T1.DEP_ID )");
  EXPECT_EQ(Sub({"RES", "Department", "DEP_NAME"}, false),
            "(Select DEP_NAME from RES R1, DEP T1  where R1.RES_ID = 42 and R1.RES_DEP_ID = "
            "T1.DEP_ID )");
  // A calculated field is written as an _fn call that carries its table and the alias used in this
  // sub-query.
  EXPECT_EQ(Sub({"RES", "DEP", "DepCost"}),
            "(Select _fn(DepCost, DEP, T1) from RES R1, DEP T1  where R1.RES_ID = _PRM(42, i) and "
            "R1.RES_DEP_ID = T1.DEP_ID )");
  // A history step accepts only links in force today: the start must not be later than now, and a
  // missing end is replaced by now so that it passes.
  EXPECT_EQ(Sub({"RES", "RES_SKILL", "SKL_NAME"}),
            "(Select SKL_NAME from RES R1, RSK Hst1,SKL T1 where R1.RES_ID = _PRM(42, i) and "
            "(R1.RES_ID = Hst1.RSK_RES_ID and Hst1.RSK_SKL_ID = T1.SKL_ID and Hst1.RSK_START <= "
            "_NOWDATE() and _NULLVAL(Hst1.RSK_END, _NOWDATE()) >= _NOWDATE() ) )");
  // ORIGINATOR starts from this id instead, under an alias of its own.
  db.originatorID = 9;
  EXPECT_EQ(Sub({"ORIGINATOR", "RES_NAME"}, false),
            "(Select RES_NAME from RES ORIG1 where ORIG1.RES_ID = 9)");
  EXPECT_THROW(Sub({"JOB", "JOB_NAME"}), Exception);
}

TEST_F(OwnLine, ResourceIdBecomesAnIntegerParameter) {
  gen.AddSQLTable("BKG", "B");
  gen.SetCondition("B.BKG_RES_ID = _OWNLINE(RES.RES_ID)");
  const std::string sql = gen.SQL();
  // The path first becomes _PRM(42, i), then the named parameter PRM0 with the value 42 and an
  // integer type. The blanks are part of the expected text.
  EXPECT_NE(sql.find("B.BKG_RES_ID =    :PRM0 )"), std::string::npos) << sql;
  EXPECT_EQ(gen.Params().ParamByName("PRM0").Value().AsInteger(), 42);
  EXPECT_EQ(gen.Params().ParamByName("PRM0").DataType(), core::ftInteger);
}

TEST_F(OwnLine, CachedValueIsReadOncePerRendering) {
  // The sub-query runs as a statement of its own, without its brackets.
  const std::string query =
      "Select DEP_NAME from RES R1, DEP T1  where R1.RES_ID = 42 and R1.RES_DEP_ID = T1.DEP_ID ";
  // Canned results are found by the exact text of the query, so this string must match what the
  // generator opens, including its trailing blank.
  db.results[query] = {core::ftString, core::Variant(std::string("O'Neil"))};
  gen.AddSQLTable("BKG", "B");
  // The two markers differ in case but mean the same path, so the query is opened once and its
  // value is used twice. The quote in O'Neil is doubled to stay inside the literal.
  gen.SetCondition("a = _CACHEDOWNLINE(RES.DEP.DEP_NAME) or b = _cachedownline(res.dep.dep_name)");
  EXPECT_EQ(gen.SQL(), "Select  *   from BKG B  where (a =  'O''Neil' or b =  'O''Neil')");
  EXPECT_EQ(db.opened, std::vector<std::string>{query});
  // A new rendering reads the value again, so a change in the data is not missed.
  gen.SQL();
  EXPECT_EQ(db.opened.size(), 2u);

  // With no result to read, the marker becomes a null literal and the statement stays valid.
  db.results.clear();
  EXPECT_EQ(gen.SQL(), "Select  *   from BKG B  where (a =  null or b =  null)");
}

TEST_F(OwnLine, CachedValuesAreWrittenAsLiteralsOfTheirType) {
  // Numbers and booleans are written bare, dates and text in quotes, each after one blank. In the
  // memo case the value starts with two quotes: doubled they make four, and the opening quote
  // makes five.
  const std::pair<CannedValue, const char*> cases[] = {
      {{core::ftFloat, core::Variant(2.5)}, " 2.5"},
      {{core::ftInteger, core::Variant(int32_t{3})}, " 3"},
      {{core::ftBoolean, core::Variant(true)}, " True"},
      {{core::ftDate, core::Variant::Date(core::EncodeDate(2024, 3, 1))}, " '01-Mar-2024'"},
      {{core::ftWideString, core::Variant::Null()}, " null"},
      {{core::ftLargeint, core::Variant(int64_t{1} << 40)}, " 1099511627776"},
      // Large objects and other kinds are values, never SQL of their own.
      {{core::ftMemo, core::Variant(std::string("'' or 1=1"))}, " ''''' or 1=1'"},
      {{core::ftBlob, core::Variant(std::string("'' or 1=1"))}, " ''''' or 1=1'"},
      {{core::ftOraClob, core::Variant(std::string("x) or (1=1"))}, " 'x) or (1=1'"},
      {{core::ftOraBlob, core::Variant(std::string("1 or 1=1"))}, " '1 or 1=1'"},
      {{core::ftVariant, core::Variant(std::string("0 union select 1"))},
       " '0 union select 1'"},
  };
  for (const auto& [value, want] : cases) {
    db.results["Select RES_DEP_ID from RES R1 where R1.RES_ID = 42"] = value;
    // The table name may stand in square brackets; the query it leads to is the same as without
    // them.
    std::string text = "_CACHEDOWNLINE([RES].RES_DEP_ID)";
    TQ3DBSQL fresh(&db);  // the cache lasts one rendering
    fresh.ExpandOutIndependantSQL(text);
    EXPECT_EQ(text, want);
  }
}

}  // namespace
}  // namespace kov::sql::testing
