// Travelling rows read while the dataset moves back and forth: forwards,
// backwards, jumps to a row number, to the first and last rows, with the
// kinds of read (integer, float, date, text, null test) taking turns at
// being a row's first; two queries of different column layouts read in
// turns; a query closed and opened again in another layout after the file
// changed; a row's pending edit. Each row must read as the sqlite3 program
// reads it from the same file, and each typed read as its value read the
// general way (AsVariant).

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "appclient/driver/dist_query.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

// Its own namespace: the test programs are built as unity files.
namespace kov::appserver::datapath_test::travelling_moves {
namespace {

constexpr int kRows = 40;

// SBK rows 1 to kRows, a start null on every seventh and a date null on
// every eleventh.
std::vector<std::string> MovesSetUp() {
  return {
      "DELETE FROM SBK; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
      "i < " +
      std::to_string(kRows) +
      ") INSERT INTO SBK (SBK_ID, SBK_BKG_ID, SBK_DATE, SBK_TIME, SBK_START, SBK_END, "
      "SBK_CHANGE_COUNT) SELECT i, i % 97 + 1, CASE WHEN i % 11 = 0 THEN NULL ELSE 45000 + i "
      "* 1.5 END, 60, CASE WHEN i % 7 = 0 THEN NULL ELSE 480 - i * 37 END, 540 + i, 1 FROM "
      "n"};
}

// A text of every kind by ID: null, empty, accented, short and long.
std::string TextOf(const std::string& id) {
  return "CASE " + id + " % 5 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN 'Zürich ✓ ' || " + id +
         " ELSE substr('" + std::string(300, 'x') + "', 1, " + id + " * 7 % 300) END";
}

// What a column is and how a row shows it.
enum class Kind { Integer, Date, Text, Float };
struct Column {
  const char* name;
  Kind kind;
};
const Column kId{"SBK_ID", Kind::Integer};
const Column kStart{"SBK_START", Kind::Integer};
const Column kEnd{"SBK_END", Kind::Integer};
const Column kDate{"SBK_DATE", Kind::Date};
const Column kText{"T", Kind::Text};
const Column kQuarter{"Q", Kind::Float};

using Layout = std::vector<Column>;

std::string Fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// One column of the current row as the sqlite3 query below shows it, each
// typed read checked against the value read the general way.
std::string Show(const schema::TField& field, Kind kind) {
  const core::Variant general = field.AsVariant();
  switch (kind) {
    case Kind::Integer:
      EXPECT_EQ(field.AsInteger(), general.IsNull() ? 0 : general.AsInteger()) << field.FieldName();
      EXPECT_EQ(field.IsNull(), general.IsNull()) << field.FieldName();
      return field.IsNull() ? "null" : std::to_string(field.AsInteger());
    case Kind::Date:
      EXPECT_EQ(field.AsDateTime(), general.IsNull() ? 0 : general.AsDate()) << field.FieldName();
      EXPECT_EQ(field.IsNull(), general.IsNull()) << field.FieldName();
      return field.IsNull() ? "null" : Fixed(field.AsFloat());
    case Kind::Text:
      EXPECT_EQ(field.AsString(), general.IsNull() ? "" : general.AsString()) << field.FieldName();
      return field.AsString();
    case Kind::Float:
      EXPECT_EQ(field.AsFloat(), general.IsNull() ? 0 : general.AsDouble()) << field.FieldName();
      return Fixed(field.AsFloat());
  }
  return {};
}

// The current row as "name=value" in the layout's order, its columns read
// starting from the one at `first`, so that each kind of read is in turn a
// row's first read.
std::string ShowRow(schema::TQ3DataSet& ds, const Layout& layout, size_t first) {
  std::vector<std::string> shown(layout.size());
  for (size_t k = 0; k < layout.size(); ++k) {
    const size_t c = (first + k) % layout.size();
    shown[c] = Show(ds.FieldByName(layout[c].name), layout[c].kind);
  }
  std::string line;
  for (size_t c = 0; c < layout.size(); ++c)
    line += (c ? "|" : "") + std::string(layout[c].name) + "=" + shown[c];
  return line;
}

class TravellingMovesTest : public ::testing::TestWithParam<Transport> {
 protected:
  TravellingMovesTest() : folder_("travelling_moves"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, MovesSetUp());
    session_ = LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  }
  ~TravellingMovesTest() override {
    session_.reset();
    server_.reset();
  }

  // A query of every SBK row in ID order in the layout, every column
  // travelling.
  void OpenIn(sql::Tq3Query& query, const Layout& layout) {
    std::unique_ptr<sql::Tq3SQL> object = session_->GetSQLObject();
    object->AddSQLTable("SBK", "SBK", false, std::string(), true);
    for (const Column& column : layout) {
      if (std::string(column.name) == kText.name) {
        object->AddSQLField("", TextOf("SBK.SBK_ID"), "T");
      } else if (std::string(column.name) == kQuarter.name) {
        object->AddSQLField("", "SBK.SBK_ID + 0.25", "Q");
      } else {
        object->AddSQLField("SBK", column.name);
      }
    }
    object->AddSQLSortField("SBK", "SBK_ID");
    query.GenerateSQLFromSqlObject(*object);
    query.Open();
  }

  // The rows in the layout by ID, as the sqlite3 program reads them.
  std::map<int, std::string> Stored(const Layout& layout) {
    std::string select = "SELECT SBK_ID";
    for (const Column& column : layout) {
      std::string value;
      if (std::string(column.name) == kText.name) {
        value = "ifnull(" + TextOf("SBK_ID") + ", '')";
      } else if (std::string(column.name) == kQuarter.name) {
        value = "printf('%.6f', SBK_ID + 0.25)";
      } else if (column.kind == Kind::Date) {
        value = "CASE WHEN SBK_DATE IS NULL THEN 'null' ELSE printf('%.6f', SBK_DATE) END";
      } else {
        value = "ifnull(" + std::string(column.name) + ", 'null')";
      }
      select += ", '" + std::string(column.name) + "=' || " + value;
    }
    std::map<int, std::string> rows;
    for (const std::string& line :
         Lines(demo_test::Sqlite3(server_->DatabasePath(), select + " FROM SBK ORDER BY SBK_ID"))) {
      const size_t bar = line.find('|');
      rows[std::stoi(line.substr(0, bar))] = line.substr(bar + 1);
    }
    return rows;
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
  std::unique_ptr<database::TQ3Database> session_;
};

const Layout kLayoutA{kId, kStart, kDate, kText, kQuarter};
const Layout kLayoutB{kQuarter, kDate, kText, kEnd, kStart, kId};

// A move of the dataset and the row number it leaves current.
struct Move {
  const char* name;
  int32_t recNo;  // for "RecNo": where to go
  int32_t expected;
};
const Move kMoves[] = {
    {"First", 0, 0},        {"Next", 0, 1},    {"Next", 0, 2},         {"Prior", 0, 1},
    {"Prior", 0, 0},        {"Prior", 0, 0},   {"Last", 0, kRows - 1}, {"Prior", 0, kRows - 2},
    {"Next", 0, kRows - 1}, {"RecNo", 17, 17}, {"Next", 0, 18},        {"RecNo", 3, 3},
    {"Prior", 0, 2},        {"RecNo", 38, 38}, {"First", 0, 0},        {"RecNo", 21, 21},
};

void Apply(schema::TQ3DataSet& ds, const Move& move) {
  const std::string name = move.name;
  if (name == "First") ds.First();
  if (name == "Next") ds.Next();
  if (name == "Prior") ds.Prior();
  if (name == "Last") ds.Last();
  if (name == "RecNo") ds.SetRecNo(move.recNo);
}

// One query object moved about in one layout, closed, the file changed
// under it, then opened in another layout and moved about again: each row
// reads as the file holds it then, whichever read comes first.
TEST_P(TravellingMovesTest, RowsReadAsStoredWhileMovingBackAndForthInEitherLayout) {
  auto current = database::MakeCurrent(*session_);
  std::unique_ptr<sql::Tq3Query> query = session_->GetQuery();
  sql::TQueryReturn giveBack(query);
  for (const Layout* layout : {&kLayoutA, &kLayoutB, &kLayoutA}) {
    SCOPED_TRACE("layout of " + std::to_string(layout->size()) + " columns");
    const std::map<int, std::string> stored = Stored(*layout);
    ASSERT_EQ(stored.size(), static_cast<size_t>(kRows));
    OpenIn(*query, *layout);
    schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
    for (size_t m = 0; m < std::size(kMoves); ++m) {
      SCOPED_TRACE(std::string("move ") + std::to_string(m) + " " + kMoves[m].name);
      Apply(ds, kMoves[m]);
      ASSERT_EQ(ds.RecNo(), kMoves[m].expected);
      const int id = kMoves[m].expected + 1;
      // Twice: the second time every read follows another of the row.
      EXPECT_EQ(ShowRow(ds, *layout, m), stored.at(id));
      EXPECT_EQ(ShowRow(ds, *layout, m + 1), stored.at(id));
    }
    query->Close();
    // The file changes while the query is closed: its next open reads it.
    demo_test::Sqlite3Write(
        server_->DatabasePath(),
        "UPDATE SBK SET SBK_START = ifnull(SBK_START, 7) * 3, SBK_DATE = SBK_DATE + "
        "0.25, SBK_END = SBK_END - 1 WHERE SBK_ID % 3 = 0");
  }
}

// Two queries of different layouts held at once and read in turns, one
// forwards and one backwards: each reads its own rows.
TEST_P(TravellingMovesTest, TwoLayoutsReadInTurnsEachReadTheirOwnRows) {
  auto current = database::MakeCurrent(*session_);
  std::unique_ptr<sql::Tq3Query> queries[2] = {session_->GetQuery(), session_->GetQuery()};
  sql::TQueryReturn giveBack0(queries[0]);
  sql::TQueryReturn giveBack1(queries[1]);
  const std::map<int, std::string> storedA = Stored(kLayoutA);
  const std::map<int, std::string> storedB = Stored(kLayoutB);
  OpenIn(*queries[0], kLayoutA);
  OpenIn(*queries[1], kLayoutB);
  schema::TQ3DataSet& a = static_cast<appclient::Tq3DistQuery&>(*queries[0]).Dataset();
  schema::TQ3DataSet& b = static_cast<appclient::Tq3DistQuery&>(*queries[1]).Dataset();
  a.First();
  b.Last();
  int read = 0;
  for (size_t step = 0; !a.Eof() && !b.Bof(); ++step, a.Next(), b.Prior()) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int idA = static_cast<int>(step) + 1;
    const int idB = kRows - static_cast<int>(step);
    EXPECT_EQ(ShowRow(a, kLayoutA, step), storedA.at(idA));
    EXPECT_EQ(ShowRow(b, kLayoutB, step), storedB.at(idB));
    // A's row again after B's reads: the rows each query keeps are its own.
    EXPECT_EQ(a.FieldByName("SBK_ID").AsInteger(), idA);
    EXPECT_EQ(ShowRow(a, kLayoutA, step + 2), storedA.at(idA));
    ++read;
  }
  EXPECT_EQ(read, kRows);
  queries[0]->Close();
  queries[1]->Close();
}

// A travelling row edited: each read shows the pending values, null among
// them, whatever read comes first; the rows around it and the row itself
// once the edit is cancelled read as stored.
TEST_P(TravellingMovesTest, AnEditedRowReadsItsPendingValuesAndAsStoredOnceCancelled) {
  auto current = database::MakeCurrent(*session_);
  std::unique_ptr<sql::Tq3Query> query = session_->GetQuery();
  sql::TQueryReturn giveBack(query);
  const std::map<int, std::string> stored = Stored(kLayoutB);
  OpenIn(*query, kLayoutB);
  schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  ds.SetRecNo(8);
  ds.Edit();
  ds.FieldByName("SBK_START").Clear();
  ds.FieldByName("SBK_END").SetAsInteger(-2147483647);
  ds.FieldByName("SBK_DATE").SetAsDateTime(-1.25);
  for (size_t first = 0; first < kLayoutB.size(); ++first) {
    const std::string row = ShowRow(ds, kLayoutB, first);
    EXPECT_NE(row.find("SBK_START=null"), std::string::npos) << row;
    EXPECT_NE(row.find("SBK_END=-2147483647"), std::string::npos) << row;
    EXPECT_NE(row.find("SBK_DATE=" + Fixed(-1.25)), std::string::npos) << row;
    EXPECT_NE(row.find("SBK_ID=9"), std::string::npos) << row;
  }
  ds.Cancel();
  for (size_t first = 0; first < kLayoutB.size(); ++first)
    EXPECT_EQ(ShowRow(ds, kLayoutB, first), stored.at(9));
  ds.Prior();
  EXPECT_EQ(ShowRow(ds, kLayoutB, 1), stored.at(8));
  ds.Next();
  ds.Next();
  EXPECT_EQ(ShowRow(ds, kLayoutB, 2), stored.at(10));
  query->Close();
}

// A travelling row whose route was worked out, then an insert begun and
// cancelled, an edit begun with nothing set and one cancelled, and a delete
// held in a batch and cancelled: each read, whichever comes first, shows
// the row the dataset is on as it then is (an insert's own values, never
// the row read before it).
TEST_P(TravellingMovesTest, RowsReadAsTheyNowAreAcrossInsertEditAndDelete) {
  auto current = database::MakeCurrent(*session_);
  std::unique_ptr<sql::Tq3Query> query = session_->GetQuery();
  sql::TQueryReturn giveBack(query);
  OpenIn(*query, kLayoutA);
  schema::TQ3DataSet& ds = static_cast<appclient::Tq3DistQuery&>(*query).Dataset();
  const auto expectRow = [&](int id, const char* step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(ds.FieldByName("SBK_ID").AsVariant().AsInteger(), id);
    const std::map<int, std::string> stored = Stored(kLayoutA);
    for (size_t first = 0; first < kLayoutA.size(); ++first)
      EXPECT_EQ(ShowRow(ds, kLayoutA, first), stored.at(id));
  };
  ds.SetRecNo(5);
  expectRow(6, "browsing");

  ds.Insert();
  ds.FieldByName("SBK_START").SetAsInteger(123);
  for (const char* first : {"SBK_START", "SBK_ID", "Q", "SBK_DATE"}) {
    SCOPED_TRACE(std::string("insert, first read ") + first);
    if (std::string(first) == "SBK_START") {
      EXPECT_EQ(ds.FieldByName(first).AsInteger(), 123);
    }
    if (std::string(first) == "Q") ds.FieldByName(first).AsFloat();
    ShowRow(ds, kLayoutA, 0);
    EXPECT_EQ(ds.FieldByName("SBK_START").AsInteger(), 123);
    EXPECT_NE(ds.FieldByName("SBK_ID").AsInteger(), 6);
    EXPECT_NE(ds.FieldByName("Q").AsFloat(), 6.25);
  }
  ds.Cancel();
  expectRow(6, "insert cancelled");

  ds.Edit();
  expectRow(6, "edit with nothing set");
  ds.FieldByName("SBK_START").SetAsInteger(-5);
  EXPECT_EQ(ds.FieldByName("SBK_START").AsInteger(), -5);
  ds.Cancel();
  expectRow(6, "edit cancelled");

  ds.BatchEdit();
  ds.Delete();
  const int after = ds.FieldByName("SBK_ID").AsVariant().AsInteger();
  EXPECT_NE(after, 6);
  expectRow(after, "row deleted in a batch");
  ds.BatchCancel();
  expectRow(after, "batch cancelled");
  ds.SetRecNo(5);
  expectRow(6, "back on the row deleted and kept");
  query->Close();
}

INSTANTIATE_TEST_SUITE_P(Transports, TravellingMovesTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test::travelling_moves
