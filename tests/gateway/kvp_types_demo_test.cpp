// The portal's shared types: view kinds, the report process list, the
// selection fields, and, over the stand-in server and a demonstration
// database of the test's own, the number formatter of dataset fields and
// the driving-field values of dependent drop-down lists.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/locale/number_format.h"
#include "core/time/date_format.h"
#include "gateway/get_db_data.h"
#include "gateway/kvp_types.h"
#include "gateway_demo_fixture.h"
#include "schema/fields/field_info.h"

namespace kov::gateway {
namespace kvp_types_demo_test {

using namespace gateway_demo_fixture;

TEST(KvpTypesTest, ViewKindsListsAndSelections) {
  EXPECT_EQ(GetViewTypeFromStr("week"), wtWeek);
  EXPECT_EQ(GetViewTypeFromStr("day"), wtDay);
  EXPECT_EQ(GetViewTypeFromStr("Week"), wtMonth);
  EXPECT_EQ(GetViewTypeFromStr(""), wtMonth);
  TSelectionFields selection;
  selection.AddNonBaseTable("RES");
  selection.AddNonBaseTable("RES");
  selection.AddNonBaseTable("JOB");
  EXPECT_EQ(selection.NonBaseTables.Count(), 2);
  TRepSessionList runs;
  {
    std::lock_guard<TRepSessionList> hold(runs);
    runs.AddObject("App1", 101);
    runs.AddObject("app2", 102);
    EXPECT_EQ(runs.IndexOf("APP2"), 1);
    EXPECT_EQ(runs.GetObj(runs.IndexOf("app1")), 101);
    runs.Delete(0);
    EXPECT_EQ(runs.IndexOf("App1"), -1);
  }
  core::TStringList combo;
  combo.AddObject("a", std::make_shared<TStringObj>());
  combo.AddObject("b", std::make_shared<TStringObj>());
  FreeComboObjects(&combo, 1);
  EXPECT_NE(combo.GetObject(0), nullptr);
  EXPECT_EQ(combo.GetObject(1), nullptr);
  FreeComboObjects(nullptr, 0);
  FreeComboObjects(&combo, 5);
}

class KvpTypesDemoTest : public GatewayDemoFixture {
 protected:
  KvpTypesDemoTest() : GatewayDemoFixture("kvp_types") {}
};

TEST_P(KvpTypesDemoTest, FieldsFormattedForDisplayAndEditing) {
  TGetDbData gateway;
  Connect(gateway, true);
  auto current = gateway.MakeCurrent();
  // The integer format shows no decimals, as the settings make it.
  auto integer = std::make_unique<core::TNumberFormat>("Integer", 7, true, "");
  integer->SetDecimalPlaces(0);
  TKvpNumberFormatterManager formats(std::make_unique<core::TNumberFormat>("Float", 7, true, ""),
                                     std::move(integer));
  std::unique_ptr<sql::Tq3Query> query =
      gateway.GetTableData(1, "BKG", false, {"BKG_START", "BKG_RES_ID", "BKG_NOTES"}, false);
  sql::TQueryReturn giveBack(query);
  schema::TQ3DataSet& ds = TGetDbData::QueryDataset(*query);
  ASSERT_FALSE(ds.Eof());
  schema::TField& start = ds.FieldByName("BKG_START");
  schema::TFieldInfo* startInfo = gateway.GetFieldInfo("BKG", "BKG_START");
  EXPECT_EQ(formats.FormatField(start, startInfo, false, "dd/mm/yyyy"),
            core::FormatDateTime("dd/mm/yyyy hh:mm", start.AsDateTime()));
  EXPECT_EQ(formats.FormatField(start, startInfo, false, "yyyy-mm-dd hh:mm"),
            core::FormatDateTime("yyyy-mm-dd hh:mm", start.AsDateTime()));
  EXPECT_EQ(formats.FormatField(start, nullptr, false, "dd/mm/yyyy"), start.AsString());
  schema::TField& res = ds.FieldByName("BKG_RES_ID");
  EXPECT_EQ(formats.FormatField(res), Sqlite3("SELECT BKG_RES_ID FROM BKG WHERE BKG_ID = 1"));
  EXPECT_EQ(formats.FormatField(res, gateway.GetFieldInfo("BKG", "BKG_RES_ID"), true, ""),
            res.AsString());
}

TEST_P(KvpTypesDemoTest, DrivingFieldValuesByType) {
  TGetDbData gateway;
  Connect(gateway, false);
  auto current = gateway.MakeCurrent();
  std::string history;
  for (schema::TFieldInfo* field : gateway.GetTableInfo("RES")->getOrderedFieldList().Items())
    if (field != nullptr && field->IsHistoryField()) history = field->FieldName();
  ASSERT_FALSE(history.empty());
  const std::string xml =
      "<x><f table=\"RES\" name=\"RES_BKG_EDIT_HOURS\" value=\"12\"/>"
      "<f table=\"RES\" name=\"RES_ACTIVE_BIT\" value=\"x\"/>"
      "<f table=\"RES\" name=\"RES_DESCR\" value=\"Smith\"/>"
      "<f name=\"NOTABLE\" value=\"7\"/>"
      "<f table=\"RES\" name=\"" + history + "\" value=\"&lt;history&gt;&lt;hist&gt;&lt;name&gt;A"
      "&lt;/name&gt;&lt;/hist&gt;&lt;hist&gt;&lt;name&gt;B&lt;/name&gt;&lt;/hist&gt;&lt;/history&gt;\"/>"
      "<f table=\"RES\" name=\"RES_DESCR\" value=\"Jones\"/></x>";
  TKovDataDependantInfo info(&gateway, "BKG", "BKG_JOB_ID", xml);
  EXPECT_EQ(info.GetDrivingFieldCount(), 6);
  EXPECT_EQ(info.GetDrivingValueForField("RES_BKG_EDIT_HOURS").AsInteger(), 12);
  EXPECT_EQ(info.GetDrivingValueForField("RES_ACTIVE_BIT").AsInteger(), 0);
  // The last of several wins; a field without a table comes back as text.
  EXPECT_EQ(info.GetDrivingValueForField("RES_DESCR").AsString(), "Jones");
  EXPECT_EQ(info.GetDrivingValueForField("NOTABLE").AsString(), "7");
  EXPECT_EQ(info.GetDrivingFieldAtIndex(3).FieldInfo, nullptr);
  EXPECT_EQ(info.GetDrivingValueForField(history).AsString(), "A, B");
  // Not a driving field: the integer 0, not null.
  const core::Variant none = info.GetDrivingValueForField("NOPE");
  EXPECT_EQ(none.VarType(), core::varInteger);
  EXPECT_EQ(none.AsInteger(), 0);
  EXPECT_EQ(TKovDataDependantInfo(&gateway, "BKG", "X", "  ").GetDrivingFieldCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Transports, KvpTypesDemoTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace kvp_types_demo_test
}  // namespace kov::gateway
