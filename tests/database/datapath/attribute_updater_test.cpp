// The attribute updater end to end: "DST" sessions load a record's values
// from the server on the demonstration database, stage edits, requests,
// approvals and rejections under the user's skill logic, and the server
// writes them (updates passer command 0) after staging every value again
// under the same user's rights; in process and over loopback TCP. The
// sqlite3 program is the oracle for what the server database holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "demo/suite_servers.h"
#include "appclient/communicator.h"
#include "appclient/connection/distributed_connection.h"
#include "appclient/data/reply_reading.h"
#include "appclient/data/updates_passer.h"
#include "appclient/driver/dist_database.h"
#include "core/json/json.h"
#include "core/json/variant_json.h"
#include "core/stream/file_blob.h"
#include "core/stream/tag_array.h"
#include "core/stream/value_encoding.h"
#include "database/attributes/attribute_updater.h"
#include "database/attributes/shared_catalogue.h"
#include "database/code_values.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "datapath/attribute_fixture.h"
#include "datapath/datapath_fixture.h"
#include "protocol/attribute_update_stream.h"
#include "protocol/protocol_errors.h"
#include "schema/security_violation.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {
namespace {

// The demonstration catalogue: set 1 "Skills" keeps its requests in set 2;
// fields 1 (tag, AVT), 2 and 5 (integer, AVI), 3 (document, AVB), 4 (long
// text, AVC). jsmith (resource 2) may edit skills but only request
// qualifications (attributes 10 and 11), and may not approve.
constexpr int32_t kSmith = 2;
constexpr int32_t kSkills = 1;
constexpr int32_t kRequests = 2;
constexpr int32_t kSql = 4, kYears = 2, kInteger = 2;
constexpr int32_t kCertificate = 10, kNotes = 4, kLongText = 4;

// The tests write only value rows: a suite's tests share one server per
// transport, started with the suite's set-up statements, and each test's
// writes are put back at its end (suite_servers.h).
class AttributeUpdaterTest : public ::testing::TestWithParam<Transport> {
 protected:
  explicit AttributeUpdaterTest(std::vector<std::string> setUp = {})
      : folder_("attrupdater"), client_(folder_) {
    Servers().StartingWith(setUp);
    server_ = &Servers().For(GetParam(), [&](Transport t, const test_support::TempFolder& f) {
      return std::make_unique<DataPathServer>(t, f, std::move(setUp));
    });
  }
  // The test's sessions are gone by now.
  ~AttributeUpdaterTest() override { Servers().Restore(GetParam()); }
  static void TearDownTestSuite() { Servers().Clear(); }

  std::unique_ptr<database::TQ3Database> Smith() {
    return LogOnSession(server_->Group(), "jsmith", kUserPassword);
  }
  std::unique_ptr<database::TQ3Database> Admin() {
    return LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  }
  std::string Query(const std::string& sql) const {
    std::string text = demo_test::Sqlite3(server_->DatabasePath(), sql);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  // Writes set-up rows with the sqlite3 program; raises when that fails.
  void Sqlite3Write(const std::string& sql) const {
    demo_test::Sqlite3Write(server_->DatabasePath(), sql);
  }
  // Every stored value row and list position, for "nothing was written".
  std::string AllValues() const {
    return Query(
        "SELECT 'T', AVT_ID, AVT_TBL_ID, AVT_ATB_ID, AVT_ATR_ID, AVT_ACF_ID, AVT_VALUE FROM AVT "
        "UNION ALL SELECT 'I', AVI_ID, AVI_TBL_ID, AVI_ATB_ID, AVI_ATR_ID, AVI_ACF_ID, AVI_VALUE "
        "FROM AVI UNION ALL SELECT 'C', AVC_ID, AVC_TBL_ID, AVC_ATB_ID, AVC_ATR_ID, AVC_ACF_ID, "
        "AVC_VALUE FROM AVC UNION ALL SELECT 'B', AVB_ID, AVB_TBL_ID, AVB_ATB_ID, AVB_ATR_ID, "
        "AVB_ACF_ID, hex(AVB_VALUE) FROM AVB UNION ALL SELECT 'S', ATS_ID, ATS_RES_ID, "
        "ATS_ATB_ID, ATS_ATR_ID, ATS_OWNER_RES_ID, ATS_SORTORDER FROM ATS ORDER BY 1, 2");
  }
  // The entry with the stored row of its key as its base, as a client that
  // loaded the record sends it.
  protocol::TAttributeUpdateEntry Based(protocol::TAttributeUpdateEntry e,
                                        const std::string& table) const {
    const std::string where = " FROM " + table + " WHERE " + table + "_TBL_ID = " +
                              std::to_string(e.TblID) + " AND " + table + "_ATB_ID = " +
                              std::to_string(e.SetID) + " AND " + table + "_ATR_ID = " +
                              std::to_string(e.AttrID) + " AND " + table + "_ACF_ID = " +
                              std::to_string(e.FieldID);
    e.BaseID = std::stoi(Query("SELECT " + table + "_ID" + where));
    e.BaseChangeCount = std::stoi(Query("SELECT " + table + "_CHANGE_COUNT" + where));
    return e;
  }
  std::string Notes(int32_t set) const {
    return Query("SELECT group_concat(AVC_VALUE, '|') FROM AVC WHERE AVC_TBL_ID = 2 AND "
                 "AVC_ATR_ID = 10 AND AVC_ACF_ID = 4 AND AVC_ATB_ID = " +
                 std::to_string(set));
  }

  SharedCatalogueReset reset_;
  test_support::TempFolder folder_;
  PortalClientScope client_;
  DataPathServer* server_ = nullptr;

 private:
  static demo_test::SuiteServers<DataPathServer>& Servers() {
    static demo_test::SuiteServers<DataPathServer> servers;
    return servers;
  }
};

// A server exception's text names the server's error class and message.
template <class Call>
std::string ServerRefusal(Call call) {
  try {
    call();
  } catch (const protocol::EServerException& e) {
    return e.what();
  }
  return "(no refusal)";
}

protocol::TAttributeUpdateEntry Edit(int32_t set, int32_t attr, int32_t field, int32_t type,
                                     core::Variant value) {
  protocol::TAttributeUpdateEntry e;
  e.FieldTypeID = type;
  e.TblID = kSmith;
  e.SetID = set;
  e.AttrID = attr;
  e.FieldID = field;
  e.Value = std::move(value);
  return e;
}

TEST_P(AttributeUpdaterTest, TheRecordsValuesLoadAsOriginals) {
  std::unique_ptr<database::TQ3Database> smith = Smith();
  const auto current = database::MakeCurrent(*smith);
  std::unique_ptr<database::TAttributeUpdater> updater = smith->GetAttrUpdater("RES", kSmith);

  struct Case {
    int32_t attr, field;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {3, 1, Query("SELECT AVT_VALUE FROM AVT WHERE AVT_TBL_ID = 2 AND AVT_ATR_ID = 3")},
      {kSql, kYears, Query("SELECT AVI_VALUE FROM AVI WHERE AVI_TBL_ID = 2 AND AVI_ATR_ID = 4 "
                           "AND AVI_ACF_ID = 2")},
      {kCertificate, kNotes, Notes(kSkills)},
      {kCertificate, 3, Query("SELECT CAST(AVB_VALUE AS TEXT) FROM AVB WHERE AVB_ID = 1")}};
  for (const Case& c : cases) {
    core::Variant value;
    ASSERT_TRUE(updater->GetValue(kSmith, kSkills, c.attr, c.field, value)) << c.attr;
    std::string text;
    if (core::isTagVariant(value))
      text = core::GetTagStringRepresentation(value);
    else if (core::isBlobVariant(value)) {
      // Fetched on first read, through the server's fixed retrieval form.
      auto blob = std::dynamic_pointer_cast<core::TBlobFileData>(value.CustomData());
      ASSERT_NE(blob, nullptr);
      EXPECT_FALSE(blob->Filled());
      blob->Fill();
      text = blob->DataAsString();
      EXPECT_EQ(core::GetBlobFileName(value), "Safety.txt");
    } else {
      text = core::VarToStr(value);
    }
    EXPECT_EQ(text, c.expected) << c.attr << "/" << c.field;
  }
  // A tag carries its scores from AVT's calculated fields: level 3 of 4 is
  // 75, and the record is jsmith's own. The server of this process has
  // them; the in-process library sets its data layer once, from the first
  // settings file it reads in the process, which may name no
  // calculated-fields file.
  core::Variant tag;
  ASSERT_TRUE(updater->GetValue(kSmith, kSkills, 3, 1, tag));
  const auto tags = std::dynamic_pointer_cast<core::TTagArrayData>(tag.CustomData());
  ASSERT_NE(tags, nullptr);
  ASSERT_EQ(tags->TagArray().size(), 1u);
  const bool scored = GetParam() != Transport::InProcess || smith->FieldExists("AVT", "SCORE");
  EXPECT_EQ(tags->TagArray()[0].score, scored ? 75 : 0);
  EXPECT_EQ(tags->TagArray()[0].Personalscore, scored ? 75 : 0);
  // Level-rated display text: Spanish level 3 is "Conversational".
  EXPECT_EQ(updater->GetString(kSmith, kSkills, 12, 5), "Conversational (3)");
  EXPECT_EQ(updater->GetString(kSmith, kSkills, 999, 5), "");
  // The same record again is refused, and nothing else changes.
  try {
    updater->PopulateUpdates(kSmith);
    ADD_FAILURE() << "loaded twice";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Already present in tree");
  }
  core::Variant value;
  EXPECT_TRUE(updater->GetValue(kSmith, kSkills, kSql, kYears, value));
}

TEST_P(AttributeUpdaterTest, StagingMergesCancelsAndOrders) {
  std::unique_ptr<database::TQ3Database> smith = Smith();
  const auto current = database::MakeCurrent(*smith);
  std::unique_ptr<database::TAttributeUpdater> updater = smith->GetAttrUpdater("RES", kSmith);
  updater->AddUpdate(kSmith, kSkills, kSql, kYears, kInteger, core::Variant("9"), "first");
  const database::RAttributeUpdate second =
      updater->AddUpdate(kSmith, kSkills, kSql, kYears, kInteger, core::Variant("10"), "second");
  EXPECT_EQ(core::VarToStr(second.OriginalValue), "4") << "the first original is kept";
  EXPECT_EQ(core::VarToStr(second.Value), "10");
  EXPECT_GT(second.BaseID, 0);
  updater->CancelUpdates();
  core::Variant value;
  ASSERT_TRUE(updater->GetValue(kSmith, kSkills, kSql, kYears, value));
  EXPECT_EQ(core::VarToStr(value), "4");

  int32_t order = 0;
  updater->AddSortOrder(kSmith, kSmith, kSkills, 3, 5);
  updater->AddSortOrder(kSmith, kSmith, kSkills, 3, 7);
  ASSERT_TRUE(updater->GetSortOrder(kSmith, kSmith, kSkills, 3, order));
  EXPECT_EQ(order, 7);
  auto view = updater->GetSortOrderView();
  database::RAttributeSortOrder staged;
  ASSERT_TRUE(view->Next(staged));
  EXPECT_EQ(staged.OriginalSortOrder, 5) << "the first staged position";
}

TEST_P(AttributeUpdaterTest, AnEditAndAClearAreWrittenByTheServer) {
  std::unique_ptr<database::TQ3Database> smith = Smith();
  const auto current = database::MakeCurrent(*smith);
  const std::string years =
      "SELECT group_concat(AVI_VALUE) FROM AVI WHERE AVI_TBL_ID = 2 AND AVI_ATR_ID = 4 AND "
      "AVI_ACF_ID = 2 AND AVI_ATB_ID = 1";
  {
    std::unique_ptr<database::TAttributeUpdater> updater = smith->GetAttrUpdater("RES", kSmith);
    const database::RAttributeUpdate staged =
        updater->AddUpdate(kSmith, kSkills, kSql, kYears, kInteger, core::Variant("7"), "");
    EXPECT_FALSE(staged.IsRequest);
    // A tag value (the C++ rating) and a list position go in the same apply.
    core::Variant tag = core::TagVarCreate();
    core::AddTagToVal(tag, 3, "4", 0, 0);
    updater->AddUpdate(kSmith, kSkills, 3, 1, 1, tag, "");
    updater->AddSortOrder(kSmith, kSmith, kSkills, 3, 2);
    updater->ApplyUpdates();
  }
  EXPECT_EQ(Query(years), "7");
  EXPECT_EQ(Query("SELECT AVT_VALUE FROM AVT WHERE AVT_TBL_ID = 2 AND AVT_ATR_ID = 3"), "4");
  EXPECT_EQ(Query("SELECT ATS_SORTORDER FROM ATS WHERE ATS_RES_ID = 2 AND ATS_ATR_ID = 3"), "2");
  {
    std::unique_ptr<database::TAttributeUpdater> updater = smith->GetAttrUpdater("RES", kSmith);
    updater->AddClear(kSmith, kSkills, kSql, kYears, kInteger, true);
    updater->ApplyUpdates();
  }
  EXPECT_EQ(Query(years), "");
}

// A request waits in the request set; the administrator's approval moves
// it into the set, a rejection removes it and leaves the set's value.
TEST_P(AttributeUpdaterTest, ARequestWaitsUntilItIsApprovedOrRejected) {
  for (const bool approve : {true, false}) {
    SCOPED_TRACE(approve ? "approve" : "reject");
    const std::string before = Notes(kSkills);
    const std::string asked = approve ? "Renewed in 2026." : "Renewed twice.";
    {
      std::unique_ptr<database::TQ3Database> smith = Smith();
      const auto current = database::MakeCurrent(*smith);
      std::unique_ptr<database::TAttributeUpdater> updater = smith->GetAttrUpdater("RES", kSmith);
      const database::RAttributeUpdate staged = updater->AddUpdate(
          kSmith, kSkills, kCertificate, kNotes, kLongText, core::Variant(asked), "please");
      EXPECT_TRUE(staged.IsRequest);
      updater->ApplyUpdates();
      EXPECT_EQ(Notes(kRequests), asked);
      EXPECT_EQ(Notes(kSkills), before) << "the value waits";
      // jsmith may not decide on his own request.
      std::unique_ptr<database::TAttributeUpdater> own = smith->GetAttrUpdater("RES", kSmith);
      EXPECT_THROW(own->ApproveUpdate(kSmith, kSkills, kCertificate, kNotes, kLongText, ""),
                   schema::ESkillSecurityViolation);
    }
    std::unique_ptr<database::TQ3Database> admin = Admin();
    const auto current = database::MakeCurrent(*admin);
    std::unique_ptr<database::TAttributeUpdater> updater = admin->GetAttrUpdater("RES", kSmith);
    if (approve)
      updater->ApproveUpdate(kSmith, kSkills, kCertificate, kNotes, kLongText, "fine");
    else
      updater->RejectUpdate(kSmith, kSkills, kCertificate, kNotes, kLongText, "no");
    updater->ApplyUpdates();
    EXPECT_EQ(Notes(kRequests), "");
    EXPECT_EQ(Notes(kSkills), approve ? asked : std::string("Renewed in 2026."));
  }
  std::unique_ptr<database::TQ3Database> admin = Admin();
  const auto current = database::MakeCurrent(*admin);
  std::unique_ptr<database::TAttributeUpdater> updater = admin->GetAttrUpdater("RES", kSmith);
  try {
    updater->ApproveUpdate(kSmith, kSkills, kCertificate, kNotes, kLongText, "");
    ADD_FAILURE() << "nothing was requested";
  } catch (const database::EAttributeUpdatedGetValueException& e) {
    EXPECT_STREQ(e.what(), "Unable to get value");
  }
}

// Inside the session's transaction the values travel with the commit: a
// rollback sends nothing.
TEST_P(AttributeUpdaterTest, InATransactionTheValuesTravelWithTheCommit) {
  std::unique_ptr<database::TQ3Database> smith = Smith();
  const auto current = database::MakeCurrent(*smith);
  const std::string years =
      "SELECT AVI_VALUE FROM AVI WHERE AVI_TBL_ID = 2 AND AVI_ATR_ID = 4 AND AVI_ACF_ID = 2";
  for (const bool commit : {false, true}) {
    std::unique_ptr<database::TAttributeUpdater> updater = smith->GetAttrUpdater("RES", kSmith);
    updater->AddUpdate(kSmith, kSkills, kSql, kYears, kInteger, core::Variant("12"), "");
    smith->StartTransaction(true);
    updater->ApplyUpdates();
    EXPECT_EQ(Query(years), "4") << "not sent before the commit";
    if (commit)
      smith->Commit();
    else
      smith->Rollback();
    EXPECT_EQ(Query(years), commit ? "12" : "4");
  }
}

// The server stages every value again under the user's own rights: a
// stream a client makes by hand cannot do what the user may not.
TEST_P(AttributeUpdaterTest, TheServerRefusesWhatTheUserMayNotDoAndWritesNothing) {
  std::unique_ptr<database::TQ3Database> smith = Smith();
  const auto current = database::MakeCurrent(*smith);
  appclient::TDistUpdatesPasser passer(CommunicatorOf(*smith));
  // A request waits, which jsmith may not approve himself.
  Sqlite3Write(
      "INSERT INTO AVC (AVC_ID, AVC_TBL_ID, AVC_ATB_ID, AVC_ATR_ID, AVC_ACF_ID, AVC_VALUE) "
      "VALUES (90, 2, 2, 10, 4, 'Approve me')");
  const std::string before = AllValues();

  protocol::TAttributeUpdateEntry approval = Based(
      Edit(kSkills, kCertificate, kNotes, kLongText, core::Variant("Approved by myself")), "AVC");
  approval.IsApprove = true;
  const protocol::TAttributeUpdateEntry wrongType =
      Based(Edit(kSkills, kSql, kYears, kLongText, core::Variant("7")), "AVI");
  protocol::TAttributeUpdateEntry stale =
      Based(Edit(kSkills, kSql, kYears, kInteger, core::Variant("7")), "AVI");
  stale.BaseChangeCount += 1;
  auto ofRecord = [](int32_t record, protocol::TAttributeUpdateEntry e) {
    e.TblID = record;
    return e;
  };
  protocol::TAttributeUpdateEntry clearNotes =
      Based(Edit(kSkills, kCertificate, kNotes, kLongText, core::Variant::Null()), "AVC");
  clearNotes.Null = true;
  core::Variant tag = core::TagVarCreate();
  core::AddTagToVal(tag, 3, "4", 0, 0);
  // A tag value's rows load with no change count.
  protocol::TAttributeUpdateEntry textTag = Based(Edit(kSkills, 3, 1, 1, core::Variant("4")), "AVT");
  textTag.BaseChangeCount = 0;
  auto order = [](int32_t record, int32_t owner, int32_t attr, int32_t position) {
    return protocol::TAttributeSortOrderEntry{record, owner, kSkills, attr, position, 0, 0};
  };
  struct Case {
    std::string name;
    std::vector<protocol::TAttributeUpdateEntry> updates;
    std::string refusal;
    std::vector<protocol::TAttributeSortOrderEntry> orders = {};
  };
  // The first value of each list is allowed: the refusal of a later one
  // must take it back too.
  const protocol::TAttributeUpdateEntry allowed =
      Based(Edit(kSkills, 3, 2, kInteger, core::Variant("11")), "AVI");
  const std::vector<Case> cases = {
      // Records that do not exist, or whose skills jsmith may not edit
      // (Administrator's, also a request waiting in the request set).
      {"no such record", {allowed, ofRecord(9999, Edit(kSkills, kSql, kYears, kInteger, core::Variant("4")))},
       "ESkillSecurityViolation: No record 9999 of table RES"},
      {"lowest record", {allowed, ofRecord(INT32_MIN, Edit(kSkills, kSql, kYears, kInteger, core::Variant("4")))},
       "ESkillSecurityViolation: No record"},
      {"another resource", {allowed, ofRecord(1, Edit(kSkills, kSql, kYears, kInteger, core::Variant("4")))},
       "ESkillSecurityViolation: No right to the skills of resource 1"},
      {"another resource's request", {allowed, ofRecord(1, Edit(kRequests, kCertificate, kNotes, kLongText, core::Variant("x")))},
       "ESkillSecurityViolation: No right to the skills of resource 1"},
      // A clear of a value jsmith may only request cannot wait as a request.
      {"clear as a request", {allowed, clearNotes},
       "ESkillSecurityViolation: No permission to edit the skill Safety Certificate"},
      // Values of the wrong kind or size for the field type.
      {"text in an integer field", {allowed, Based(Edit(kSkills, kSql, kYears, kInteger, core::Variant("seven")), "AVI")},
       "EAttributeValueInvalid: A value of the field type Integer must be a whole number"},
      {"long text in an integer field", {allowed, Based(Edit(kSkills, kSql, kYears, kInteger, core::Variant(std::string(300, '7'))), "AVI")},
       "EAttributeValueInvalid: A value of the field type Integer is too long"},
      {"tags in an integer field", {allowed, Based(Edit(kSkills, kSql, kYears, kInteger, tag), "AVI")},
       "EAttributeValueInvalid: A value of the field type Integer cannot be a tag list"},
      {"text in a tag field", {allowed, textTag},
       "EAttributeValueInvalid: A value of the field type Tag must be a tag list"},
      // List positions: known attributes, no negative positions, records
      // and owners jsmith may edit.
      {"position of an unknown attribute", {allowed}, "No Matching Attribute", {order(kSmith, kSmith, 99999, 1)}},
      {"negative position", {allowed}, "A list position cannot be negative", {order(kSmith, kSmith, 3, -5)}},
      {"position for another owner", {allowed}, "No right to the skills of resource 1", {order(kSmith, 1, 3, 1)}},
      {"position on another record", {allowed}, "No right to the skills of resource 1", {order(1, kSmith, 3, 1)}},
      {"position on no record", {allowed}, "No record 777 of table RES", {order(777, kSmith, 3, 1)}},
      {"own approval", {allowed, approval},
       "ESkillSecurityViolation: No permission to edit the skill Safety Certificate"},
      {"unknown attribute", {allowed, Edit(kSkills, 999, 1, 1, core::Variant("4"))},
       "No Matching Attribute"},
      {"unknown set", {allowed, Edit(77, kSql, kYears, kInteger, core::Variant("4"))},
       "No Matching Attribute Set"},
      {"field type of another table", {allowed, wrongType}, "is not the type of the attribute field"},
      {"stale value", {allowed, stale}, "EAttributeValueChanged"}};
  for (const Case& c : cases) {
    protocol::TAttributeUpdateStream content;
    content.updates = c.updates;
    content.sortOrders = c.orders;
    const std::string refusal =
        ServerRefusal([&] { passer.ApplyUpdates(content, nullptr); });
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.name << ": " << refusal;
    EXPECT_EQ(AllValues(), before) << c.name;
  }
}

// An updater applies again after an apply: what the server wrote is what
// the next changes are based on.
TEST_P(AttributeUpdaterTest, AnUpdaterAppliesAgainOnWhatItWrote) {
  std::unique_ptr<database::TQ3Database> smith = Smith();
  const auto current = database::MakeCurrent(*smith);
  std::unique_ptr<database::TAttributeUpdater> updater = smith->GetAttrUpdater("RES", kSmith);
  const std::string years =
      "SELECT AVI_VALUE FROM AVI WHERE AVI_TBL_ID = 2 AND AVI_ATR_ID = 4 AND AVI_ACF_ID = 2";
  const std::string cpp =
      "SELECT AVI_VALUE FROM AVI WHERE AVI_TBL_ID = 2 AND AVI_ATR_ID = 3 AND AVI_ACF_ID = 2";
  updater->AddUpdate(kSmith, kSkills, kSql, kYears, kInteger, core::Variant("7"), "");
  updater->ApplyUpdates();
  updater->AddUpdate(kSmith, kSkills, 3, 2, kInteger, core::Variant("13"), "");
  updater->ApplyUpdates();
  updater->AddUpdate(kSmith, kSkills, kSql, kYears, kInteger, core::Variant("8"), "");
  updater->ApplyUpdates();
  EXPECT_EQ(Query(years), "8");
  EXPECT_EQ(Query(cpp), "13");
  database::RAttributeUpdate loaded;
  ASSERT_TRUE(updater->GetAttributeUpdate(kSmith, kSkills, kSql, kYears, loaded));
  EXPECT_EQ(std::to_string(loaded.BaseID),
            Query("SELECT AVI_ID FROM AVI WHERE AVI_TBL_ID = 2 AND AVI_ATR_ID = 4 AND "
                  "AVI_ACF_ID = 2"));
}

// Each change of a value whose table keeps a history reference leaves an
// ATH row, and the value's new rows point at it.
TEST_P(AttributeUpdaterTest, ChangesOfValuesWithAHistoryLeaveHistoryRows) {
  const std::string before = Query("SELECT COALESCE(MAX(ATH_ID), 0) FROM ATH");
  {
    std::unique_ptr<database::TQ3Database> smith = Smith();
    const auto current = database::MakeCurrent(*smith);
    std::unique_ptr<database::TAttributeUpdater> updater = smith->GetAttrUpdater("RES", kSmith);
    updater->AddUpdate(kSmith, kSkills, kSql, kYears, kInteger, core::Variant("7"), "course");
    updater->ApplyUpdates();
  }
  // A request of 9 years waits; Administrator approves it and clears C++.
  Sqlite3Write(
      "INSERT INTO AVI (AVI_ID, AVI_TBL_ID, AVI_ATB_ID, AVI_ATR_ID, AVI_ACF_ID, AVI_VALUE) "
      "VALUES (900, 2, 2, 4, 2, '9')");
  {
    std::unique_ptr<database::TQ3Database> admin = Admin();
    const auto current = database::MakeCurrent(*admin);
    std::unique_ptr<database::TAttributeUpdater> updater = admin->GetAttrUpdater("RES", kSmith);
    updater->ApproveUpdate(kSmith, kSkills, kSql, kYears, kInteger, "fine");
    updater->AddClear(kSmith, kSkills, 3, 2, kInteger, true);
    updater->ApplyUpdates();
  }
  EXPECT_EQ(Query("SELECT ATH_TBL_ID, ATH_ATB_ID, ATH_ATR_ID, ATH_ACF_ID, ATH_STATUS, ATH_NOTE, "
                  "ATH_PREVIOUS_VALUE, ATH_NEW_VALUE, ATH_DATE > 0 FROM ATH WHERE ATH_ID > " +
                  before + " ORDER BY ATH_STATUS"),
            "2|1|4|2|Approved|fine|7|9|1\n"
            "2|1|4|2|Changed|course|4|7|1\n"
            "2|1|3|2|Cleared||6||1");
  EXPECT_EQ(Query("SELECT AVI_VALUE, AVI_ATH_ID = (SELECT ATH_ID FROM ATH WHERE ATH_STATUS = "
                  "'Approved' AND ATH_ID > " + before + ") FROM AVI WHERE AVI_TBL_ID = 2 AND "
                  "AVI_ATR_ID = 4 AND AVI_ACF_ID = 2"),
            "9|1");
}

// A plain edit the user may only request lands in the request set, whatever
// the client's flags say.
TEST_P(AttributeUpdaterTest, AnEditTheUserMayOnlyRequestBecomesARequestOnTheServer) {
  std::unique_ptr<database::TQ3Database> smith = Smith();
  const auto current = database::MakeCurrent(*smith);
  appclient::TDistUpdatesPasser passer(CommunicatorOf(*smith));
  protocol::TAttributeUpdateStream content;
  content.updates = {
      Based(Edit(kSkills, kCertificate, kNotes, kLongText, core::Variant("Self-certified")), "AVC")};
  passer.ApplyUpdates(content, nullptr);
  EXPECT_EQ(Notes(kRequests), "Self-certified");
  EXPECT_EQ(Notes(kSkills), "Passed with distinction.");
}

// Streams that are not well formed are refused before anything is staged.
TEST_P(AttributeUpdaterTest, MalformedStreamsAreRefused) {
  std::unique_ptr<database::TQ3Database> smith = Smith();
  appclient::TDistUpdatesPasser passer(CommunicatorOf(*smith));
  const std::string before = AllValues();
  auto sendRaw = [&](const std::string& bytes) {
    appclient::TCommunicator& comm = passer.GetCommunicator();
    std::lock_guard guard(comm.CommunicationLock());
    protocol::TCommandStream& stream = comm.ClientCommandStream;
    passer.InitFunctionCall(stream, protocol::cmdApplyUpdates);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    appclient::RequireReply(comm.IssueCommand(stream));
  };
  // One entry cut short; a marker that is no Boolean.
  for (const std::string& bytes : {std::string("\x01\x02\0\0\0\x02\0\0", 8), std::string("\x07", 1)}) {
    const std::string refusal = ServerRefusal([&] { sendRaw(bytes); });
    EXPECT_NE(refusal.find("EMessageFormatError"), std::string::npos) << refusal;
  }
  // More values than the server takes in one apply.
  protocol::TAttributeUpdateStream tooMany;
  tooMany.updates.assign(10001, Edit(kSkills, kSql, kYears, kInteger, core::Variant("1")));
  const std::string refusal = ServerRefusal([&] { passer.ApplyUpdates(tooMany, nullptr); });
  EXPECT_NE(refusal.find("EMessageFormatError"), std::string::npos) << refusal;
  EXPECT_EQ(AllValues(), before);
}

// The SQL generator reads attribute columns through the session's
// catalogue: a resource's years of SQL as a column of RES.
TEST_P(AttributeUpdaterTest, AttributeColumnsReadThroughTheSessionsCatalogue) {
  std::unique_ptr<database::TQ3Database> smith = Smith();
  const auto current = database::MakeCurrent(*smith);
  std::unique_ptr<sql::Tq3SQL> object = smith->GetSQLObject();
  object->AddSQLTable("RES");
  object->AddSQLField("RES", "RES_ID");
  object->AddSQLField("RES", "Q3Calcfn_Attr_Skills_SQL_Years", "YEARS");
  object->AddSQLSortField("RES", "RES_ID");
  std::string rows;
  database::ForEachRowOf(*smith, *object, [&](const std::vector<core::Variant>& row) {
    rows += core::VarToStr(row[0]) + "|" + (row[1].IsNull() ? "" : core::VarToStr(row[1])) + "\n";
  });
  if (!rows.empty()) rows.pop_back();
  EXPECT_EQ(rows, Query("SELECT RES_ID, (SELECT AVI_VALUE FROM AVI WHERE AVI_TBL_ID = RES_ID AND "
                        "AVI_ATR_ID = 4 AND AVI_ACF_ID = 2 AND AVI_ATB_ID = 1) FROM RES ORDER BY "
                        "RES_ID"));
}

// The field's rules decide between an edit, a request and a refusal:
// here "Years" has no edit rule of its own (so "Edit", or "Delete" for a
// clear), Spanish's level names a view without logic (allowed), and
// jsmith may request nothing.
class AttributeRulesTest : public AttributeUpdaterTest {
 protected:
  AttributeRulesTest()
      : AttributeUpdaterTest({"UPDATE ACF SET ACF_RULES = '' WHERE ACF_ID = 2",
                              "UPDATE ACF SET ACF_RULES = 'NoSuchView' WHERE ACF_ID = 5",
                              "UPDATE SKS SET SKS_CLOB = 'False' WHERE SKS_ROL_ID = 2 AND "
                              "SKS_SFT_ID = 4"}) {}
};

TEST_P(AttributeRulesTest, TheFieldsRulesDecideEditRequestOrRefusal) {
  std::unique_ptr<database::TQ3Database> smith = Smith();
  const auto current = database::MakeCurrent(*smith);
  std::unique_ptr<database::TAttributeUpdater> updater = smith->GetAttrUpdater("RES", kSmith);
  struct Case {
    int32_t set, attr, field, type;
    core::Variant value;
    const char* outcome;  // "edit", "request" or the refusal
  };
  const std::vector<Case> cases = {
      {kSkills, kSql, kYears, kInteger, core::Variant("5"), "edit"},
      {kSkills, kSql, kYears, kInteger, core::Variant::Null(),
       "No permission to edit the skill SQL"},
      {kSkills, 12, 5, kInteger, core::Variant("4"), "edit"},
      {kSkills, kCertificate, kNotes, kLongText, core::Variant("x"),
       "No permission to edit the skill Safety Certificate"},
      // Naming the request set itself is a request too: refused when the
      // user may not request.
      {kRequests, kCertificate, kNotes, kLongText, core::Variant("x"),
       "No permission to edit the skill Safety Certificate"},
      // Even where the user may edit: a request set takes requests only.
      {kRequests, kSql, kYears, kInteger, core::Variant("5"),
       "No permission to edit the skill SQL"},
      {kRequests, 12, 5, kInteger, core::Variant::Null(),
       "No permission to edit the skill Spanish"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.set) + "/" + std::to_string(c.attr));
    database::RAttributeUpdate before;
    updater->GetAttributeUpdate(kSmith, c.set, c.attr, c.field, before);
    try {
      const database::RAttributeUpdate staged =
          updater->AddUpdate(kSmith, c.set, c.attr, c.field, c.type, c.value, "");
      EXPECT_STREQ(staged.IsRequest ? "request" : "edit", c.outcome);
    } catch (const schema::ESkillSecurityViolation& e) {
      EXPECT_STREQ(e.what(), c.outcome);
      database::RAttributeUpdate after;
      updater->GetAttributeUpdate(kSmith, c.set, c.attr, c.field, after);
      EXPECT_TRUE(core::VarEqual(after.Value, before.Value)) << "a refusal stages nothing";
    }
  }
}

// The class "Skill" gains a field "Points" of type "Large", kept in a
// value table of its own with a 64-bit integer column.
class LargeIntegerFieldTest : public AttributeUpdaterTest {
 protected:
  static constexpr int32_t kPoints = 6, kLarge = 5;
  LargeIntegerFieldTest()
      : AttributeUpdaterTest(
            {"CREATE TABLE AVG (AVG_ID INTEGER PRIMARY KEY, AVG_TBL_ID INTEGER, AVG_ATB_ID "
             "INTEGER, AVG_ATR_ID INTEGER, AVG_ACF_ID INTEGER, AVG_VALUE BIGINT, AVG_CHANGE_DATE "
             "TIMESTAMP, AVG_ATH_ID INTEGER, AVG_CHANGE_COUNT INTEGER DEFAULT 1)",
             "INSERT INTO TBL (TBL_CODE, TBL_DESCR) VALUES ('AVG', 'AVG values')",
             "INSERT INTO IDC (IDC_TABLE, IDC_IDCOUNT) VALUES ('AVG', 0)",
             "INSERT INTO AFT (AFT_ID, AFT_TYPE, AFT_TABLE) VALUES (5, 'Large', 'AVG')",
             "INSERT INTO ACF (ACF_ID, ACF_ACL_ID, ACF_DESCR, ACF_ALG_ID, ACF_TYPE, ACF_ORDER, "
             "ACF_RULES, ACF_REQUESTRULES, ACF_INTEREST) VALUES (6, 1, 'Points', 0, 'Large', 3, "
             "'Edit', 'Request', 0)"}) {}
};

// Every 64-bit integer is staged, however it is held, and nothing past
// them: the ends of the range are compared as integers, never through a
// double (in which 2^63 - 1 reads as 2^63). A double at either end may be
// the rounding of a number past it (-2^63 - 1 reads as -2^63), so it is
// refused; the integer -2^63 and its text are staged. Digits past the range
// are a whole number out of range, not something other than a number.
TEST_P(LargeIntegerFieldTest, TheWholeSixtyFourBitRangeAndNothingPastIt) {
  std::unique_ptr<database::TQ3Database> smith = Smith();
  const auto current = database::MakeCurrent(*smith);
  std::unique_ptr<database::TAttributeUpdater> updater = smith->GetAttrUpdater("RES", kSmith);
  const char* const refusal =
      "A value of the field type Large must be a whole number from -9223372036854775808 to "
      "9223372036854775807";
  constexpr uint64_t kMax = 9223372036854775807u;
  struct Case {
    const char* name;
    core::Variant value;
    bool staged;
  };
  const std::vector<Case> cases = {
      {"unsigned 2^63 - 1", core::Variant::UInt64(kMax), true},
      {"unsigned 2^63", core::Variant::UInt64(kMax + 1), false},
      {"unsigned 2^64 - 1", core::Variant::UInt64(~uint64_t{0}), false},
      {"signed 2^63 - 1", core::Variant(static_cast<int64_t>(kMax)), true},
      {"signed -2^63", core::Variant(std::numeric_limits<int64_t>::min()), true},
      {"text 2^63 - 1", core::Variant("9223372036854775807"), true},
      {"text -2^63", core::Variant("-9223372036854775808"), true},
      {"text 2^63", core::Variant("9223372036854775808"), false},
      {"text -2^63 - 1", core::Variant("-9223372036854775809"), false},
      {"double 2^63", core::Variant(9223372036854775808.0), false},
      {"double -2^63", core::Variant(-9223372036854775808.0), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const database::RAttributeUpdate staged =
          updater->AddUpdate(kSmith, kSkills, kSql, kPoints, kLarge, c.value, "");
      EXPECT_TRUE(c.staged) << "staged";
      EXPECT_TRUE(core::VarEqual(staged.Value, c.value));
    } catch (const database::EAttributeValueInvalid& e) {
      EXPECT_FALSE(c.staged) << e.what();
      EXPECT_STREQ(e.what(), refusal);
    }
  }
  // The largest value reaches the column through the server as its text
  // (the stream carries integers in 32 bits); the first past it does not.
  appclient::TDistUpdatesPasser passer(CommunicatorOf(*smith));
  protocol::TAttributeUpdateStream content;
  content.updates = {Edit(kSkills, kSql, kPoints, kLarge, core::Variant("9223372036854775807"))};
  passer.ApplyUpdates(content, nullptr);
  const std::string stored =
      "SELECT AVG_VALUE, typeof(AVG_VALUE) FROM AVG WHERE AVG_TBL_ID = 2 AND AVG_ATR_ID = 4";
  EXPECT_EQ(Query(stored), "9223372036854775807|integer");
  content.updates = {Based(
      Edit(kSkills, kSql, kPoints, kLarge, core::Variant("9223372036854775808")), "AVG")};
  EXPECT_NE(ServerRefusal([&] { passer.ApplyUpdates(content, nullptr); }).find("EAttributeValueInvalid"),
            std::string::npos);
  EXPECT_EQ(Query(stored), "9223372036854775807|integer");
}

// A JSON number past the 64-bit range reads as a double, and every integer
// from -2^63 - 1024 to -2^63 - 1 rounds to -2^63 on the way: a number the
// field cannot hold must be refused, not stored as another.
TEST_P(LargeIntegerFieldTest, AJsonNumberPastTheRangeIsRefusedNotRounded) {
  std::unique_ptr<database::TQ3Database> smith = Smith();
  const auto current = database::MakeCurrent(*smith);
  std::unique_ptr<database::TAttributeUpdater> updater = smith->GetAttrUpdater("RES", kSmith);
  const struct {
    const char* json;
    bool staged;
  } cases[] = {{"-9223372036854775808", true},
               {"9223372036854775807", true},
               {"-9223372036854775809", false},
               {"-9223372036854776000", false},
               {"9223372036854775808", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const core::Variant value = core::JsonToVariant(core::Json::parse(c.json));
    try {
      const database::RAttributeUpdate staged =
          updater->AddUpdate(kSmith, kSkills, kSql, kPoints, kLarge, value, "");
      EXPECT_TRUE(c.staged) << "staged as " << staged.Value.AsString();
    } catch (const database::EAttributeValueInvalid& e) {
      EXPECT_FALSE(c.staged) << e.what();
    }
  }
}

// jsmith's role sees only the parent nodes of the skills tree: the skills
// that hold values are hidden from it, though their edit rules allow it.
// A stream made by hand must not write one, nor place it in a list.
class HiddenSkillUpdaterTest : public AttributeUpdaterTest {
 protected:
  HiddenSkillUpdaterTest()
      : AttributeUpdaterTest({"UPDATE SKS SET SKS_CLOB = '_ISPARENTNODE() = TRUE' WHERE "
                              "SKS_ROL_ID = 2 AND SKS_SFT_ID = 1"}) {}
};

TEST_P(HiddenSkillUpdaterTest, TheServerRefusesValuesOfSkillsTheUserCannotSee) {
  std::unique_ptr<database::TQ3Database> smith = Smith();
  const auto current = database::MakeCurrent(*smith);
  appclient::TDistUpdatesPasser passer(CommunicatorOf(*smith));
  const std::string before = AllValues();
  protocol::TAttributeUpdateEntry clear =
      Based(Edit(kSkills, kSql, kYears, kInteger, core::Variant::Null()), "AVI");
  clear.Null = true;
  struct Case {
    const char* name;
    std::vector<protocol::TAttributeUpdateEntry> updates;
    std::vector<protocol::TAttributeSortOrderEntry> orders;
  };
  const std::vector<Case> cases = {
      {"a value", {Based(Edit(kSkills, kSql, kYears, kInteger, core::Variant("9")), "AVI")}, {}},
      {"a clear", {clear}, {}},
      {"a place in the list", {}, {{kSmith, kSmith, kSkills, kSql, 1, 0, 0}}},
      // Refused before the field is looked up: its errors would name the
      // hidden skill's fields.
      {"a field of another type",
       {Based(Edit(kSkills, kSql, kYears, kLongText, core::Variant("9")), "AVI")}, {}},
      {"a field the skill lacks",
       {Edit(kSkills, kSql, 99, kInteger, core::Variant("9"))}, {}},
      // Nor is its stored value compared with the client's base first: a
      // "changed by another user" would tell that the hidden skill holds
      // a value on the record.
      {"a value on a base the client guessed",
       {Edit(kSkills, kSql, kYears, kInteger, core::Variant("9"))}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    protocol::TAttributeUpdateStream content;
    content.updates = c.updates;
    content.sortOrders = c.orders;
    const std::string refusal = ServerRefusal([&] { passer.ApplyUpdates(content, nullptr); });
    EXPECT_NE(refusal.find("ESkillSecurityViolation: No right to view the skill 4"),
              std::string::npos)
        << refusal;
    EXPECT_EQ(AllValues(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, HiddenSkillUpdaterTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp),
                         AttributeTransportName);

INSTANTIATE_TEST_SUITE_P(Transports, LargeIntegerFieldTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp),
                         AttributeTransportName);

INSTANTIATE_TEST_SUITE_P(Transports, AttributeRulesTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp, Transport::Tls),
                         AttributeTransportName);

INSTANTIATE_TEST_SUITE_P(Transports, AttributeUpdaterTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp, Transport::Tls),
                         AttributeTransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
