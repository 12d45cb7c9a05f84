// What a session reads as it opens, kept for the user's next session on
// the same schema: sessions of the SQLITE driver over the demonstration
// database, each value checked against the sqlite3 program.

#include "appserver/main/kept_opening.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>

#include "../demo/demo_support.h"
#include "../demo/opening_values.h"
#include "appserver/main/data_version_watch.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "core/text/string_list.h"
#include "database/driver_registry.h"
#include "database/session.h"
#include "platform/exception.h"

namespace kov::appserver {
namespace {

using demo_test::DemoFile;

constexpr int32_t kUserID = 3;

int AllowAll(void*, int, const char*, const char*, const char*, const char*) { return SQLITE_OK; }

// Refuses every statement whose text holds the text data points to.
void RefuseStatementsWith(void* data, const std::string& text) {
  if (text.find(static_cast<const char*>(data)) != std::string::npos)
    throw Exception("refused: " + text);
}

class KeptOpeningTest : public ::testing::Test {
 protected:
  // The values one session of the user opened with, through kept; when
  // refused is set, no statement holding that text runs during the open.
  std::string OpenSession(TKeptOpening& kept, const char* refused = nullptr) {
    RegisterSqliteDriver();
    std::unique_ptr<database::TQ3Database> session =
        database::GenericCreateDatabase(kSqliteDriverCode);
    session->SetDatabaseName(demo.path());
    session->fOnGetUserID = [] { return kUserID; };
    session->fOnGetResID = [] { return 2; };
    auto& sqlite = dynamic_cast<TSqliteDatabase&>(*session);
    if (refused != nullptr)
      sqlite.SetQueryAuthorizer(&AllowAll, const_cast<char*>(refused), &RefuseStatementsWith);
    const std::unique_ptr<TKeptOpening::Opening> opening = kept.Open(sqlite, kUserID, schema);
    session->Open();
    opening->Opened();
    return demo_test::OpenedValues(*session);
  }
  std::string Stored() const { return demo_test::StoredOpeningValues(demo); }

  DemoFile demo{"kept_opening"};
  TDataVersionWatch commits{demo.path()};
  const std::shared_ptr<const void> schema = std::make_shared<int>(0);
};

// A read that failed during one session's open (here refused, as a busy
// file or a statement's time limit would fail it) leaves that session with
// what it got, and nothing of it is handed to the next session, though
// nothing was committed in between: the next one reads the file, and what
// it read whole is what the one after it opens with.
TEST_F(KeptOpeningTest, NothingReadDuringAFailedOpenIsHandedToTheNextSession) {
  // ID ranges other than a session's defaults, so that a failed read shows.
  demo.Sqlite3Write(
      "UPDATE CDE SET CDE_VAL = '10' WHERE CDE_CAT = 'IDC' AND CDE_CODE = 'MULTIPLY'; "
      "UPDATE CDE SET CDE_VAL = '3' WHERE CDE_CAT = 'IDC' AND CDE_CODE = 'ADD'");
  const std::string stored = Stored();
  ASSERT_EQ(stored.substr(0, 7), "10|3|1|") << stored;
  ASSERT_NE(stored.substr(stored.rfind('|') + 1), "") << "the demo has filter groups";
  struct Case {
    const char* refused;
    const char* what;
  };
  for (const Case& c : {Case{"FTT_FTG_ID", "the filter groups"}, Case{"'IDC'", "the ID ranges"},
                        Case{"'CCH'", "the cache ID"}}) {
    SCOPED_TRACE(c.what);
    TKeptOpening kept(commits);
    EXPECT_NE(OpenSession(kept, c.refused), stored);
    EXPECT_EQ(OpenSession(kept), stored);
    EXPECT_EQ(OpenSession(kept), stored);
  }
}

}  // namespace
}  // namespace kov::appserver
