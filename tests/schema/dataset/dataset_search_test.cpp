/*
 * Checks how a dataset finds rows by key values, turns a field path into a variant, and reads and
 * writes blob values through streams. The fixture fills four rows in memory and opens the dataset,
 * so its tests start from an open set and choose a row with First, SetRecNo or a search. Path
 * calls, field reads and blob streams then work on that current row, so a search or move placed
 * between two checks changes what the later one sees.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "containers/quicksort.h"
#include "core/stream/history_array.h"
#include "core/stream/slp_interaction.h"
#include "core/variant/variant_collection.h"
#include "dataset/dataset_test_support.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using test::FakeDataSet;
using test_support::ErrorOf;

// Resources: ID, NAME (null in the third row), TEAM, a history column of
// team IDs and a blob.
class DatasetSearch : public ::testing::Test {
 protected:
  // Columns must be in place before the first AddRow, because a TestRecord sizes its data block
  // from the column count when it is made.
  DatasetSearch() {
    ds.AddColumn("ID", core::ftInteger, 4);
    ds.AddColumn("NAME", core::ftString, 20);
    ds.AddColumn("TEAM", core::ftInteger, 4);
    test::TestFieldInfo& history = ds.AddColumn("TEAMS", core::ftInteger, 4);
    history.SetMultiValueType(mv_History);
    history.multiValueTable = "TEAM";
    ds.AddColumn("NOTE", core::ftBlob, 0);
    const char* names[] = {"ann", "bob", nullptr, "bob"};
    // The rows become (1, ann, 100), (2, bob, 101), (3, null, 100) and (4, bob, 101), so both rows
    // named bob share a team and differ in ID.
    for (int i = 0; i < 4; ++i) {
      auto row = ds.AddRow();
      ds.PutInt(*row, "ID", i + 1);
      if (names[i]) ds.PutText(*row, "NAME", names[i]);
      ds.PutInt(*row, "TEAM", 100 + i % 2);
      rows.push_back(row);
    }
    // Team 7 from day 100, team 8 from day 200.
    WriteHistoryArray(rows[0]->Data, test::BlockFieldAt(ds.FieldsList(), 3),
                      core::THistoryArray{{100, 7}, {200, 8}});
    const std::string note = "hello blob";
    // The blob's size is passed explicitly, as Put otherwise hands on -1 for the size.
    ds.Put(*rows[0], "NOTE", note.data(), static_cast<int32_t>(note.size()));
    ds.Open();
  }
  // Filter values travel as an object attached to the path's single entry; with no filter the
  // entry carries no object at all.
  core::Variant Path(const std::string& name, std::vector<core::Variant> filter = {},
                     bool historyVariants = false) {
    core::TStringList path;
    if (filter.empty()) {
      path.Add(name);
    } else {
      auto params = std::make_shared<core::TFilterParams>();
      params->Params = std::move(filter);
      path.AddObject(name, params);
    }
    return ds.GetFieldValueAsVar(path, historyVariants);
  }
  FakeDataSet ds;
  std::vector<TRecordRef<test::TestRecord>> rows;
};

TEST_F(DatasetSearch, LocateFindsTheFirstExactMatch) {
  EXPECT_TRUE(ds.Locate("NAME", core::Variant("bob")));
  EXPECT_EQ(ds.RecNo(), 1);
  core::Variant keys = core::Variant::Array(core::varVariant, {{0, 1}});
  keys.MutableArrayData().SetAt(0, core::Variant("bob"));
  keys.MutableArrayData().SetAt(1, core::Variant(101));
  // Key columns are split at the semicolon, and a blank after it does no harm. Rows 1 and 3 both
  // match (bob, 101), and the lower index wins.
  EXPECT_TRUE(ds.Locate("NAME; TEAM", keys));
  EXPECT_EQ(ds.RecNo(), 1);
  // The same key array now holds an integer where a string stood; ID 4 with team 101 is found at
  // index 3.
  keys.MutableArrayData().SetAt(0, core::Variant(4));
  EXPECT_TRUE(ds.Locate("ID;TEAM", keys));
  EXPECT_EQ(ds.RecNo(), 3);
  EXPECT_FALSE(ds.Locate("NAME", core::Variant("BOB")));  // exact, whatever the options
  EXPECT_TRUE(ds.Eof());
}

TEST_F(DatasetSearch, LookupAnswersTheResultOrFalse) {
  EXPECT_EQ(ds.Lookup("ID", core::Variant(4), "NAME").AsString(), "bob");
  EXPECT_EQ(ds.RecNo(), 3);  // the search moved the dataset
  // A miss answers a boolean false and not null, so a caller has to look at the variant's type
  // before using the value.
  const core::Variant none = ds.Lookup("ID", core::Variant(9), "NAME");
  EXPECT_EQ(none.VarType(), core::varBoolean);
  EXPECT_FALSE(none.AsBoolean());
  EXPECT_FALSE(ds.Lookup("NOPE", core::Variant(1), "NAME").AsBoolean());  // swallowed
}

TEST(DatasetSearchEmpty, LocateAndLookupOnNoRows) {
  FakeDataSet ds;
  ds.AddColumn("ID", core::ftInteger, 4);
  ds.Open();
  EXPECT_FALSE(ds.Locate("ID", core::Variant(1)));
  EXPECT_FALSE(ds.Lookup("ID", core::Variant(1), "ID").AsBoolean());
}

TEST_F(DatasetSearch, FieldPathsOfPlainColumns) {
  // Index 2 is the third row, whose NAME was never written and whose TEAM is 100.
  ds.SetRecNo(2);
  const core::Variant name = Path("name");
  EXPECT_TRUE(name.IsString());
  EXPECT_EQ(name.AsString(), "");  // a null text reads as empty
  EXPECT_EQ(Path("TEAM").AsInteger(), 100);

  SetApplicationNameFn([] { return std::string("KVP"); });
  EXPECT_EQ(Path("applicationNAME").AsString(), "KVP");
  // The name function is shared beyond this dataset, so it is taken out again before other tests
  // run.
  SetApplicationNameFn(nullptr);

  // This path is built by hand because the call changes it: an unknown first name gets ORIGINAL
  // put in front, which a list local to Path would hide.
  core::TStringList unknown;
  unknown.Add("MANAGER");
  EXPECT_TRUE(ds.GetFieldValueAsVar(unknown).IsNull());
  ASSERT_EQ(unknown.Count(), 2);
  EXPECT_EQ(unknown[0], "ORIGINAL");

  core::TStringList linked;
  linked.Add("TEAM");
  linked.Add("NAME");
  EXPECT_TRUE(ds.GetFieldValueAsVar(linked).IsNull());
}

TEST_F(DatasetSearch, FieldPathsOfHistoryColumns) {
  ds.First();
  // An entry holds from its own day until the next one starts: day 150 falls in 100 to 200 and
  // gives 7, day 250 gives 8, and day 50 precedes the first entry and gives null.
  EXPECT_EQ(Path("TEAMS", {core::Variant::Date(150)}).AsInteger(), 7);
  EXPECT_EQ(Path("TEAMS", {core::Variant::Date(250)}).AsInteger(), 8);
  EXPECT_TRUE(Path("TEAMS", {core::Variant::Date(50)}).IsNull());

  const core::Variant all = Path("TEAMS", {}, true);
  ASSERT_TRUE(core::isHistoryArrayVariant(all));
  EXPECT_EQ(core::VarHistoryArrayGetHistoryArray(all).size(), 2u);
  // The range 120 to 150 contains no entry's start, yet it returns the entry of day 100, which is
  // still in force when the range begins.
  const core::Variant ranged =
      Path("TEAMS", {core::Variant::Date(120), core::Variant::Date(150)}, true);
  ASSERT_TRUE(core::isHistoryArrayVariant(ranged));
  const core::THistoryArray entries = core::VarHistoryArrayGetHistoryArray(ranged);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].LinkedID, 7);
  // With neither a date nor history variants asked for, the same column answers a collection.
  EXPECT_TRUE(core::isCollectionVariant(Path("TEAMS")));
}

TEST_F(DatasetSearch, SecurityValuesAndVariables) {
  ds.First();
  core::TStringList one;
  one.Add("ID");
  EXPECT_EQ(ds.SecurityGetVal(one).AsInteger(), 1);
  one.Add("X");
  EXPECT_EQ(ErrorOf<containers::EAssertionFailed>([&] { ds.SecurityGetVal(one); }),
            "Assertion failure");
  double value = 0;
  bool found = false;
  ds.GetFieldVar("TEAM", value, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(value, 100);
  // found is still true from the call before, so this shows that a miss resets it.
  ds.GetFieldVar("NOPE", value, found);
  EXPECT_FALSE(found);
}

std::string ReadAll(core::TStream& stream) {
  std::string out(static_cast<size_t>(stream.Size()), '\0');
  stream.Seek(0, core::TSeekOrigin::soBeginning);
  // The result is cut to the byte count Read reports, so a short read would show up as a shorter
  // string.
  out.resize(static_cast<size_t>(stream.Read(out.data(), static_cast<int64_t>(out.size()))));
  return out;
}

TEST_F(DatasetSearch, BlobStreamsReadAndWriteTheWholeValue) {
  ds.First();
  TField& note = ds.FieldByName("NOTE");
  {
    auto stream = ds.CreateBlobStream(note, bmRead);
    EXPECT_EQ(ReadAll(*stream), "hello blob");
    char part[4] = {};
    // Four bytes before the end of ten leaves "blob"; a request for 10 is cut to those 4, and the
    // next read at the end gives 0.
    stream->Seek(-4, core::TSeekOrigin::soEnd);
    EXPECT_EQ(stream->Read(part, 10), 4);
    EXPECT_EQ(std::string(part, 4), "blob");
    EXPECT_EQ(stream->Read(part, 10), 0);
  }
  EXPECT_EQ(ErrorOf([&] { ds.CreateBlobStream(note, bmWrite); }),
            "Dataset not in edit or insert mode");

  ds.Edit();
  {
    // The stream lives in its own block so that it is destroyed before the field is read back.
    auto stream = ds.CreateBlobStream(note, bmReadWrite);
    stream->Write("hi", 2);  // a shorter value at 0 drops the rest
  }
  EXPECT_EQ(note.AsString(), "hi");
  {
    auto stream = ds.CreateBlobStream(note, bmReadWrite);
    // Writing at the end appends, where a write at position 0 replaced the value: "hi" grows to 4
    // bytes, the size checked on the stored row after Post.
    stream->Seek(0, core::TSeekOrigin::soEnd);
    stream->Write("!!", 2);
  }
  EXPECT_EQ(note.AsString(), "hi!!");
  ds.Post();
  EXPECT_EQ(note.AsString(), "hi!!");
  EXPECT_EQ(rows[0]->GetFieldDataSize(4), 4);

  ds.Edit();
  { auto stream = ds.CreateBlobStream(note, bmWrite); }  // opened for writing, never written
  EXPECT_TRUE(note.IsNull());
  ds.Post();
  EXPECT_EQ(rows[0]->GetFieldDataSize(4), 0);
}

}  // namespace
}  // namespace kov::schema
