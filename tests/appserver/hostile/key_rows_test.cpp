// Rows of keys alone, as a passed query answers them: each key travels as
// the 32-bit integer its stored value reads as (null as 0), whatever SQLite
// holds in its column, or the whole read fails as that value's conversion
// fails. Plain integers and nulls among values that are not (64-bit
// integers, texts, reals), in runs on either side of them. The sqlite3
// program reports what the file holds; the expected key is what the
// variant of that value answers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "appclient/data/query_link.h"
#include "core/variant/variant.h"
#include "database/thread_state.h"
#include "hostile_fixture.h"
#include "sql/sql_object.h"

namespace kov::appserver::hostile {
namespace {

// Bookings of jsmith's resource, copied from one of them.
constexpr int32_t kFirst = 300000;
constexpr int32_t kRows = 3000;

class KeyRowsTest : public HostileClientTest {
 protected:
  void SetUp() override {
    HostileClientTest::SetUp();
    const std::string others = Sqlite3(
        "SELECT group_concat(name, ',') FROM pragma_table_info('BKG') WHERE name <> 'BKG_ID'");
    const std::string columns = others.substr(0, others.find_last_not_of("\r\n") + 1);
    Sqlite3Write("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(kFirst) +
                 " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kFirst + kRows - 1) +
                 ") INSERT INTO BKG (BKG_ID, " + columns + ") SELECT n.i, " + columns +
                 " FROM n, (SELECT * FROM BKG WHERE BKG_RES_ID = 2 LIMIT 1)");
  }

  // What each added row's BKG_TIME reads as, in ID order: the value the
  // variant of the stored value answers, or nothing when it fails.
  std::vector<std::optional<int32_t>> Expected(std::string& failure) const {
    std::istringstream in(
        Sqlite3("SELECT typeof(BKG_TIME) || ' ' || ifnull(BKG_TIME, '') FROM "
                "BKG WHERE BKG_ID >= " +
                std::to_string(kFirst) + " ORDER BY BKG_ID"));
    std::vector<std::optional<int32_t>> keys;
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      const std::string type = line.substr(0, line.find(' '));
      const std::string value = line.substr(type.size() + 1);
      core::Variant v;
      if (type == "null") {
        keys.emplace_back(0);
        continue;
      }
      if (type == "integer") {
        const int64_t n = std::stoll(value);
        v = n >= INT32_MIN && n <= INT32_MAX ? core::Variant(static_cast<int32_t>(n))
                                             : core::Variant(n);
      } else if (type == "real") {
        v = core::Variant(std::stod(value));
      } else {
        v = core::Variant(value);
      }
      try {
        keys.emplace_back(v.AsInteger());
      } catch (const std::exception& e) {
        if (failure.empty()) failure = e.what();
        keys.emplace_back();
      }
    }
    return keys;
  }

  // The added bookings' ID and BKG_TIME, both keys, as the server sends
  // them.
  std::vector<uint8_t> KeyRows() const {
    const auto current = database::MakeCurrent(*session_);
    std::unique_ptr<sql::Tq3SQL> object = session_->GetSQLObject();
    object->AddSQLTable("BKG", "BKG");
    object->AddSQLField("BKG", "BKG_ID");
    object->AddSQLField("BKG", "BKG_TIME");
    object->SetCondition("BKG.BKG_ID >= " + std::to_string(kFirst));
    object->AddSQLSortField("BKG", "BKG_ID");
    appclient::TCSSQLQueryLink link(Communicator());
    link.PassSql(*object, true, 2, false, 0);
    return link.GetNextXIDs(100000);
  }
};

TEST_P(KeyRowsTest, EachKeyTravelsAsItsStoredValueReadsOrTheReadFailsAsItsConversion) {
  struct Case {
    const char* what;
    std::string set;  // BKG_TIME of the added rows, by i = BKG_ID - kFirst
  };
  const std::string i = "(BKG_ID - " + std::to_string(kFirst) + ")";
  const Case cases[] = {
      {"plain integers, nulls and the 32-bit ends",
       "CASE " + i +
           " % 5 WHEN 0 THEN NULL WHEN 1 THEN -2147483648 WHEN 2 THEN 2147483647 "
           "ELSE " +
           i + " * -7 END"},
      {"a text of digits among them", "CASE WHEN " + i + " = 1500 THEN '12' ELSE " + i + " END"},
      {"a real at the last row", "CASE WHEN " + i + " = " + std::to_string(kRows - 1) +
                                     " THEN 3.0 ELSE NULLIF(" + i + " % 3, 0) END"},
      {"a 64-bit integer at the first row",
       "CASE WHEN " + i + " = 0 THEN 5000000000 ELSE " + i + " END"},
      {"a text that is no number", "CASE WHEN " + i + " = 2000 THEN 'abc' ELSE " + i + " END"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sqlite3Write("UPDATE BKG SET BKG_TIME = " + c.set +
                 " WHERE BKG_ID >= " + std::to_string(kFirst));
    std::string failure;
    const std::vector<std::optional<int32_t>> expected = Expected(failure);
    ASSERT_EQ(expected.size(), static_cast<size_t>(kRows));
    if (!failure.empty()) {
      try {
        KeyRows();
        ADD_FAILURE() << "read a value that converts with " << failure;
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(failure), std::string::npos) << e.what();
      }
      continue;
    }
    const std::vector<uint8_t> rows = KeyRows();
    ASSERT_EQ(rows.size(), expected.size() * 8);
    for (size_t r = 0; r < expected.size(); ++r) {
      int32_t id = 0;
      int32_t key = 0;
      std::memcpy(&id, rows.data() + 8 * r, 4);
      std::memcpy(&key, rows.data() + 8 * r + 4, 4);
      ASSERT_EQ(id, kFirst + static_cast<int32_t>(r));
      ASSERT_EQ(key, *expected[r]) << "booking " << id;
    }
  }
}

KOV_HOSTILE_TRANSPORTS(KeyRowsTest);

}  // namespace
}  // namespace kov::appserver::hostile
