// String literals, bind parameters and stored-function names.

#include <gtest/gtest.h>

#include "generator/generator_fixture.h"
#include "platform/convert_error.h"
#include "settings_guard.h"

namespace kov::sql::testing {
namespace {

TEST(StoredFunctionNames, UpperCasedAndShortenedWithAHash) {
  MemSession db;
  TQ3DBSQL gen(&db);
  EXPECT_EQ(gen.GetDBFnNAme("BKG", "TOTAL"), "KOC2_BKG_TOTAL");
  // This name has 5 + 10 + 1 + 14 = 30 characters and stays whole. One letter more makes 31, and
  // the result is the first 24 characters plus six hash digits, again 30.
  EXPECT_EQ(gen.GetDBFnNAme("abcdefghij", "ABCDEFGHIJKLMN"), "KOC2_ABCDEFGHIJ_ABCDEFGHIJKLMN");
  // The hash was computed independently (Python) over the UTF-16 bytes.
  EXPECT_EQ(gen.GetDBFnNAme("ABCDEFGHIJ", "ABCDEFGHIJKLMNO"), "KOC2_ABCDEFGHIJ_ABCDEFGH219104");
}

TEST(SqlStringLiterals, DriverFixKeepsMarkersOutOfLiterals) {
  MemSession db;
  TQ3DBSQL gen(&db);
  EXPECT_EQ(gen.SQLString("a:b"), "'a:b'");
  // Switched on after gen was built: SQLString picks up the session's current answer.
  db.stringParamsFix = true;
  EXPECT_EQ(gen.SQLString("it's"), "'it''s'");
  EXPECT_EQ(gen.SQLString("a:b\"c`d"), "'a' + char(58) + 'b' + char(34) + 'c' + char(96) + 'd'");
}

class BindParameters : public ::testing::Test {
 protected:
  BindParameters()
      : settings_([] {
          TDataLayerSettings s;
          s.EliminateCases = false;
          return s;
        }()) {
    gen.AddSQLTable("BKG", "B");
  }
  // Declared before gen, so the settings are in place when the generator is built and outlast it.
  ScopedDataLayerSettings settings_;
  MemSession db;
  TQ3DBSQL gen{&db};
};

TEST_F(BindParameters, NumberedPerRenderingExceptFlagValues) {
  // The string 'Y' and the integer 1 stay inline and use up no number, so the fifth marker becomes
  // PRM2.
  gen.SetCondition(
      "a=_PRM(5, i) and b=_PRM('x''y', S) and c=_PRM('Y', S) and d=_PRM(1, i) and "
      "e=_PRM(2.5, F)");
  const std::string want =
      "Select  *   from BKG B  where (a=  :PRM0  and b=  :PRM1  and c= 'Y' and d= 1 and e=  "
      ":PRM2 )";
  EXPECT_EQ(gen.SQL(), want);
  EXPECT_EQ(gen.Params().ParamByName("PRM0").Value().AsInteger(), 5);
  EXPECT_EQ(gen.Params().ParamByName("PRM1").Value().AsString(), "x'y");
  EXPECT_EQ(gen.Params().ParamByName("PRM1").DataType(), core::ftWideString);
  EXPECT_DOUBLE_EQ(gen.Params().ParamByName("PRM2").Value().AsDouble(), 2.5);
  // A second rendering numbers from PRM0 again, so the text is the same and the count stays at
  // three.
  EXPECT_EQ(gen.SQL(), want);
  EXPECT_EQ(gen.Params().Count(), 3);
}

TEST_F(BindParameters, OutsideRenderingTheValueStaysInline) {
  std::string text = "_PRM(5, i)";
  // No SQL() call is running here, so the marker that binds in the test above becomes plain text.
  gen.ExpandOutIndependantSQL(text);
  EXPECT_EQ(text, " 5");
}

TEST_F(BindParameters, UnicodeStringsAlwaysBind) {
  std::string text = "_UPRM(Zoë)";
  gen.ExpandOutIndependantSQL(text);
  EXPECT_EQ(text, "  :UPRM0 ");
  EXPECT_EQ(gen.Params().ParamByName("UPRM0").Value().AsString(), "Zoë");
}

TEST_F(BindParameters, Failures) {
  gen.SetCondition("_PRM(5, B)");
  try {
    gen.SQL();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unhandled in string parameter type");
  }
  // A rendering that throws must still clear this state; the same generator is used again below.
  EXPECT_FALSE(gen.IsGeneratingSQL());
  gen.SetCondition("_PRM(x, i)");
  EXPECT_THROW(gen.SQL(), EConvertError);
}

}  // namespace
}  // namespace kov::sql::testing
