#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dataset/dataset_test_support.h"
#include "schema/dataset/data_change.h"

namespace kov::schema {
namespace {

using test::FakeDataSet;
using test::TestRecord;

std::string Text(size_t n, char first = 'a') {
  std::string text;
  for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>(first + i % 26));
  return text;
}

// A change's value of each size around what it holds in itself: the bytes
// it answers, and never more than its size copied out.
TEST(DatasetChangeValue, HoldsEverySizeItIsGiven) {
  struct Case {
    const char* name;
    bool null;
    size_t size;
  };
  const Case cases[] = {{"null", true, 0},   {"no bytes", false, 0}, {"one byte", false, 1},
                        {"15", false, 15},   {"16", false, 16},      {"17", false, 17},
                        {"4097", false, 4097}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Text(c.size);
    const TDatasetChange change(3, 5, static_cast<int32_t>(c.size),
                                c.null ? nullptr : bytes.data());
    EXPECT_EQ(change.RecordNumber, 3);
    EXPECT_EQ(change.FieldNumber, 5);
    EXPECT_FALSE(change.GetIsDeletion());
    EXPECT_EQ(change.HasData(), !c.null);
    EXPECT_EQ(change.DataSize, static_cast<int32_t>(c.size));
    // No bytes pass as none: the record layer takes an empty value as null.
    ASSERT_EQ(change.Data() == nullptr, c.size == 0);
    if (c.size > 0) EXPECT_EQ(std::string(reinterpret_cast<const char*>(change.Data()), c.size), bytes);
    std::vector<uint8_t> out(c.size + 8, 0xAB);
    EXPECT_EQ(change.GetChangeFieldData(out.data(), hd_Now, 0), !c.null);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.size)), bytes);
    for (size_t i = c.size; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << i;
    const TDataChange seen = change.AsRecordChange();
    EXPECT_EQ(seen.FieldNumber, 5);
    EXPECT_EQ(seen.DataBuffer, change.Data());
    EXPECT_EQ(seen.DataSize, static_cast<int32_t>(c.size));
  }
  const auto deletion = TDatasetChange::CreateDelete(7);
  EXPECT_TRUE(deletion->GetIsDeletion());
  EXPECT_FALSE(deletion->HasData());
  EXPECT_EQ(deletion->RecordNumber, 7);
}

// One history entry (12 bytes) is held in the change, two (24) beside it.
TEST(DatasetChangeValue, HistoryArraysOfOneAndTwoEntries) {
  const std::vector<core::THistoryArray> arrays = {
      {}, {{100, 7}}, {{100, 7}, {200, 9}}, {{100, 7}, {200, 9}, {300, 11}}};
  for (const core::THistoryArray& array : arrays) {
    SCOPED_TRACE(array.size());
    const THistoryDatasetChange change(0, 2, array);
    EXPECT_EQ(change.HasData(), !array.empty());
    EXPECT_EQ(change.DataSize, static_cast<int32_t>(array.size() * 12));
    const core::THistoryArray back = change.HistoryArray();
    ASSERT_EQ(back.size(), array.size());
    for (size_t i = 0; i < array.size(); ++i) {
      EXPECT_EQ(back[i].Index, array[i].Index);
      EXPECT_EQ(back[i].LinkedID, array[i].LinkedID);
    }
    int32_t id = 0;
    EXPECT_EQ(change.GetChangeFieldData(&id, hd_Last, 0), !array.empty());
    if (!array.empty()) EXPECT_EQ(id, array.back().LinkedID);
    EXPECT_EQ(change.GetChangeFieldData(&id, hd_First, 0), !array.empty());
    if (!array.empty()) EXPECT_EQ(id, array.front().LinkedID);
    EXPECT_EQ(change.GetChangeFieldData(&id, hd_Date, 250), !array.empty());
    if (!array.empty()) EXPECT_EQ(id, array.size() >= 2 ? 9 : 7);
    EXPECT_FALSE(change.GetChangeFieldData(&id, hd_Date, 50));  // before the first entry
  }
}

// Row 0 holds ID 1, a text column NAME of 40 characters, a blob NOTE and a
// text column LONG of 1,000 characters (its writes' room is kept by the
// thread between writes); OTHER, of 800, is null.
class DatasetChangeWrites : public ::testing::Test {
 protected:
  DatasetChangeWrites() {
    ds.AddColumn("ID", core::ftInteger, 4);
    ds.AddColumn("NAME", core::ftString, 40);
    ds.AddColumn("NOTE", core::ftBlob, 0);
    ds.AddColumn("LONG", core::ftString, 1000);
    ds.AddColumn("OTHER", core::ftString, 800);
    row = ds.AddRow();
    ds.PutInt(*row, "ID", 1);
    ds.PutText(*row, "NAME", "old name");
    const std::string note = "old note";
    ds.Put(*row, "NOTE", note.data(), static_cast<int32_t>(note.size()));
    ds.PutText(*row, "LONG", "old long");
    ds.Open();
  }
  // The value the row itself holds, as the dataset reads it after a post.
  std::string Stored(const std::string& column) {
    TField& field = ds.FieldByName(column);
    return field.IsNull() ? "<null>" : field.AsString();
  }

  test::EvaluatorGuard evaluator;
  FakeDataSet ds;
  TRecordRef<TestRecord> row;
};

struct WriteCase {
  const char* name;
  const char* column;
  // Written one after the other; "<null>" clears the column.
  std::vector<std::string> values;
  // The last change's size.
  int32_t size;
};

void Write(TField& field, const std::string& value) {
  if (value == "<null>") {
    field.Clear();
  } else if (field.DataType() == core::ftInteger) {
    field.SetAsInteger(std::stoi(value));
  } else {
    field.SetAsString(value);
  }
}

const std::vector<WriteCase>& WriteCases() {
  static const std::vector<WriteCase> cases = {
      {"an integer", "ID", {"77"}, 4},
      {"a text of 15 bytes and its end", "NAME", {Text(15)}, 16},
      {"a text of 16 bytes and its end", "NAME", {Text(16)}, 17},
      {"a long text", "NAME", {Text(39)}, 40},
      {"a text cut to the column", "NAME", {Text(60)}, 41},
      {"null", "NAME", {"<null>"}, 0},
      {"a short blob", "NOTE", {"abc"}, 3},
      {"a blob of 16 bytes", "NOTE", {Text(16)}, 16},
      {"a blob of 17 bytes", "NOTE", {Text(17)}, 17},
      {"a long blob", "NOTE", {Text(3000)}, 3000},
      {"a long text overwritten by a short one", "NAME", {Text(39), "short"}, 6},
      {"a short text overwritten by a long one", "NAME", {"short", Text(39, 'k')}, 40},
      {"a text written three times", "NAME", {Text(20), "mid", Text(16, 'q')}, 17},
      {"a value cleared and written again", "NAME", {"first", "<null>", "again"}, 6},
      {"a value written and cleared", "NAME", {Text(30), "<null>"}, 0},
      {"a blob overwritten short then long", "NOTE", {"ab", Text(500, 'c'), "xy"}, 2},
      {"an integer overwritten", "ID", {"5", "<null>", "9"}, 4},
      {"a long column's short text", "LONG", {"0"}, 2},
      {"a long column's text of 600 bytes", "LONG", {Text(600)}, 601},
      {"a long column's text cut to the column", "LONG", {Text(1200)}, 1001},
      // A room that kept an earlier value's bytes would show them after
      // the shorter one.
      {"a long column's long text overwritten by a short one", "LONG", {Text(900), "xy"}, 3},
      {"a long column's texts shorter each time", "LONG", {Text(700), Text(300, 'd'), "z"}, 2},
  };
  return cases;
}

std::string Expected(const WriteCase& c) {
  const std::string& last = c.values.back();
  if (last == "<null>") return last;
  if (std::string(c.column) == "NAME") return last.substr(0, 40);
  if (std::string(c.column) == "LONG") return last.substr(0, 1000);
  return last;
}

// Each write is seen before the post, gone after a cancel, and stored by
// the post; a batch cancelled leaves the row as it was.
TEST_F(DatasetChangeWrites, EachValueIsSeenCancelledPostedAndRevertedWhole) {
  for (const WriteCase& c : WriteCases()) {
    SCOPED_TRACE(c.name);
    const std::string before = Stored(c.column);
    TField& field = ds.FieldByName(c.column);

    ds.Edit();
    for (const std::string& value : c.values) Write(field, value);
    const std::string expected = Expected(c);
    EXPECT_EQ(field.IsNull() ? "<null>" : field.AsString(), expected);
    ASSERT_FALSE(ds.PendingChanges().empty());
    EXPECT_EQ(ds.PendingChanges().back()->DataSize, c.size);
    EXPECT_EQ(ds.GetFieldStorageSize(field, 0), c.size);
    ds.Cancel();
    EXPECT_EQ(Stored(c.column), before);

    // A batch of the same writes, cancelled after its post, changes nothing.
    ds.BatchEdit();
    ds.Edit();
    for (const std::string& value : c.values) Write(field, value);
    ds.Post();
    EXPECT_EQ(field.IsNull() ? "<null>" : field.AsString(), expected);  // batched, not applied
    ds.BatchCancel();
    EXPECT_EQ(Stored(c.column), before);

    ds.Edit();
    for (const std::string& value : c.values) Write(field, value);
    ds.Post();
    EXPECT_TRUE(ds.PendingChanges().empty());
    EXPECT_EQ(Stored(c.column), expected);

    // Put back for the next case, and stored as it was.
    ds.Edit();
    Write(field, before);
    ds.Post();
    EXPECT_EQ(Stored(c.column), before);
  }
}

// A new row's values of every size come through its post whole.
TEST_F(DatasetChangeWrites, ANewRowTakesEveryValueWhole) {
  for (const WriteCase& c : WriteCases()) {
    SCOPED_TRACE(c.name);
    ds.Insert();
    TField& field = ds.FieldByName(c.column);
    for (const std::string& value : c.values) Write(field, value);
    ds.Post();
    EXPECT_EQ(Stored(c.column), Expected(c));
    EXPECT_EQ(ds.RecNo(), ds.RecordCount() - 1);
  }
}

// Sequences of writes over several columns, with cancels and posts
// between: each read of a column finds its own last pending value, not
// another column's, nor one of before a cancel or a post.
struct Step {
  Step(char op) : op(op) {}  // NOLINT: a table of steps reads best without the type
  Step(char op, const char* column, std::string value)
      : op(op), column(column), value(std::move(value)) {}
  char op;  // 'e' edit, 'w' write, 'c' cancel, 'p' post, 'b' start a batch
  const char* column = "";
  std::string value;
};

struct SequenceCase {
  const char* name;
  std::vector<Step> steps;
  // Every column's value afterwards, read before and after the post.
  std::vector<std::pair<const char*, std::string>> expected;
};

const std::vector<SequenceCase>& SequenceCases() {
  static const std::vector<SequenceCase> cases = {
      {"write, write again, cancel, write another column, post",
       {{'e'}, {'w', "NAME", "first"}, {'w', "NAME", "second"}, {'c'}, {'e'}, {'w', "ID", "42"}},
       {{"ID", "42"}, {"NAME", "old name"}, {"NOTE", "old note"}, {"LONG", "old long"}}},
      {"another column written between two writes of one",
       {{'e'}, {'w', "NAME", Text(30)}, {'w', "ID", "5"}, {'w', "NAME", "b"}},
       {{"ID", "5"}, {"NAME", "b"}, {"NOTE", "old note"}, {"LONG", "old long"}}},
      {"posted, then another column written where it was pending",
       {{'e'}, {'w', "NAME", "posted"}, {'p'}, {'e'}, {'w', "ID", "7"}},
       {{"ID", "7"}, {"NAME", "posted"}, {"NOTE", "old note"}, {"LONG", "old long"}}},
      {"posted, then the same columns written in the other order",
       {{'e'}, {'w', "NAME", "n1"}, {'w', "ID", "3"}, {'p'}, {'e'}, {'w', "ID", "4"},
        {'w', "NAME", "n2"}},
       {{"ID", "4"}, {"NAME", "n2"}, {"NOTE", "old note"}, {"LONG", "old long"}}},
      {"cancelled, then one of its columns left unwritten",
       {{'e'}, {'w', "ID", "9"}, {'w', "NOTE", "gone"}, {'c'}, {'e'}, {'w', "NOTE", "kept"}},
       {{"ID", "1"}, {"NAME", "old name"}, {"NOTE", "kept"}, {"LONG", "old long"}}},
      {"a long text, a blob, then a short text",
       {{'e'}, {'w', "LONG", Text(900)}, {'w', "NOTE", Text(300, 'm')}, {'w', "LONG", "s"}},
       {{"ID", "1"}, {"NAME", "old name"}, {"NOTE", Text(300, 'm')}, {"LONG", "s"}}},
      {"null, another column, then a value",
       {{'e'}, {'w', "NAME", "<null>"}, {'w', "NOTE", "x"}, {'w', "NAME", "v"}},
       {{"ID", "1"}, {"NAME", "v"}, {"NOTE", "x"}, {"LONG", "old long"}}},
      {"a value, another column, then null",
       {{'e'}, {'w', "NOTE", "abc"}, {'w', "ID", "9"}, {'w', "NOTE", "<null>"}},
       {{"ID", "9"}, {"NAME", "old name"}, {"NOTE", "<null>"}, {"LONG", "old long"}}},
      {"batched, then another column pending",
       {{'b'}, {'e'}, {'w', "NAME", "batched"}, {'p'}, {'e'}, {'w', "ID", "8"}},
       {{"ID", "8"}, {"NAME", "batched"}, {"NOTE", "old note"}, {"LONG", "old long"}}},
      {"batched, then the same column pending again",
       {{'b'}, {'e'}, {'w', "NAME", "batched"}, {'w', "ID", "6"}, {'p'}, {'e'},
        {'w', "NAME", "pending"}},
       {{"ID", "6"}, {"NAME", "pending"}, {"NOTE", "old note"}, {"LONG", "old long"}}},
  };
  return cases;
}

TEST_F(DatasetChangeWrites, SequencesOverSeveralColumnsReadEachColumnsLastValue) {
  const std::vector<std::pair<const char*, std::string>> original = {
      {"ID", "1"}, {"NAME", "old name"}, {"NOTE", "old note"}, {"LONG", "old long"}};
  for (const SequenceCase& c : SequenceCases()) {
    SCOPED_TRACE(c.name);
    for (const Step& step : c.steps) {
      if (step.op == 'e') ds.Edit();
      if (step.op == 'w') Write(ds.FieldByName(step.column), step.value);
      if (step.op == 'c') ds.Cancel();
      if (step.op == 'p') ds.Post();
      if (step.op == 'b') ds.BatchEdit();
    }
    for (const auto& [column, value] : c.expected) EXPECT_EQ(Stored(column), value) << column;
    ds.Post();
    if (ds.BatchEditMode) ASSERT_TRUE(ds.BatchPost());
    for (const auto& [column, value] : c.expected) EXPECT_EQ(Stored(column), value) << column;

    ds.Edit();
    for (const auto& [column, value] : original) Write(ds.FieldByName(column), value);
    ds.Post();
    for (const auto& [column, value] : original) ASSERT_EQ(Stored(column), value) << column;
  }
}

// Pending changes of two rows (a subclass may add them so): each row's
// read finds its own, whichever was added last.
TEST_F(DatasetChangeWrites, PendingChangesOfTwoRowsAreTold) {
  FakeDataSet two;
  two.AddColumn("ID", core::ftInteger, 4);
  two.AddColumn("NAME", core::ftString, 40);
  for (const char* name : {"row zero", "row one"}) two.PutText(*two.AddRow(), "NAME", name);
  two.Open();
  TField& name = two.FieldByName("NAME");
  two.Edit();
  name.SetAsString("abc");
  two.AddDataChange(1, name.FieldNo() - 1, 6, "hello");
  EXPECT_EQ(two.GetFieldStorageSize(name, 0), 4);
  EXPECT_EQ(two.GetFieldStorageSize(name, 1), 6);
  EXPECT_EQ(name.AsString(), "abc");
  two.AddDataChange(0, name.FieldNo() - 1, 3, "hi");
  EXPECT_EQ(two.GetFieldStorageSize(name, 0), 3);
  EXPECT_EQ(two.GetFieldStorageSize(name, 1), 6);
  two.Cancel();
  EXPECT_EQ(name.AsString(), "row zero");
}

// A long write made from another's change event has a room of its own:
// each column gets its own value, and the next write no bytes of either.
TEST_F(DatasetChangeWrites, ALongWriteDuringAnotherKeepsBothValues) {
  const std::string outer = Text(500, 'a');
  const std::string inner = Text(650, 'n');
  ds.OnDataChange = [&](TField* field) {
    if (field != nullptr && field->FieldName() == "LONG") ds.FieldByName("OTHER").SetAsString(inner);
  };
  ds.Edit();
  ds.FieldByName("LONG").SetAsString(outer);
  ds.OnDataChange = nullptr;
  EXPECT_EQ(ds.FieldByName("LONG").AsString(), outer);
  EXPECT_EQ(ds.FieldByName("OTHER").AsString(), inner);
  ds.FieldByName("OTHER").SetAsString("q");
  ds.FieldByName("LONG").SetAsString("r");
  ds.Post();
  EXPECT_EQ(Stored("LONG"), "r");
  EXPECT_EQ(Stored("OTHER"), "q");
}

}  // namespace
}  // namespace kov::schema
