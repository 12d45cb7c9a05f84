#pragma once

// Running SQL objects through a "DST" session of the data path fixture and
// reading their rows as text, to compare with what the sqlite3 program
// prints for the same question.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../demo/demo_support.h"
#include "appclient/driver/dist_database.h"
#include "appclient/driver/dist_query.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "datapath_fixture.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver::datapath_test {

// Each row of the dataset as its columns' texts joined by "|".
inline std::vector<std::string> Rows(schema::TQ3DataSet& ds,
                                     const std::vector<std::string>& columns) {
  std::vector<std::string> rows;
  for (schema::TQ3DataSet& row : ds.Rows()) {
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) line += "|";
      line += row.FieldByName(columns[i]).AsString();
    }
    rows.push_back(line);
  }
  return rows;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The bookings' IDs and resources as "ID|resource" lines in ID order, as the
// sqlite3 program reads them from the database file: all of them, as
// Administrator reads them, and resource 2's, the only ones jsmith reads.
struct ExpectedBookings {
  std::vector<std::string> all;
  std::vector<std::string> own;
};

inline ExpectedBookings StoredBookings(const std::string& db) {
  return {Lines(demo_test::Sqlite3(db, "SELECT BKG_ID, BKG_RES_ID FROM BKG ORDER BY BKG_ID")),
          Lines(demo_test::Sqlite3(
              db, "SELECT BKG_ID, BKG_RES_ID FROM BKG WHERE BKG_RES_ID = 2 ORDER BY BKG_ID"))};
}

// Resources with their grade's name, and two expressions the server
// computes, ordered by ID.
inline std::unique_ptr<sql::Tq3SQL> ResourcesWithGrades(database::TQ3Database& session) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("RES", "RES");
  object->AddSQLTable("GRD", "GRD");
  object->AddSQLJoin("RES", "RES_GRD_ID", "GRD", "GRD_ID");
  object->AddSQLField("RES", "RES_ID");
  object->AddSQLField("RES", "RES_DESCR");
  object->AddSQLField("GRD", "GRD_DESCR");
  object->AddSQLField("", "RES.RES_OFFICE || '!'", "SHOUT");
  object->AddSQLField("", "RES.RES_ID * 10", "TENFOLD");
  object->AddSQLSortField("RES", "RES_ID");
  return object;
}

struct QueryRun {
  std::vector<std::string> rows;
  int64_t messages = 0;
};

// Opens the object through a query of the session (current on the thread
// meanwhile) and reads the named columns of every row.
inline QueryRun RunQuery(database::TQ3Database& session, sql::Tq3SQL& object,
                         const std::vector<std::string>& columns) {
  auto current = database::MakeCurrent(session);
  const int64_t before = gMessagesThisThread;
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(object);
  query->Open();
  QueryRun run;
  run.rows = Rows(static_cast<appclient::Tq3DistQuery&>(*query).Dataset(), columns);
  run.messages = gMessagesThisThread - before;
  query->Close();
  return run;
}

// A query of the session opened on the object and held open until it goes
// out of scope, the session current on the thread meanwhile: its rows stay
// readable while other sessions work.
class HeldQuery {
 public:
  HeldQuery(database::TQ3Database& session, sql::Tq3SQL& object)
      : current_(&session), query_(session.GetQuery()), giveBack_(query_) {
    query_->GenerateSQLFromSqlObject(object);
    query_->Open();
  }
  HeldQuery(const HeldQuery&) = delete;
  HeldQuery& operator=(const HeldQuery&) = delete;

  schema::TQ3DataSet& Dataset() { return static_cast<appclient::Tq3DistQuery&>(*query_).Dataset(); }
  void Close() { query_->Close(); }

 private:
  database::CurrentSessionScope current_;
  std::unique_ptr<sql::Tq3Query> query_;
  sql::TQueryReturn giveBack_;
};

// Runs `change` on a dataset over the table's rows that `condition` picks,
// in a transaction of the session; answers the refusal, "" when committed.
template <typename Change>
std::string ChangeRows(database::TQ3Database& session, const std::string& table,
                       const std::string& condition, Change change) {
  auto current = database::MakeCurrent(session);
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable(table, table);
  object->SetCondition(condition);
  std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
  sql::TQueryReturn giveBack(query);
  query->GenerateSQLFromSqlObject(*object);
  query->Open();
  session.StartTransaction(false);
  try {
    change(static_cast<appclient::Tq3DistQuery&>(*query).Dataset());
    session.Commit();
  } catch (const std::exception& e) {
    if (session.GetInTransaction()) session.Rollback();
    query->Close();
    return e.what();
  }
  query->Close();
  return "";
}

}  // namespace kov::appserver::datapath_test
