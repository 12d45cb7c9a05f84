// Documents whose cached rows mostly share one offset table (texts of one
// length, the same columns null), so that the rows a session caches after
// its table's first hold their column bytes alone, named by the table's
// shape; among them rows whose texts are null, empty, non-ASCII or long. One
// session edits a shaped row through values that change its block's offset
// table and back, while another session, over the record cache both share,
// holds the rows open and reads them again; the sqlite3 program is the
// oracle.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"
#include "datapath/shared_structure_scope.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

constexpr int kShapedDocuments = 80;
constexpr int kEditedDocument = 60;
const std::string kFullDescription(100, 'L');
const std::string kAccentedDescription = "Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m \xe2\x9c\x93";

std::vector<std::string> ShapedDocuments() {
  return {
      "DELETE FROM DCS; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
      "i < " +
          std::to_string(kShapedDocuments) +
          ") INSERT INTO DCS (DCS_ID, DCS_DESCR, DCS_TYPE, DCS_RES_ID, DCS_CHANGE_COUNT) "
          "SELECT i, printf('shaped %03d', i), 'txt', i % 5 + 1, 1 FROM n",
      "UPDATE DCS SET DCS_DESCR = NULL WHERE DCS_ID = 70",
      "UPDATE DCS SET DCS_DESCR = '' WHERE DCS_ID = 71",
      "UPDATE DCS SET DCS_DESCR = '" + kAccentedDescription + "' WHERE DCS_ID = 72",
      "UPDATE DCS SET DCS_DESCR = '" + kFullDescription + "' WHERE DCS_ID = 73",
      "UPDATE DCS SET DCS_TYPE = NULL, DCS_RES_ID = NULL WHERE DCS_ID = 74"};
}

const std::vector<std::string>& DocumentColumns() {
  static const std::vector<std::string> columns{"DCS_ID", "DCS_DESCR", "DCS_TYPE", "DCS_RES_ID"};
  return columns;
}

std::unique_ptr<sql::Tq3SQL> Documents(database::TQ3Database& session, const std::string& where) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("DCS", "DCS");
  for (const std::string& column : DocumentColumns()) object->AddSQLField("DCS", column);
  object->SetCondition(where);
  object->AddSQLSortField("DCS", "DCS_ID");
  return object;
}

class ShapedRowsTest : public ::testing::TestWithParam<Transport> {
 protected:
  ShapedRowsTest() : folder_("shaped_rows"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, ShapedDocuments());
  }
  ~ShapedRowsTest() override { server_.reset(); }

  std::vector<std::string> Stored() {
    return Lines(demo_test::Sqlite3(server_->DatabasePath(),
                                    "SELECT DCS_ID, DCS_DESCR, DCS_TYPE, DCS_RES_ID FROM DCS "
                                    "ORDER BY DCS_ID"));
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

TEST_P(ShapedRowsTest, ShapedRowsReadAndEditAsTheDatabaseHasThemInEverySession) {
  FullySharedCacheScope shared(folder_.path().string());
  std::unique_ptr<database::TQ3Database> editor =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  std::unique_ptr<database::TQ3Database> reader =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  const std::string every = "DCS.DCS_ID > 0";
  auto everyDocument = Documents(*editor, every);
  ASSERT_EQ(RunQuery(*editor, *everyDocument, DocumentColumns()).rows, Stored());

  // The table has taken its rows' shape; whether a row is held shaped
  // depends on the room it was made with.
  {
    auto current = database::MakeCurrent(*editor);
    schema::TInternalTable* table =
        editor->InternalTableAt(editor->DatabaseStructure()->IndexOf("DCS"));
    ASSERT_NE(table, nullptr);
    EXPECT_NE(table->RowShape(), 0);
  }

  // The reader holds the rows open from the shared cache through the edits.
  auto heldDocuments = Documents(*reader, every);
  HeldQuery held(*reader, *heldDocuments);
  schema::TQ3DataSet& heldRows = held.Dataset();
  ASSERT_EQ(Rows(heldRows, DocumentColumns()), Stored());

  struct Step {
    const char* what;
    bool null;
    std::string text;
  };
  const Step steps[] = {
      {"null", true, ""},
      {"empty", false, ""},
      {"non-ASCII", false, kAccentedDescription},
      {"as long as the column takes", false, kFullDescription},
      {"the usual length again", false, "shaped 0!0"},
  };
  const std::string edited = "DCS.DCS_ID = " + std::to_string(kEditedDocument);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    {
      auto one = Documents(*editor, edited);
      HeldQuery query(*editor, *one);
      schema::TQ3DataSet& ds = query.Dataset();
      editor->StartTransaction(false);
      ds.Edit();
      if (step.null)
        ds.FieldByName("DCS_DESCR").Clear();
      else
        ds.FieldByName("DCS_DESCR").SetAsString(step.text);
      ds.Post();
      editor->Commit();
      query.Close();
    }
    const std::vector<std::string> stored = Stored();
    ASSERT_EQ(stored.size(), static_cast<size_t>(kShapedDocuments));
    EXPECT_EQ(stored[kEditedDocument - 1],
              std::to_string(kEditedDocument) + "|" + step.text + "|txt|1");
    // The held rows other than the edited one read as before.
    std::vector<std::string> heldNow = Rows(heldRows, DocumentColumns());
    ASSERT_EQ(heldNow.size(), stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
      if (i != kEditedDocument - 1) {
        EXPECT_EQ(heldNow[i], stored[i]);
      }
    }
    EXPECT_EQ(RunQuery(*editor, *everyDocument, DocumentColumns()).rows, stored);
    EXPECT_EQ(RunQuery(*reader, *heldDocuments, DocumentColumns()).rows, stored);
  }
  held.Close();
}

INSTANTIATE_TEST_SUITE_P(Transports, ShapedRowsTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
