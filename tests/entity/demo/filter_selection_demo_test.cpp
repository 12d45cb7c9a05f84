// Saved filters as table entities through the stand-in server over the
// demonstration database, in process and over TCP; the rows are read back
// with the sqlite3 command-line tool.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "demo/feature_demo_fixture.h"
#include "entity/command/repository_commands.h"
#include "entity/feature/filter_selection.h"
#include "entity/list/entity_list.h"

namespace kov::entity::testing {
namespace {

// Checks that saved filters load, save and stay with their owner when handled as entities of the
// FLT table. The tests log on as jsmith, whose own filters carry resource id 2, and get a filter
// by id, from a list or as a new instance. Changes go in as JSON and reach the server through save
// and delete commands. The outcome is then compared with the stored rows, read by SQL past the
// entity layer.
class FilterSelectionTest : public FeatureDemoTest {
 protected:
  // The cast gives null when the entity found is not a TKovFilterSelection, so the loading test
  // asserts on the result before using it.
  static std::shared_ptr<TKovFilterSelection> Filter(int32_t id) {
    return std::dynamic_pointer_cast<TKovFilterSelection>(TTableEntity::findTableEntity("FLT", id));
  }
};

TEST_P(FilterSelectionTest, ABlankDefinitionLoadsAsAnEmptyObject) {
  Sqlite3Write(
      "INSERT INTO FLT (FLT_ID, FLT_DESCR, FLT_TBL, FLT_JSON) VALUES (10, 'Null', 'RES', NULL)");
  LogOn("jsmith", kUserPassword);
  struct Case {
    int32_t id;
    std::string json;
  };
  // Filter 1 shows that a stored definition comes back unchanged, while row 10, stored as NULL
  // above, has to read as an empty object.
  for (const Case& c : {Case{1, R"({"RES_OFFICE":"London"})"}, Case{2, "{}"}, Case{10, "{}"}}) {
    SCOPED_TRACE(c.id);
    std::shared_ptr<TKovFilterSelection> filter = Filter(c.id);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->FilterJson(), c.json);
  }
  std::shared_ptr<TKovFilterSelection> first = Filter(1);
  EXPECT_EQ(first->FilterName(), "London resources");
  EXPECT_EQ(first->FilterTable(), "RES");
  EXPECT_EQ(first->FilterType(), "List");
  EXPECT_EQ(first->FilterResId(), 2);
  EXPECT_EQ(first->FilterDefault(), "Y");
  // The published properties are the entity's JSON keys.
  const core::Json json = first->getJsonAsSuperObject();
  // The JSON groups the columns under the table code, so a column is reached as FLT first and then
  // its own name.
  EXPECT_EQ(json.at("FLT").at("FLT_DESCR"), "London resources");
  EXPECT_EQ(json.at("FLT").at("FLT_ID"), 1);
}

TEST_P(FilterSelectionTest, ANewFilterIsStoredWithItsDefinitionTrimmed) {
  LogOn("jsmith", kUserPassword);
  auto filter = std::dynamic_pointer_cast<TKovFilterSelection>(TKovFilterSelection::NewInstance());
  // The definition is itself JSON carried as a string, with blanks at both ends that the stored
  // row must no longer have.
  filter->setJson(R"({"FLT_DESCR":"Berlin","FLT_TBL":"RES","FLT_RES_ID":2,"FLT_DEFAULT":"N",)"
                  R"("FLT_TYPE":"List","FLT_JSON":"  {\"RES_OFFICE\":\"Berlin\"}  "})");
  auto save = std::make_shared<TCmdTableEntitySaveToRepository>(filter);
  ASSERT_EQ(save->execute(true, true)->getOutcome(), CVO_Ok);
  // Filters 1 to 3 are rows the other tests load, so a higher id points to a newly added row.
  EXPECT_GT(filter->getId(), 3);
  // In SQL, joining with NULL gives NULL, so one column left unstored would spoil the whole
  // string.
  EXPECT_EQ(Sqlite3("SELECT FLT_DESCR || '|' || FLT_TBL || '|' || FLT_TYPE || '|' || FLT_RES_ID || "
                    "'|' || FLT_JSON || '|' || FLT_DEFAULT FROM FLT WHERE FLT_ID = " +
                    std::to_string(filter->getId())),
            R"(Berlin|RES|List|2|{"RES_OFFICE":"Berlin"}|N)");
}

TEST_P(FilterSelectionTest, AListReadWithFewColumnsLeavesTheOthersEmpty) {
  LogOn("jsmith", kUserPassword);
  core::TStringList fields;
  fields.Add("FLT_ID");
  fields.Add("FLT_DESCR");
  fields.Add("FLT_TBL");
  auto list = TEntityList::findTableEntities("FLT", &fields, "FLT_RES_ID = _PRM(2, i)", nullptr,
                                             core::q3oAsc, false, nullptr, 0, 0, nullptr);
  ASSERT_EQ(list->getCount(), 2);
  auto filter = std::dynamic_pointer_cast<TKovFilterSelection>(list->getItem(1));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->FilterName(), "Everything");
  EXPECT_EQ(filter->FilterTable(), "BKG");
  // FLT_TYPE and FLT_JSON were not in the field list. The type then reads as an empty string, but
  // the definition still reads as an empty object, just as a NULL one does.
  EXPECT_EQ(filter->FilterType(), "");
  EXPECT_EQ(filter->FilterJson(), "{}");
}

// The server itself keeps a user to its own resource's filters: every
// attempt below goes past the entity layer's checks (there are none for
// filters) and is refused by the row rules, the stored rows unchanged.
TEST_P(FilterSelectionTest, AnotherUsersFilterCannotBeChangedOrTakenOver) {
  LogOn("jsmith", kUserPassword);
  // The snapshot holds id, name and owner of each filter, so a rename, a deletion, a change of
  // owner or an added row would all show in it.
  const auto rows = [this] {
    return Sqlite3("SELECT FLT_ID || '|' || FLT_DESCR || '|' || FLT_RES_ID FROM FLT ORDER BY 1");
  };
  const std::string before = rows();
  // Each command is made by a function, so its entity is loaded only when its turn comes and
  // inside the try block below.
  struct Attempt {
    const char* what;
    std::function<IKOCommandRef()> make;
  };
  const std::vector<Attempt> attempts = {
      {"rename another user's filter",
       [] {
         auto filter = Filter(3);
         filter->setJson(R"({"FLT_DESCR":"Taken"})");
         return std::make_shared<TCmdTableEntitySaveToRepository>(filter);
       }},
      {"delete another user's filter",
       [] { return std::make_shared<TCmdTableEntityDeleteFromRepository>(Filter(3)); }},
      {"hand its own filter to another user",
       [] {
         auto filter = Filter(1);
         // The stored row still belongs to jsmith here. A rule that looked only at the stored
         // owner would let this through, so the new owner has to be checked as well.
         filter->setJson(R"({"FLT_RES_ID":1})");
         return std::make_shared<TCmdTableEntitySaveToRepository>(filter);
       }},
      {"add a filter for another user",
       [] {
         auto filter =
             std::dynamic_pointer_cast<TKovFilterSelection>(TKovFilterSelection::NewInstance());
         // A new row has no stored owner to compare with; only the FLT_RES_ID being written shows
         // that it is meant for someone else.
         filter->setJson(R"({"FLT_DESCR":"Planted","FLT_TBL":"RES","FLT_RES_ID":1})");
         return std::make_shared<TCmdTableEntitySaveToRepository>(filter);
       }},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.what);
    CModelValidationOutcome outcome = CVO_Ok;
    try {
      outcome = attempt.make()->execute(true, true)->getOutcome();
    } catch (const std::exception&) {
      // A refusal may arrive as an exception or as a feedback outcome, and both count as refused.
      outcome = CVO_error;
    }
    EXPECT_NE(outcome, CVO_Ok);
    EXPECT_EQ(rows(), before);
  }
  // Its own filter it still changes.
  auto own = Filter(1);
  // This shows that the refusals above depend on ownership and not on jsmith being unable to write
  // filters. It must follow the loop, because it changes a name that the snapshot contains.
  own->setJson(R"({"FLT_DESCR":"London people"})");
  ASSERT_EQ(std::make_shared<TCmdTableEntitySaveToRepository>(own)->execute(true, true)->getOutcome(),
            CVO_Ok);
  EXPECT_EQ(Sqlite3("SELECT FLT_DESCR FROM FLT WHERE FLT_ID = 1"), "London people");
}

INSTANTIATE_TEST_SUITE_P(Transports, FilterSelectionTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
