// Sub-bookings read through the record cache, joined to their booking
// (some links null) with a column the server computes, while the dataset
// and its rows go through the states a read can meet: rows read one after
// another, so that each field's reads of the rows before are placed; the
// watched row's table row refreshed in place by another query (the same
// block form, then another, then back); its own edit pending, cancelled and
// posted; a move on and back; and the query closed. Every typed read of every
// column must give what the sqlite3 program reads from the same file at
// that moment.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo/demo_support.h"
#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/q3_dataset.h"
#include "datapath/shared_structure_scope.h"
#include "datapath/sub_bookings.h"

namespace kov::appserver::datapath_test {
namespace {

constexpr int kStateRows = 240;
// Its booking is the last one kept; the next rows' bookings are gone.
constexpr int kWatchedRow = 156;

// The columns read, with the kind of read each one's value is shown by.
enum class StateShown { Integer, Day };
struct StateColumn {
  const char* name;
  StateShown shown;
  // The sqlite3 expression of the same value, and what is null when it is.
  const char* stored;
  const char* nullWhen;
};
const StateColumn kStateColumns[] = {
    {"SBK_ID", StateShown::Integer, "SBK_ID", "SBK_ID"},
    {"SBK_BKG_ID", StateShown::Integer, "SBK_BKG_ID", "SBK_BKG_ID"},
    {"SBK_DATE", StateShown::Day, "printf('%.6f', SBK_DATE)", "SBK_DATE"},
    {"SBK_TIME", StateShown::Integer, "SBK_TIME", "SBK_TIME"},
    {"SBK_START", StateShown::Integer, "SBK_START", "SBK_START"},
    {"SBK_END", StateShown::Integer, "SBK_END", "SBK_END"},
    {"BKG_RES_ID", StateShown::Integer, "BKG_RES_ID", "BKG_RES_ID"},
    {"TENFOLD", StateShown::Integer, "SBK_ID * 10", "SBK_ID"},
};

std::string StateDayText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

std::unique_ptr<sql::Tq3SQL> StateQuery(database::TQ3Database& session) {
  std::unique_ptr<sql::Tq3SQL> object = session.GetSQLObject();
  object->AddSQLTable("SBK", "SBK");
  object->AddSQLTable("BKG", "BKG");
  object->AddSQLJoin("SBK", "SBK_BKG_ID", "BKG", "BKG_ID", sql::sjLeftOuter);
  for (const StateColumn& c : kStateColumns) {
    if (std::string(c.name) == "TENFOLD") {
      object->AddSQLField("", "SBK.SBK_ID * 10", "TENFOLD");
    } else {
      object->AddSQLField(std::string(c.name).starts_with("BKG") ? "BKG" : "SBK", c.name);
    }
  }
  object->SetCondition("SBK.SBK_ID <= " + std::to_string(kStateRows));
  object->AddSQLSortField("SBK", "SBK_ID");
  return object;
}

// The current row's columns as "|"-joined texts, "null" for null; each
// column's typed reads are checked against its value read the general way.
std::string StateRow(schema::TQ3DataSet& ds) {
  std::string line;
  for (const StateColumn& c : kStateColumns) {
    const schema::TField& field = ds.FieldByName(c.name);
    SCOPED_TRACE(std::string(c.name) + " of row " + std::to_string(ds.RecNo()));
    const core::Variant value = field.AsVariant();
    const bool null = value.IsNull();
    EXPECT_EQ(field.IsNull(), null);
    std::string text;
    if (c.shown == StateShown::Integer) {
      EXPECT_EQ(field.AsInteger(), null ? 0 : value.AsInteger());
      EXPECT_EQ(field.AsFloat(), null ? 0 : value.AsDouble());
      EXPECT_EQ(field.AsLargeInt(), null ? 0 : value.AsInt64());
      text = std::to_string(field.AsInteger());
    } else {
      EXPECT_EQ(field.AsFloat(), null ? 0 : value.AsDate());
      EXPECT_EQ(field.AsDateTime(), null ? 0 : value.AsDate());
      text = StateDayText(field.AsFloat());
    }
    if (!null) {
      EXPECT_EQ(field.AsString(), value.AsString());
    }
    line += (line.empty() ? "" : "|") + (null ? std::string("null") : text);
  }
  return line;
}

class CurrentRowStatesTest : public SubBookingsServerTest {
 protected:
  CurrentRowStatesTest() : SubBookingsServerTest("current_row_states", kStateRows) {
    // Bookings past 60 are gone: the sub-bookings that name them keep
    // their links, which join to nothing.
    demo_test::Sqlite3Write(server_->DatabasePath(), "DELETE FROM BKG WHERE BKG_ID > 60");
  }

  // Rows from ID `from` up to `to` (inclusive) as StateRow shows them.
  std::vector<std::string> Stored(int from, int to) {
    std::string select = "SELECT ";
    for (const StateColumn& c : kStateColumns) {
      if (select.size() > 7) select += ", ";
      select +=
          std::string("CASE WHEN ") + c.nullWhen + " IS NULL THEN 'null' ELSE " + c.stored + " END";
    }
    return Lines(demo_test::Sqlite3(server_->DatabasePath(),
                                    select +
                                        " FROM SBK LEFT JOIN BKG ON BKG_ID = SBK_BKG_ID WHERE "
                                        "SBK_ID BETWEEN " +
                                        std::to_string(from) + " AND " + std::to_string(to) +
                                        " ORDER BY SBK_ID"));
  }
  std::string StoredRow(int id) {
    const std::vector<std::string> rows = Stored(id, id);
    return rows.size() == 1 ? rows[0] : "no row " + std::to_string(id);
  }

  void Change(const std::string& set, int id) {
    demo_test::Sqlite3Write(
        server_->DatabasePath(),
        "UPDATE SBK SET " + set +
            ", SBK_CHANGE_COUNT = SBK_CHANGE_COUNT + 1 WHERE SBK_ID = " + std::to_string(id));
  }

  // Reads the held dataset from its first row up to the row of ID id,
  // every row checked, and leaves it there.
  void ReadUpTo(schema::TQ3DataSet& ds, int id) {
    const std::vector<std::string> stored = Stored(1, id);
    ds.First();
    for (size_t i = 0; i < stored.size(); ++i) {
      ASSERT_FALSE(ds.Eof());
      ASSERT_EQ(StateRow(ds), stored[i]) << "row " << i + 1;
      if (i + 1 < stored.size()) ds.Next();
    }
  }

  // The watched row read once more by a second query of session, which
  // refreshes the cached table row the held query's row shows.
  void RefreshThrough(database::TQ3Database& session, int id) {
    std::unique_ptr<sql::Tq3SQL> one = session.GetSQLObject();
    one->AddSQLTable("SBK", "SBK");
    for (const std::string& column : SubBookingColumns()) one->AddSQLField("SBK", column);
    one->SetCondition("SBK.SBK_ID = " + std::to_string(id));
    ASSERT_EQ(RunQuery(session, *one, SubBookingColumns()).rows.size(), 1u);
  }
};

// The held query stays on the watched row (or moves where a step says)
// while each step changes what its reads must give.
TEST_P(CurrentRowStatesTest, EveryReadOfTheCurrentRowGivesTheStoredValueInEveryState) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto object = StateQuery(*session);
  HeldQuery held(*session, *object);
  schema::TQ3DataSet& ds = held.Dataset();
  ReadUpTo(ds, kWatchedRow);

  struct Step {
    const char* what;
    std::function<void()> act;
    // The row the dataset shows after the step, as the sqlite3 program
    // reads it (or as the step's pending values make it).
    std::function<std::string()> expected;
  };
  const auto watched = [this] { return StoredRow(kWatchedRow); };
  const Step steps[] = {
      {"refreshed in place in the same form",
       [&] {
         Change("SBK_START = SBK_START + 1, SBK_TIME = 61", kWatchedRow);
         RefreshThrough(*session, kWatchedRow);
       },
       watched},
      {"refreshed into another form (nulls)",
       [&] {
         Change("SBK_DATE = NULL, SBK_START = NULL, SBK_END = NULL", kWatchedRow);
         RefreshThrough(*session, kWatchedRow);
       },
       watched},
      {"refreshed back to the usual form",
       [&] {
         Change("SBK_DATE = 45123.5, SBK_START = 7, SBK_END = 696", kWatchedRow);
         RefreshThrough(*session, kWatchedRow);
       },
       watched},
      {"its own edit pending",
       [&] {
         ds.Edit();
         ds.FieldByName("SBK_END").SetAsInteger(-2147483647);
         ds.FieldByName("SBK_DATE").Clear();
       },
       [&] {
         std::string line = StoredRow(kWatchedRow);
         // ID|BKG|DATE|TIME|START|END|RES|TENFOLD with DATE null and END
         // as pending.
         std::vector<std::string> parts;
         for (size_t at = 0, bar; at <= line.size(); at = bar + 1) {
           bar = line.find('|', at);
           if (bar == std::string::npos) bar = line.size();
           parts.push_back(line.substr(at, bar - at));
         }
         parts[2] = "null";
         parts[5] = "-2147483647";
         std::string out;
         for (const std::string& part : parts) out += (out.empty() ? "" : "|") + part;
         return out;
       }},
      {"its own edit cancelled", [&] { ds.Cancel(); }, watched},
      {"its own edit posted",
       [&] {
         ds.Edit();
         ds.FieldByName("SBK_TIME").SetAsInteger(2147483647);
         ds.FieldByName("SBK_END").SetAsInteger(900);
         ds.Post();
       },
       watched},
      {"moved on", [&] { ds.Next(); }, [this] { return StoredRow(kWatchedRow + 1); }},
      {"moved back", [&] { ds.Prior(); }, watched},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    // Twice: the second read of a row is answered where the first found it.
    const std::string first = StateRow(ds);
    EXPECT_EQ(first, step.expected());
    EXPECT_EQ(StateRow(ds), first);
  }

  // Closed, the fields are gone; a query opened again reads every row as
  // stored.
  held.Close();
  EXPECT_EQ(ds.FindField("SBK_ID"), nullptr);
  EXPECT_THROW(ds.FieldByName("SBK_ID"), Exception);
  HeldQuery again(*session, *object);
  std::vector<std::string> rows;
  for (schema::TQ3DataSet& row : again.Dataset().Rows()) rows.push_back(StateRow(row));
  EXPECT_EQ(rows, Stored(1, kStateRows));
}

// Two sessions over one fully shared cache. A row the cache holds is never
// written while others may read it: a read that finds it stale puts a fresh
// row in its place, and a dataset that still shows the old row keeps it.
// So the reader's held query, on the watched row, reads what its row holds,
// every typed read as the general one, while a fresh query of the reader
// reads the row as the database now has it.
TEST_P(CurrentRowStatesTest, AHeldRowOfASharedCacheKeepsWhatItShowedWhenTheCacheMovesOn) {
  FullySharedCacheScope shared(folder_.path().string());
  std::unique_ptr<database::TQ3Database> reader =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  std::unique_ptr<database::TQ3Database> other =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto object = StateQuery(*reader);
  HeldQuery held(*reader, *object);
  schema::TQ3DataSet& ds = held.Dataset();
  ReadUpTo(ds, kWatchedRow);
  const std::string shown = StateRow(ds);

  const char* const changes[] = {"SBK_START = SBK_START + 3",
                                 "SBK_START = NULL, SBK_DATE = NULL, SBK_TIME = NULL",
                                 "SBK_START = 12, SBK_DATE = 45001.25, SBK_TIME = 5"};
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    Change(change, kWatchedRow);
    RefreshThrough(*other, kWatchedRow);
    EXPECT_EQ(StateRow(ds), shown) << "the held row";
    std::unique_ptr<sql::Tq3SQL> fresh = StateQuery(*reader);
    fresh->SetCondition("SBK.SBK_ID = " + std::to_string(kWatchedRow));
    HeldQuery again(*reader, *fresh);
    EXPECT_EQ(StateRow(again.Dataset()), StoredRow(kWatchedRow)) << "a fresh query";
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, CurrentRowStatesTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
