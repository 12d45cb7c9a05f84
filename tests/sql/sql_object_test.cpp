/*
 * Exercises Tq3SQL as an object in memory, without streams: how added tables, fields, joins and
 * parameters are stored, looked up and bounded, and what Clear resets. Most tests build a small
 * object through the adding methods and read it back through the getters by index, which hand out
 * entries that must be set again to change the object. The row-limit test also depends on the cap
 * in the shared data-layer settings, which a scoped guard sets for each case. The last test shows
 * what the plain object leaves to more specific generators.
 */
#include "sql/sql_object.h"

#include <gtest/gtest.h>

#include "platform/pointer_list.h"
#include "settings_guard.h"

namespace kov::sql {
namespace {

using testing::ScopedDataLayerSettings;
using testing::WithCap;

TEST(SqlObjectComposing, EmptyAliasesDefaultToTheNameAndTheField) {
  Tq3SQL q;
  // An empty table alias becomes the table name, and an empty field alias the field name, so later
  // look-ups by alias always have something to match.
  q.AddSQLTable("RES", "");
  q.AddSQLField("RES", "RES_ID", "");
  q.AddSQLField("RES", "RES_NAME", "N", 1, 2, "p", /*HideFromSelection=*/true, 40);
  EXPECT_EQ(q.GetTable(0).Alias, "RES");
  EXPECT_EQ(q.GetField(0).Alias, "RES_ID");
  const TSQLField f = q.GetField(1);
  EXPECT_EQ(f.Alias, "N");
  EXPECT_FALSE(f.HideFromSelection) << "the flag is never stored";
  EXPECT_EQ(f.DisplayWidth, 40);
  EXPECT_EQ(f.ParametersString, "p");
}

TEST(SqlObjectComposing, HistoryJoinTakesTheAliasBeforeTheNameAndStoresTheNameFirst) {
  Tq3SQL q;
  // The fifth argument is the alias and the sixth the table name. Both are plain strings, so
  // swapping them would compile without complaint.
  q.AddSQLHistoryJoin("R", "RES_ID", "H", "HIS_RES", "HA", "HISTAB");
  const TSQLHistoryJoin h = q.GetHistoryJoin(0);
  EXPECT_EQ(h.HistoryTableName, "HISTAB");
  EXPECT_EQ(h.HistoryTableAlias, "HA");
}

TEST(SqlObjectComposing, FilterParamsDefaultToTwoApostrophes) {
  Tq3SQL q;
  // FilterParams puts two apostrophes in place of an empty value, while TrueFilterParams returns
  // what is really stored. Code that needs to know whether parameters were set has to ask the
  // second one.
  EXPECT_EQ(q.FilterParams(), "''");
  EXPECT_EQ(q.TrueFilterParams(), "");
  q.SetFilterParams("1,2");
  EXPECT_EQ(q.FilterParams(), "1,2");
}

TEST(SqlObjectComposing, CaseRulesOfTheLookUps) {
  Tq3SQL q;
  q.AddSQLTable("RESOURCES", "r");
  q.AddSQLTable("JOBS", "j");
  // This alias differs from that of the first table only in case, which makes the look-up by alias
  // below ambiguous on purpose.
  q.AddSQLTable("OTHER", "R");
  q.AddSQLField("r", "RES_ID", "Id");

  EXPECT_TRUE(q.IsFieldAdded("r", "RES_ID", "Id"));
  EXPECT_FALSE(q.IsFieldAdded("R", "RES_ID", "Id")) << "IsFieldAdded is case-sensitive";
  EXPECT_FALSE(q.IsFieldAdded("r", "RES_ID", "ID"));
  q.AddSQLField("j", "JOB_ID", "");
  EXPECT_TRUE(q.IsFieldAdded("j", "JOB_ID", "")) << "an empty alias stands for the field";

  // Both "r" and "R" match here; the answer comes from the table added last. An alias that matches
  // nothing gives an empty string and no error.
  EXPECT_EQ(q.GetTableNamefromAlias("R"), "OTHER") << "the last match wins, ignoring case";
  EXPECT_EQ(q.GetTableNamefromAlias("J"), "JOBS");
  EXPECT_EQ(q.GetTableNamefromAlias("X"), "");

  // The field is found by its alias "Id", ignoring case, unlike in IsFieldAdded. An unknown alias
  // raises an error that names it.
  q.SetFieldParam("id", "P=1");
  EXPECT_EQ(q.GetField(0).ParametersString, "P=1");
  try {
    q.SetFieldParam("nope", "x");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unable to Find field: nope to set the parameter");
  }
}

TEST(SqlObjectComposing, IndexedGetAndSetCheckTheirBounds) {
  Tq3SQL q;
  q.AddSQLTable("RES");
  q.AddSQLJoin("A", "X", "B", "Y", sjLeftOuter);
  // With one table in the list, index 1 is the first one out of range. The empty lists below
  // refuse even index 0, for setting as well as for getting.
  EXPECT_THROW(q.GetTable(1), platform::EListError);
  EXPECT_THROW(q.SetTable(1, TSQLTable{}), platform::EListError);
  EXPECT_THROW(q.GetField(0), platform::EListError);
  EXPECT_THROW(q.SetSortField(0, TSQLOrderField{}), platform::EListError);
  EXPECT_THROW(q.GetCalculatedField(0), platform::EListError);
  EXPECT_THROW(q.SetLookupField(0, TLookupField{}), platform::EListError);
  try {
    q.GetJoin(7);
  } catch (const platform::EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (7)");
  }
  EXPECT_EQ(q.TableCount(), 1) << "a refused set adds nothing";

  // Changing one member means getting the entry, editing it and setting it again; the other
  // members, such as the join type, come through unchanged.
  TSQLJoin j = q.GetJoin(0);
  j.Field2 = "Z";
  q.SetJoin(0, j);
  EXPECT_EQ(q.GetJoin(0).Field2, "Z");
  EXPECT_EQ(q.GetJoin(0).Join, sjLeftOuter);

  // The one tolerant setter.
  q.SetTableBypassCache(5, true);
  // The call before this one used index 5, which does not exist, and was ignored. Index 0 does
  // exist, so here the flag is really set.
  q.SetTableBypassCache(0, true);
  EXPECT_TRUE(q.GetTable(0).BypassCache);
}

TEST(SqlObjectComposing, AListStopsAtTheLargestCountItsStreamFormCanTell) {
  Tq3SQL q;
  // The stream form writes the length of this list in 16 bits, so 65535 is the most it can tell; a
  // count of 65536 would wrap round to 0. The refused addition must leave the list as it was.
  for (int i = 0; i < 65535; ++i) q.AddSQLSortField("T", "F");
  EXPECT_EQ(q.SortFieldCount(), 65535);
  EXPECT_THROW(q.AddSQLSortField("T", "F"), Exception);
  EXPECT_EQ(q.SortFieldCount(), 65535);
}

TEST(SqlObjectParameters, AddingParameters) {
  Tq3SQL q;
  q.SetCondition("RES_ID =");
  // This overload also appends " :ID " to the condition, so the text set before it has to end
  // where the parameter belongs.
  q.AddParameter("ID", core::ftInteger);
  EXPECT_EQ(q.Condition(), "RES_ID = :ID ");
  // The returned text uses the spelling the caller gave, "id", although the stored parameter stays
  // "ID". The caller has to add the text itself; the condition is not touched.
  EXPECT_EQ(q.AddParameterGetSQLToAdd("id", core::ftString), " :id ");
  ASSERT_EQ(q.Params().Count(), 1) << "an existing name, in any case, is not added again";
  EXPECT_EQ(q.Params()[0].DataType(), core::ftInteger) << "and keeps its type";

  // With an existing name, only the value is replaced: the ftString asked for is ignored and the
  // type stays integer. The returned placeholder has no spaces around it, unlike the text from
  // AddParameterGetSQLToAdd.
  EXPECT_EQ(q.AddParameter("ID", core::Variant(std::string("7")), core::ftString), ":ID");
  EXPECT_EQ(q.Params()[0].DataType(), core::ftInteger);
  EXPECT_EQ(q.Params()[0].Value().AsString(), "7");
  EXPECT_EQ(q.AddParameter("NAME", core::Variant(std::string("x")), core::ftWideString), ":NAME");
  EXPECT_EQ(q.Params().ParamByName("name").DataType(), core::ftWideString);
  EXPECT_EQ(q.Params().ParamByName("name").ParamType(), core::ptInput);
  EXPECT_EQ(q.Condition(), "RES_ID = :ID ") << "the value form leaves the condition alone";
}

TEST(SqlObjectDates, TheSameDateIsReservedOnce) {
  Tq3SQL q;
  // The result is the date's index in the list. Asking for 45000.5 again gives 0 once more, even
  // though another date was added in between.
  EXPECT_EQ(q.GetOrReserveDtPrm(45000.5), 0);
  EXPECT_EQ(q.GetOrReserveDtPrm(45001), 1);
  EXPECT_EQ(q.GetOrReserveDtPrm(45000.5), 0);
  EXPECT_EQ(q.GetFnParamDatesCount(), 2);
  // Raising the count from 2 to 4 fills the new places with the date 0.
  q.SetFnParamDatesCount(4);
  EXPECT_EQ(q.FnParamDates()[3], 0);
}

TEST(SqlObjectRows, TheCapBoundsAndFillsInTheCallersLimit) {
  struct Case {
    int32_t cap, requested, effective;
  };
  // A positive cap replaces a limit that is zero, negative or larger than itself: under 500, both
  // -1 and 1000 become 500, while 100 stays. A cap of zero or less switches the rule off, so even
  // a limit of -1 is returned as it was set.
  const Case cases[] = {
      {500, 0, 500}, {500, 100, 100}, {500, 1000, 500}, {500, -1, 500}, {500, 500, 500},
      {0, -1, -1},   {0, 5000, 5000}, {0, 0, 0},        {-3, 7, 7},     {1000, 5000, 1000},
  };
  for (const Case& c : cases) {
    // The guard lives for one round of the loop, so no cap leaks into the next case.
    ScopedDataLayerSettings cap(WithCap(c.cap));
    Tq3SQL q;
    q.SetMaxRows(c.requested);
    EXPECT_EQ(q.GetMaxRows(), c.effective) << "cap " << c.cap << ", requested " << c.requested;
  }
}

TEST(SqlObjectLifecycle, ClearResetsTheQueryButKeepsItsKindFilterAndSwitches) {
  Tq3SQL q;
  q.SetAction(saDelete);
  q.SetSortType(ssGroup);
  q.SetFilterName("F");
  q.SetVariableCondition("V");
  q.SetUnoptimisable(true);
  q.AddSQLTable("RES");
  q.AddSQLField("RES", "RES_ID");
  q.AddSQLJoin("A", "B", "C", "D");
  q.AddSQLHistoryJoin("A", "B", "C", "D", "E", "F");
  q.AddSQLSortField("RES", "RES_ID");
  q.AddSQLAggregateFunction("count(*)", "N");
  q.AddSQLLookupField("L", "D", nullptr, "DD", "DL");
  // This also writes a placeholder into the condition, so Clear has condition text to remove as
  // well.
  q.AddParameter("P", core::ftInteger);
  q.GetOrReserveDtPrm(3);
  q.SetFunctionParametersString("fp");
  q.SetSecurityContext("ctx");
  q.SetStartDate(1);
  q.SetEndDate(2);
  q.SetMaxRows(9);
  q.SetSecuritySet(core::TSecurity{core::scRead});
  q.SetForUpdate(true);

  q.Clear();
  // No count can be negative, so a sum of 0 proves that all seven lists are empty.
  EXPECT_EQ(q.TableCount() + q.FieldCount() + q.JoinCount() + q.HistoryJoinCount() +
                q.SortFieldCount() + q.AggregateFunctionCount() + q.LookupFieldCount(),
            0);
  EXPECT_EQ(q.Params().Count(), 0);
  EXPECT_EQ(q.GetFnParamDatesCount(), 0);
  EXPECT_EQ(q.Condition(), "");
  EXPECT_EQ(q.FunctionParametersString(), "");
  EXPECT_EQ(q.SecurityContext(), "");
  EXPECT_EQ(q.StartDate(), 0);
  EXPECT_EQ(q.EndDate(), 0);
  // Relies on no cap being in force, since GetMaxRows would return a positive cap in place of 0.
  EXPECT_EQ(q.GetMaxRows(), 0);
  EXPECT_TRUE(q.SecuritySet().Empty());
  EXPECT_FALSE(q.ForUpdate());

  // These settings outlive Clear, so code that reuses an object for a different kind of query has
  // to set them itself.
  EXPECT_EQ(q.Action(), saDelete);
  EXPECT_EQ(q.SortType(), ssGroup);
  EXPECT_EQ(q.FilterName(), "F");
  EXPECT_EQ(q.VariableCondition(), "V");
  EXPECT_TRUE(q.Unoptimisable());
}

TEST(SqlObjectLifecycle, ThePlainObjectLeavesTheGeneratorsWorkAbstract) {
  Tq3SQL q;
  // Adding tables together with their fields raises here, so a caller needs a derived object that
  // implements these methods.
  EXPECT_THROW(q.AddSQLTableandFields("RES", "R", false, "", false, "", ""), EAbstractError);
  EXPECT_THROW(q.AddSQLTableandAllFields("RES", "R", false, "", false, "", ""), EAbstractError);
  EXPECT_THROW(q.addReadableFields("RES", "R"), EAbstractError);
  EXPECT_EQ(q.SQL(), "");
  EXPECT_EQ(q.PreAlias(), "\"");
  EXPECT_EQ(q.PostAlias(), "\"");
  // The text is passed by reference and may be changed in place; the plain object leaves the call
  // in it unexpanded.
  std::string text = "_X(1)";
  q.ExpandOutIndependantSQL(text);
  EXPECT_EQ(text, "_X(1)");
}

}  // namespace
}  // namespace kov::sql
