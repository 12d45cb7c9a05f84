// The user's rights on table rows, from security logic and from value
// rules, and the field paths a logic reads from a row.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/log/core_log.h"
#include "core/logic/logic_debugger.h"
#include "core/logic/reason_stack.h"
#include "core/stream/slp_interaction.h"
#include "core/text/string_list.h"
#include "core/variant/variant_collection.h"
#include "records/record_test_support.h"
#include "schema/fields/field_link.h"
#include "schema/records/record_security.h"
#include "schema/tables/table_structure.h"
#include "security/script_evaluator.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using core::TSecurity;
using core::Variant;

// A table whose rows a fake server keeps; its rows are reached by ID.
using KeptTable = test::TRowsKeptTable;

// These are day counts, so differences are whole days: kMar is kJan + 59 (31 + 28) and kMay is
// kMar + 61 (31 + 30). FieldPaths relies on that when it asks for the day before kJan or a period
// after kMay.
constexpr double kJan = 46023;  // 2026-01-01
constexpr double kMar = 46082;  // 2026-03-01
constexpr double kMay = 46143;  // 2026-05-01

core::TStringList Path(std::initializer_list<const char*> elements) {
  core::TStringList path;
  for (const char* e : elements) path.Add(e);
  return path;
}

// Builds the expected value for columns that answer several values. The members pass through
// AddToSet, so compare the result with SetsEqual and do not rely on the order of the arguments.
Variant Collection(std::initializer_list<Variant> members) {
  Variant set = core::VarCollectionCreate();
  for (const Variant& m : members) core::AddToSet(m, set);
  return set;
}

// Collects the log lines written while it lives.
class LogCapture {
 public:
  // The callback captures this, so the object has to stay at one address while it is registered.
  // The destructor clears the callback before the lines vector goes away. It sets null and does
  // not put back a callback that was there before, so captures must not be nested.
  LogCapture() {
    core::SetOnWriteNotify([this](const std::string& text) { lines.push_back(text); });
  }
  ~LogCapture() { core::SetOnWriteNotify(nullptr); }
  std::vector<std::string> lines;
};

// Resources, users and skills, and bookings secured by logic: a booking
// links a resource ("Resource"), has hours, a note, dated skills and tags.
// The connection is user 5 on resource 1, opened for resource 2.
class RecordSecurity : public ::testing::Test {
 protected:
  // The order matters: columns and links are declared first, because the first Put on a table
  // indexes its links and opens its rows. Bookings get no rows here, so a test can still choose
  // its logic and then add the rows it needs.
  void SetUp() override {
    security::RegisterSecurityLogic();
    KeptTable& res = Table("RES");
    test::AddStoredColumn(res, "RES_DESCR", core::ftString, 20);
    test::AddStoredColumn(res, "RES_GRADE", core::ftInteger, 4);
    test::AddStoredColumn(res, "RES_KIND", core::ftString, 10);
    KeptTable& usr = Table("USR");
    test::AddStoredColumn(usr, "USR_NAME", core::ftString, 20);
    KeptTable& skl = Table("SKL");
    test::AddStoredColumn(skl, "SKL_DESCR", core::ftString, 20);
    KeptTable& bkg = Table("BKG");
    test::AddStoredColumn(bkg, "BKG_RES_ID", core::ftInteger, 4);
    // "Resource" is the name that security logic and field paths use to step from a booking to its
    // RES row, as in Resource.RES_GRADE. BKG_RES_ID is the column that drives the step.
    bkg.GetFieldInfo("BKG_RES_ID")->AddLink("RES", "RES_ID", "Resource", ltManyToOne, dtDelete);
    test::AddStoredColumn(bkg, "BKG_HOURS", core::ftFloat, 8);
    test::AddStoredColumn(bkg, "BKG_NOTE", core::ftString, 20);
    test::AddStoredColumn(bkg, "BKG_SKILLS", core::ftInteger, 4);
    bkg.GetFieldInfo("BKG_SKILLS")->SetMultiValueTable("SKL");
    bkg.GetFieldInfo("BKG_SKILLS")->SetMultiValueLinkTable("BKGSKL");
    bkg.GetFieldInfo("BKG_SKILLS")->SetMultiValueType(mv_History);
    test::AddStoredColumn(bkg, "BKG_TAGS", core::ftString, 40);
    bkg.GetFieldInfo("BKG_TAGS")->SetMultivalue(true);
    // Bookings take their rights from logic texts. The value rule tests switch RES, USR and ASG to
    // other security types themselves.
    bkg.SetSecurityType(stLogic);

    Put(res, 1, {{"RES_DESCR", "Ann"}, {"RES_GRADE", 1}, {"RES_KIND", "A"}});
    Put(res, 2, {{"RES_DESCR", "Bob"}, {"RES_GRADE", 2}, {"RES_KIND", "A"}});
    Put(usr, 5, {{"USR_NAME", "jsmith"}});
    Put(skl, 10, {{"SKL_DESCR", "Welding"}});
    Put(skl, 11, {{"SKL_DESCR", "Rigging"}});
  }

  // Makes a table with its ID column and hands it to the structure. The ID column is added first
  // and so becomes Field(0), which Put writes the row's ID to. The returned reference is to the
  // object the structure now owns. The cast holds because the object was made as a KeptTable just
  // above.
  KeptTable& Table(const std::string& name) {
    auto owned = std::make_unique<KeptTable>();
    owned->SetTableName(name);
    owned->SetIDFieldName(name + "_ID");
    owned->SetHasID(true);
    test::AddStoredColumn(*owned, name + "_ID", core::ftInteger, 4);
    auto& table = static_cast<KeptTable&>(structure.AddObject(name, std::move(owned)));
    table.SetOwningStructure(&structure);
    return table;
  }

  // Opens the table's rows on first use; the server holds the row.
  void Put(KeptTable& table, int32_t id, const std::map<std::string, Variant>& values,
           const core::THistoryArray& skills = {}) {
    // This runs once per table, on its first Put, so columns and links have to be in place by
    // then. The connection IDs are user 5, own resource 1 and originator resource 2, which the
    // OwnLine paths in FieldPaths resolve to jsmith, Ann and Bob.
    if (!table.rows) {
      table.IndexLinks();
      table.rows = std::make_unique<test::TFakeServerTable>(table);
      table.rows->Open();
      table.rows->SetConnectionIDs(5, 1, 2);
    }
    // The block starts new on each call, so a second Put for the same ID replaces the whole row
    // and does not merge with it. Columns missing from the values stay unset: a number then reads
    // as null and a text as an empty string.
    TRecordBlock block = NewRecordBlock(table.FieldCount());
    WriteFieldData(block, BlockFieldOf(*table.Field(0)), &id, -1);
    for (const auto& [name, value] : values) {
      TTableFieldInfo& field = *table.GetFieldInfo(name);
      if (field.FieldType() == core::ftString) {
        const std::string text = value.AsString();
        WriteFieldData(block, BlockFieldOf(field), text.c_str(), -1);
      } else if (field.FieldType() == core::ftFloat) {
        // The writer takes a pointer to the raw value, so the variant is first converted to a
        // local of the column's own width: a double for ftFloat here, a 32-bit integer in the
        // branch below.
        const double d = value.AsDouble();
        WriteFieldData(block, BlockFieldOf(field), &d, -1);
      } else {
        const int32_t i = value.AsInteger();
        WriteFieldData(block, BlockFieldOf(field), &i, -1);
      }
    }
    if (!skills.empty())
      WriteHistoryArray(block, BlockFieldOf(*table.GetFieldInfo("BKG_SKILLS")), skills);
    // A row fetched earlier may still be cached under this ID. Dropping it makes the next Row call
    // ask the fake server again, which then answers the block stored on the next line.
    table.rows->CacheInvalidateID(id);
    table.rows->ServerRows[id] = {block, 1};
  }

  // Fetches a row as the application would: the table hands out a record and lists it in refresh
  // if its data has to be loaded, and the fake server then fills it from ServerRows. An ID the
  // server does not hold comes back marked as deleted. The table needs an earlier Put, since rows
  // is null until then.
  TRecordRef<TTableRecord> Row(const std::string& table, int32_t id) {
    KeptTable& t = static_cast<KeptTable&>(*structure.GetTableInfo(table));
    TRefreshList refresh;
    TRecordRef<TTableRecord> row = t.rows->GetTableRecord(id, -1, refresh);
    if (!refresh.empty()) t.rows->RefreshRecords(refresh);
    return row;
  }

  // The downcast is valid because Table creates the fixture's tables as KeptTable.
  KeptTable& Bookings() { return static_cast<KeptTable&>(*structure.GetTableInfo("BKG")); }

  TTableStructure structure;
};

// A right needs its own logic and all of its error lines to pass, while rights without logic, here
// read and insert, are granted. The full set and the single questions, with and without an
// override, have to agree for the same row.
TEST_F(RecordSecurity, LogicGrantsEachRightWhenItsLogicAndErrorLinesPass) {
  KeptTable& bkg = Bookings();
  bkg.SetUpdateSecurityLogic("BKG_HOURS > 2");
  bkg.UpdateSecurityErrorsSL().Add("BKG_NOTE <> 'locked'");
  bkg.UpdateSecurityErrorsSL().Add("Resource.RES_GRADE = 1");
  bkg.SetUpdatableSecurityLogic("BKG_HOURS > 5");
  bkg.SetDeleteSecurityLogic("BKG_NOTE = 'old'");
  struct Case {
    int32_t resource;
    double hours;
    const char* note;
    TSecurity rights;
  };
  // Traced for the first row: 3 > 2, 'x' is not 'locked' and resource 1 has grade 1, so update is
  // granted; 3 > 5 fails, so it is not updatable; the note is not 'old', so no delete. In the last
  // row hours 9 pass the update logic, but resource 2 has grade 2, so update is refused while
  // updatable and delete remain.
  const Case cases[] = {
      {1, 3, "x", {core::scRead, core::scInsert, core::scUpdate}},
      // The second update error line fails: no update.
      {2, 3, "x", {core::scRead, core::scInsert}},
      {1,
       6,
       "old",
       {core::scRead, core::scInsert, core::scUpdate, core::scUpdatable, core::scDelete}},
      {1, 1, "locked", {core::scRead, core::scInsert}},
      {2, 9, "old", {core::scRead, core::scInsert, core::scUpdatable, core::scDelete}},
  };
  // IDs run from 101, one new row per case, so no case sees a row that an earlier one left in the
  // cache.
  int32_t id = 100;
  for (const Case& c : cases) {
    Put(bkg, ++id, {{"BKG_RES_ID", c.resource}, {"BKG_HOURS", c.hours}, {"BKG_NOTE", c.note}});
    TRecordRef<TTableRecord> row = Row("BKG", id);
    EXPECT_EQ(row->GetSecurity().Bits(), c.rights.Bits()) << id;
    EXPECT_EQ(row->GetSecurityWithFieldOverride(nullptr).Bits(), c.rights.Bits()) << id;
    for (core::TSecurityMember m : {core::scUpdate, core::scDelete}) {
      std::string error;
      EXPECT_EQ(row->HasSecurityMember(m, error), c.rights.Contains(m)) << id << " " << m;
      EXPECT_EQ(row->HasSecurityMemberWithFieldOverride(m, nullptr, error), c.rights.Contains(m))
          << id << " " << m;
    }
    std::string error;
    EXPECT_TRUE(row->HasSecurityMember(core::scRead, error));
    EXPECT_TRUE(row->HasSecurityMemberWithFieldOverride(core::scRead, nullptr, error));
    // A right that the table does not grant is refused even though no logic was written for it:
    // scReadOwn is missing from the computed set, unlike scRead.
    EXPECT_FALSE(row->HasSecurityMemberWithFieldOverride(core::scReadOwn, nullptr, error));
  }
}

// Six places hold logic here but they share two texts: "BKG_HOURS > 2" appears four times and
// "BKG_HOURS < 9" twice. Computing the whole set of rights has to evaluate a text once and reuse
// its answer. The number of column reads reveals how many evaluations took place.
TEST_F(RecordSecurity, EachDistinctTextRunsOncePerComputation) {
  KeptTable& bkg = Bookings();
  for (const char* logic : {"BKG_HOURS > 2"}) {
    bkg.SetUpdateSecurityLogic(logic);
    bkg.SetUpdatableSecurityLogic(logic);
    bkg.SetDeleteSecurityLogic(logic);
    bkg.UpdateSecurityErrorsSL().Add(logic);
    bkg.DeleteSecurityErrorsSL().Add("BKG_HOURS < 9");
    bkg.UpdatableSecurityErrorsSL().Add("BKG_HOURS < 9");
  }
  Put(bkg, 1, {{"BKG_HOURS", 3.0}});
  std::map<std::string, int> asked;
  // The override doubles as a probe. It counts the request and returns false, which means no
  // proposed value, so the logic goes on with the stored 3.0 and both texts pass.
  const TFieldValueOverrideFn counting = [&](const std::string& name, Variant&) {
    ++asked[name];
    return false;
  };
  const TSecurity rights = Row("BKG", 1)->GetSecurityWithFieldOverride(counting);
  EXPECT_EQ(rights.Bits(), TSecurity({core::scRead, core::scInsert, core::scUpdate,
                                      core::scUpdatable, core::scDelete})
                               .Bits());
  // Two distinct texts, each reading the column once.
  EXPECT_EQ(asked["BKG_HOURS"], 2);
}

// Three ways to fail: a text that lacks an operand, a column that does not exist and a division by
// zero during evaluation. In all three the right is refused and an error text is given, and no
// exception reaches the caller. Read and insert have no logic and stay granted.
TEST_F(RecordSecurity, LogicThatDoesNotRunRefusesAndIsLogged) {
  KeptTable& bkg = Bookings();
  bkg.SetUpdateSecurityLogic("BKG_HOURS >");
  bkg.SetDeleteSecurityLogic("NOPE_FIELD = 1");
  bkg.SetUpdatableSecurityLogic("1 / 0 = 1");
  Put(bkg, 1, {{"BKG_HOURS", 3.0}});
  TRecordRef<TTableRecord> row = Row("BKG", 1);
  // Starts after the row is fetched, so the captured lines come from the rights checks below and
  // not from loading the row.
  LogCapture log;
  EXPECT_EQ(row->GetSecurity().Bits(), TSecurity({core::scRead, core::scInsert}).Bits());
  for (core::TSecurityMember m : {core::scUpdate, core::scDelete, core::scUpdatable}) {
    std::string error;
    EXPECT_FALSE(row->HasSecurityMember(m, error)) << m;
    EXPECT_FALSE(error.empty()) << m;
    EXPECT_FALSE(row->HasSecurityMemberWithFieldOverride(m, nullptr, error)) << m;
    EXPECT_FALSE(error.empty()) << m;
  }
  std::string error;
  row->HasSecurityMember(core::scDelete, error);
  // The text handed to the caller has to name the unknown column, so that whoever maintains the
  // logic can find the mistake.
  EXPECT_NE(error.find("NOPE_FIELD"), std::string::npos) << error;
  ASSERT_FALSE(log.lines.empty());
  // rfind with position 0 can match at the start alone, so this tests for a prefix. What follows
  // the prefix differs with the failure and is left open.
  for (const std::string& line : log.lines)
    EXPECT_EQ(line.rfind("The security logic of table BKG does not run: ", 0), 0u) << line;
}

// The override supplies values that are not in the row yet. Plain names in the logic read those
// proposed values, while names after Original read the stored row, which keeps hours 3 and note
// 'draft' throughout.
TEST_F(RecordSecurity, ProposedValuesAreCheckedBeforeTheyAreStored) {
  KeptTable& bkg = Bookings();
  bkg.SetAppendSecurityLogic("BKG_HOURS < 8");
  bkg.AppendSecurityErrorsSL().Add("Original.BKG_NOTE = 'draft'");
  bkg.SetUpdateSecurityLogic("BKG_NOTE <> Original.BKG_NOTE");
  Put(bkg, 1, {{"BKG_HOURS", 3.0}, {"BKG_NOTE", "draft"}});
  TRecordRef<TTableRecord> row = Row("BKG", 1);
  struct Case {
    double hours;
    const char* note;
    core::TSecurityMember member;
    bool allowed;
  };
  // Insert with hours 9 fails 9 < 8. Insert with the note 'final' still passes, because the error
  // line looks at the stored 'draft'. Update needs a different note, so 'final' passes against
  // 'draft' and 'draft' does not.
  const Case cases[] = {
      {3, "draft", core::scInsert, true},  {9, "draft", core::scInsert, false},
      {3, "final", core::scInsert, true},  {3, "final", core::scUpdate, true},
      {3, "draft", core::scUpdate, false},
  };
  for (const Case& c : cases) {
    // Returning true says that value has been filled in; returning false sends the reader on to
    // the stored column. The lambda holds the case by reference and is used within its own
    // iteration.
    const TFieldValueOverrideFn proposed = [&](const std::string& name, Variant& value) {
      if (name == "BKG_HOURS")
        value = c.hours;
      else if (name == "BKG_NOTE")
        value = c.note;
      else
        return false;
      return true;
    };
    // The error starts with a leftover text to show that the call replaces it whether the right is
    // granted or refused. A caller can therefore reuse one string for several questions.
    std::string error = "stale";
    EXPECT_EQ(row->HasSecurityMemberWithFieldOverride(c.member, proposed, error), c.allowed)
        << c.hours << " " << c.note << " " << c.member;
    EXPECT_NE(error, "stale");
  }
}

// The change macros of update logic are expanded when it is stored, and the
// expansion compares the proposed values with the stored ones.
TEST_F(RecordSecurity, UpdateMacrosCompareWithTheStoredValues) {
  KeptTable& bkg = Bookings();
  Put(bkg, 1, {{"BKG_HOURS", 3.0}, {"BKG_NOTE", "draft"}});
  TRecordRef<TTableRecord> row = Row("BKG", 1);
  struct Case {
    const char* logic;
    double hours;
    const char* note;
    bool allowed;
  };
  // The stored row has hours 3 and note 'draft'. Columns that are not named may change, so hours 5
  // passes the first case. With two columns named, one change is enough to refuse: the note
  // matches in the third case, but 5 differs from 3. The last case shows the macro combined with
  // ordinary logic, 3 < 8 and hours still 3.
  const Case cases[] = {
      {"_UNCHANGED(BKG_NOTE)", 5, "draft", true},
      {"_UNCHANGED(BKG_NOTE)", 3, "final", false},
      {"_unchanged(BKG_NOTE, BKG_HOURS)", 5, "draft", false},
      {"BKG_HOURS < 8 AND _UNCHANGED(BKG_HOURS)", 3, "final", true},
  };
  for (const Case& c : cases) {
    // Setting the logic is the step that expands the macro, so the getter on the next line already
    // returns the expanded text. The same row object then answers by the new logic without being
    // fetched again.
    bkg.SetUpdateSecurityLogic(c.logic);
    EXPECT_EQ(bkg.GetUpdateSecurityLogic().find("_UNCHANGED"), std::string::npos) << c.logic;
    const TFieldValueOverrideFn proposed = [&](const std::string& name, Variant& value) {
      if (name == "BKG_HOURS")
        value = c.hours;
      else if (name == "BKG_NOTE")
        value = c.note;
      else
        return false;
      return true;
    };
    std::string error;
    EXPECT_EQ(row->HasSecurityMemberWithFieldOverride(core::scUpdate, proposed, error), c.allowed)
        << c.logic << " " << c.hours << " " << c.note << ": " << error;
  }
}

// The update logic is a text that cannot run, so an answer of true is possible only if it was not
// evaluated. The override adds a second check, since it would record a column being read.
TEST_F(RecordSecurity, ReasonStackBypassAnswersTrueWithoutRunningAnything) {
  KeptTable& bkg = Bookings();
  bkg.SetUpdateSecurityLogic("BKG_HOURS >");
  Put(bkg, 1, {{"BKG_HOURS", 3.0}});
  TRecordRef<TTableRecord> row = Row("BKG", 1);
  bool asked = false;
  const TFieldValueOverrideFn watching = [&](const std::string&, Variant&) {
    asked = true;
    return false;
  };
  std::string error;
  {
    // The returned object holds the entry on the reason stack for as long as it lives. It
    // therefore needs a name: an unnamed temporary would end with this statement, before the
    // questions below are asked.
    auto bypass = core::PushToReasonStack("import", true);
    EXPECT_TRUE(row->HasSecurityMember(core::scUpdate, error));
    EXPECT_TRUE(row->HasSecurityMemberWithFieldOverride(core::scUpdate, watching, error));
  }
  EXPECT_FALSE(asked);
  // With the bypass gone, the same question on the same row meets the broken logic and is refused,
  // so the earlier answers were not remembered.
  EXPECT_FALSE(row->HasSecurityMember(core::scUpdate, error));
}

// A debugger that asks to step one action and records what it is given.
class RecordingDebugger : public core::TSLPBaseDebug {
 public:
  explicit RecordingDebugger(std::string action) : action_(std::move(action)) {}
  void SetSourceForDebug(const std::string& source) override { sources.push_back(source); }
  // The action string is the table name and the right, as in "BKG.Update". Comparing the whole
  // string limits the stepping to one right of one table.
  bool DebugAction(const std::string& ActionString) override { return ActionString == action_; }
  bool customnextExpPos(const std::string&, int32_t, const core::TSLPVariableTable&) override {
    ++steps;
    return true;
  }
  bool CanDebug() override { return true; }
  void EndDebug() override { ++ended; }

  std::vector<std::string> sources;
  int steps = 0;
  int ended = 0;

 private:
  std::string action_;
};

// The update check runs two texts, its logic and its error line, so the debugger gets two sources
// and two EndDebug calls. The delete logic has the same text as the update logic, but its action
// does not match: had it been stepped too, "BKG_HOURS > 2" would be listed twice. The error line
// arrives with its reason, entity and action variables set in front.
TEST_F(RecordSecurity, RegisteredDebuggerStepsTheActionItAsksFor) {
  KeptTable& bkg = Bookings();
  bkg.SetUpdateSecurityLogic("BKG_HOURS > 2");
  bkg.UpdateSecurityErrorsSL().Add("BKG_NOTE <> 'locked'");
  bkg.SetDeleteSecurityLogic("BKG_HOURS > 2");
  Put(bkg, 1, {{"BKG_HOURS", 3.0}, {"BKG_NOTE", "x"}});
  TRecordRef<TTableRecord> row = Row("BKG", 1);
  auto debugger = std::make_shared<RecordingDebugger>("BKG.Update");
  core::SetRegsiteredSLPDebugger(debugger);
  std::string error;
  const bool update = row->HasSecurityMember(core::scUpdate, error);
  const bool remove = row->HasSecurityMember(core::scDelete, error);
  // The registration is global, so it is withdrawn as soon as both answers are in; otherwise logic
  // run by later tests would reach this debugger as well. The local pointer keeps the recordings
  // readable.
  core::SetRegsiteredSLPDebugger(nullptr);
  EXPECT_TRUE(update);
  EXPECT_TRUE(remove);
  EXPECT_EQ(debugger->sources,
            (std::vector<std::string>{
                "BKG_HOURS > 2",
                ":reason='update'; :entity='table'; :action='unknown';BKG_NOTE <> 'locked'"}));
  EXPECT_EQ(debugger->ended, 2);
  EXPECT_GT(debugger->steps, 0);
}

// Rights by value rules: grade 1 grants read and update (no rights
// otherwise); kind "A" grants read and delete (read otherwise).
class ValueSecurity : public RecordSecurity {
 protected:
  // The base rows 1 (grade 1, kind A) and 2 (grade 2, kind A) exist already. Row 3 matches the
  // kind rule alone and row 4 the grade rule alone, so the combinations can be told apart.
  void SetUp() override {
    RecordSecurity::SetUp();
    KeptTable& res = static_cast<KeptTable&>(*structure.GetTableInfo("RES"));
    // The literal is the integer 1 as four bytes with the lowest first, the way a little-endian
    // machine holds it in memory.
    Rule(res, "RES_GRADE", core::ftInteger, "\x01\0\0\0", 4, {core::scRead, core::scUpdate}, {});
    Rule(res, "RES_KIND", core::ftString, "A", 10, {core::scRead, core::scDelete}, {core::scRead});
    Put(res, 3, {{"RES_GRADE", 2}, {"RES_KIND", "A"}});
    Put(res, 4, {{"RES_GRADE", 1}, {"RES_KIND", "B"}});
  }
  static void Rule(TTableInfo& table, const char* field, core::TFieldType type, const char* data,
                   int32_t size, TSecurity grants, TSecurity otherwise) {
    auto rule = std::make_unique<TFieldValueSecurity>();
    rule->SetFieldType(type);
    rule->SetDataSize(size);
    // The rule's value fills the whole column width. A text is copied without its terminator into
    // zeroed bytes, so "A" becomes one letter and nine zeros. An integer copies a fixed 4 bytes,
    // because strlen would stop at its first zero byte. The text must not be longer than size.
    std::vector<char> bytes(static_cast<size_t>(size), 0);
    std::memcpy(bytes.data(), data, type == core::ftString ? std::strlen(data) : 4);
    rule->SetData(bytes.data(), size);
    rule->SetSecurity(grants);
    TFieldSecurityCollection& rules = table.GetFieldInfo(field)->FieldSecurityCollection();
    rules.AddSecurityFieldValue(rule);
    rules.SetDefaultSecurity(otherwise);
  }
};

// The column rules are combined first, by intersection for stAnd and by union for stOr and
// stOpenOr, and the table's own rights then limit the result.
TEST_F(ValueSecurity, RulesCombineByTheTableType) {
  using S = TSecurity;
  struct Case {
    TSecurityType type;
    S table;
    int32_t id;
    S rights;
  };
  // Row 1 gets {read, update} from its grade and {read, delete} from its kind: read is common, and
  // the union has all three. A table granting read and delete takes update away again. Row 3 has
  // no rights from grade 2, so stAnd leaves nothing and stOr leaves the kind's rights. Row 4 has
  // kind B and gets that column's default, read.
  const Case cases[] = {
      {stAnd, S::All(), 1, {core::scRead}},
      {stOr, S::All(), 1, {core::scRead, core::scUpdate, core::scDelete}},
      {stOpenOr, S::All(), 1, {core::scRead, core::scUpdate, core::scDelete}},
      {stOr, {core::scRead, core::scDelete}, 1, {core::scRead, core::scDelete}},
      {stAnd, S::All(), 3, {}},
      {stOr, S::All(), 3, {core::scRead, core::scDelete}},
      {stAnd, S::All(), 4, {core::scRead}},
      {stOr, S::All(), 4, {core::scRead, core::scUpdate}},
  };
  KeptTable& res = static_cast<KeptTable&>(*structure.GetTableInfo("RES"));
  for (const Case& c : cases) {
    res.SetSecurityType(c.type);
    res.SetTableSecurity(c.table);
    // Row 1 is asked under four settings with no new Put between them, so the answer has to follow
    // the table's present settings and not an earlier result.
    TRecordRef<TTableRecord> row = Row("RES", c.id);
    EXPECT_EQ(row->GetSecurity().Bits(), c.rights.Bits()) << c.type << " " << c.id;
    EXPECT_EQ(row->GetSecurityWithFieldOverride(nullptr).Bits(), c.rights.Bits());
    for (core::TSecurityMember m : {core::scRead, core::scUpdate, core::scDelete}) {
      std::string error;
      EXPECT_EQ(row->HasSecurityMember(m, error), c.rights.Contains(m));
      EXPECT_EQ(row->HasSecurityMemberWithFieldOverride(m, nullptr, error), c.rights.Contains(m));
      // The text is compared exactly: a refusal by value rules has a fixed message, and a granted
      // right leaves the string empty.
      EXPECT_EQ(error, c.rights.Contains(m) ? "" : "No security");
    }
  }
}

// No USR column has a rule. Under stAnd such columns must not count as granting nothing, or the
// intersection would be empty; the table's read and insert come through unchanged.
TEST_F(ValueSecurity, UnrestrictedColumnsLeaveTheTableItsOwnRights) {
  KeptTable& usr = static_cast<KeptTable&>(*structure.GetTableInfo("USR"));
  usr.SetSecurityType(stAnd);
  usr.SetTableSecurity({core::scRead, core::scInsert});
  EXPECT_EQ(Row("USR", 5)->GetSecurity().Bits(), TSecurity({core::scRead, core::scInsert}).Bits());
}

TEST_F(ValueSecurity, LinkedRowsGrantForeignRights) {
  // Assignments secured by value: their resource's grade grants rights on
  // them (grade 1: read and update), and the team column's rules are open.
  KeptTable& asg = Table("ASG");
  test::AddStoredColumn(asg, "ASG_RES_ID", core::ftInteger, 4);
  // The link is added before the first Put on this table, because that call indexes the links. The
  // next two lines mark the link as one that carries rights and name RES as the table those rights
  // depend on.
  asg.GetFieldInfo("ASG_RES_ID")->AddLink("RES", "RES_ID", "Resource", ltManyToOne, dtDelete);
  asg.GetFieldInfo("ASG_RES_ID")->SetHasLinkSecurity(true);
  asg.AddSecurityDependency("RES");
  KeptTable& res = static_cast<KeptTable&>(*structure.GetTableInfo("RES"));
  TTableFieldInfo& grade = *res.GetFieldInfo("RES_GRADE");
  // The empty default applies to grades without a rule of their own, so resource 2 with grade 2
  // grants nothing on ASG rows. These foreign rules are kept per target table, apart from the
  // rules that the fixture gave RES_GRADE for RES itself.
  grade.AddDefaultForeignSecurity({}, "ASG");
  auto rule = std::make_unique<TFieldValueSecurity>();
  rule->SetFieldType(core::ftInteger);
  rule->SetDataSize(4);
  const int32_t one = 1;
  rule->SetData(&one, 4);
  rule->SetSecurity({core::scRead, core::scUpdate});
  grade.ForeignSecurity("ASG")->AddSecurityFieldValue(rule);
  struct Case {
    TSecurityType type;
    int32_t resource;
    TSecurity rights;
  };
  const Case cases[] = {
      {stAnd, 1, {core::scRead, core::scUpdate}},
      {stAnd, 2, {}},
      // A link to a row that is not there grants nothing.
      {stAnd, 99, {}},
      {stOr, 99, {}},
      // Or security: the linked row's rights are the only restriction.
      {stOr, 1, {core::scRead, core::scUpdate}},
      {stOr, 2, {}},
  };
  int32_t id = 0;
  for (const Case& c : cases) {
    asg.SetSecurityType(c.type);
    Put(asg, ++id, {{"ASG_RES_ID", c.resource}});
    EXPECT_EQ(Row("ASG", id)->GetSecurity().Bits(), c.rights.Bits()) << c.resource;
  }
  // An empty link restricts nothing.
  for (TSecurityType type : {stAnd, stOr}) {
    asg.SetSecurityType(type);
    // The link column is left unset here. That differs from the value 99 above: a link that points
    // to a missing row refuses everything, while no link at all leaves the full rights.
    Put(asg, ++id, {});
    EXPECT_EQ(Row("ASG", id)->GetSecurity().Bits(), TSecurity::All().Bits()) << type;
  }
  // The table's record access answers the same foreign rights by ID.
  TSecurity granted;
  ASSERT_TRUE(res.rows->GetForeignSecurity(1, "ASG", granted));
  EXPECT_EQ(granted.Bits(), TSecurity({core::scRead, core::scUpdate}).Bits());
  // For an ID without a row the call reports failure through its return value, so a caller has to
  // test that before it uses the rights.
  EXPECT_FALSE(res.rows->GetForeignSecurity(99, "ASG", granted));
}

TEST_F(RecordSecurity, FieldPaths) {
  KeptTable& bkg = Bookings();
  // The skills are a dated history: 10 applies from January 1 and 11 from May 1. The tags have
  // spaces around the separator and a closing "|", which the expected values below depend on. Row
  // 2 lacks both, and its resource ID is 0.
  Put(bkg, 1,
      {{"BKG_RES_ID", 1}, {"BKG_HOURS", 2.5}, {"BKG_NOTE", "x"}, {"BKG_TAGS", "red | blue|"}},
      {{kJan, 10}, {kMay, 11}});
  Put(bkg, 2, {{"BKG_RES_ID", 0}, {"BKG_TAGS", "red|blue"}});
  SetApplicationNameFn([] { return std::string("KVP"); });
  struct Case {
    int32_t row;
    core::TStringList path;
    Variant value;
  };
  // Attaches the parameters to one path element as an object, the way a filter in a logic text
  // would arrive. The path is taken by value, so the caller's list is left as it was.
  auto filtered = [](core::TStringList path, int32_t at, std::vector<Variant> params) {
    auto filter = std::make_shared<core::TFilterParams>();
    filter->Params = std::move(params);
    path.PutObject(at, filter);
    return path;
  };
  // An unfiltered history answers all its values as a collection. One date answers the single
  // value in force: kMar lies between the two starts and gives 10, and the day before kJan gives
  // null. Two dates ask for a period, which answers a collection even when skill 11 is its one
  // member. A further path element maps the found IDs to columns of their SKL rows.
  const Case cases[] = {
      {1, Path({"BKG_NOTE"}), Variant("x")},
      {1, Path({"bkg_hours"}), Variant(2.5)},
      {2, Path({"BKG_NOTE"}), Variant(std::string())},
      {2, Path({"BKG_HOURS"}), Variant::Null()},
      {1, Path({"Resource", "RES_DESCR"}), Variant("Ann")},
      {1, Path({"ORIGINAL", "Resource", "RES_DESCR"}), Variant("Ann")},
      // A link whose driving column holds 0 reaches nothing.
      {2, Path({"Resource", "RES_DESCR"}), Variant::Null()},
      {1, Path({"OwnLine", "RES", "RES_DESCR"}), Variant("Ann")},
      {1, Path({"OwnLine", "ORIGINATOR", "RES_DESCR"}), Variant("Bob")},
      {1, Path({"OwnLine", "USR", "USR_NAME"}), Variant("jsmith")},
      {1, Path({"ApplicationName"}), Variant("KVP")},
      {1, Path({"BKG_SKILLS"}), Collection({Variant(10), Variant(11)})},
      {1, filtered(Path({"BKG_SKILLS"}), 0, {Variant(kMar)}), Variant(10)},
      {1, filtered(Path({"BKG_SKILLS"}), 0, {Variant(kJan - 1)}), Variant::Null()},
      {1, filtered(Path({"BKG_SKILLS"}), 0, {Variant(kMay + 1), Variant(kMay + 9)}),
       Collection({Variant(11)})},
      {1, Path({"BKG_SKILLS", "SKL_DESCR"}), Collection({Variant("Welding"), Variant("Rigging")})},
      {1, filtered(Path({"BKG_SKILLS", "SKL_DESCR"}), 0, {Variant(kMar)}), Variant("Welding")},
      {1, Path({"BKG_TAGS"}), Collection({Variant("red"), Variant("blue")})},
      // Text after the last "|" is no value.
      {2, Path({"BKG_TAGS"}), Collection({Variant("red")})},
  };
  for (const Case& c : cases) {
    const Variant got = Row("BKG", c.row)->SecurityGetFieldvalue(c.path);
    // CommaText shows the names but not an attached filter, so filtered cases are marked in the
    // message. Looking at element 0 is enough, as the filters above all sit there.
    const std::string where = std::to_string(c.row) + " " + c.path.CommaText() +
                              (c.path.GetObject(0) ? " (filtered)" : "");
    if (core::isCollectionVariant(c.value)) {
      ASSERT_TRUE(core::isCollectionVariant(got)) << where;
      EXPECT_TRUE(core::SetsEqual(got, c.value)) << where << " " << core::VarToStr(got);
    } else {
      // The type is compared first, so that null, an empty string and a number cannot pass for one
      // another. Once the types agree, a null needs no comparison of values.
      EXPECT_EQ(got.VarType(), c.value.VarType()) << where;
      EXPECT_TRUE(got.IsNull() || core::VarEqual(got, c.value))
          << where << " " << core::VarToStr(got);
    }
  }
  // The name function is global, so it is removed before the test ends.
  SetApplicationNameFn(nullptr);
  EXPECT_EQ(test_support::ErrorOf([&] { Row("BKG", 1)->SecurityGetFieldvalue(Path({"NOPE"})); }),
            "Field NOPE used in security doesn't exist");
}

// Precedence runs from the override installed on the row, to the one passed with the call, to the
// stored column. A path that begins with ORIGINAL goes past the proposed values. A proposed link
// column also redirects the link: the stored resource 1 is Ann, the proposed 2 gives Bob.
TEST_F(RecordSecurity, ProposedValuesComeBeforeStoredOnesExceptForOriginal) {
  KeptTable& bkg = Bookings();
  Put(bkg, 1, {{"BKG_RES_ID", 1}, {"BKG_NOTE", "x"}});
  TRecordRef<TTableRecord> row = Row("BKG", 1);
  const TFieldValueOverrideFn proposed = [](const std::string& name, Variant& value) {
    if (name == "BKG_NOTE")
      value = "new";
    else if (name == "BKG_RES_ID")
      value = 2;
    else
      return false;
    return true;
  };
  EXPECT_EQ(core::VarToStr(row->SecurityGetFieldvalueWithOverride(Path({"BKG_NOTE"}), proposed)),
            "new");
  EXPECT_EQ(core::VarToStr(
                row->SecurityGetFieldvalueWithOverride(Path({"ORIGINAL", "BKG_NOTE"}), proposed)),
            "x");
  EXPECT_EQ(core::VarToStr(
                row->SecurityGetFieldvalueWithOverride(Path({"Resource", "RES_DESCR"}), proposed)),
            "Bob");
  TOverrideTableRecordEvaluator evaluator(*row, proposed);
  EXPECT_EQ(core::VarToStr(evaluator.GetOverridenFieldVal(Path({"BKG_NOTE"}))), "new");
  // Values installed on the row itself come first.
  const TFieldValueOverrideFn installed = [](const std::string& name, Variant& value) {
    if (name != "BKG_NOTE") return false;
    value = "installed";
    return true;
  };
  // The row keeps the address of the function and not a copy, so installed has to outlive the
  // installation. It is taken off again below while the function still exists.
  row->SetFieldOverride(&installed);
  EXPECT_EQ(core::VarToStr(row->SecurityGetFieldvalueWithOverride(Path({"BKG_NOTE"}), proposed)),
            "installed");
  row->SetFieldOverride(nullptr);
}

TEST_F(RecordSecurity, AnInstalledOverrideFollowsADuplicateAndGoesWithItsRow) {
  Put(Bookings(), 1, {{"BKG_RES_ID", 1}, {"BKG_NOTE", "x"}});
  TRecordRef<TTableRecord> row = Row("BKG", 1);
  // The count covers the rows of the whole process, so the checks below compare with this starting
  // value and not with zero.
  const std::size_t before = TTableRecord::FieldOverrideCount();
  const TFieldValueOverrideFn installed = [](const std::string& name, Variant& value) {
    if (name != "BKG_RES_ID") return false;
    value = 2;
    return true;
  };
  const core::TStringList linked = Path({"Resource", "RES_DESCR"});
  EXPECT_EQ(core::VarToStr(row->SecurityGetFieldvalue(linked)), "Ann");
  row->SetFieldOverride(&installed);
  EXPECT_EQ(row->FieldOverride(), &installed);
  EXPECT_EQ(core::VarToStr(row->SecurityGetFieldvalue(linked)), "Bob");
  {
    // A duplicate gets an entry of its own that points to the same function: before + 1 for the
    // row, + 2 with the copy. When the copy is destroyed its entry goes and the row's stays.
    auto copy = row->Duplicate().As<TTableRecord>();
    EXPECT_EQ(copy->FieldOverride(), &installed);
    EXPECT_EQ(core::VarToStr(copy->SecurityGetFieldvalue(linked)), "Bob");
    EXPECT_EQ(TTableRecord::FieldOverrideCount(), before + 2);
  }
  EXPECT_EQ(TTableRecord::FieldOverrideCount(), before + 1);
  row->SetFieldOverride(nullptr);
  EXPECT_EQ(row->FieldOverride(), nullptr);
  EXPECT_EQ(core::VarToStr(row->SecurityGetFieldvalue(linked)), "Ann");
  EXPECT_EQ(TTableRecord::FieldOverrideCount(), before);
  // Copies destroyed with an override installed leave no entry behind for
  // the next row made at the same address.
  for (int i = 0; i < 3; ++i) {
    // Each copy dies at the end of its pass with an override still installed, and the next may be
    // given the same memory. If the entry outlived its row, the new copy would start with that
    // override and answer Bob.
    auto copy = row->Duplicate().As<TTableRecord>();
    EXPECT_EQ(copy->FieldOverride(), nullptr) << i;
    EXPECT_EQ(core::VarToStr(copy->SecurityGetFieldvalue(linked)), "Ann") << i;
    copy->SetFieldOverride(&installed);
  }
  EXPECT_EQ(TTableRecord::FieldOverrideCount(), before);
}

// Value expressions return a result rather than a right, and read columns and links as security
// logic does: 3.0 * 2 prints as 6, and the linked name can be joined with a text.
TEST_F(RecordSecurity, ValueExpressionsAndCustomFunctions) {
  KeptTable& bkg = Bookings();
  Put(bkg, 1, {{"BKG_RES_ID", 1}, {"BKG_HOURS", 3.0}});
  EXPECT_EQ(core::VarToStr(Row("BKG", 1)->SLPValue("BKG_HOURS * 2")), "6");
  EXPECT_EQ(core::VarToStr(Row("BKG", 1)->SLPValue("Resource.RES_DESCR + '!'")), "Ann!");
  struct Case {
    const char* name;
    bool answer;
  };
  // Called as a function, a change macro answers true whatever the case of its name, and other
  // names answer false. No arguments are given, so the answer rests on the name alone.
  for (const Case& c :
       {Case{"_UNCHANGED", true}, Case{"_unchanged", true}, Case{"_ChangesLimitedTo", true},
        Case{"_LOOKUP", false}, Case{"_OTHER", false}})
    EXPECT_EQ(UnifiedRunCustomfnFn(c.name, {}, &structure).AsBoolean(), c.answer) << c.name;
}

// Reaches rows through the table by ID, without holding a record. Zero, a negative ID and an ID
// the server does not know are alike reported as false.
TEST_F(RecordSecurity, RowsByIDThroughTheTable) {
  KeptTable& res = static_cast<KeptTable&>(*structure.GetTableInfo("RES"));
  Variant name;
  EXPECT_TRUE(res.rows->SecurityGetFieldValue(2, "RES_DESCR", name));
  EXPECT_EQ(core::VarToStr(name), "Bob");
  for (int32_t missing : {0, -5, 99}) {
    EXPECT_FALSE(res.rows->SecurityGetFieldValue(missing, "RES_DESCR", name)) << missing;
    // The callback must not run for a missing row, so callers can take its argument to be a real
    // row; FAIL fires if it is called.
    EXPECT_FALSE(res.rows->UseRecord(missing, [](TTableRecord&) { FAIL(); })) << missing;
  }
}

}  // namespace
}  // namespace kov::schema
