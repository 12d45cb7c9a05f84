// A booking's dates survive the entity's JSON: read, written back unchanged
// and saved, the stored day numbers are bit for bit what they were, while a
// date sent back changed (by a second or by a millisecond) is stored as
// sent. The sqlite3 program writes the awkward values and reads them back.

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/json/json.h"
#include "demo/entity_demo_fixture.h"
#include "entity/command/repository_commands.h"
#include "entity/impl/table_entity.h"
#include "entity/json/lenient_json_reader.h"

namespace kov::entity::testing {
namespace date_round_trip_demo_test {

class DateRoundTripTest : public RestoringEntityDemoTest {
 protected:
  // The bookings the cases use, one each. Their dates are written by the
  // sqlite3 program before anything is read: the server keeps what it read.
  std::vector<int32_t> Bookings(size_t count) const {
    std::vector<int32_t> ids;
    std::istringstream lines(Sqlite3("SELECT BKG_ID FROM BKG ORDER BY BKG_ID LIMIT " +
                                     std::to_string(count)));
    for (std::string line; std::getline(lines, line);) ids.push_back(std::stoi(line));
    EXPECT_EQ(ids.size(), count);
    return ids;
  }

  // The stored column as the exact text of its double.
  std::string Stored(const std::string& column, int32_t id) const {
    return Sqlite3("SELECT quote(" + column + ") FROM BKG WHERE BKG_ID = " + std::to_string(id));
  }

  // The booking's attributes as its JSON carries them.
  static core::Json Attributes(int32_t id) {
    std::shared_ptr<IKovaniTableEntity> bkg = TTableEntity::findTableEntity("BKG", id);
    EXPECT_NE(bkg, nullptr);
    return bkg ? ParseLenientJson(bkg->getJson())["BKG"] : core::Json();
  }

  // Reads the booking afresh, sets the attributes and saves it.
  static void SaveWith(int32_t id, const core::Json& attributes) {
    std::shared_ptr<IKovaniTableEntity> bkg = TTableEntity::findTableEntity("BKG", id);
    ASSERT_NE(bkg, nullptr);
    bkg->setJson(attributes.dump());
    auto save = std::make_shared<TCmdTableEntitySaveToRepository>(bkg);
    ASSERT_EQ(save->execute(true, true)->getOutcome(), CVO_Ok);
  }
};

struct StoredDate {
  const char* name;
  const char* sql;  // the day number, as an SQLite expression
};

// Values the JSON text cannot say exactly: times the database computed,
// milliseconds and fractions of one, both sides of the calendar's epoch.
constexpr StoredDate kAwkward[] = {
    {"julianday 17:30", "julianday('2026-11-13 17:30') - 2415018.5"},
    {"julianday 09:00", "julianday('2026-11-02 09:00') - 2415018.5"},
    {"midnight", "46370.0"},
    {"last millisecond of a day", "julianday('2026-12-14 23:59:59.999') - 2415018.5"},
    {"leap day", "julianday('2028-02-29 12:34:56.789') - 2415018.5"},
    {"before 1900", "julianday('1850-06-15 13:45:10') - 2415018.5"},
    {"before 1900, negative with a time", "-18095.5729166"},
    {"after 2100", "julianday('2150-01-01 06:00:00.001') - 2415018.5"},
    {"a tenth of a millisecond", "46370.375 + 0.0001 / 86400.0"},
    {"half a millisecond", "46370.375 + 0.0005 / 86400.0"},
    {"just before midnight", "46371.0 - 0.0004 / 86400.0"},
};

TEST_P(DateRoundTripTest, AnUnchangedBookingSentBackTenTimesKeepsItsStoredDates) {
  const std::vector<int32_t> ids = Bookings(std::size(kAwkward));
  ASSERT_EQ(ids.size(), std::size(kAwkward));
  std::vector<std::pair<std::string, std::string>> before;
  for (size_t i = 0; i < ids.size(); ++i) {
    const std::string sql = kAwkward[i].sql;
    ASSERT_EQ(Sqlite3("UPDATE BKG SET BKG_START = " + sql + ", BKG_END = " + sql +
                      " + 1.0 / 3 WHERE BKG_ID = " + std::to_string(ids[i])),
              "");
    before.emplace_back(Stored("BKG_START", ids[i]), Stored("BKG_END", ids[i]));
  }
  LogOn("Administrator", kAdminPassword);
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(kAwkward[i].name);
    for (int round = 0; round < 10; ++round) SaveWith(ids[i], Attributes(ids[i]));
    EXPECT_EQ(Stored("BKG_START", ids[i]), before[i].first);
    EXPECT_EQ(Stored("BKG_END", ids[i]), before[i].second);
  }
}

// A stored date sent back as another instant is stored as that instant,
// read from the text; the same instant written differently keeps the value.
TEST_P(DateRoundTripTest, ADateSentBackChangedIsStoredAsSent) {
  struct Case {
    const char* sent;
    const char* stored;  // as SQLite writes the stored day number; null: unchanged
  };
  const Case cases[] = {
      {"2026-11-13T17:30:00", nullptr},
      {"2026-11-13T17:30", nullptr},
      {"2026-11-13 17:30:00.000", nullptr},
      {"2026-11-14T17:30:00", "2026-11-14 17:30:00.000"},
      {"2026-11-13T17:31:00", "2026-11-13 17:31:00.000"},
      {"2026-11-13T18:30:00", "2026-11-13 18:30:00.000"},
      {"2026-11-13T17:29", "2026-11-13 17:29:00.000"},
  };
  const std::vector<int32_t> ids = Bookings(std::size(cases));
  ASSERT_EQ(ids.size(), std::size(cases));
  for (int32_t id : ids)
    ASSERT_EQ(Sqlite3("UPDATE BKG SET BKG_END = julianday('2026-11-13 17:30') - 2415018.5 "
                      "WHERE BKG_ID = " + std::to_string(id)),
              "");
  const std::string before = Stored("BKG_END", ids[0]);
  LogOn("Administrator", kAdminPassword);
  for (size_t i = 0; i < ids.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.sent);
    core::Json attributes = Attributes(ids[i]);
    attributes["BKG_END"] = c.sent;
    SaveWith(ids[i], attributes);
    if (c.stored == nullptr) {
      EXPECT_EQ(Stored("BKG_END", ids[i]), before);
    } else {
      EXPECT_EQ(Sqlite3("SELECT strftime('%Y-%m-%d %H:%M:%f', BKG_END + 2415018.5) FROM BKG "
                        "WHERE BKG_ID = " + std::to_string(ids[i])),
                c.stored);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, DateRoundTripTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace date_round_trip_demo_test
}  // namespace kov::entity::testing
