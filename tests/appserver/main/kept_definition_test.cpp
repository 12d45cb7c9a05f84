// What the server keeps of a user's schema between logons while the user's
// rights stay the same: a table or field definition changed between two
// logons, through the server or by another connection to the file, or a
// column added to a table, is in the user's next schema, and the logons
// after it read as that one did.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../demo/demo_support.h"

#include "appclient/driver/dist_query.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "sql/query.h"
#include "sql/sql_object.h"
#include "sql/data_layer_settings.h"
#include "settings_guard.h"

namespace kov::appserver::datapath_test {
namespace {

class KeptDefinitionTest : public DataPathTest {
 protected:

  static std::string DemoCalcFields() {
    std::stringstream text;
    text << std::ifstream(std::string(KOV_SOURCE_DIR) + "/appserver/demo/CalcFields.Txt").rdbuf();
    return text.str();
  }
  static void Write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::trunc) << text;
  }

  // Makes the schema loads read a calculated-fields file of this text, in a
  // folder of its own, and answers the file.
  std::filesystem::path UseCalcFields(const std::string& text) {
    const std::filesystem::path folder = folder_.path() / "calc";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "CalcFields.Txt";
    Write(file, text);
    sql::TDataLayerSettings layer = sql::DataLayerSettings();
    layer.CalcFieldsFile = file.string();
    layer_.emplace(layer);
    // The in-process server takes its data layer from its settings file
    // when it sets up its first client, replacing the process's: it is
    // told there.
    const std::string ini = folder_ / "server.ini";
    std::stringstream settings;
    settings << std::ifstream(ini).rdbuf();
    std::string content = settings.str();
    const std::string named = "CalculatedFieldsFile=";
    const size_t at = content.find(named);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
      content.replace(at + named.size(), content.find('\n', at) - at - named.size(), file.string());
    Write(ini, content);
    return file;
  }

  // Which of the names a new session of jsmith has as calculated fields of
  // RES, in the order given.
  std::string ResourceFieldsSeen(const std::vector<std::string>& names) {
    std::unique_ptr<database::TQ3Database> session = LogOn("jsmith", kUserPassword);
    schema::TTableInfo* resources = session->DatabaseStructure()->GetTableInfo("RES");
    std::string seen;
    for (const std::string& name : names)
      if (resources && resources->GetFieldOrFunctionField(name)) seen += name;
    session->Close();
    return seen;
  }

  std::optional<sql::testing::ScopedDataLayerSettings> layer_;
  // What a new session of jsmith sees of the definitions: BKG's
  // description, BKG_START's description, whether JOB has JOB_NOTE, and
  // JOB 1's JOB_NOTE read through the user's secured views (or the
  // failure's text).
  std::vector<std::string> JsmithSees() {
    std::unique_ptr<database::TQ3Database> session = LogOn("jsmith", kUserPassword);
    schema::TTableStructure& structure = *session->DatabaseStructure();
    schema::TTableInfo* bookings = structure.GetTableInfo("BKG");
    schema::TTableInfo* jobs = structure.GetTableInfo("JOB");
    std::vector<std::string> seen = {
        bookings ? bookings->TableDescription() : "(no BKG)",
        bookings && bookings->GetFieldInfo("BKG_START")
            ? bookings->GetFieldInfo("BKG_START")->GetFieldDescription()
            : "(no BKG_START)",
        jobs && jobs->GetFieldInfo("JOB_NOTE") ? "JOB_NOTE" : "(no JOB_NOTE)"};
    if (seen.back() == "JOB_NOTE") {
      std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
      object->AddSQLTable("JOB", "JOB");
      object->AddSQLField("JOB", "JOB_ID");
      object->AddSQLField("JOB", "JOB_NOTE");
      object->SetCondition("JOB.JOB_ID = 1");
      try {
        const QueryRun run = RunQuery(*session, *object, {"JOB_ID", "JOB_NOTE"});
        seen.push_back(run.rows.empty() ? std::string("no row") : run.rows.front());
      } catch (const std::exception& e) {
        seen.push_back(e.what());
      }
    }
    session->Close();
    return seen;
  }

  // Administrator renames BKG_START through the server: an edit of its
  // description row, committed.
  void RenameStartThroughServer(const std::string& description) {
    std::unique_ptr<database::TQ3Database> session = LogOn("Administrator", kAdminPassword);
    {
      auto current = database::MakeCurrent(*session);
      std::unique_ptr<sql::Tq3Query> query = session->GetQuery();
      sql::TQueryReturn giveBack(query);
      std::unique_ptr<sql::Tq3SQL> object = session->GetSQLObject();
      object->AddSQLTable("FLD", "FLD");
      object->AddSQLField("FLD", "FLD_ID");
      object->AddSQLField("FLD", "FLD_VALUE");
      object->SetCondition("FLD.FLD_TBL = 'BKG' AND FLD.FLD_NAME = 'BKG_START' AND "
                           "FLD.FLD_ATTRIBUTE = 'ALI'");
      query->GenerateSQLFromSqlObject(*object);
      query->Open();
      schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
      ASSERT_FALSE(ds.Eof());
      session->StartTransaction(false);
      ds.Edit();
      ds.FieldByName("FLD_VALUE").SetAsString(description);
      ds.Post();
      session->Commit();
      query->Close();
    }
    session->Close();
  }
};

TEST_P(KeptDefinitionTest, ADefinitionChangedBetweenLogonsIsInTheNextLogonsSchema) {
  using Seen = std::vector<std::string>;
  struct Case {
    const char* what;
    std::function<void()> change;
    Seen seen;
  };
  const std::vector<Case> cases = {
      {"as seeded", [] {}, {"Bookings", "Start", "(no JOB_NOTE)"}},
      {"BKG renamed by another connection",
       [&] {
         server_->Sqlite3Write("UPDATE TBL SET TBL_DESCR = 'Reservations' WHERE TBL_CODE = 'BKG'");
       },
       {"Reservations", "Start", "(no JOB_NOTE)"}},
      {"BKG_START renamed through the server",
       [&] { RenameStartThroughServer("Begins"); },
       {"Reservations", "Begins", "(no JOB_NOTE)"}},
      {"a column added to JOB",
       [&] {
         server_->Sqlite3Write(
             "ALTER TABLE JOB ADD COLUMN JOB_NOTE VARCHAR(20);"
             "UPDATE JOB SET JOB_NOTE = 'noted' WHERE JOB_ID = 1");
       },
       {"Reservations", "Begins", "JOB_NOTE", "1|noted"}},
      {"both names back",
       [&] {
         server_->Sqlite3Write("UPDATE TBL SET TBL_DESCR = 'Bookings' WHERE TBL_CODE = 'BKG'");
         RenameStartThroughServer("Start");
       },
       {"Bookings", "Start", "JOB_NOTE", "1|noted"}},
      {"the added column dropped again",
       [&] { server_->Sqlite3Write("ALTER TABLE JOB DROP COLUMN JOB_NOTE"); },
       {"Bookings", "Start", "(no JOB_NOTE)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // The second and third logons read through what the first left kept.
    for (int logon = 0; logon < 3; ++logon) EXPECT_EQ(JsmithSees(), c.seen) << logon;
  }
}

// The calculated-fields file is read by every schema load: a field renamed
// in it between two logons is in the next logon's schema.
TEST_P(KeptDefinitionTest, ACalculatedFieldRenamedInItsFileIsInTheNextLogonsSchema) {
  const std::string original = DemoCalcFields();
  const std::filesystem::path file = UseCalcFields(original);
  EXPECT_EQ(ResourceFieldsSeen({"ResourceBookingCount", "ResourceBookingTotal"}),
            "ResourceBookingCount");
  EXPECT_EQ(ResourceFieldsSeen({"ResourceBookingCount", "ResourceBookingTotal"}),
            "ResourceBookingCount");
  // The same size, written at once after the logons: only the lines tell.
  std::string renamed = original;
  renamed.replace(renamed.find("FieldName = ResourceBookingCount"),
                  std::string("FieldName = ResourceBookingCount").size(),
                  "FieldName = ResourceBookingTotal");
  Write(file, renamed);
  EXPECT_EQ(ResourceFieldsSeen({"ResourceBookingCount", "ResourceBookingTotal"}),
            "ResourceBookingTotal");
  // A schema built afresh (a table description changed) reads the file as
  // it is now.
  server_->Sqlite3Write("UPDATE TBL SET TBL_DESCR = 'Reservations' WHERE TBL_CODE = 'BKG'");
  EXPECT_EQ(ResourceFieldsSeen({"ResourceBookingCount", "ResourceBookingTotal"}),
            "ResourceBookingTotal");
  server_->Sqlite3Write("UPDATE TBL SET TBL_DESCR = 'Bookings' WHERE TBL_CODE = 'BKG'");
}

// Files the calculated-fields file pulls in with USE are read by every
// schema load too: one changed, one added to the folder and one removed
// between logons are in the next logon's schema, however long after the
// first reading, and the logons after it read as that one did.
TEST_P(KeptDefinitionTest, AFilePulledInWithUseIsReadAsItIsAtEachLogon) {
  const std::filesystem::path file = UseCalcFields(DemoCalcFields() + "\nUSE = Extra*.txt\n");
  const std::filesystem::path folder = file.parent_path();
  const auto extraField = [](const std::string& name) {
    return "TABLE = RES\n{\n  FUNCTIONFIELD\n  {\n    FieldName = " + name +
           "\n    FieldType = ftInteger\n    Calc = 7\n  }\n}\n";
  };
  const std::vector<std::string> names = {"ExtraOne", "ExtraTwo", "ExtraThree"};
  Write(folder / "Extra1.txt", extraField("ExtraOne"));
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string seen;
  };
  const std::vector<Case> cases = {
      {"as written", [] {}, "ExtraOne"},
      {"renamed in the file",
       [&] { Write(folder / "Extra1.txt", extraField("ExtraTwo")); }, "ExtraTwo"},
      {"a second file in the folder",
       [&] { Write(folder / "Extra2.txt", extraField("ExtraThree")); }, "ExtraTwoExtraThree"},
      {"the first file removed",
       [&] { std::filesystem::remove(folder / "Extra1.txt"); }, "ExtraThree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    for (int logon = 0; logon < 3; ++logon) EXPECT_EQ(ResourceFieldsSeen(names), c.seen) << logon;
    // Long enough for the files' times to be trusted from here on.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(ResourceFieldsSeen(names), c.seen);
    EXPECT_EQ(ResourceFieldsSeen(names), c.seen);
  }
}

// A USE line whose pattern names a subfolder searches that subfolder: a
// matching file written there after the first logons, once every time has
// settled, is in the next logon's schema.
TEST_P(KeptDefinitionTest, AFileAddedToAFolderAUseLineNamesIsInTheNextLogonsSchema) {
  const std::filesystem::path file =
      UseCalcFields(DemoCalcFields() + "\nUSE = more/Extra*.txt\n");
  const std::filesystem::path more = file.parent_path() / "more";
  std::filesystem::create_directories(more);
  const std::vector<std::string> names = {"ExtraOne"};
  EXPECT_EQ(ResourceFieldsSeen(names), "");
  // Long enough for the files' and folders' times to be trusted.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(ResourceFieldsSeen(names), "");
  Write(more / "Extra1.txt",
        "TABLE = RES\n{\n  FUNCTIONFIELD\n  {\n    FieldName = ExtraOne\n"
        "    FieldType = ftInteger\n    Calc = 7\n  }\n}\n");
  for (int logon = 0; logon < 2; ++logon) EXPECT_EQ(ResourceFieldsSeen(names), "ExtraOne") << logon;
  // A schema built afresh (a table description changed) finds the file.
  server_->Sqlite3Write("UPDATE TBL SET TBL_DESCR = 'Reservations' WHERE TBL_CODE = 'BKG'");
  EXPECT_EQ(ResourceFieldsSeen(names), "ExtraOne");
  server_->Sqlite3Write("UPDATE TBL SET TBL_DESCR = 'Bookings' WHERE TBL_CODE = 'BKG'");
}

INSTANTIATE_TEST_SUITE_P(Transports, KeptDefinitionTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return demo_test::TransportLabel(info.param);
                         });

}  // namespace
}  // namespace kov::appserver::datapath_test
