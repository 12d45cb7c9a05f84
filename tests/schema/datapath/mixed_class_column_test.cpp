// Columns whose stored values change class from row to row (SQLite keeps
// each value in its own class whatever the column declares): an integer
// column holding numbers within and past 32 bits, a text, a blob, a real
// and null among whole numbers, and a double column holding whole numbers
// beside fractions. A first read of every row into an empty cache, and a
// read of each row alone, must answer each row as it answers that row read
// by itself, the rows around it of other classes making no difference, and
// a value the row's column cannot take fails the read as it fails alone.

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "database/thread_state.h"
#include "datapath/datapath_fixture.h"
#include "datapath/datapath_queries.h"
#include "schema/dataset/table_dataset.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"
#include "support/error_of.h"

namespace kov::appserver::datapath_test {
namespace {

// BKG_TIME (INTEGER) and BKG_RATE1 (DOUBLE) of rows 1 to 14, as SQL
// literals, and each row read alone: its "time|rate" or the read's error.
constexpr const char* kOverflow =
    "error: SERVER EXCEPTION: EVariantOverflowError: Overflow while converting variant of type "
    "(Int64) into type (Integer)";
constexpr const char* kTextAsInteger =
    "error: SERVER EXCEPTION: EVariantTypeCastError: Could not convert variant of type "
    "(UnicodeString) into type (Int64)";
constexpr const char* kTextAsDouble =
    "error: SERVER EXCEPTION: EVariantTypeCastError: Could not convert variant of type "
    "(UnicodeString) into type (Double)";
struct MixedStored {
  const char* time;
  const char* rate;
  const char* read;
};
const MixedStored kMixedStored[] = {
    {"7", "1", "7|1"},
    {"2147483648", "2", kOverflow},
    {"'abc'", "3", kTextAsInteger},
    {"x'0102'", "4", kTextAsInteger},
    {"2.5", "-4", "2|-4"},
    {"NULL", "0.125", "null|0.125"},
    {"-2147483649", "5", kOverflow},
    {"9", "'x'", kTextAsDouble},
    {"1099511627776", "7", kOverflow},
    {"'\xc3\xa9t\xc3\xa9'", "3000000000", kTextAsInteger},
    {"-2147483648", "2147483647", "-2147483648|2147483647"},
    {"-5", "x'41'", kTextAsDouble},
    {"2147483647", "NULL", "2147483647|null"},
    {"12", "-2147483649", "12|-2147483649"},
};
constexpr int kMixedRows = static_cast<int>(std::size(kMixedStored));

std::vector<std::string> MixedRowsSetUp() {
  std::string sql = "DELETE FROM BKG;";
  for (int i = 0; i < kMixedRows; ++i) {
    sql += " INSERT INTO BKG (BKG_ID, BKG_TIME, BKG_RATE1, BKG_CHANGE_COUNT) VALUES (" +
           std::to_string(i + 1) + ", " + kMixedStored[i].time + ", " + kMixedStored[i].rate +
           ", 1);";
  }
  return {sql};
}

class MixedClassColumnTest : public ::testing::TestWithParam<Transport> {
 protected:
  MixedClassColumnTest() : folder_("mixed_class_column"), client_(folder_) {
    server_ = std::make_unique<DataPathServer>(GetParam(), folder_, MixedRowsSetUp());
  }
  ~MixedClassColumnTest() override { server_.reset(); }

  // The rows of ids read into the session's emptied cache, each as
  // "time|rate" by the general read (null as "null"), or the read's error.
  static std::vector<std::string> ColdRead(schema::TInternalTable& table,
                                           const std::vector<int32_t>& ids) {
    table.DumpCache();
    std::vector<std::string> lines;
    const std::string error = test_support::ErrorOf([&] {
      std::unique_ptr<schema::TTableDataSet> ds = table.GetRecords(ids);
      ds->Open();
      for (ds->First(); !ds->Eof(); ds->Next()) {
        std::string line;
        for (const char* column : {"BKG_TIME", "BKG_RATE1"}) {
          const core::Variant value = ds->FieldByName(column).AsVariant();
          line += (line.empty() ? "" : "|") + (value.IsNull() ? "null" : value.AsString());
        }
        lines.push_back(line);
      }
    });
    if (error != test_support::kNoError) return {"error: " + error};
    return lines;
  }

  test_support::TempFolder folder_;
  PortalClientScope client_;
  std::unique_ptr<DataPathServer> server_;
};

TEST_P(MixedClassColumnTest, EachRowReadsAsItselfWhateverTheClassesAroundIt) {
  std::unique_ptr<database::TQ3Database> session =
      LogOnSession(server_->Group(), "Administrator", kAdminPassword);
  auto current = database::MakeCurrent(*session);
  schema::TInternalTable* table =
      session->InternalTableAt(session->DatabaseStructure()->IndexOf("BKG"));
  ASSERT_NE(table, nullptr);
  std::vector<int32_t> readable;
  std::vector<std::string> readableRows;
  for (int32_t id = 1; id <= kMixedRows; ++id) {
    const char* const read = kMixedStored[id - 1].read;
    EXPECT_EQ(ColdRead(*table, {id}), std::vector<std::string>{read}) << id;
    if (std::string(read).starts_with("error: ")) continue;
    readable.push_back(id);
    readableRows.push_back(read);
  }
  // The readable rows of every class together, in either order: whole
  // numbers first and last, so that a class judged by the first row or the
  // last would show.
  EXPECT_EQ(ColdRead(*table, readable), readableRows);
  EXPECT_EQ(ColdRead(*table, {readable.rbegin(), readable.rend()}),
            std::vector<std::string>(readableRows.rbegin(), readableRows.rend()));
  // A row that cannot be read fails the read as it fails alone, after
  // rows whose values of its column fit 32 bits and before others.
  for (int32_t id = 1; id <= kMixedRows; ++id) {
    const char* const read = kMixedStored[id - 1].read;
    if (!std::string(read).starts_with("error: ")) continue;
    std::vector<int32_t> ids = readable;
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(ids.size() / 2), id);
    EXPECT_EQ(ColdRead(*table, ids), std::vector<std::string>{read}) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, MixedClassColumnTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp), TransportName);

}  // namespace
}  // namespace kov::appserver::datapath_test
