// New rows posted one after another through one open dataset of a portal
// session, on the demonstration database over every transport: a column
// the user's row rules refuse is refused at every post, with its message,
// whatever the posts before it gave; a value the rules refuse is refused
// at the post that gives it and not at the next that gives an allowed one;
// and the same session reopened under another user posts under that
// user's rules. The rows stored are those the sqlite3 program reads.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../demo/demo_support.h"
#include "appclient/driver/dist_query.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "datapath/restoring_fixture.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_structure.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "support/error_of.h"

namespace kov::appserver::datapath_test {
namespace {

using test_support::kNoError;

// The filters (FLT) the sqlite3 program reads, as "description|resource".
std::string StoredFilters(const std::string& db) {
  return demo_test::Sqlite3(db, "SELECT FLT_DESCR, FLT_RES_ID FROM FLT ORDER BY FLT_ID");
}

std::string Restricted(database::TQ3Database& session, const std::string& column) {
  schema::TFieldInfo* info = session.DatabaseStructure()->GetFieldInfo("FLT", column);
  return "Field \"" + (info ? info->GetFieldDescription() : column) +
         "\" could not be set because of security restrictions";
}

// A dataset over the session's filters held open, the session in a
// transaction meanwhile; each Add inserts and posts one filter.
class FilterInserts {
 public:
  explicit FilterInserts(database::TQ3Database& session)
      : session_(session), object_(Filters(session)), held_(session, *object_) {
    session_.StartTransaction(false);
  }
  ~FilterInserts() {
    if (session_.GetInTransaction()) session_.Rollback();
  }
  // The refusal, or kNoError. A column left out is not written: its check
  // is the post's alone (a written value is checked as it is written too).
  std::string Add(const std::optional<std::string>& description,
                  std::optional<int32_t> resource) {
    schema::TQ3DataSet& ds = held_.Dataset();
    return test_support::ErrorOf([&] {
      ds.Insert();
      if (description) ds.FieldByName("FLT_DESCR").SetAsString(*description);
      ds.FieldByName("FLT_TBL").SetAsString("RES");
      if (resource) ds.FieldByName("FLT_RES_ID").SetAsInteger(*resource);
      ds.Post();
    });
  }
  void Commit() { session_.Commit(); }

 private:
  static std::unique_ptr<sql::Tq3SQL> Filters(database::TQ3Database& session) {
    std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
    object->AddSQLTable("FLT", "FLT");
    object->SetCondition("FLT.FLT_ID = 0");
    return object;
  }
  database::TQ3Database& session_;
  std::unique_ptr<sql::Tq3SQL> object_;
  HeldQuery held_;
};

// jsmith's rules let it write filters of its own resource (2) alone: a
// filter of no resource is refused at its post, one of another resource
// as its resource is written, each time, between posts that pass.
TEST_P(DataPathWriteTest, EachNewRowIsCheckedForItsOwnValueWhateverThePostsBeforeIt) {
  const std::string path = server_->DatabasePath();
  const std::string before = StoredFilters(path);
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  const std::string refused = Restricted(*jsmith, "FLT_RES_ID");
  {
    FilterInserts inserts(*jsmith);
    EXPECT_EQ(inserts.Add("own 1", 2), kNoError);
    EXPECT_EQ(inserts.Add("none 1", std::nullopt), refused);
    EXPECT_EQ(inserts.Add("none 2", std::nullopt), refused);
    EXPECT_EQ(inserts.Add("own 2", 2), kNoError);
    EXPECT_EQ(inserts.Add("others 1", 1), refused);
    EXPECT_EQ(inserts.Add("none 3", std::nullopt), refused);
    EXPECT_EQ(inserts.Add("own 3", 2), kNoError);
    inserts.Commit();
  }
  EXPECT_EQ(StoredFilters(path), before + "\nown 1|2\nown 2|2\nown 3|2");
}

// A rule that takes the description from jsmith's inserts refuses every
// post of its dataset that leaves it out, whatever the other values;
// Administrator's dataset, open at the same time, posts; the session
// reopened as Administrator posts, and as jsmith again is refused.
TEST_P(DataPathWriteTest, AColumnTheRulesRefuseIsRefusedAtEveryPostAndOnlyForThatUser) {
  const std::string path = server_->DatabasePath();
  ASSERT_EQ(demo_test::Sqlite3(path,
                               "INSERT INTO TAC (TAC_ROL_ID, TAC_TBL, TAC_LINK_TBL, TAC_FLD, "
                               "TAC_FLD_VAL, TAC_LEVEL) VALUES (5, 'FLT', '', 'FLT_DESCR', '*', 1)"),
            "");
  const std::string before = StoredFilters(path);
  std::unique_ptr<database::TQ3Database> jsmith = LogOn("jsmith", kUserPassword);
  std::unique_ptr<database::TQ3Database> admin = LogOn("Administrator", kAdminPassword);
  const std::string refused = Restricted(*jsmith, "FLT_DESCR");
  {
    FilterInserts own(*jsmith);
    FilterInserts all(*admin);
    for (int post = 0; post < 3; ++post) {
      SCOPED_TRACE("post " + std::to_string(post));
      EXPECT_EQ(own.Add(std::nullopt, post == 1 ? std::nullopt : std::optional<int32_t>(2)),
                refused);
      EXPECT_EQ(all.Add(std::nullopt, 1), kNoError);
      EXPECT_EQ(all.Add("admin " + std::to_string(post), 1), kNoError);
    }
    own.Commit();
    all.Commit();
  }
  EXPECT_EQ(StoredFilters(path), before + "\n|1\nadmin 0|1\n|1\nadmin 1|1\n|1\nadmin 2|1");

  struct Turn {
    const char* user;
    const char* password;
    std::string refusal;
  };
  const Turn turns[] = {{"Administrator", kAdminPassword, kNoError},
                        {"jsmith", kUserPassword, refused},
                        {"Administrator", kAdminPassword, kNoError}};
  std::string stored = StoredFilters(path);
  for (const Turn& turn : turns) {
    SCOPED_TRACE(turn.user);
    jsmith->Close();
    jsmith->SetUserName(turn.user);
    jsmith->SetPassword(turn.password);
    jsmith->Open();
    FilterInserts inserts(*jsmith);
    EXPECT_EQ(inserts.Add(std::nullopt, 2), turn.refusal);
    EXPECT_EQ(inserts.Add(std::nullopt, 2), turn.refusal);
    inserts.Commit();
    if (turn.refusal == kNoError) stored += "\n|2\n|2";
    EXPECT_EQ(StoredFilters(path), stored);
  }
}

}  // namespace
}  // namespace kov::appserver::datapath_test
