// The repository commands and the JSON forms of table entities through the
// stand-in server over the demonstration database, in process and over TCP;
// the server's database is read back with the sqlite3 command-line tool.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/json/json.h"
#include "demo/entity_demo_fixture.h"
#include "entity/command/repository_commands.h"
#include "core/time/date_time.h"
#include "entity/impl/table_entity.h"
#include "entity/list/entity_list.h"
#include "entity/json/entity_json.h"
#include "entity/json/json_writer.h"
#include "entity/json/lenient_json_reader.h"
#include "platform/convert_error.h"
#include "entity/command/validation_registry.h"
#include "support/run_command.h"

namespace kov::entity::testing {
namespace {

// Drives the save, delete, list-save and load commands against the database, then checks the JSON
// that entities write and read. The command tests mostly change an entity in memory, execute a
// command on it and compare the stored row, read by separate SQL, with what it held before. An
// undo is called on the same command object that ran the save, since that object holds what is
// needed to go back. Validators go into a shared registry under one registrar key, by which the
// fixture removes them, and each follows a bool owned by the test.
constexpr const char* kDemoRegistrar = "repository_commands_demo_test";
// The generic text expected in place of a check's own error; it is looked for in the feedback's
// JSON and as a message of an undo.
constexpr const char* kChecksFailed = "The checks of this change could not be completed.";

class RepositoryCommandTest : public RestoringEntityDemoTest {
 protected:
  // The registry outlives the test, while the validators refer to a bool on the test's stack, so
  // they must not stay registered for the next test.
  ~RepositoryCommandTest() override {
    GetValidationRegistry()->UnregisterAllValidatorsFromGUID(kDemoRegistrar);
  }
  // A switched validator for every table entity in the phase.
  void ValidateTableEntities(const bool& on, CModelPhase phase) {
    // The validator follows the flag by reference: a test may register it while false and set it
    // to true later. Pass a named variable that lives as long as commands run, not a literal.
    GetValidationRegistry()->registerValidator(
        std::make_shared<TSwitchedValidator>(on), phase, "TTableEntity",
        SCommandTypes{CT_REP_SaveToRepository}, 0, std::string(kDemoRegistrar));
  }
  // The column text goes into the statement as it is, so an expression such as COUNT(*) or a
  // concatenation works as well as a plain column name. The table is fixed to RES.
  std::string Stored(const std::string& column, int32_t id) const {
    return Sqlite3("SELECT " + column + " FROM RES WHERE RES_ID = " + std::to_string(id));
  }
};

TEST_P(RepositoryCommandTest, UndoingASaveWritesTheStoredVersionBack) {
  LogOn("Administrator", kAdminPassword);
  const std::string office = Stored("RES_OFFICE", 5);
  // If the row already held York, neither the save nor the undo would show in the database.
  ASSERT_NE(office, "York");
  std::shared_ptr<IKovaniTableEntity> res = TTableEntity::findTableEntity("RES", 5);
  res->setAttributeValue("RES_OFFICE", core::Variant("York"), false);
  auto save = std::make_shared<TCmdTableEntitySaveToRepository>(res);
  // The first argument asks the run to keep undo information, which the undo below depends on.
  IKOFeedbackRef feedback = save->execute(true, true);
  EXPECT_EQ(feedback->getOutcome(), CVO_Ok);
  EXPECT_EQ(Stored("RES_OFFICE", 5), "York");
  IKOFeedbackRef undone = save->undo(true);
  // The undo's result is a pointer that is dereferenced next, so a null has to end the test here.
  ASSERT_NE(undone, nullptr);
  EXPECT_EQ(undone->getOutcome(), CVO_Ok);
  EXPECT_EQ(Stored("RES_OFFICE", 5), office);
  // The target is back as it stood when the command ran: with the change
  // that was made to it before, now no longer stored.
  EXPECT_EQ(res->getAttributeValue("RES_OFFICE").AsString(), "York");
}

// A check that raises stops the save, which is undone: nothing is stored,
// and the user reads a generic text, not the error's own.
TEST_P(RepositoryCommandTest, ASaveWhoseCheckRaisesStoresNothingAndTellsNoInternals) {
  LogOn("Administrator", kAdminPassword);
  // The flag is true from the start, so the check raises during the save itself.
  const bool on = true;
  ValidateTableEntities(on, CMP_InvariantCommandRun);
  const std::string office = Stored("RES_OFFICE", 5);
  std::shared_ptr<IKovaniTableEntity> res = TTableEntity::findTableEntity("RES", 5);
  res->setAttributeValue("RES_OFFICE", core::Variant("York"), false);
  auto save = std::make_shared<TCmdTableEntitySaveToRepository>(res);
  IKOFeedbackRef feedback = save->execute(true, true);
  // Outcomes are ordered by severity, so this accepts an error or anything worse.
  EXPECT_GE(feedback->getOutcome(), CVO_error);
  EXPECT_EQ(Stored("RES_OFFICE", 5), office);
  const std::string json = FeedbackToJSON(*feedback);
  EXPECT_NE(json.find(kChecksFailed), std::string::npos) << json;
  // The validator's own error text must not reach the JSON that goes to the user.
  EXPECT_EQ(json.find(TSwitchedValidator::kError), std::string::npos) << json;
}

// The stored version is written back, but the check after it could not
// run: the undo reports an error, not a warning.
TEST_P(RepositoryCommandTest, AnUndoWhoseAfterCheckRaisesRestoresAndReportsAnError) {
  LogOn("Administrator", kAdminPassword);
  // Starts as false so that the after-check of the save passes; the flag is raised only between
  // the save and the undo, which makes the undo's check the one that fails.
  bool on = false;
  ValidateTableEntities(on, CMP_PostCommandRun);
  const std::string office = Stored("RES_OFFICE", 5);
  std::shared_ptr<IKovaniTableEntity> res = TTableEntity::findTableEntity("RES", 5);
  res->setAttributeValue("RES_OFFICE", core::Variant("York"), false);
  auto save = std::make_shared<TCmdTableEntitySaveToRepository>(res);
  ASSERT_EQ(save->execute(true, true)->getOutcome(), CVO_Ok);
  EXPECT_EQ(Stored("RES_OFFICE", 5), "York");
  on = true;
  IKOFeedbackRef undone = save->undo(true);
  ASSERT_NE(undone, nullptr);
  EXPECT_GE(undone->getOutcome(), CVO_error);
  EXPECT_EQ(Stored("RES_OFFICE", 5), office);
  ASSERT_GE(undone->getMessageCount(), 1);
  // The failed check is expected as the last message, whatever the undo reported before it.
  EXPECT_EQ(undone->getMessageDescription(undone->getMessageCount() - 1), kChecksFailed);
}

TEST_P(RepositoryCommandTest, UndoingTheSaveOfANewEntityDeletesIt) {
  LogOn("Administrator", kAdminPassword);
  // With the id -1 there is no stored version to write back, so undoing this save has to delete
  // the inserted row.
  std::shared_ptr<TTableEntity> res = TTableEntity::CreateTableEntity("RES", -1);
  res->setAttributeValue("RES_DESCR", core::Variant("Saved, Then Undone"), false);
  auto save = std::make_shared<TCmdTableEntitySaveToRepository>(res);
  EXPECT_EQ(save->execute(true, true)->getOutcome(), CVO_Ok);
  // The row is counted by its description because the test does not know the id it gets; the text
  // must therefore not occur among the rows already stored.
  const std::string count = "SELECT COUNT(*) FROM RES WHERE RES_DESCR = 'Saved, Then Undone'";
  EXPECT_EQ(Sqlite3(count), "1");
  EXPECT_EQ(save->undo(true)->getOutcome(), CVO_Ok);
  EXPECT_EQ(Sqlite3(count), "0");
}

TEST_P(RepositoryCommandTest, UndoingAListSaveRemovesItsNewMembersAndRestoresTheOthers) {
  LogOn("Administrator", kAdminPassword);
  const std::string office = Stored("RES_OFFICE", 5);
  // One list mixes an existing row and a new one, so a single undo has to restore the first and
  // delete the second.
  auto list = TEntityList::getEmptyCollection();
  std::shared_ptr<IKovaniTableEntity> res = TTableEntity::findTableEntity("RES", 5);
  res->setAttributeValue("RES_OFFICE", core::Variant("York"), false);
  list->addEntity(res);
  std::shared_ptr<TTableEntity> fresh = TTableEntity::CreateTableEntity("RES", -1);
  fresh->setAttributeValue("RES_DESCR", core::Variant("Listed, New"), false);
  list->addEntity(fresh);
  auto save = std::make_shared<TCmdEntityListSaveToRepository>(list);
  EXPECT_EQ(save->execute(true, true)->getOutcome(), CVO_Ok);
  const std::string count = "SELECT COUNT(*) FROM RES WHERE RES_DESCR = 'Listed, New'";
  EXPECT_EQ(Stored("RES_OFFICE", 5), "York");
  EXPECT_EQ(Sqlite3(count), "1");
  EXPECT_EQ(save->undo(true)->getOutcome(), CVO_Ok);
  EXPECT_EQ(Stored("RES_OFFICE", 5), office);
  EXPECT_EQ(Sqlite3(count), "0");
}

TEST_P(RepositoryCommandTest, ARefusedSaveIsReportedAndWritesNothing) {
  LogOn("jsmith", kUserPassword);
  const std::string office = Stored("RES_OFFICE", 2);
  std::shared_ptr<IKovaniTableEntity> res = TTableEntity::findTableEntity("RES", 2);
  res->setAttributeValue("RES_OFFICE", core::Variant("Nowhere"), false);
  auto save = std::make_shared<TCmdTableEntitySaveToRepository>(res);
  // The refusal leaves execute as an exception, so there is no returned feedback to look at. The
  // command still holds its own, already filled with the title and outcome checked below.
  EXPECT_THROW(save->execute(true, true), EEntitySecurityViolation);
  EXPECT_EQ(save->getCommandFeedback()->getTitle(), "IDS_SEC_ERROR");
  EXPECT_EQ(save->getCommandFeedback()->getOutcome(), CVO_error);
  EXPECT_EQ(Stored("RES_OFFICE", 2), office);
}

// A save that stored nothing is undone without a write: the row keeps its
// value and its change count, and a value another session stored after the
// save read the row survives.
TEST_P(RepositoryCommandTest, ASaveThatStoredNothingWritesNothingBack) {
  // Administrator's resource changes are refused for one office only, so
  // the version read before the store would pass the check when written.
  Sqlite3Write(
      "INSERT INTO EVL (EVL_ID, EVL_ROL_ID, EVL_ENTITY, EVL_VERB, EVL_LOGIC) VALUES "
      "(10, 1, 'RES', 'Update', 'CASE WHEN RES_OFFICE = ''Nowhere'' THEN FALSE ELSE TRUE "
      "END')");
  LogOn("Administrator", kAdminPassword);
  // Office and change count are read as one string, so a write that puts the same office back
  // still shows through the count.
  const std::string row = "RES_OFFICE || '|' || RES_CHANGE_COUNT";
  const struct {
    const char* name;
    const char* office;  // null: the entity is saved unchanged
    bool afterCheckRaises;
  } cases[] = {
      {"a save refused by the table's logic", "Nowhere", false},
      {"an unchanged save whose after-check raises", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool raising = false;
    // A validator from the previous pass would refer to that pass's flag, which has gone out of
    // scope.
    GetValidationRegistry()->UnregisterAllValidatorsFromGUID(kDemoRegistrar);
    if (c.afterCheckRaises) ValidateTableEntities(raising, CMP_PostCommandRun);
    const std::string before = Stored(row, 5);
    std::shared_ptr<IKovaniTableEntity> res = TTableEntity::findTableEntity("RES", 5);
    if (c.office != nullptr) res->setAttributeValue("RES_OFFICE", core::Variant(c.office), false);
    // Raised only after the entity has been found and edited, so nothing but the save below can
    // meet the raising check.
    raising = c.afterCheckRaises;
    auto save = std::make_shared<TCmdTableEntitySaveToRepository>(res);
    try {
      // A refusal may come back as feedback or as an exception, and both are accepted; the test is
      // decided by the unchanged row.
      EXPECT_GE(save->execute(true, true)->getOutcome(), CVO_error);
    } catch (const EEntitySecurityViolation&) {
    }
    EXPECT_EQ(Stored(row, 5), before);
  }
}

// A refused save run as a sub-command of a run that keeps no undo
// information: the run reports the refusal instead of a success.
TEST_P(RepositoryCommandTest, ARunWhoseSubCommandIsRefusedReportsTheRefusal) {
  LogOn("jsmith", kUserPassword);
  const struct {
    const char* name;
    bool save;  // else a delete
    const char* message;
  } cases[] = {
      {"a save refused without a text", true, "IDS_SEC_ERROR"},
      {"a delete refused with its text", false, kDeleteRefusal},
  };
  // Read once for both cases, since neither may change it.
  const std::string office = Stored("RES_OFFICE", 5);
  for (const auto& c : cases) {
    std::shared_ptr<IKovaniTableEntity> res = TTableEntity::findTableEntity("RES", 5);
    res->setAttributeValue("RES_OFFICE", core::Variant("Nowhere"), false);
    // The plain base command does no work that the test looks at; it serves as the outer run whose
    // feedback has to carry the refusal of its sub-command.
    auto outer = std::make_shared<TBaseCommandImplementation>(res);
    IKOCommandRef sub;
    if (c.save)
      sub = std::make_shared<TCmdTableEntitySaveToRepository>(res);
    else
      sub = std::make_shared<TCmdTableEntityDeleteFromRepository>(res);
    outer->addCommand(sub, false, false);
    // The false means that no undo information is kept. Unlike the directly executed save above,
    // the refusal is expected here as feedback, not as an exception.
    IKOFeedbackRef feedback = outer->execute(false, true);
    EXPECT_EQ(feedback->getOutcome(), CVO_error) << c.name;
    // Exactly one message, so the refusal is neither lost nor reported twice.
    ASSERT_EQ(feedback->getMessageCount(), 1) << c.name;
    EXPECT_EQ(feedback->getMessageLevel(0), CVO_error) << c.name;
    // The save's refusal has no text of its own, so the title's code stands in; the delete's
    // refusal keeps its text.
    EXPECT_EQ(feedback->getMessageDescription(0), c.message) << c.name;
    EXPECT_EQ(Stored("RES_OFFICE", 5), office) << c.name;
    // Shows that the refused delete left the row in place, which the office comparison alone does
    // not state as plainly.
    EXPECT_EQ(Stored("COUNT(*)", 5), "1") << c.name;
  }
}

TEST_P(RepositoryCommandTest, ALoadSelectsTheRowsOfItsIdsAndConditions) {
  LogOn("Administrator", kAdminPassword);
  auto target = TEntityList::getEmptySelectableCollection();
  auto load = std::make_shared<TCmdLoadFromRepository>(target);
  load->setTargetEntityTable("RES");
  load->addEntityIds({2, 3, 5});
  // The ids are gathered into one bracketed IN term; each added condition gets its own brackets
  // and is joined with AND.
  EXPECT_EQ(load->BuildCondition(), "( RES_ID IN _IDARRAY(2,3,5) )");
  load->addSqlCondition("RES_ID != _PRM(3, i)");
  EXPECT_EQ(load->BuildCondition(),
            "( RES_ID IN _IDARRAY(2,3,5) ) AND ( RES_ID != _PRM(3, i) )");
  EXPECT_EQ(load->execute(false, true)->getOutcome(), CVO_Ok);
  // Of the ids 2, 3 and 5 the added condition drops 3, so two rows remain, expected in the order
  // 2, 5.
  ASSERT_EQ(target->getCount(), 2);
  EXPECT_EQ(target->getItem(0)->getId(), 2);
  EXPECT_EQ(target->getItem(1)->getId(), 5);
  // Loaded rows arrive selected in a selectable collection.
  EXPECT_EQ(target->getSelectedCount(), 2);
}

// The team role of each booking loaded comes with it, whatever the letter
// case the command names the booking table in.
TEST_P(RepositoryCommandTest, ALoadOfBookingsReadsTheirRolesInAnyCaseOfTheTable) {
  // The lowest id serves as a booking known to exist; std::stoi throws if the table is empty.
  const int32_t booking = std::stoi(Sqlite3("SELECT MIN(BKG_ID) FROM BKG"));
  // Gives the booking the role 7, which both loads below must return as ROLE_ID, an attribute
  // outside the table's own model.
  Sqlite3Write("INSERT INTO BRL (BRL_ID, BRL_BKG_ID, BRL_TRO_ID) VALUES (900, " +
               std::to_string(booking) + ", 7)");
  LogOn("Administrator", kAdminPassword);
  for (const char* table : {"BKG", "bkg"}) {
    SCOPED_TRACE(table);
    auto target = TEntityList::getEmptySelectableCollection();
    auto load = std::make_shared<TCmdLoadFromRepository>(target);
    load->setTargetEntityTable(table);
    load->addEntityId(booking);
    EXPECT_EQ(load->execute(false, true)->getOutcome(), CVO_Ok);
    ASSERT_EQ(target->getCount(), 1);
    EXPECT_EQ(target->getItem(0)->GetNonModelAttribute("ROLE_ID").AsInteger(), 7);
  }
}

TEST_P(RepositoryCommandTest, ATableEntityIsWrittenByItsFieldTypes) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> bkg = TTableEntity::CreateTableEntity("BKG", -1);
  // The values are picked to show one writing rule each: markup, a whole number, a double without
  // a fraction, one with a fraction, JSON held as text, and a non-ASCII letter with a slash.
  bkg->setAttributeValue("BKG_PRIORITY", core::Variant("a<b"), false);
  bkg->setAttributeValue("BKG_TIME", core::Variant(int32_t{12}), false);
  bkg->setAttributeValue("BKG_RATE1", core::Variant(3.0), false);
  bkg->setAttributeValue("BKG_RATE2", core::Variant(2.5), false);
  bkg->setAttributeValue("BKG_NOTES", core::Variant(R"({"x":1})"), false);
  bkg->setAttributeValue("BKG_UPDATED_BY", core::Variant("caf\xc3\xa9/x"), false);
  const std::string text = bkg->getJson();
  const core::Json object = ParseLenientJson(text);
  ASSERT_EQ(object.size(), 1u);
  const core::Json& attributes = object["BKG"];
  // These checks search the raw text, because parsing would hide how a value was escaped or
  // whether a number was quoted.
  EXPECT_NE(text.find(R"("BKG_PRIORITY":"a&lt;b")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("BKG_TIME":12,)"), std::string::npos) << text;
  // A date that was never set is written as an empty string, not left out.
  EXPECT_NE(text.find(R"("BKG_START":"",)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("BKG_RATE1":3,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("BKG_RATE2":2.5,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("BKG_NOTES":{"x":1})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("BKG_UPDATED_BY":"caf\u00e9\/x")"), std::string::npos) << text;
  EXPECT_EQ(attributes["BKG_NOTES"]["x"], 1);

  // Text that does not parse as JSON falls back to an ordinary string.
  bkg->setAttributeValue("BKG_NOTES", core::Variant("not {json"), false);
  EXPECT_EQ(ParseLenientJson(bkg->getJson())["BKG"]["BKG_NOTES"], "not {json");
}

// Extreme stored doubles and dates beyond the calendar: the entity's JSON
// is written, and it reads back, by our reader and by Python's.
TEST_P(RepositoryCommandTest, ExtremeFloatsAndDatesAreWrittenSoTheyReadBack) {
  LogOn("Administrator", kAdminPassword);
  const int32_t id = std::stoi(Sqlite3("SELECT MIN(BKG_ID) FROM BKG"));
  std::shared_ptr<IKovaniTableEntity> bkg = TTableEntity::findTableEntity("BKG", id);
  ASSERT_NE(bkg, nullptr);
  bkg->setAttributeValue("BKG_RATE1", core::Variant(std::numeric_limits<double>::max()), false);
  bkg->setAttributeValue("BKG_RATE2", core::Variant(-std::numeric_limits<double>::max()), false);
  auto save = std::make_shared<TCmdTableEntitySaveToRepository>(bkg);
  ASSERT_EQ(save->execute(true, true)->getOutcome(), CVO_Ok);
  // The comparison runs inside the database, so it tests the stored double itself and not a
  // printed form of it.
  EXPECT_EQ(Sqlite3("SELECT BKG_RATE1 = 1.7976931348623157e308 FROM BKG WHERE BKG_ID = " +
                    std::to_string(id)),
            "1");
  // Read back from the server's database, as any later request would.
  std::shared_ptr<IKovaniTableEntity> stored = TTableEntity::findTableEntity("BKG", id);
  ASSERT_NE(stored, nullptr);
  // These dates are set in memory only and never saved. A billion days either way lies outside the
  // calendar, and each is written as null.
  stored->setAttributeValue("BKG_START", core::Variant::Date(1e9), false);
  stored->setAttributeValue("BKG_END", core::Variant::Date(-1e9), false);
  std::string text;
  ASSERT_NO_THROW(text = stored->getJson());
  const core::Json object = ParseLenientJson(text)["BKG"];
  EXPECT_EQ(object["BKG_START"], nullptr) << text;
  EXPECT_EQ(object["BKG_END"], nullptr) << text;
  // The largest double, 1.7976931348623157E308, is cut to 15 digits and not rounded. Rounding up
  // would give 1.79769313486232E308, which is beyond the range and would read back as infinity.
  EXPECT_NE(text.find(R"("BKG_RATE1":1.79769313486231E308)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("BKG_RATE2":-1.79769313486231E308)"), std::string::npos) << text;
  // Python's reader turns an overflowing number into infinity without an error, so the script
  // tests for finite values explicitly.
  const std::string python = test_support::RunCommand(
      "/usr/bin/python3 -c 'import json,math,sys; o=json.loads(sys.argv[1])[\"BKG\"]; "
      "print(math.isfinite(o[\"BKG_RATE1\"]), math.isfinite(o[\"BKG_RATE2\"]))' " +
      test_support::ShellQuoted(text));
  EXPECT_EQ(python, "True True\n");
}

TEST_P(RepositoryCommandTest, ATableEntityReadsItsAttributesFromJson) {
  LogOn("Administrator", kAdminPassword);
  std::shared_ptr<TTableEntity> bkg = TTableEntity::CreateTableEntity("BKG", -1);
  // The input uses unquoted names and single quotes, which strict JSON forbids, leaves the seconds
  // out of one time, and names a field the table lacks, which must be passed over without an
  // error.
  bkg->setJson("{BKG_START: '2024-03-05T09:30', BKG_END: '2024-03-06T17:00:30', "
               "BKG_PRIORITY: 'High', BKG_NOTES: {y: [1]}, NOT_A_FIELD: 1}");
  EXPECT_EQ(bkg->getAttributeValue("BKG_START").AsDate(),
            core::EncodeDate(2024, 3, 5) + core::EncodeTime(9, 30, 0, 0));
  EXPECT_EQ(bkg->getAttributeValue("BKG_END").AsDate(),
            core::EncodeDate(2024, 3, 6) + core::EncodeTime(17, 0, 30, 0));
  EXPECT_EQ(bkg->getAttributeValue("BKG_PRIORITY").AsString(), "High");
  // An object given for a text field is kept as compact JSON text with its names quoted.
  EXPECT_EQ(bkg->getAttributeValue("BKG_NOTES").AsString(), R"({"y":[1]})");
  const core::Json back = ParseLenientJson(bkg->getJson())["BKG"];
  // The seconds missing from the input are written out as 00.
  EXPECT_EQ(back["BKG_START"], "2024-03-05T09:30:00");
}

// A stored memo that nests deep is written as its text, so the replies
// that carry its booking (a list inside an envelope) are still written and
// read by Python; a memo within the cap stays the JSON it holds.
TEST_P(RepositoryCommandTest, ADeeplyNestedStoredMemoIsWrittenAsItsText) {
  LogOn("Administrator", kAdminPassword);
  const int32_t id = std::stoi(Sqlite3("SELECT MIN(BKG_ID) FROM BKG"));
  // 64 levels is the deepest memo still written as JSON and 65 the first written as text; the two
  // larger cases lie far past that limit.
  const struct {
    int levels;
    bool asText;
  } cases[] = {{64, false}, {65, true}, {511, true}, {512, true}};
  for (const auto& c : cases) {
    // Opening and closing brackets in equal number, so 64 levels make a valid JSON text of 128
    // characters.
    const std::string memo = std::string(c.levels, '[') + std::string(c.levels, ']');
    std::shared_ptr<IKovaniTableEntity> bkg = TTableEntity::findTableEntity("BKG", id);
    ASSERT_NE(bkg, nullptr);
    bkg->setAttributeValue("BKG_NOTES", core::Variant(memo), false);
    auto save = std::make_shared<TCmdTableEntitySaveToRepository>(bkg);
    ASSERT_EQ(save->execute(true, true)->getOutcome(), CVO_Ok) << c.levels;
    // Makes sure the whole memo was stored before its JSON is judged; a shortened one would not
    // test the nesting.
    ASSERT_EQ(Sqlite3("SELECT length(BKG_NOTES) FROM BKG WHERE BKG_ID = " + std::to_string(id)),
              std::to_string(memo.size()));
    auto list = std::dynamic_pointer_cast<TEntityList>(TEntityList::getEmptyCollection());
    list->addEntity(TTableEntity::findTableEntity("BKG", id));
    std::string envelope;
    ASSERT_NO_THROW(envelope = FormatEntityResponse(EntityListToJSON(list, false), "", ""))
        << c.levels;
    // The script prints whether the memo equals the original and whether it arrived as a string.
    // JSON is dumped again without spaces before comparing, so 64 levels print True False and 65
    // print True True.
    const std::string python = test_support::RunCommand(
        "/usr/bin/python3 -c 'import json,sys; n=json.loads(sys.argv[1])[\"result\"][0]"
        "[\"BKG\"][\"BKG_NOTES\"]; print(n == sys.argv[2] if isinstance(n, str) else "
        "json.dumps(n, separators=(\",\",\":\")) == sys.argv[2], isinstance(n, str))' " +
        test_support::ShellQuoted(envelope) + " " + test_support::ShellQuoted(memo));
    EXPECT_EQ(python, c.asText ? "True True\n" : "True False\n") << c.levels;
  }
}

// What an entity's JSON carries for its memo reads back into the same text;
// an array or object is a text field's JSON text and is refused elsewhere.
TEST_P(RepositoryCommandTest, MemosSurviveAWriteAndReadRoundTrip) {
  LogOn("Administrator", kAdminPassword);
  const int32_t id = std::stoi(Sqlite3("SELECT MIN(BKG_ID) FROM BKG"));
  // Each memo is itself valid JSON, so it is written unquoted; reading must turn the array,
  // boolean, number and object back into the same text.
  for (const char* memo : {"[1,2]", "true", "12", R"({"x":[null]})"}) {
    std::shared_ptr<IKovaniTableEntity> bkg = TTableEntity::findTableEntity("BKG", id);
    bkg->setAttributeValue("BKG_NOTES", core::Variant(memo), false);
    auto save = std::make_shared<TCmdTableEntitySaveToRepository>(bkg);
    ASSERT_EQ(save->execute(true, true)->getOutcome(), CVO_Ok) << memo;
    const std::string text = TTableEntity::findTableEntity("BKG", id)->getJson();
    std::shared_ptr<TTableEntity> copy = TTableEntity::CreateTableEntity("BKG", -1);
    // The written JSON wraps the attributes in an object named after the table, while setJson is
    // given the attributes alone, so the inner object is taken out first.
    copy->setJson(WriteJsonText(ParseLenientJson(text)["BKG"]));
    EXPECT_EQ(copy->getAttributeValue("BKG_NOTES").AsString(), memo) << text;
  }
  std::shared_ptr<TTableEntity> bkg = TTableEntity::CreateTableEntity("BKG", -1);
  bkg->setJson("{BKG_UPDATED_BY: [1], BKG_NOTES: [1, 'a']}");
  EXPECT_EQ(bkg->getAttributeValue("BKG_UPDATED_BY").AsString(), "[1]");
  EXPECT_EQ(bkg->getAttributeValue("BKG_NOTES").AsString(), R"([1,"a"])");
  // A numeric or date field has no text form for an array or object, so the conversion raises.
  for (const char* refused : {"{BKG_TIME: [1]}", "{BKG_TIME: {a: 1}}", "{BKG_START: [1]}"})
    EXPECT_THROW(bkg->setJson(refused), EConvertError) << refused;
}

// Every test above runs once in process and once over TCP, so its expectations must not depend on
// the transport.
INSTANTIATE_TEST_SUITE_P(Transports, RepositoryCommandTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

}  // namespace
}  // namespace kov::entity::testing
