// A set-of-links column through the data path on the demonstration
// database, in process and over TCP: the server sends each row's links
// from the column's link table, and a table dataset of the portal's
// session shows the linked rows' descriptions as text, whatever type the
// column is declared with (run under the address sanitizer).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appclient/driver/dist_database.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "schema/dataset/table_dataset.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::appserver::datapath_test {
namespace {

// Resources with a set-of-links column RES_SKILLS over the skills SKL,
// kept in the link table RSL: resource 2 has two skills, resource 3 none.
class SetOfLinksPath : public ::testing::TestWithParam<Transport> {
 protected:
  SetOfLinksPath()
      : folder_("setoflinks"),
        client_(folder_),
        server_(GetParam(), folder_,
                {"CREATE TABLE SKL (SKL_ID INTEGER PRIMARY KEY, SKL_DESCR VARCHAR(50))",
                 "INSERT INTO SKL VALUES (10, 'Welding'), (11, 'Rigging')",
                 "CREATE TABLE RSL (RSL_ID INTEGER PRIMARY KEY, RSL_RES_ID INTEGER, "
                 "RSL_SKL_ID INTEGER, RSL_START TIMESTAMP, RSL_END TIMESTAMP)",
                 "INSERT INTO RSL VALUES (1, 2, 10, NULL, NULL), (2, 2, 11, NULL, NULL)",
                 "INSERT INTO TLK (TLK_LINK, TLK_MASTER, TLK_MASTER_FLD, TLK_DETAIL, "
                 "TLK_DETAIL_FLD, TLK_MASTER_DESCR, TLK_DETAIL_DESCR, TLK_LINK_TBL) VALUES "
                 "('MV', 'RES', 'RES_ID', 'SKL', 'SKL_ID', 'RES_SKILLS', 'Resources', 'RSL')"}) {}

  test_support::TempFolder folder_;
  PortalClientScope client_;
  DataPathServer server_;
};

TEST_P(SetOfLinksPath, ATableDatasetShowsTheLinkedDescriptions) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_.Group(), "Administrator", kAdminPassword);
  auto& dist = static_cast<appclient::Tq3DistDatabase&>(*session);
  const auto current = database::MakeCurrent(*session);
  schema::TTableInfo* res = session->DatabaseStructure()->GetTableInfo("RES");
  ASSERT_NE(res, nullptr);
  schema::TTableFieldInfo* skills = res->GetFieldInfo("RES_SKILLS");
  ASSERT_NE(skills, nullptr);
  schema::TInternalTable* rows = dist.TableByName("RES");
  ASSERT_NE(rows, nullptr);
  struct Case {
    const char* declared;
    core::TFieldType type;
    uint16_t size;
  } cases[] = {
      {"as the server declares it", skills->FieldType(), skills->RawSize()},
      {"as an integer", core::ftInteger, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declared);
    skills->SetFieldType(c.type);
    skills->SetSize(c.size);
    std::unique_ptr<schema::TTableDataSet> ds = rows->GetRecords({2, 3});
    ds->Open();
    EXPECT_EQ(ds->FieldByName("RES_SKILLS").AsString(), "Rigging,Welding");
    ds->Next();
    EXPECT_TRUE(ds->FieldByName("RES_SKILLS").IsNull());
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, SetOfLinksPath,
                         ::testing::Values(Transport::InProcess, Transport::Tcp, Transport::Tls),
                         TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
