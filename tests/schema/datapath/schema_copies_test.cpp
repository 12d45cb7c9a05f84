// Sessions logging on at once each take their own copy of the schema kept
// from the cache file: one session renaming or dropping its columns leaves
// every other session's columns, and their look-ups by name, as they were.

#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datapath/datapath_fixture.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::appserver::datapath_test {
namespace {

// Every column of every table is found by its name in its own session's
// list, at its own place, and belongs to that session's table.
void ExpectEveryColumnFoundInItsOwnSchema(database::TQ3Database& session) {
  schema::TTableStructure& structure = *session.DatabaseStructure();
  for (int32_t t = 0; t < structure.Count(); ++t) {
    schema::TTableInfo* table = structure.GetTable(t);
    schema::TFieldInfoList& list = table->FieldsList();
    ASSERT_TRUE(list.HasNameIndex()) << table->TableName();
    for (int32_t i = 0; i < list.Count(); ++i) {
      schema::TFieldInfo* field = list[i];
      ASSERT_EQ(list.GetFieldInfo(field->FieldName()), field) << field->FieldName();
      ASSERT_EQ(list.IndexOf(field), i) << field->FieldName();
      ASSERT_EQ(table->Field(i)->Table(), table) << field->FieldName();
    }
  }
}

TEST_P(DataPathReadTest, ASessionChangingItsColumnsLeavesOtherSessionsColumnsAlone) {
  // The first logon writes the schema cache file and the next reads it:
  // the later ones copy what that read kept.
  LogOn("Administrator", kAdminPassword)->Close();
  LogOn("Administrator", kAdminPassword)->Close();
  constexpr int kSessions = 4;
  std::vector<std::unique_ptr<database::TQ3Database>> sessions(kSessions);
  std::string renamed;
  int32_t columns = 0;
  std::barrier changed(kSessions);
  std::vector<std::thread> threads;
  for (int s = 0; s < kSessions; ++s) {
    threads.emplace_back([&, s] {
      sessions[s] = LogOnSession(server_->Group(), "Administrator", kAdminPassword);
      schema::TTableInfo* res = sessions[s]->DatabaseStructure()->GetTableInfo("RES");
      if (s == 0) {
        schema::TFieldInfoList& list = res->FieldsList();
        renamed = list[0]->FieldName();
        columns = list.Count();
        list[0]->SetFieldName(renamed + "_RENAMED");
        list[0]->SetFieldDescription("renamed by one session");
        list.Remove(list[list.Count() - 1]);
      }
      changed.arrive_and_wait();
      if (s == 0) return;
      ExpectEveryColumnFoundInItsOwnSchema(*sessions[s]);
      EXPECT_EQ(res->FieldsList().Count(), columns);
      EXPECT_EQ(res->FieldsList()[0]->FieldName(), renamed);
      EXPECT_NE(res->FieldsList()[0]->GetFieldDescription(), "renamed by one session");
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_FALSE(renamed.empty());
  std::unique_ptr<database::TQ3Database> later = LogOn("Administrator", kAdminPassword);
  ExpectEveryColumnFoundInItsOwnSchema(*later);
  schema::TTableInfo* res = later->DatabaseStructure()->GetTableInfo("RES");
  EXPECT_EQ(res->FieldsList().Count(), columns);
  EXPECT_EQ(res->FieldsList().GetFieldInfo(renamed), res->FieldsList()[0]);
  // The changed session is closed last, its columns still its own.
  sessions[0].reset();
  for (auto& session : sessions) session.reset();
}

}  // namespace
}  // namespace kov::appserver::datapath_test
