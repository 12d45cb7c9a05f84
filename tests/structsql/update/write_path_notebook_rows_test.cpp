// The notebook rows (NTB) written through the engine's change requests,
// which write rows without the entity layer's notebook checks, to the
// stand-in server over the demonstration database, in process and over
// TCP: a user changes or deletes only the notebooks the server lets it
// (its own; a public one with the right to manage public notebooks). The
// sqlite3 CLI reads what the server holds afterwards.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/json/json.h"
#include "platform/exception.h"
#include "structsql/update/structured_updaters.h"
#include "structsql_demo_fixture.h"

namespace kov::structsql {
namespace notebook_rows {

const core::Json kNotebooks = core::Json::parse(R"({
  "table": "NTB", "fields": ["NTB_ID", "NTB_CHANGE_COUNT", "NTB_DESCR", "NTB_RES_ID"]})");

class WritePathNotebookRowsTest : public testing::RestoringStructSqlDemoTest {
 protected:
  std::string Notebooks() const {
    return Sqlite3("SELECT group_concat(NTB_ID || ':' || NTB_DESCR || ':' || NTB_RES_ID || ':' || "
                   "NTB_CHANGE_COUNT, '|') FROM NTB;");
  }
  core::Json Row(int id, const std::string& descr) const {
    core::Json row;
    row["NTB"] = {{"NTB_ID", id},
                  {"NTB_CHANGE_COUNT", std::stoi(Sqlite3("SELECT NTB_CHANGE_COUNT FROM NTB "
                                                         "WHERE NTB_ID = " +
                                                         std::to_string(id) + ";"))},
                  {"NTB_DESCR", descr}};
    return row;
  }
  // The change's refusal, or "" when it was written.
  std::string Rename(int id) {
    TStructuredSQLUpdater updater(false);
    return Run([&] { RunChange(session_.get(), updater, kNotebooks, core::Json::array({Row(id, "Taken")})); });
  }
  // The notebook's owner set to the resource.
  std::string GiveTo(int id, int resource) {
    core::Json row = Row(id, Sqlite3("SELECT NTB_DESCR FROM NTB WHERE NTB_ID = " +
                                     std::to_string(id) + ";"));
    row["NTB"]["NTB_RES_ID"] = resource;
    TStructuredSQLUpdater updater(false);
    return Run([&] { RunChange(session_.get(), updater, kNotebooks, core::Json::array({row})); });
  }
  std::string Remove(int id) {
    core::Json row;
    row["NTB"] = {{"NTB_ID", id}};
    TStructuredSQLDeleter deleter;
    return Run([&] { RunChange(session_.get(), deleter, kNotebooks, core::Json::array({row})); });
  }
  static std::string Run(const std::function<void()>& change) {
    try {
      change();
    } catch (const Exception& e) {
      return e.Message().empty() ? std::string("refused") : e.Message();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
};

// jsmith: notebook 57 is its own, 58 Administrator's private one, 59 public,
// 60 shared with it as a user and 1 as a resource.
TEST_P(WritePathNotebookRowsTest, AUserChangesOrDeletesOnlyItsOwnNotebooks) {
  LogOn("jsmith", testing::kUserPassword);
  const struct {
    const char* what;
    std::function<std::string()> change;
  } refused[] = {
      {"a rename of another user's private notebook", [&] { return Rename(58); }},
      {"a delete of it", [&] { return Remove(58); }},
      {"a rename of a public notebook", [&] { return Rename(59); }},
      {"a delete of a public notebook", [&] { return Remove(59); }},
      {"a rename of a notebook shared with it as a user", [&] { return Rename(60); }},
      {"a rename of a notebook shared with it as a resource", [&] { return Rename(1); }},
      {"a notebook shared with it as a resource taken as its own", [&] { return GiveTo(1, 2); }},
      {"a notebook shared with it as a user taken as its own", [&] { return GiveTo(60, 2); }},
      {"another user's private notebook taken as its own", [&] { return GiveTo(58, 2); }},
  };
  for (const auto& attempt : refused) {
    SCOPED_TRACE(attempt.what);
    const std::string before = Notebooks();
    EXPECT_NE(attempt.change(), "");
    EXPECT_EQ(Notebooks(), before);
  }
  EXPECT_EQ(Rename(57), "");
  EXPECT_EQ(Sqlite3("SELECT NTB_DESCR FROM NTB WHERE NTB_ID = 57;"), "Taken");
  EXPECT_EQ(Remove(62), "");
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NTB WHERE NTB_ID = 62;"), "0");
  // Given away, a notebook is its new owner's alone.
  EXPECT_EQ(GiveTo(57, 1), "");
  EXPECT_NE(Rename(57), "");
  EXPECT_NE(GiveTo(57, 2), "");
  EXPECT_EQ(Sqlite3("SELECT NTB_DESCR || ':' || NTB_RES_ID FROM NTB WHERE NTB_ID = 57;"),
            "Taken:1");
}

// A notebook's share lists are its own: their link rows written straight
// are refused as a change of the notebook would be, except the resource
// taking itself off a share.
TEST_P(WritePathNotebookRowsTest, AShareListIsChangedOnlyAsItsNotebookMayBe) {
  LogOn("jsmith", testing::kUserPassword);
  const core::Json resources = core::Json::parse(R"({
    "table": "NTR", "fields": ["NTR_ID", "NTR_CHANGE_COUNT", "NTR_NTB_ID", "NTR_RES_ID"]})");
  const core::Json users = core::Json::parse(R"({
    "table": "NTU", "fields": ["NTU_ID", "NTU_CHANGE_COUNT", "NTU_NTB_ID", "NTU_USR_ID"]})");
  const std::string links =
      "SELECT group_concat(NTR_NTB_ID || '-' || NTR_RES_ID) FROM NTR; "
      "SELECT group_concat(NTU_NTB_ID || '-' || NTU_USR_ID) FROM NTU;";
  auto linkId = [&](const std::string& table, int notebook, int linked) {
    const std::string column = table == "NTR" ? "NTR_RES_ID" : "NTU_USR_ID";
    return std::stoi(Sqlite3("SELECT " + table + "_ID FROM " + table + " WHERE " + table +
                             "_NTB_ID = " + std::to_string(notebook) + " AND " + column + " = " +
                             std::to_string(linked) + ";"));
  };
  auto remove = [&](const core::Json& select, const std::string& table, int id) {
    core::Json row;
    row[table] = {{table + "_ID", id}};
    TStructuredSQLDeleter deleter;
    return Run([&] { RunChange(session_.get(), deleter, select, core::Json::array({row})); });
  };
  auto add = [&](const core::Json& select, const std::string& table, int notebook, int linked) {
    core::Json row;
    row[table] = {{table + "_NTB_ID", notebook},
                  {table == "NTR" ? "NTR_RES_ID" : "NTU_USR_ID", linked}};
    TStructuredSQLInserter inserter;
    return Run([&] { RunChange(session_.get(), inserter, select, core::Json::array({row})); });
  };
  const struct {
    const char* what;
    std::function<std::string()> change;
  } refused[] = {
      {"another resource taken off a share", [&] { return remove(resources, "NTR", linkId("NTR", 1, 3)); }},
      {"itself added to a private notebook's share", [&] { return add(resources, "NTR", 58, 2); }},
      {"a user added to another's share", [&] { return add(users, "NTU", 61, 3); }},
      {"a user taken off another's share", [&] { return remove(users, "NTU", linkId("NTU", 61, 2)); }},
      // Rows waiting for a notebook's ID would share the notebook that
      // later takes it.
      {"itself added to a notebook not stored yet", [&] { return add(resources, "NTR", 63, 2); }},
      {"a user added to a notebook not stored yet", [&] { return add(users, "NTU", 63, 3); }},
  };
  for (const auto& attempt : refused) {
    SCOPED_TRACE(attempt.what);
    const std::string before = Sqlite3(links);
    EXPECT_NE(attempt.change(), "");
    EXPECT_EQ(Sqlite3(links), before);
  }
  EXPECT_EQ(remove(resources, "NTR", linkId("NTR", 1, 2)), "");
  EXPECT_EQ(Sqlite3("SELECT group_concat(NTR_RES_ID) FROM NTR WHERE NTR_NTB_ID = 1;"), "3");
  EXPECT_EQ(add(users, "NTU", 57, 2), "");
}

// Administrator may manage public notebooks, but another user's private
// notebook is no more its own than jsmith's is.
TEST_P(WritePathNotebookRowsTest, ManagingPublicNotebooksReachesNoPrivateOne) {
  LogOn();
  const std::string before = Notebooks();
  EXPECT_NE(Rename(57), "");
  EXPECT_NE(Remove(57), "");
  EXPECT_EQ(Notebooks(), before);
  EXPECT_EQ(Rename(59), "");
  EXPECT_EQ(Sqlite3("SELECT NTB_DESCR FROM NTB WHERE NTB_ID = 59;"), "Taken");
}

INSTANTIATE_TEST_SUITE_P(Transports, WritePathNotebookRowsTest,
                         ::testing::Values(appserver::demo_test::Transport::InProcess,
                                           appserver::demo_test::Transport::Tcp));

}  // namespace notebook_rows
}  // namespace kov::structsql
