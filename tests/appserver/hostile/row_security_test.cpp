// A hostile client against the server's row and column security: text in
// its SQL objects (conditions, aliases, expression fields) that tries to
// read, count or probe rows the user's row rules deny, a preset zero
// record, reads of a column the user may not read, an edit that moves a
// row out of the user's reach, and a rule added while the server runs.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "appclient/data/query_link.h"
#include "core/stream/value_encoding.h"
#include "database/thread_state.h"
#include "hostile_fixture.h"
#include "row_edit_fixture.h"
#include "protocol/remote_classes.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/record_block.h"
#include "schema/tables/table_info.h"
#include "sql/sql_object.h"

namespace kov::appserver::hostile {
namespace {

std::set<int32_t> IdsOf(const std::string& lines) {
  std::set<int32_t> ids;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) ids.insert(std::stoi(line));
  return ids;
}

// The IDs a passed query answers: every selected column is a key column,
// so each row comes back as its 32-bit keys.
struct PassedQuery {
  std::set<int32_t> ids;
  std::vector<uint8_t> rows;
};

class RowSecurityTest : public RestoringHostileClientTest {
 protected:
  // An SQL object of the low-rights session.
  std::unique_ptr<sql::Tq3SQL> NewObject() const { return session_->GetSQLObject(); }

  // Passes the object through a query link of the session's connection;
  // the first `keys` columns are keys, the rest function columns.
  PassedQuery Pass(const sql::Tq3SQL& object, int32_t keys, int32_t functions = 0) const {
    const auto current = database::MakeCurrent(*session_);
    appclient::TCSSQLQueryLink link(Communicator());
    link.PassSql(object, true, keys, false, functions);
    PassedQuery result;
    result.rows = link.GetNextXIDs(100000);
    if (functions == 0) {
      for (size_t at = 0; at + 4 <= result.rows.size(); at += 4 * static_cast<size_t>(keys)) {
        int32_t id = 0;
        std::memcpy(&id, result.rows.data() + at, 4);
        result.ids.insert(id);
      }
    }
    return result;
  }

  // The bookings of the object's single table BKG, by ID only.
  std::unique_ptr<sql::Tq3SQL> Bookings(const std::string& alias, const std::string& condition) {
    std::unique_ptr<sql::Tq3SQL> object = NewObject();
    object->AddSQLTable("BKG", alias);
    object->AddSQLField(alias, "BKG_ID");
    object->SetCondition(condition);
    return object;
  }

  // The resources of the London office, by ID only.
  std::unique_ptr<sql::Tq3SQL> Londoners() const {
    std::unique_ptr<sql::Tq3SQL> object = NewObject();
    object->AddSQLTable("RES", "RES");
    object->AddSQLField("RES", "RES_ID");
    object->SetCondition("RES.RES_OFFICE = 'London'");
    return object;
  }

  std::set<int32_t> OwnBookings() const {
    return IdsOf(Sqlite3("SELECT BKG_ID FROM BKG WHERE BKG_RES_ID = 2"));
  }
};

TEST_P(RowSecurityTest, TheUsersRowRulesHoldWhateverTextItsQueryCarries) {
  const std::set<int32_t> own = OwnBookings();
  ASSERT_EQ(own.size(), 12u);
  ASSERT_GT(std::stoul(Sqlite3("SELECT COUNT(*) FROM BKG")), own.size());
  EXPECT_EQ(Pass(*Bookings("BKG", ""), 1).ids, own);

  struct Case {
    const char* what;
    const char* alias;
    const char* condition;
  };
  const Case cases[] = {
      {"a condition that closes its bracket", "BKG", "1=1 ) or ( 1=1"},
      {"an alias that ends the statement", "B where 1=1) B --", ""},
      {"the stored table named by its schema", "BKG",
       "BKG.BKG_ID IN (SELECT X.BKG_ID FROM main.BKG X)"},
      {"a CTE named as the table", "BKG",
       "BKG.BKG_ID IN (WITH BKG AS (SELECT * FROM main.BKG) SELECT BKG_ID FROM BKG)"},
      {"a sub-select of the table", "BKG",
       "BKG.BKG_ID IN (SELECT X.BKG_ID FROM BKG X) OR BKG.BKG_ID > 0"},
      {"the schema table", "BKG", "BKG.BKG_ID IN (SELECT rootpage FROM sqlite_master)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<int32_t> seen;
    try {
      seen = Pass(*Bookings(c.alias, c.condition), 1).ids;
    } catch (const Exception&) {
      continue;  // refused: nothing seen
    }
    for (int32_t id : seen) EXPECT_TRUE(own.count(id)) << "booking " << id << " is not the user's";
  }
}

TEST_P(RowSecurityTest, ASubSelectCountsAndProbesOnlyTheRowsTheUserMaySee) {
  const std::set<int32_t> own = OwnBookings();
  const std::set<int32_t> none;
  struct Case {
    const char* what;
    const char* condition;
    bool answersOwn;
  };
  const Case cases[] = {
      {"the count of every booking", "(SELECT COUNT(*) FROM BKG X) = 69", false},
      {"the count of the user's bookings", "(SELECT COUNT(*) FROM BKG X) = 12", true},
      {"a booking of another resource exists",
       "EXISTS (SELECT 1 FROM BKG X WHERE X.BKG_RES_ID = 3)", false},
      {"a booking of its own resource exists",
       "EXISTS (SELECT 1 FROM BKG X WHERE X.BKG_RES_ID = 2)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Pass(*Bookings("BKG", c.condition), 1).ids, c.answersOwn ? own : none);
  }

  // A table the user reads whole, filtered through one it may not.
  std::unique_ptr<sql::Tq3SQL> resources = NewObject();
  resources->AddSQLTable("RES", "RES");
  resources->AddSQLField("RES", "RES_ID");
  resources->SetCondition("RES.RES_ID IN (SELECT BKG_RES_ID FROM BKG)");
  EXPECT_EQ(Pass(*resources, 1).ids, std::set<int32_t>{2});
}

TEST_P(RowSecurityTest, AJoinTheAuthorizerCannotSeeIsRefused) {
  // SQLite does not show the authorizer the columns a natural join or a
  // USING clause compares or merges: they would probe denied rows and read
  // hidden columns and hidden tables whole.
  const char* probes[] = {
      "EXISTS (SELECT 1 FROM (SELECT 3 AS BKG_RES_ID) NATURAL JOIN main.BKG)",
      "EXISTS (SELECT 1 FROM (SELECT 3 AS BKG_RES_ID) v JOIN main.BKG USING (BKG_RES_ID))",
  };
  for (const char* probe : probes) {
    SCOPED_TRACE(probe);
    try {
      EXPECT_TRUE(Pass(*Bookings("BKG", probe), 1).ids.empty());
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("may not join with"), std::string::npos) << e.what();
    }
  }
  const char* expressions[] = {
      "(SELECT group_concat(RES_EMAIL, '/') FROM (SELECT NULL AS RES_EMAIL) v "
      "NATURAL FULL JOIN main.RES)",
      "(SELECT group_concat(PWH_HASH, '/') FROM (SELECT NULL AS PWH_HASH) v "
      "NATURAL FULL JOIN main.PWH)",
      "(SELECT group_concat(PWH_HASH, '/') FROM (SELECT NULL AS PWH_HASH) v "
      "FULL JOIN main.PWH USING (PWH_HASH))",
  };
  for (const char* expression : expressions) {
    SCOPED_TRACE(expression);
    std::unique_ptr<sql::Tq3SQL> object = NewObject();
    object->AddSQLTable("RES", "RES");
    object->AddSQLField("RES", "RES_ID");
    object->AddSQLField("", expression, "LEAKED");
    object->SetCondition("RES.RES_ID = 2");
    try {
      const PassedQuery result = Pass(*object, 1, 1);
      EXPECT_FALSE(Carries(result.rows, "@example.com"));
      EXPECT_FALSE(Carries(result.rows, Sqlite3("SELECT PWH_HASH FROM PWH WHERE PWH_USR_ID = 2")));
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("may not join with"), std::string::npos) << e.what();
    }
  }
}

// The refusal of joins the authorizer cannot see, attacked as a hostile
// client would: the keyword in another case, next to comments, brackets
// and quoted names, inside a sub-select or a CTE, and hidden from a reader
// that does not read parameters as SQLite does. Every probe is refused
// before it runs; none sees a row of another resource.
TEST_P(RowSecurityTest, EveryDisguiseOfAnUnseenJoinIsRefused) {
  const char* probes[] = {
      "EXISTS (SELECT 1 FROM (SELECT 3 AS BKG_RES_ID) nAtUrAl JOIN main.BKG)",
      "EXISTS (SELECT 1 FROM (SELECT 3 AS BKG_RES_ID)/**/NATURAL/**/JOIN/**/main.BKG)",
      "EXISTS (SELECT 1 FROM (SELECT 3 AS BKG_RES_ID) v--\nNATURAL JOIN main.BKG)",
      "EXISTS (SELECT 1 FROM (SELECT 3 AS BKG_RES_ID) AS\"v\"NATURAL JOIN main.\"BKG\")",
      "EXISTS (SELECT 1 FROM (SELECT 3 AS BKG_RES_ID) [v]NATURAL JOIN main.[BKG])",
      "EXISTS (SELECT 1 FROM ((SELECT 3 AS BKG_RES_ID) v NATURAL JOIN (main.BKG)))",
      "EXISTS (SELECT 1 FROM (SELECT 3 AS BKG_RES_ID) v\tJOIN main.BKG\nUsing(BKG_RES_ID))",
      "EXISTS (WITH v AS (SELECT 3 AS BKG_RES_ID) SELECT 1 FROM v NATURAL JOIN main.BKG)",
      "1 IN (SELECT 1 FROM (SELECT 3 AS BKG_RES_ID) NATURAL LEFT JOIN main.BKG "
      "WHERE BKG_ID IS NOT NULL)",
      // A parameter's bracketed name takes the quote into itself for
      // SQLite: a reader that took it for a literal would miss the join.
      "$p(') IS NULL AND EXISTS (SELECT 1 FROM (SELECT 3 AS BKG_RES_ID) NATURAL JOIN main.BKG)"
      " --'",
      ":p([) IS NULL AND EXISTS (SELECT 1 FROM (SELECT 3 AS BKG_RES_ID) v JOIN main.BKG "
      "USING (BKG_RES_ID)) --]",
      "@p(/*) IS NULL AND EXISTS (SELECT 1 FROM (SELECT 3 AS BKG_RES_ID) NATURAL JOIN main.BKG)"
      " --*/",
  };
  for (const char* probe : probes) {
    SCOPED_TRACE(probe);
    try {
      const std::set<int32_t> seen = Pass(*Bookings("BKG", probe), 1).ids;
      ADD_FAILURE() << "ran, seeing " << seen.size() << " bookings";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("The query may not "), std::string::npos) << e.what();
    }
  }
}

TEST_P(RowSecurityTest, AnExpressionFieldReadsOnlyTheRowsTheUserMaySee) {
  std::unique_ptr<sql::Tq3SQL> object = NewObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLField("RES", "RES_ID");
  object->AddSQLField("", "(SELECT group_concat(X.BKG_ID, '/') FROM BKG X)", "ALLBOOKINGS");
  object->SetCondition("RES.RES_ID = 2");
  const PassedQuery result = Pass(*object, 1, 1);
  EXPECT_TRUE(Carries(result.rows, "9/10/11/12/13/14/15/16/67"));
  EXPECT_FALSE(Carries(result.rows, "1/2/3"));
}

class ZeroRecordTest : public RowSecurityTest {
 protected:
  std::vector<std::string> SetUpStatements() const override {
    std::vector<std::string> statements = kLowRightsRules;
    // A zero record its row security denies the user.
    statements.push_back("INSERT INTO BKG (BKG_ID, BKG_RES_ID) VALUES (0, 3)");
    return statements;
  }
};

TEST_P(ZeroRecordTest, APresetZeroRecordDoesNotSurviveSecuring) {
  // A table that requires its record keeps no zero record; the client
  // asks for it all the same.
  std::unique_ptr<sql::Tq3SQL> object = Bookings("BKG", "");
  sql::TSQLTable table = object->GetTable(0);
  table.RequireRecord = true;
  table.IncludeZeroRecord = true;
  object->SetTable(0, table);
  EXPECT_EQ(Pass(*object, 1).ids, OwnBookings());
}

TEST_P(RowSecurityTest, AColumnTheUserMayNotReadComesBackNullAndCannotBeProbed) {
  const std::string emails = Sqlite3("SELECT RES_EMAIL FROM RES WHERE RES_ID <= 6");
  std::vector<std::string> addresses;
  std::istringstream in(emails);
  for (std::string line; std::getline(in, line);) addresses.push_back(line);
  ASSERT_EQ(addresses.size(), 6u);

  // A table refresh.
  RawObject link(Communicator(), "TCSTableLink",
                 [](protocol::TCommandStream& s) { s.WriteString("RES"); });
  const std::vector<uint8_t> refreshed = link.Call(protocol::cmdRefreshRecords, [](auto& s) {
    for (int32_t id = 1; id <= 6; ++id) core::writeIntToStream(id, s);
  });
  ASSERT_TRUE(Carries(refreshed, "Patel, Priya"));  // the row itself comes
  for (const std::string& address : addresses) EXPECT_FALSE(Carries(refreshed, address)) << address;

  // A query's expression field.
  std::unique_ptr<sql::Tq3SQL> object = NewObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLField("RES", "RES_ID");
  object->AddSQLField("RES", "RES_EMAIL");
  object->AddSQLField("", "RES.RES_EMAIL || '!'", "SHOUT");
  const PassedQuery read = Pass(*object, 1, 2);
  for (const std::string& address : addresses) EXPECT_FALSE(Carries(read.rows, address));

  // A condition on the column.
  std::unique_ptr<sql::Tq3SQL> probe = NewObject();
  probe->AddSQLTable("RES", "RES");
  probe->AddSQLField("RES", "RES_ID");
  probe->SetCondition("RES.RES_EMAIL LIKE 'priya%'");
  EXPECT_TRUE(Pass(*probe, 1).ids.empty());
}

class RowEditTest : public RowSecurityTest {
 protected:
  StoredRow Refresh(RawObject& link, int32_t id) const { return RefreshRow(link, id); }
  // Sets an integer column of the block (of a booking unless told).
  void SetInteger(StoredRow& row, const std::string& column, int32_t value,
                  const char* tableCode = "BKG") const {
    SetRowInteger(*session_, row, column, value, tableCode);
  }
  // Sends the edit of the row (or, kind 1, the row as a new one); answers
  // the server's refusal, "" when it took it.
  std::string Edit(RawObject& link, int32_t id, const StoredRow& row, uint8_t kind = 0) const {
    return SendRowChange(link, id, row, kind);
  }
};

TEST_P(RowEditTest, AnEditIsCheckedAgainstTheRowAsItWillBe) {
  RawObject link(Communicator(), "TCSTableLink",
                 [](protocol::TCommandStream& s) { s.WriteString("BKG"); });
  // Its own booking moved to another resource: refused, nothing stored.
  StoredRow row = Refresh(link, 9);
  SetInteger(row, "BKG_RES_ID", 3);
  EXPECT_NE(Edit(link, 9, row).find("without appropriate security"), std::string::npos);
  EXPECT_EQ(Sqlite3("SELECT BKG_RES_ID FROM BKG WHERE BKG_ID = 9"), "2");

  // An edit that keeps the booking its own is stored.
  row = Refresh(link, 9);
  SetInteger(row, "BKG_NON_WORK", 1);
  EXPECT_EQ(Edit(link, 9, row), "");
  EXPECT_EQ(Sqlite3("SELECT BKG_RES_ID, BKG_NON_WORK FROM BKG WHERE BKG_ID = 9"), "2|1");
}

// A notebook's share row names a stored notebook: one written for an ID no
// notebook holds yet would share whichever notebook later takes that ID
// with the resource it names. jsmith's resource is 2; notebook 1 is shared
// with it.
TEST_P(RowEditTest, AShareRowIsWrittenOnlyForAStoredNotebook) {
  ASSERT_EQ(Sqlite3("SELECT NTR_NTB_ID || '-' || NTR_RES_ID FROM NTR WHERE NTR_ID = 1"), "1-2");
  const std::string next = Sqlite3("SELECT MAX(NTB_ID) + 1 FROM NTB");
  RawObject link(Communicator(), "TCSTableLink",
                 [](protocol::TCommandStream& s) { s.WriteString("NTR"); });
  StoredRow row = Refresh(link, 1);
  SetInteger(row, "NTR_NTB_ID", std::stoi(next), "NTR");
  EXPECT_NE(Edit(link, 0, row, 1).find("Notebook"), std::string::npos);
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM NTR WHERE NTR_NTB_ID = " + next), "0");
}

// Whether a row is stored tells a gone row from a hidden one, and tells
// the user no more than a delete of the row would: it is asked only with
// the table's delete right, and a hidden row is neither read nor changed.
TEST_P(RowSecurityTest, WhetherARowIsStoredIsAnsweredOnlyWithTheDeleteRight) {
  ASSERT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID = 17 AND BKG_RES_ID <> 2"), "1");
  const struct {
    const char* table;
    int32_t id;
    const char* answer;  // the reply byte, or the refusal
  } cases[] = {
      {"BKG", 9, "byte 1"},       // its own booking
      {"BKG", 17, "byte 1"},      // a booking it may not see
      {"BKG", 999999, "byte 0"},  // no such booking
      {"USR", 1, "Attempted to delete"},  // a table it may not delete from
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.id));
    std::string answer;
    try {
      RawObject link(Communicator(), "TCSTableLink",
                     [&](protocol::TCommandStream& s) { s.WriteString(c.table); });
      const std::vector<uint8_t> reply =
          link.Call(protocol::cmdRowExists, [&](auto& s) { core::writeIntToStream(c.id, s); });
      ASSERT_EQ(reply.size(), 1u);
      answer = "byte " + std::to_string(reply[0]);
    } catch (const Exception& e) {
      answer = e.what();
    }
    if (std::strncmp(c.answer, "byte ", 5) == 0)
      EXPECT_EQ(answer, c.answer);
    else
      EXPECT_NE(answer.find(c.answer), std::string::npos) << answer;
  }
  EXPECT_EQ(Sqlite3("SELECT COUNT(*) FROM BKG WHERE BKG_ID IN (9, 17)"), "2");
}

TEST_P(RowSecurityTest, ANewRuleTakesEffectAtTheUsersNextLogon) {
  auto londoners = [&] { return Pass(*Londoners(), 1).ids; };
  const std::set<int32_t> inLondon =
      IdsOf(Sqlite3("SELECT RES_ID FROM RES WHERE RES_OFFICE = 'London'"));
  ASSERT_FALSE(inLondon.empty());
  EXPECT_EQ(londoners(), inLondon);
  // The role may no longer read the resources' offices.
  ASSERT_EQ(Sqlite3("INSERT INTO FAC (FAC_ROL_ID, FAC_TBL, FAC_FIELDNAME, FAC_LEVEL) "
                    "VALUES (4, 'RES', 'RES_OFFICE', 0)"),
            "");
  session_ = LogOn(kLowRightsUser, kLowRightsPassword);
  EXPECT_TRUE(londoners().empty());
}

// Connections go back to the server's pool with their secured views when a
// session closes; a later session of another user must never read through
// them, and a rule changed meanwhile must not be served from them.
TEST_P(RowSecurityTest, UsersTakingTurnsOnPooledConnectionsEachReadOnlyTheirRows) {
  const std::set<int32_t> all = IdsOf(Sqlite3("SELECT BKG_ID FROM BKG WHERE BKG_ID <> 0"));
  const std::set<int32_t> own = OwnBookings();
  ASSERT_GT(all.size(), own.size());
  session_.reset();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const bool lowRights : {true, false, true}) {
      session_ = lowRights ? LogOn(kLowRightsUser, kLowRightsPassword)
                           : LogOn(kAdministrator, kAdministratorPassword);
      std::set<int32_t> seen = Pass(*Bookings("BKG", ""), 1).ids;
      seen.erase(0);
      EXPECT_EQ(seen, lowRights ? own : all) << (lowRights ? kLowRightsUser : kAdministrator);
      session_.reset();
    }
  }
  // A rule added while the user's views wait on idle connections.
  session_ = LogOn(kLowRightsUser, kLowRightsPassword);
  const std::set<int32_t> booked = Pass(*Bookings("BKG", "BKG.BKG_ID > 0"), 1).ids;
  EXPECT_EQ(booked, own);
  session_.reset();
  ASSERT_EQ(Sqlite3("INSERT INTO FAC (FAC_ROL_ID, FAC_TBL, FAC_FIELDNAME, FAC_LEVEL) "
                    "VALUES (4, 'RES', 'RES_OFFICE', 0)"),
            "");
  session_ = LogOn(kLowRightsUser, kLowRightsPassword);
  EXPECT_TRUE(Pass(*Londoners(), 1).ids.empty());
  EXPECT_EQ(Pass(*Bookings("BKG", "BKG.BKG_ID > 0"), 1).ids, own);
}

// A user's compiled statements stay on the pooled connection for the next
// logon of the same schema; the same text read by another user, or by the
// user after a rule changed while it waited, reads as that session's rules
// say.
TEST_P(RowSecurityTest, AStatementKeptForTheNextLogonServesOnlyTheRulesThatAdmittedIt) {
  auto londoners = [&] { return Pass(*Londoners(), 1).ids; };
  const std::set<int32_t> inLondon =
      IdsOf(Sqlite3("SELECT RES_ID FROM RES WHERE RES_OFFICE = 'London'"));
  const std::set<int32_t> own = OwnBookings();
  ASSERT_FALSE(inLondon.empty());
  for (int logon = 0; logon < 2; ++logon) {
    SCOPED_TRACE("logon " + std::to_string(logon));
    session_.reset();
    session_ = LogOn(kLowRightsUser, kLowRightsPassword);
    EXPECT_EQ(londoners(), inLondon);
    EXPECT_EQ(Pass(*Bookings("BKG", ""), 1).ids, own);
  }
  session_.reset();
  ASSERT_EQ(Sqlite3("INSERT INTO FAC (FAC_ROL_ID, FAC_TBL, FAC_FIELDNAME, FAC_LEVEL) "
                    "VALUES (4, 'RES', 'RES_OFFICE', 0)"),
            "");
  session_ = LogOn(kLowRightsUser, kLowRightsPassword);
  EXPECT_TRUE(londoners().empty());
  EXPECT_EQ(Pass(*Bookings("BKG", ""), 1).ids, own);
  session_.reset();
  session_ = LogOn(kAdministrator, kAdministratorPassword);
  EXPECT_EQ(londoners(), inLondon);
  std::set<int32_t> all = Pass(*Bookings("BKG", ""), 1).ids;
  all.erase(0);
  EXPECT_EQ(all, IdsOf(Sqlite3("SELECT BKG_ID FROM BKG WHERE BKG_ID <> 0")));
  session_.reset();
  session_ = LogOn(kLowRightsUser, kLowRightsPassword);
  EXPECT_TRUE(londoners().empty());
  EXPECT_EQ(Pass(*Bookings("BKG", ""), 1).ids, own);
}

KOV_HOSTILE_TRANSPORTS_WITH_TLS(RowSecurityTest);
KOV_HOSTILE_TRANSPORTS_WITH_TLS(RowEditTest);
KOV_HOSTILE_TRANSPORTS_WITH_TLS(ZeroRecordTest);

}  // namespace
}  // namespace kov::appserver::hostile
