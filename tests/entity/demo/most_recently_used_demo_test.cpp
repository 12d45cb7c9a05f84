// Recorded uses and the most used records of a resource through the
// stand-in server over the demonstration database, in process and over
// TCP; the rows are read back with the sqlite3 command-line tool.

#include <gtest/gtest.h>

#include "demo/feature_demo_fixture.h"
#include "entity/contract/entity_errors.h"
#include "entity/feature/most_recently_used.h"

namespace kov::entity::testing {
namespace {

// Checks how uses of a record are counted in the MRU table and read back in order of use. Use()
// builds an entity standing for one use, and AddMostRecentlyUsed either stores it as a new row or
// raises the count of the row with the same table, record and resource. GetMostRecentlyUsed then
// lists the records of one table for one resource, highest count first. An unknown table code is
// reported through the feedback, while a record that is not stored raises an exception.
class MostRecentlyUsedTest : public FeatureDemoTest {
 protected:
  static std::shared_ptr<TKovMostRecentlyUsed> Use(const std::string& table, int32_t id,
                                                   int32_t resId) {
    auto entity = TKovMostRecentlyUsed::GetMostRecentlyUsedInstance(TKovMostRecentlyUsed::NewInstance());
    entity->setUsedEntityTbl(table);
    entity->setUsedEntityTblId(id);
    // The 1 stands for a single use, not a total: on an existing row it is added to the stored
    // count.
    entity->setUsedCount(1);
    entity->setResId(resId);
    return entity;
  }
  // The condition is pasted into the SQL as it stands, so it must be complete; "1=1" counts the
  // whole table.
  std::string Count(const std::string& where) const {
    return Sqlite3("SELECT COUNT(*) FROM MRU WHERE " + where);
  }
};

TEST_P(MostRecentlyUsedTest, TheFirstUseStoresOneAndTheNextCountsUp) {
  LogOn("jsmith", kUserPassword);
  const std::string row = "MRU_TBL = 'NTB' AND MRU_TBL_ID = 57 AND MRU_RES_ID = 2";
  // The row must not exist yet, or the first use would not store 1.
  EXPECT_EQ(Count(row), "0");
  for (const char* expected : {"1", "2", "3"}) {
    // A new entity is built on each pass, so the rising count can only come from the stored row.
    IKOFeedbackRef feedback = TKovMostRecentlyUsed::AddMostRecentlyUsed(Use("NTB", 57, 2));
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(feedback->getOutcome(), CVO_Ok);
    EXPECT_EQ(Sqlite3("SELECT MRU_USED_COUNT FROM MRU WHERE " + row), expected);
  }
  EXPECT_EQ(Count(row), "1");
}

// The count stays at its largest value, and a code in another letter case
// counts on the row of the schema's code.
TEST_P(MostRecentlyUsedTest, TheCountStopsAtItsLargestValueAndACodeCountsWhateverItsCase) {
  // The seeded count is one below the largest 32-bit signed value: the first use reaches
  // 2147483647 and the second must stay there instead of overflowing.
  Sqlite3Write(
      "INSERT INTO MRU (MRU_TBL, MRU_TBL_ID, MRU_USED_COUNT, MRU_RES_ID) VALUES "
      "('NTB', 59, 2147483646, 2)");
  LogOn("jsmith", kUserPassword);
  const std::string row = "SELECT MRU_USED_COUNT FROM MRU WHERE MRU_TBL_ID = 59 AND MRU_RES_ID = 2";
  for (const char* expected : {"2147483647", "2147483647"}) {
    IKOFeedbackRef feedback = TKovMostRecentlyUsed::AddMostRecentlyUsed(Use("ntb", 59, 2));
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(feedback->getOutcome(), CVO_Ok);
    EXPECT_EQ(Sqlite3(row), expected);
  }
  EXPECT_EQ(Count("MRU_TBL_ID = 59"), "1");
  // Reading accepts another letter case as well. Record 59 must lead because no count can exceed
  // its own.
  auto list = TKovMostRecentlyUsed::GetMostRecentlyUsed("Ntb", 2, 5, "");
  ASSERT_GE(list->getCount(), 1);
  EXPECT_EQ(TKovMostRecentlyUsed::GetMostRecentlyUsedInstance(list->getItem(0))->UsedEntityTblId(),
            59);
}

TEST_P(MostRecentlyUsedTest, ATableCodeTheSchemaDoesNotKnowStoresNothing) {
  LogOn("jsmith", kUserPassword);
  const std::string before = Count("1=1");
  // The codes are an unknown one, a known one followed by SQL text, an empty one, and a mere
  // prefix of NTB. The code must match as a whole, and none of them may leave a row.
  for (const char* table : {"QQQ", "NTB' OR 1=1 --", "", "NT"}) {
    SCOPED_TRACE(table);
    IKOFeedbackRef feedback = TKovMostRecentlyUsed::AddMostRecentlyUsed(Use(table, 57, 2));
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(feedback->getOutcome(), CVO_error);
    ASSERT_EQ(feedback->getMessageCount(), 1);
    EXPECT_EQ(feedback->getMessageTitle(0), "Missing entity");
    EXPECT_EQ(feedback->getMessageDescription(0),
              "Could not save usage statistics because of missing entity.");
  }
  EXPECT_EQ(Count("1=1"), before);
}

TEST_P(MostRecentlyUsedTest, AUseOfARecordThatIsNotStoredFails) {
  LogOn("jsmith", kUserPassword);
  // Here the table code is known and only the record is missing, which raises instead of returning
  // a feedback.
  EXPECT_THROW(TKovMostRecentlyUsed::AddMostRecentlyUsed(Use("NTB", 9999, 2)), EEntityNotFound);
  EXPECT_EQ(Count("MRU_TBL_ID = 9999"), "0");
  EXPECT_EQ(TKovMostRecentlyUsed::AddMostRecentlyUsed(nullptr), nullptr);
}

TEST_P(MostRecentlyUsedTest, TheMostUsedComeFirstWithTheirRanks) {
  // For resource 5 the NTB counts are 9, 5, 3 and 1 for records 59, 1, 57 and 60. The rows with 50
  // and 70 belong to another table and another resource, and would come first if either were not
  // filtered out.
  Sqlite3Write(
      "INSERT INTO MRU (MRU_TBL, MRU_TBL_ID, MRU_USED_COUNT, MRU_RES_ID) VALUES "
      "('NTB', 1, 5, 5), ('NTB', 59, 9, 5), ('NTB', 60, 1, 5), ('NTB', 57, 3, 5), "
      "('RES', 2, 50, 5), ('NTB', 58, 70, 6)");
  LogOn("Administrator", kAdminPassword);
  struct Case {
    int32_t max;
    std::string condition;
    std::vector<int32_t> ids;
  };
  // A limit of 3 drops record 60, 10 returns all four, and 0 still returns one row, just as 1
  // does.
  for (const Case& c : {Case{3, "", {59, 1, 57}}, Case{10, "", {59, 1, 57, 60}},
                        Case{0, "", {59}}, Case{1, "", {59}},
                        Case{5, "MRU_TBL_ID = 1 or MRU_TBL_ID = 60", {1, 60}}}) {
    SCOPED_TRACE(c.max);
    auto list = TKovMostRecentlyUsed::GetMostRecentlyUsed("NTB", 5, c.max, c.condition);
    ASSERT_EQ(list->getCount(), static_cast<int32_t>(c.ids.size()));
    for (int32_t i = 0; i < list->getCount(); ++i) {
      auto row = TKovMostRecentlyUsed::GetMostRecentlyUsedInstance(list->getItem(i));
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->UsedEntityTblId(), c.ids[static_cast<size_t>(i)]);
      // The rank is the position within the returned list, from zero: with the last condition,
      // records 1 and 60 get 0 and 1.
      EXPECT_EQ(row->LocalIndex(), i);
    }
  }
  // The reading side raises for a code the schema does not know, where AddMostRecentlyUsed answers
  // with an error feedback.
  EXPECT_THROW(TKovMostRecentlyUsed::GetMostRecentlyUsed("NTB')--", 5, 3, ""), EEntityError);
}

INSTANTIATE_TEST_SUITE_P(Transports, MostRecentlyUsedTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
