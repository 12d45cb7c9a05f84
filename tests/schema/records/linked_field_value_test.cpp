// Linked field paths answered by a table from a current row, the move-to
// dataset's logic callbacks, and a table information that forwards its
// look-up and security warning to the table keeping its rows.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fn_access.h"
#include "core/text/string_list.h"
#include "core/variant/variant_collection.h"
#include "records/record_test_support.h"
#include "schema/dataset/move_to_dataset.h"
#include "schema/fields/field_link.h"
#include "schema/records/internal_table.h"
#include "schema/tables/table_structure.h"

namespace kov::schema {
namespace {

using core::Variant;

using RowsKeptTable = test::TRowsKeptTable;

core::TStringList PathOf(const std::vector<std::string>& elements) {
  core::TStringList path;
  for (const std::string& e : elements) path.Add(e);
  return path;
}

// Tells the possible answers apart as text: a null gives "<null>", a single value its own text,
// and a collection its members in braces, each followed by a semicolon, so a set with one skill
// cannot pass for the bare skill.
std::string Describe(const Variant& v) {
  if (v.IsNull()) return "<null>";
  if (!core::isCollectionVariant(v)) return core::VarToStr(v);
  std::string text = "{";
  // The cast to the collection data is unchecked, so it relies on the isCollectionVariant test
  // above having returned for other values.
  for (const Variant& m :
       std::static_pointer_cast<core::TVariantCollectionData>(v.CustomData())->Members())
    text += core::VarToStr(m) + ";";
  return text + "}";
}

// Resources, users, skills and bookings; a booking links a resource
// ("Resource") and holds skills. The connection is user 5 on resource 1,
// opened for resource 2.
class LinkedFieldValue : public ::testing::Test {
 protected:
  void SetUp() override {
    RowsKeptTable& res = Add("RES", {{"RES_DESCR", core::ftString}});
    RowsKeptTable& usr = Add("USR", {{"USR_NAME", core::ftString}});
    RowsKeptTable& skl = Add("SKL", {{"SKL_DESCR", core::ftString}});
    RowsKeptTable& bkg = Add(
        "BKG",
        {{"BKG_RES_ID", core::ftInteger}, {"BKG_NOTE", core::ftString}, {"BKG_SKL", core::ftInteger}});
    // The link carries its own name besides the table's, and the cases below reach the resource
    // through either "RES" or "resource".
    bkg.GetFieldInfo("BKG_RES_ID")->AddLink("RES", "RES_ID", "Resource", ltManyToOne, dtDelete);
    // This column may hold one skill ID or a set of them, and the path cases try both forms.
    bkg.GetFieldInfo("BKG_SKL")->SetMultiValueTable("SKL");
    // Runs after the columns and links of all four tables are declared, since each rows table is
    // built over a table information that must already be complete.
    for (RowsKeptTable* t : {&res, &usr, &skl, &bkg}) {
      t->IndexLinks();
      t->rows = std::make_unique<test::TFakeServerTable>(*t);
      t->rows->Open();
      // The three IDs give the OwnLine paths distinct answers: user 5 reads "jsmith", resource 1
      // "Ann" and the originator, resource 2, "Bob".
      t->rows->SetConnectionIDs(5, 1, 2);
    }
    Serve(res, 1, "RES_DESCR", "Ann");
    Serve(res, 2, "RES_DESCR", "Bob");
    Serve(usr, 5, "USR_NAME", "jsmith");
    Serve(skl, 10, "SKL_DESCR", "Welding");
    Serve(skl, 11, "SKL_DESCR", "Rigging");
    // The stored booking differs from the current row used below in both resource and note, so an
    // answer shows which row was read: "stored" and Ann, or "edited" and Bob.
    Serve(bkg, 40, "BKG_NOTE", "stored", 1);
  }

  RowsKeptTable& Add(const std::string& name,
                     const std::vector<std::pair<std::string, core::TFieldType>>& columns) {
    auto owned = std::make_unique<RowsKeptTable>();
    owned->SetTableName(name);
    owned->SetIDFieldName(name + "_ID");
    owned->SetHasID(true);
    // The ID column has to be added first, because Serve writes the ID to field 0.
    test::AddStoredColumn(*owned, name + "_ID", core::ftInteger, 4);
    for (const auto& [column, type] : columns)
      test::AddStoredColumn(*owned, column, type, type == core::ftString ? 20 : 4);
    // The structure takes ownership here and leaves the local pointer empty, so the table is used
    // through the returned reference from now on. The cast holds because this fixture adds only
    // RowsKeptTable objects.
    auto& table = static_cast<RowsKeptTable&>(structure.AddObject(name, std::move(owned)));
    table.SetOwningStructure(&structure);
    return table;
  }

  // A row holding its ID and one text column (and, for a booking, a resource).
  static void Serve(RowsKeptTable& t, int32_t id, const std::string& column,
                    const std::string& text, int32_t resource = 0) {
    // A new block has every column null, so whatever is not written below, such as a booking's
    // skills, stays null.
    TRecordBlock block = NewRecordBlock(t.FieldCount());
    // The length -1 leaves WriteFieldData to work out the size from the column's type and, for
    // text, its terminating zero.
    WriteFieldData(block, BlockFieldOf(*t.Field(0)), &id, -1);
    WriteFieldData(block, BlockFieldOf(*t.GetFieldInfo(column)), text.c_str(), -1);
    // BKG_RES_ID exists only in the bookings table, so rows of the other tables must leave the
    // resource at 0.
    if (resource != 0)
      WriteFieldData(block, BlockFieldOf(*t.GetFieldInfo("BKG_RES_ID")), &resource, -1);
    // Rows are keyed by ID, so serving an ID again replaces its row. They wait on the server side
    // until a look-up fetches them.
    t.rows->ServerRows[id] = {block, 1};
  }

  // The look-up result is dereferenced unchecked, so the name must be one that SetUp added.
  RowsKeptTable& Kept(const std::string& name) {
    return static_cast<RowsKeptTable&>(*structure.GetTableInfo(name));
  }

  // Owns the tables. The test framework builds a new fixture for each test, so rights or rows
  // added by one test do not reach another.
  TTableStructure structure;
};

// The current booking (not yet stored as it is): ID 40 on resource 2, a new
// note, and skills given by the case.
TEST_F(LinkedFieldValue, WalksPathsFromTheCurrentRow) {
  struct Case {
    std::vector<std::string> path;
    Variant skills;
    std::string expected;
  };
  Variant bothSkills = core::VarCollectionCreate();
  // IDs 0 and 77 have no skill row and drop out of the answer. Skill 10 (Welding) goes in before
  // 11 (Rigging), yet Rigging is expected first, so the order of adding does not decide the order
  // of the result.
  for (int32_t id : {10, 11, 0, 77}) core::AddToSet(Variant(id), bothSkills);
  const std::vector<Case> cases = {
      {{"BKG_NOTE"}, Variant(), "edited"},
      {{"RES", "RES_DESCR"}, Variant(), "Bob"},
      {{"resource", "RES_DESCR"}, Variant(), "Bob"},
      {{"ORIGINAL", "BKG_NOTE"}, Variant(), "stored"},
      {{"Original", "Resource", "RES_DESCR"}, Variant(), "Ann"},
      {{"OwnLine", "USR", "USR_NAME"}, Variant(), "jsmith"},
      {{"OwnLine", "RES", "RES_DESCR"}, Variant(), "Ann"},
      {{"ownline", "ORIGINATOR", "RES_DESCR"}, Variant(), "Bob"},
      {{"OwnLine", "HASFA", "Bookings", "Y"}, Variant(), "N"},
      {{"OwnLine", "SOMEONE", "X"}, Variant(), "<null>"},
      {{"BKG_SKL", "SKL_DESCR"}, Variant(10), "Welding"},
      {{"BKG_SKL", "SKL_DESCR"}, Variant(12), "<null>"},
      {{"BKG_SKL", "SKL_DESCR"}, bothSkills, "{Rigging;Welding;}"},
      {{"NOWHERE", "X"}, Variant(), "<null>"},
      // A column the linked table lacks fails inside: no answer.
      {{"RES", "RES_NOPE"}, Variant(), "<null>"},
  };
  for (const Case& c : cases) {
    // The remainder keeps a path of one element in range: 1 % 1 is 0, so its only element is shown
    // twice.
    SCOPED_TRACE(c.path[0] + "." + c.path[1 % c.path.size()]);
    const std::map<std::string, Variant> current = {{"BKG_ID", Variant(40)},
                                                    {"BKG_RES_ID", Variant(2)},
                                                    {"BKG_NOTE", Variant(std::string("edited"))},
                                                    {"BKG_SKL", c.skills}};
    // Plays the current row by looking only at the first path element, matched exactly, and gives
    // null for a column it lacks. For "RES" the walk reads BKG_RES_ID here, gets 2 and finds Bob.
    auto read = [&](const core::TStringList& path) {
      auto found = current.find(path[0]);
      return found == current.end() ? Variant::Null() : found->second;
    };
    EXPECT_EQ(Describe(Kept("BKG").rows->GetLinkedFieldValueAsVar(PathOf(c.path), read)),
              c.expected);
  }
}

TEST_F(LinkedFieldValue, ALinkWithoutAnIdOrARowAndAFailingReadAnswerNull) {
  // Null and 0 are links without an ID, while 99 is an ID for which no resource row is served.
  for (const Variant& resource : {Variant::Null(), Variant(0), Variant(99)}) {
    auto read = [&](const core::TStringList&) { return resource; };
    EXPECT_TRUE(
        Kept("BKG").rows->GetLinkedFieldValueAsVar(PathOf({"RES", "RES_DESCR"}), read).IsNull());
  }
  // The return type must be written out, as a body that only throws would be deduced as void and
  // could not serve as a reader of Variants.
  auto fails = [](const core::TStringList&) -> Variant { throw std::runtime_error("gone"); };
  EXPECT_TRUE(
      Kept("BKG").rows->GetLinkedFieldValueAsVar(PathOf({"RES", "RES_DESCR"}), fails).IsNull());
}

TEST_F(LinkedFieldValue, OwnLineReadsTheStructuresFunctionalRights) {
  std::shared_ptr<core::TFunctionalAccessList> rights = core::TFunctionalAccessList::Create();
  auto right = std::make_shared<core::TFnAccess>();
  // With N and Y acceptable and Y the default, "Bookings" answers "Y". "Other" has no entry and
  // answers "N", as "Bookings" does in the path cases, where no list is set.
  right->AcceptableValues().SetCommaText("N,Y");
  right->SetDefaultAccessValue("Y");
  rights->AddFnAccess("Bookings", right);
  structure.SetFunctionalAccessList(rights);
  // The reader gives nothing, so the answers can come only from the rights and not from the row.
  auto none = [](const core::TStringList&) { return Variant::Null(); };
  TInternalTable& bkg = *Kept("BKG").rows;
  EXPECT_EQ(Describe(bkg.GetLinkedFieldValueAsVar(PathOf({"OwnLine", "HASFA", "Bookings", "Y"}),
                                                  none)),
            "Y");
  EXPECT_EQ(Describe(bkg.GetLinkedFieldValueAsVar(PathOf({"OwnLine", "HASFA", "Other", "Y"}),
                                                  none)),
            "N");
}

TEST_F(LinkedFieldValue, MoveToDatasetWalksFromItsRowAndAnswersCustomFunctions) {
  // Booking 41 is on resource 2 and booking 40 on resource 1, so "Bob" proves that the walk starts
  // from the row moved to.
  Serve(Kept("BKG"), 41, "BKG_NOTE", "second", 2);
  TMoveToDataSetPtr ds = Kept("BKG").rows->GetMoveToDataSet();
  ds->MoveTo(41);
  core::TStringList path = PathOf({"Resource", "RES_DESCR"});
  EXPECT_EQ(Describe(ds->GetLinkedFieldValueAsVar(path)), "Bob");
  core::TStringList original = PathOf({"ORIGINAL", "BKG_NOTE"});
  EXPECT_EQ(Describe(ds->GetLinkedFieldValueAsVar(original)), "second");
  // The dataset was only moved to its row and nothing was edited, so both questions about changes
  // answer true, while _LOOKUP without arguments answers false.
  EXPECT_TRUE(ds->RunCustomfnFn("_unchanged", {}).AsBoolean());
  EXPECT_TRUE(ds->RunCustomfnFn("_CHANGESLIMITEDTO", {}).AsBoolean());
  EXPECT_FALSE(ds->RunCustomfnFn("_LOOKUP", {}).AsBoolean());
}

// A caller holding only the table information reaches the rows' cache.
TEST_F(LinkedFieldValue, TableInformationForwardsToTheTableKeepingItsRows) {
  // Held as the base type, so the calls below go through what TTableInfo itself offers; the plain
  // object further down shows the same calls without rows behind them.
  TTableInfo& info = Kept("BKG");
  test::TFakeServerTable& rows = *Kept("BKG").rows;
  EXPECT_EQ(Describe(info.Lookup(Variant(40), "BKG_NOTE")), "stored");
  EXPECT_EQ(Describe(info.Lookup(Variant(40), "BKG_NOTE")), "stored");
  EXPECT_EQ(rows.Batches.size(), 1u);  // fetched once, then from the cache
  std::string message;
  EXPECT_TRUE(info.SecurityWarning(core::scUpdate, 99, nullptr, message));
  EXPECT_EQ(message, "Record Not found");
  // Answers 1 whatever is asked, which the walk takes as the resource ID and so reaches Ann.
  auto read = [](const core::TStringList&) { return Variant(1); };
  EXPECT_EQ(Describe(info.GetLinkedFieldValueAsVar(PathOf({"RES", "RES_DESCR"}), read)), "Ann");

  TTableInfo plain;
  // Filled beforehand so that the empty text afterwards proves the call clears the message even
  // when it has no warning to give.
  message = "left over";
  EXPECT_FALSE(plain.SecurityWarning(core::scUpdate, 99, nullptr, message));
  EXPECT_EQ(message, "");
  // Without rows the look-up answers a false value and not null, unlike the linked path below.
  EXPECT_EQ(Describe(plain.Lookup(Variant(40), "BKG_NOTE")), "False");
  EXPECT_TRUE(plain.GetLinkedFieldValueAsVar(PathOf({"RES", "RES_DESCR"}), read).IsNull());
}

}  // namespace
}  // namespace kov::schema
