// Changes posted through a query whose columns include calculated ones (an
// expression the server works out, which belongs to no table row): edits,
// inserts, deletes and a batch of edits write the table columns alone, and
// the query read again shows each calculated column as the server works it
// out from the stored row; a write into a calculated column is refused at
// once and leaves the row as it was; a query that reads its table past the
// record cache, whose stored columns travel in the rows as calculated ones
// do, refuses its post. The sqlite3 program is the oracle.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "appclient/driver/dist_query.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/record_settings.h"
#include "sql/query.h"
#include "sql/sql_object.h"

// Its own namespace: the test programs are built as unity files.
namespace kov::appserver::datapath_test::calculated_columns_post {
namespace {

constexpr int kRows = 40;

// SBK rows 1 to kRows of bookings 1 to 3, a start null on every fifth.
std::vector<std::string> SubBookings() {
  return {
      "DELETE FROM SBK; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
      "i < " +
      std::to_string(kRows) +
      ") INSERT INTO SBK (SBK_ID, SBK_BKG_ID, SBK_DATE, SBK_TIME, SBK_START, SBK_END, "
      "SBK_CHANGE_COUNT) SELECT i, i % 3 + 1, 45000 + i, 60, CASE WHEN i % 5 = 0 THEN NULL "
      "ELSE 40 * i END, 600 + i, 1 FROM n"};
}

enum class Kind { Integer, Float, Text };

// A column of a query shape: a stored column (table and name) or a
// calculated one (its expression as the client writes it and as the sqlite3
// program reads it from the stored row).
struct Column {
  const char* name;
  Kind kind;
  const char* table = "";       // a stored column's table
  const char* expression = "";  // a calculated column's, over the query's aliases
  const char* oracle = "";      // the same over the stored columns, for sqlite3
  bool Calculated() const { return *expression != '\0'; }
};

const Column kId{"SBK_ID", Kind::Integer, "SBK"};
const Column kStart{"SBK_START", Kind::Integer, "SBK"};
const Column kEnd{"SBK_END", Kind::Integer, "SBK"};
const Column kBooking{"SBK_BKG_ID", Kind::Integer, "SBK"};
const Column kStatus{"BKG_STATUS", Kind::Text, "BKG"};
const Column kQuarter{"Q", Kind::Float, "", "SBK.SBK_START * 2 + 0.25", "SBK_START * 2 + 0.25"};
const Column kBand{"BAND", Kind::Text, "",
                   "CASE WHEN SBK.SBK_START IS NULL THEN 'none' WHEN SBK.SBK_START < 150 THEN "
                   "'early' ELSE 'late' END",
                   "CASE WHEN SBK_START IS NULL THEN 'none' WHEN SBK_START < 150 THEN 'early' "
                   "ELSE 'late' END"};
// Named as the flags an insert sets to 0 in a table's own columns.
const Column kFlags{"CALC_PROTECTEDFIELDS", Kind::Integer, "", "SBK.SBK_ID * 0", "SBK_ID * 0"};
const Column kSpan{"SPAN", Kind::Integer, "", "SBK.SBK_END - BKG.BKG_ID", "SBK_END - BKG_ID"};

struct Shape {
  const char* name;
  std::vector<Column> columns;
  bool joined = false;  // SBK joined to its booking
};

const Shape kShapes[] = {
    {"NumberLast", {kId, kStart, kEnd, kBooking, kQuarter}},
    {"TextFirst", {kBand, kId, kStart, kEnd, kBooking, kFlags}},
    {"TwoInTheMiddle", {kId, kQuarter, kStart, kBand, kEnd, kBooking}},
    {"Joined", {kId, kStart, kSpan, kStatus, kEnd, kBooking, kQuarter}, true},
};

std::string Fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// The current row in the shape's columns, as the sqlite3 query below shows it.
std::string ShowRow(schema::TQ3DataSet& ds, const Shape& shape) {
  std::string line;
  for (const Column& column : shape.columns) {
    schema::TField& field = ds.FieldByName(column.name);
    std::string value;
    if (field.IsNull()) {
      value = "null";
    } else if (column.kind == Kind::Integer) {
      value = std::to_string(field.AsInteger());
    } else if (column.kind == Kind::Float) {
      value = Fixed(field.AsFloat());
    } else {
      value = field.AsString();
    }
    line += (line.empty() ? "" : "|") + std::string(column.name) + "=" + value;
  }
  return line;
}

class CalculatedColumnsPostTest : public ::testing::TestWithParam<Transport> {
 protected:
  CalculatedColumnsPostTest() : folder_("calculated_columns_post"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, SubBookings());
    session_ = LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  }
  ~CalculatedColumnsPostTest() override {
    session_.reset();
    server_.reset();
  }

  // Every SBK row in the shape, in ID order; pastTheCache: SBK's rows read
  // past the record cache, every column travelling in the rows.
  void Open(sql::Tq3Query& query, const Shape& shape, bool pastTheCache = false) {
    std::unique_ptr<sql::Tq3SQL> object = session_->GetSQLObject();
    object->AddSQLTable("SBK", "SBK", false, std::string(), pastTheCache);
    if (shape.joined) {
      object->AddSQLTable("BKG", "BKG");
      object->AddSQLJoin("SBK", "SBK_BKG_ID", "BKG", "BKG_ID");
    }
    for (const Column& column : shape.columns) {
      if (column.Calculated()) {
        object->AddSQLField("", column.expression, column.name);
      } else {
        object->AddSQLField(column.table, column.name);
      }
    }
    object->AddSQLSortField("SBK", "SBK_ID");
    query.GenerateSQLFromSqlObject(*object);
    query.Open();
  }

  // Every row as the query shows it.
  std::vector<std::string> Read(const Shape& shape) {
    auto current = database::MakeCurrent(*session_);
    std::unique_ptr<sql::Tq3Query> query = session_->GetQuery();
    sql::TQueryReturn giveBack(query);
    Open(*query, shape);
    std::vector<std::string> rows;
    for (schema::TQ3DataSet& row : static_cast<appclient::Tq3DistQuery&>(*query).Dataset().Rows())
      rows.push_back(ShowRow(row, shape));
    query->Close();
    return rows;
  }

  // Every row as the sqlite3 program reads it from the file.
  std::vector<std::string> Stored(const Shape& shape) {
    std::string select = "SELECT ''";
    for (const Column& column : shape.columns) {
      std::string value =
          column.Calculated() ? std::string("(") + column.oracle + ")" : std::string(column.name);
      if (column.kind == Kind::Float)
        value = "CASE WHEN " + value + " IS NULL THEN NULL ELSE printf('%.6f', " + value + ") END";
      select += " || '" + std::string(&column == &shape.columns.front() ? "" : "|") + column.name +
                "=' || ifnull(" + value + ", 'null')";
    }
    const std::string from =
        shape.joined ? " FROM SBK JOIN BKG ON BKG_ID = SBK_BKG_ID" : " FROM SBK";
    return Lines(demo_test::Sqlite3(server_->DatabasePath(), select + from + " ORDER BY SBK_ID"));
  }

  std::string StoredRow(int id) {
    return demo_test::Sqlite3(
        server_->DatabasePath(),
        "SELECT SBK_ID, ifnull(SBK_START, 'null'), SBK_END, SBK_BKG_ID, SBK_CHANGE_COUNT FROM SBK "
        "WHERE SBK_ID = " +
            std::to_string(id));
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
  std::unique_ptr<database::TQ3Database> session_;
};

// What a test does through the query, and what the file then holds.
enum class Action { EditAndPost, Insert, Delete, BatchOfEdits };
const char* ActionName(Action action) {
  switch (action) {
    case Action::EditAndPost:
      return "EditAndPost";
    case Action::Insert:
      return "Insert";
    case Action::Delete:
      return "Delete";
    case Action::BatchOfEdits:
      return "BatchOfEdits";
  }
  return "";
}

// Moves to the row of that SBK_ID.
void MoveTo(schema::TQ3DataSet& ds, int id) {
  for (ds.First(); !ds.Eof(); ds.Next())
    if (ds.FieldByName("SBK_ID").AsInteger() == id) return;
  FAIL() << "no row " << id;
}

// A row as the setup wrote it, in StoredRow's form, with its start and
// change count as given.
std::string SetUpRow(int id, const std::string& start, int changeCount) {
  return std::to_string(id) + "|" + start + "|" + std::to_string(600 + id) + "|" +
         std::to_string(id % 3 + 1) + "|" + std::to_string(changeCount);
}

// Each shape and action: the change reaches the file, the dataset shows the
// table columns written, and the query read again matches the file,
// calculated columns included. Each case changes rows of its own.
TEST_P(CalculatedColumnsPostTest, ChangesThroughAQueryWithCalculatedColumnsWriteTheTableColumns) {
  int caseNumber = 0;
  for (const Shape& shape : kShapes) {
    for (Action action :
         {Action::EditAndPost, Action::Insert, Action::Delete, Action::BatchOfEdits}) {
      // Only edits go through a join: an insert has no one table to go to,
      // and a delete deletes the booking's row as well.
      if (shape.joined && (action == Action::Insert || action == Action::Delete)) continue;
      SCOPED_TRACE(std::string(shape.name) + " " + ActionName(action));
      const int a = 2 * caseNumber + 1, b = 2 * caseNumber + 2;
      ++caseNumber;
      ASSERT_LE(b, kRows);
      auto current = database::MakeCurrent(*session_);
      std::unique_ptr<sql::Tq3Query> query = session_->GetQuery();
      sql::TQueryReturn giveBack(query);
      Open(*query, shape);
      schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
      switch (action) {
        case Action::EditAndPost: {
          MoveTo(ds, a);
          ds.Edit();
          ds.FieldByName("SBK_START").SetAsInteger(4321);
          ds.FieldByName("SBK_END").SetAsInteger(5000);
          ds.Post();
          EXPECT_EQ(ds.FieldByName("SBK_ID").AsInteger(), a);
          EXPECT_EQ(ds.FieldByName("SBK_START").AsInteger(), 4321);
          EXPECT_EQ(ds.FieldByName("SBK_END").AsInteger(), 5000);
          EXPECT_EQ(StoredRow(a),
                    std::to_string(a) + "|4321|5000|" + std::to_string(a % 3 + 1) + "|2");
          break;
        }
        case Action::Insert: {
          const int start = 7000 + caseNumber;
          session_->StartTransaction(false);
          ds.Insert();
          ds.FieldByName("SBK_START").SetAsInteger(start);
          ds.FieldByName("SBK_END").SetAsInteger(88);
          ds.FieldByName("SBK_BKG_ID").SetAsInteger(2);
          ds.Post();
          session_->Commit();
          EXPECT_EQ(ds.FieldByName("SBK_START").AsInteger(), start);
          EXPECT_EQ(demo_test::Sqlite3(server_->DatabasePath(),
                                       "SELECT count(*), min(SBK_ID) > " + std::to_string(kRows) +
                                           " FROM SBK WHERE SBK_START = " + std::to_string(start) +
                                           " AND SBK_END = 88 AND SBK_BKG_ID = 2"),
                    "1|1");
          break;
        }
        case Action::Delete: {
          MoveTo(ds, a);
          ds.Delete();
          EXPECT_EQ(StoredRow(a), "");
          EXPECT_EQ(StoredRow(b), SetUpRow(b, b % 5 == 0 ? "null" : std::to_string(40 * b), 1));
          break;
        }
        case Action::BatchOfEdits: {
          session_->StartTransaction(false);
          ds.BatchEdit();
          for (int id : {a, b}) {
            MoveTo(ds, id);
            ds.Edit();
            ds.FieldByName("SBK_START").SetAsInteger(1000 + id);
            ds.Post();
          }
          ds.BatchPost();
          session_->Commit();
          EXPECT_EQ(StoredRow(a), SetUpRow(a, std::to_string(1000 + a), 2));
          EXPECT_EQ(StoredRow(b), SetUpRow(b, std::to_string(1000 + b), 2));
          break;
        }
      }
      query->Close();
      EXPECT_EQ(Read(shape), Stored(shape));
    }
  }
}

// The message of what the call raises; empty when it raises nothing.
template <class Call>
std::string Refusal(Call call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// Every write into a calculated column, while editing or inserting, is
// refused at once and leaves nothing pending: the row reads as before and a
// post afterwards writes only the table column set beside it.
TEST_P(CalculatedColumnsPostTest, AWriteIntoACalculatedColumnIsRefusedAtOnce) {
  auto current = database::MakeCurrent(*session_);
  int id = 1;
  for (const Shape& shape : kShapes) {
    for (const Column& column : shape.columns) {
      if (!column.Calculated()) continue;
      SCOPED_TRACE(std::string(shape.name) + " " + column.name);
      const std::string expected = "Field '" + std::string(column.name) + "' cannot be modified";
      std::unique_ptr<sql::Tq3Query> query = session_->GetQuery();
      sql::TQueryReturn giveBack(query);
      Open(*query, shape);
      schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
      MoveTo(ds, id);
      const std::string before = ShowRow(ds, shape);
      // The setter of the column's kind, the general one, and a clear.
      std::vector<std::function<void(schema::TField&)>> writes{
          [](schema::TField& f) { f.Clear(); }};
      switch (column.kind) {
        case Kind::Integer:
          writes.push_back([](schema::TField& f) { f.SetAsInteger(12); });
          writes.push_back([](schema::TField& f) { f.SetAsVariant(core::Variant(13)); });
          break;
        case Kind::Float:
          writes.push_back([](schema::TField& f) { f.SetAsFloat(1.5); });
          writes.push_back([](schema::TField& f) { f.SetAsVariant(core::Variant(2.5)); });
          break;
        case Kind::Text:
          writes.push_back([](schema::TField& f) { f.SetAsString("late"); });
          writes.push_back([](schema::TField& f) { f.SetAsVariant(core::Variant("none")); });
          break;
      }
      ds.Edit();
      for (const auto& write : writes)
        EXPECT_EQ(Refusal([&] { write(ds.FieldByName(column.name)); }), expected);
      EXPECT_EQ(ShowRow(ds, shape), before);
      ds.FieldByName("SBK_END").SetAsInteger(3000 + id);
      ds.Post();
      EXPECT_EQ(StoredRow(id),
                std::to_string(id) + "|" + (id % 5 == 0 ? "null" : std::to_string(40 * id)) + "|" +
                    std::to_string(3000 + id) + "|" + std::to_string(id % 3 + 1) + "|2");
      if (!shape.joined) {
        ds.Insert();
        for (const auto& write : writes)
          EXPECT_EQ(Refusal([&] { write(ds.FieldByName(column.name)); }), expected);
        ds.Cancel();
      }
      query->Close();
      EXPECT_EQ(Read(shape), Stored(shape));
      ++id;
    }
  }
}

// A query that reads its table past the record cache holds no table rows:
// its stored columns may be edited (and the edit cancelled), but a post is
// refused, naming the column, and writes nothing; its calculated column is
// refused at once as in any query.
TEST_P(CalculatedColumnsPostTest, AQueryReadPastTheRecordCacheRefusesItsPost) {
  auto current = database::MakeCurrent(*session_);
  const Shape& shape = kShapes[0];
  std::unique_ptr<sql::Tq3Query> query = session_->GetQuery();
  sql::TQueryReturn giveBack(query);
  Open(*query, shape, true);
  schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  MoveTo(ds, 4);
  const std::string before = ShowRow(ds, shape);
  ds.Edit();
  EXPECT_EQ(Refusal([&] { ds.FieldByName("Q").SetAsFloat(1.5); }), "Field 'Q' cannot be modified");
  ds.FieldByName("SBK_START").SetAsInteger(999);
  EXPECT_EQ(ds.FieldByName("SBK_START").AsInteger(), 999);
  EXPECT_EQ(Refusal([&] { ds.Post(); }),
            "Field 'SBK_START' cannot be posted: the query reads its table past the record cache");
  ds.Cancel();
  EXPECT_EQ(ShowRow(ds, shape), before);
  query->Close();
  EXPECT_EQ(StoredRow(4), SetUpRow(4, "160", 1));
}

// With [Security] TestChanged a write is compared with the edited row's
// value as it stands, whatever an earlier read of another row left in the
// field: a real change is posted, a write of the value the row holds is not
// (its change count stays), a calculated column included.
TEST_P(CalculatedColumnsPostTest, WithTestChangedAWriteIsComparedWithTheEditedRowsValue) {
  const schema::TRecordLayerSettings saved = schema::RecordLayerSettings();
  schema::TRecordLayerSettings testChanged = saved;
  testChanged.TestChanged = true;
  schema::SetRecordLayerSettings(testChanged);
  struct Restore {
    const schema::TRecordLayerSettings& saved;
    ~Restore() { schema::SetRecordLayerSettings(saved); }
  } restore{saved};

  struct Case {
    const char* what;
    int readFirst;  // a row whose value of the column is read as a Variant first; 0: none
    int row;
    const char* column;
    std::function<void(schema::TField&)> write;
    std::string stored;  // the row afterwards, in StoredRow's form
  };
  const auto set = [](int value) { return [value](schema::TField& f) { f.SetAsInteger(value); }; };
  const auto clear = [](schema::TField& f) { f.Clear(); };
  const Case cases[] = {
      {"the value another row read before holds", 1, 2, "SBK_END", set(601), "2|80|601|3|2"},
      {"the row's own value", 3, 4, "SBK_END", set(604), SetUpRow(4, "160", 1)},
      {"null over null", 0, 5, "SBK_START", clear, SetUpRow(5, "null", 1)},
      {"over null the value another row holds", 6, 10, "SBK_START", set(240),
       SetUpRow(10, "240", 2)},
      {"null over a value", 0, 7, "SBK_START", clear, SetUpRow(7, "null", 2)},
      {"a calculated column's own value", 0, 8, "Q",
       [](schema::TField& f) { f.SetAsFloat(f.AsFloat()); }, SetUpRow(8, "320", 1)},
  };
  auto current = database::MakeCurrent(*session_);
  const Shape& shape = kShapes[2];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<sql::Tq3Query> query = session_->GetQuery();
    sql::TQueryReturn giveBack(query);
    Open(*query, shape);
    schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
    schema::TField& field = ds.FieldByName(c.column);
    if (c.readFirst != 0) {
      MoveTo(ds, c.readFirst);
      field.AsVariant();
    }
    MoveTo(ds, c.row);
    ds.Edit();
    field.AsFloat();  // shown as an editor would, read in place
    c.write(field);
    ds.Post();
    query->Close();
    EXPECT_EQ(StoredRow(c.row), c.stored);
  }
  EXPECT_EQ(Read(shape), Stored(shape));
}

INSTANTIATE_TEST_SUITE_P(Transports, CalculatedColumnsPostTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test::calculated_columns_post
