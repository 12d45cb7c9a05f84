/*
 * Drives a TObjectDataset over TTask objects and compares what the dataset shows with what the
 * objects hold. TTask's property table, built on the one from NarrowBase, gives the columns;
 * TTaskClass adds aliases and two views, while TRowClassOf<TTask>::Instance() serves the tests
 * that need neither. A typical test adds objects, opens the dataset, moves or edits through its
 * fields and then looks at the same objects through its own references. StoreChanges decides
 * whether an edit reaches the object at once or on Post.
 */
#include "schema/dataset/object_dataset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objects/property_table.h"
#include "core/time/date_time.h"
#include "schema/fields/field_info_list.h"

namespace kov::schema {
namespace {

// A row class with one property of every supported kind, one of a kind
// without a column and a read-only one.
class TTask : public TDatasetableObject {
 public:
  explicit TTask(TRecordKey) {}
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }
  void OnAdded() override { ++Added; }

  std::string Code;
  int32_t Hours = 0;
  bool Done = false;
  int32_t Priority = 0;
  core::TDateTime Due = 0;
  double Cost = 0;
  std::string Note;
  int Added = 0;
};

// An 8-bit string property, which the table builder does not offer.
const core::TPropertyTable& NarrowBase() {
  // Built on the first call and kept for the rest of the program, because ClassProperties passes
  // its address on as the base of TTask's table. The getter and setter cast the object to TTask
  // unchecked, so the table fits no other class. The entry comes first, which makes Code property
  // 0 and column 0.
  static const core::TPropertyTable table = [] {
    core::TPropertyInfo code;
    code.Name = "Code";
    code.Kind = core::TPropertyKind::NarrowString;
    code.Get = [](const core::TPublishedObject& o) {
      return core::Variant(static_cast<const TTask&>(o).Code);
    };
    code.Set = [](core::TPublishedObject& o, const core::Variant& v) {
      static_cast<TTask&>(o).Code = core::VarToStr(v);
    };
    std::vector<core::TPropertyInfo> own;
    own.push_back(std::move(code));
    return core::TPropertyTable(nullptr, std::move(own));
  }();
  return table;
}

const core::TPropertyTable& TTask::ClassProperties() {
  using C = TTask;
  // Order matters here, because the tests address columns by position. Counting Code from the base
  // table as 0, OnChange is property 6 but makes no column, so Note is property 7 and column 6,
  // and Added is property 8 and column 7. Added is given a getter alone, which makes it read-only.
  static const core::TPropertyTable table =
      core::TPropertyTableBuilder<C>(&NarrowBase())
          .Integer(
              "Hours", [](const C& o) { return o.Hours; }, [](C& o, int32_t v) { o.Hours = v; })
          .Boolean(
              "Done", [](const C& o) { return o.Done; }, [](C& o, bool v) { o.Done = v; })
          .Enumeration(
              "Priority", {"Low", "Medium", "High"}, [](const C& o) { return o.Priority; },
              [](C& o, int32_t v) { o.Priority = v; })
          .DateTime(
              "Due", [](const C& o) { return o.Due; }, [](C& o, core::TDateTime v) { o.Due = v; })
          .Float(
              "Cost", [](const C& o) { return o.Cost; }, [](C& o, double v) { o.Cost = v; })
          .Opaque("OnChange", core::TPropertyKind::Other)
          .String(
              "Note", [](const C& o) { return o.Note; },
              [](C& o, const std::string& v) { o.Note = v; })
          .Integer("Added", [](const C& o) { return o.Added; })
          .Build();
  return table;
}

// The class with two views: by hours, and by code.
class TTaskClass : public TRowClassOf<TTask> {
 public:
  std::string GetPropertyAlias(const std::string& name) const override { return "Task " + name; }
  int32_t GetViewCount() const override { return 2; }
  // View 0 sorts by an integer property and view 1 by a string one, so a test can compare the two;
  // any other number also answers Code.
  std::string GetViewSortProperty(int32_t ViewNo) const override {
    return ViewNo == 0 ? "Hours" : "Code";
  }
};

const TTaskClass kTaskClass;

TRecordRef<TTask> NewTask(int32_t hours, const std::string& code = "") {
  TRecordRef<TTask> task = MakeRecord<TTask>();
  task->Hours = hours;
  task->Code = code;
  return task;
}

// Reads the row list directly instead of moving through the dataset, so the current row and an
// edit in progress stay as they are. The cast relies on the rows being TTask objects.
std::vector<int32_t> HoursInOrder(TObjectDataset& ds) {
  std::vector<int32_t> hours;
  for (auto& row : ds.RecordsList()) hours.push_back(static_cast<TTask&>(*row).Hours);
  return hours;
}

struct ColumnCase {
  const char* name;
  core::TFieldType type;
  // Size in bytes, against characters in the next field: 1024 wide characters of two bytes give
  // 2048. Both are 0 for the columns without a declared length, the enumeration included.
  uint16_t rawSize;
  int32_t chars;
  std::vector<std::string> dropDown;
};

TEST(ObjectDataset, ColumnsFollowThePropertyKinds) {
  TObjectDataset ds(TRowClassOf<TTask>::Instance());
  const std::vector<ColumnCase> expected = {
      {"Code", core::ftString, 255, 255, {}},
      {"Hours", core::ftInteger, 0, 0, {}},
      {"Done", core::ftBoolean, 0, 0, {}},
      {"Priority", core::ftString, 0, 0, {"Low", "Medium", "High"}},
      {"Due", core::ftDateTime, 0, 0, {}},
      {"Cost", core::ftFloat, 0, 0, {}},
      {"Note", core::ftWideString, 2048, 1024, {}},
      {"Added", core::ftInteger, 0, 0, {}},
  };
  ASSERT_EQ(ds.FieldsList().Count(), static_cast<int32_t>(expected.size()));
  ASSERT_EQ(ds.Properties().Count(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const ColumnCase& c = expected[i];
    auto& info = dynamic_cast<TPropFieldInfo&>(*ds.FieldsList().GetItem(static_cast<int32_t>(i)));
    SCOPED_TRACE(c.name);
    EXPECT_EQ(info.FieldName(), c.name);
    EXPECT_EQ(ds.Properties()[static_cast<int32_t>(i)], c.name);
    EXPECT_EQ(info.FieldType(), c.type);
    EXPECT_EQ(info.RawSize(), c.rawSize);
    EXPECT_EQ(info.NumChars(), c.chars);
    EXPECT_EQ(info.DropDownStringList.ToStringArray(), c.dropDown);
    EXPECT_EQ(info.GetFieldDescription(), c.name);
  }
  auto& note = *ds.FieldsList().GetItem(6);
  EXPECT_EQ(note.GetDataSize(), 2048);
  EXPECT_EQ(dynamic_cast<TPropFieldInfo&>(*ds.FieldsList().GetItem(7)).PropertyNum(), 8)
      << "the index in the class's list counts the property without a column";
}

TEST(ObjectDataset, SizeProcedureAndAliases) {
  // The procedure receives a property name and may replace its size, counted in characters: 20 for
  // Note becomes 40 bytes, while 5 for the 8-bit Code stays 5. Names it does not handle keep the
  // size they came with.
  TObjectDataset ds(kTaskClass, [](const std::string& name, int32_t& size) {
    if (name == "Code") size = 5;
    if (name == "Note") size = 20;
  });
  auto& code = dynamic_cast<TPropFieldInfo&>(*ds.FieldsList().GetItem(0));
  auto& note = dynamic_cast<TPropFieldInfo&>(*ds.FieldsList().GetItem(6));
  EXPECT_EQ(code.RawSize(), 5);
  EXPECT_EQ(code.NumChars(), 5);
  EXPECT_EQ(note.RawSize(), 40);
  EXPECT_EQ(note.NumChars(), 20);
  EXPECT_EQ(code.GetFieldDescription(), "Task Code");

  // Both texts are longer than their columns, 8 characters against 5 and 30 against 20, so the
  // reads below show that the column size cuts the text.
  TRecordRef<TTask> task = NewTask(1, "ABCDEFGH");
  task->Note = std::string(30, 'n');
  ds.AddObject(task);
  ds.Open();
  EXPECT_EQ(ds.FieldByName("Code").AsString(), "ABCDE");
  EXPECT_EQ(ds.FieldByName("Note").AsString(), std::string(20, 'n'));
}

TEST(ObjectDataset, ReadsValuesFromTheProperties) {
  TObjectDataset ds(TRowClassOf<TTask>::Instance());
  TRecordRef<TTask> task = NewTask(4, "J1");
  task->Done = true;
  task->Priority = 2;
  task->Cost = 2.5;
  task->Note = "größer";
  ds.AddObject(task);
  TRecordRef<TTask> undated = NewTask(0);
  undated->Due = 0;
  ds.AddObject(undated);
  // Set after AddObject and still read below: the row is the object itself, not a copy of its
  // values taken when it was added.
  task->Due = core::EncodeDate(2024, 2, 29);
  ds.Open();
  EXPECT_EQ(ds.FieldByName("Code").AsString(), "J1");
  EXPECT_EQ(ds.FieldByName("Hours").AsInteger(), 4);
  EXPECT_TRUE(ds.FieldByName("Done").AsBoolean());
  EXPECT_EQ(ds.FieldByName("Priority").AsString(), "High");
  EXPECT_EQ(ds.FieldByName("Due").AsDateTime(), core::EncodeDate(2024, 2, 29));
  EXPECT_DOUBLE_EQ(ds.FieldByName("Cost").AsFloat(), 2.5);
  EXPECT_EQ(ds.FieldByName("Note").AsString(), "größer");
  EXPECT_EQ(ds.FieldByName("Added").AsInteger(), 1) << "OnAdded ran once";
  EXPECT_EQ(ds.GetCurrentObject(), task.Get());
  ds.Next();
  EXPECT_TRUE(ds.FieldByName("Due").IsNull()) << "a date-time of 0 is no value";
  // Hours is 0 in this row as well, but for an integer 0 is a value; the zero that means null
  // belongs to the date-time column.
  EXPECT_FALSE(ds.FieldByName("Hours").IsNull());
  EXPECT_EQ(ds.GetCurrentObject(), undated.Get());
  EXPECT_EQ(task->OwningDataset(), &ds);
}

TEST(ObjectDataset, DirectEditsChangeTheObjectAtOnce) {
  TObjectDataset ds(TRowClassOf<TTask>::Instance());
  TRecordRef<TTask> task = NewTask(1);
  ds.AddObject(task);
  ds.Open();
  ds.Edit();
  ds.FieldByName("Hours").SetAsInteger(7);
  EXPECT_EQ(task->Hours, 7) << "before the post";
  ds.FieldByName("Priority").SetAsString("Medium");
  EXPECT_EQ(task->Priority, 1);
  ds.FieldByName("Priority").SetAsString("Urgent");
  EXPECT_EQ(task->Priority, 1) << "a text not in the list changes nothing";
  ds.FieldByName("Done").SetAsBoolean(true);
  ds.FieldByName("Due").SetAsDateTime(core::EncodeDate(2025, 1, 31));
  ds.FieldByName("Cost").SetAsFloat(1.25);
  ds.FieldByName("Code").SetAsString("X9");
  ds.FieldByName("Note").SetAsString("naïve");
  ds.Post();
  EXPECT_TRUE(task->Done);
  EXPECT_EQ(task->Due, core::EncodeDate(2025, 1, 31));
  EXPECT_DOUBLE_EQ(task->Cost, 1.25);
  EXPECT_EQ(task->Code, "X9");
  EXPECT_EQ(task->Note, "naïve");
  EXPECT_EQ(ds.FieldByName("Note").AsString(), "naïve");
  ds.Edit();
  // The field accepts the assignment without raising, yet with no setter to call the object keeps
  // the 1 counted by OnAdded.
  ds.FieldByName("Added").SetAsInteger(50);
  ds.Post();
  EXPECT_EQ(task->Added, 1) << "a property without a setter stays";
}

TEST(ObjectDataset, StoredChangesReachTheObjectOnPost) {
  TObjectDataset ds(TRowClassOf<TTask>::Instance());
  // With this on, edits wait in the dataset: the object still has 1 while the field already reads
  // 7, and Post carries the values over.
  ds.StoreChanges = true;
  TRecordRef<TTask> task = NewTask(1);
  ds.AddObject(task);
  ds.Open();
  ds.Edit();
  ds.FieldByName("Hours").SetAsInteger(7);
  ds.FieldByName("Priority").SetAsString("High");
  EXPECT_EQ(task->Hours, 1);
  EXPECT_EQ(ds.FieldByName("Hours").AsInteger(), 7) << "the pending value shows";
  ds.Post();
  EXPECT_EQ(task->Hours, 7);
  EXPECT_EQ(task->Priority, 2);
  ds.Edit();
  ds.FieldByName("Hours").SetAsInteger(9);
  ds.Cancel();
  EXPECT_EQ(task->Hours, 7);
  EXPECT_EQ(ds.FieldByName("Hours").AsInteger(), 7);
}

TEST(ObjectDataset, InsertMakesAnObjectOfTheRowClass) {
  for (bool store : {false, true}) {
    SCOPED_TRACE(store);
    TObjectDataset ds(TRowClassOf<TTask>::Instance());
    ds.StoreChanges = store;
    ds.AddObject(NewTask(1));
    ds.Open();
    ds.Insert();
    ds.FieldByName("Hours").SetAsInteger(5);
    ds.FieldByName("Code").SetAsString("NEW");
    ds.Post();
    ASSERT_EQ(ds.RecordCount(), 2);
    TTask* added = nullptr;
    for (auto& row : ds.RecordsList())
      if (static_cast<TTask&>(*row).Code == "NEW") added = &static_cast<TTask&>(*row);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Hours, 5);
    EXPECT_EQ(added->OwningDataset(), &ds);
    // The raw pointer adds no reference, so 1 means that the dataset alone holds the object once
    // the insert is posted.
    EXPECT_EQ(added->ReferenceCount(), 1);
  }
}

TEST(ObjectDataset, DeletionRemovesOrKeepsTheRow) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    TObjectDataset ds(TRowClassOf<TTask>::Instance());
    ds.KeepDeletedRecords = keep;
    TRecordRef<TTask> first = NewTask(1);
    TRecordRef<TTask> second = NewTask(2);
    ds.AddObject(first);
    ds.AddObject(second);
    ds.Open();
    ds.Delete();
    EXPECT_TRUE(first->GetDeleted());
    EXPECT_EQ(ds.RecordCount(), keep ? 2 : 1);
    // The test's own reference counts 1; a kept row adds the dataset's, a removed one has given it
    // up.
    EXPECT_EQ(first->ReferenceCount(), keep ? 2 : 1);
    EXPECT_TRUE(ds.HasUndeleted());
    ds.First();
    // A kept row stays at index 0, which leaves the second task at 1. Without keeping, the second
    // task has moved up to 0, where First already found it.
    if (keep) ds.SetRecNo(1);
    ds.Delete();
    EXPECT_FALSE(ds.HasUndeleted());
  }
}

TEST(ObjectDataset, BatchWithDeletionAppliesEveryChangeToItsOwnRow) {
  TObjectDataset ds(TRowClassOf<TTask>::Instance());
  TRecordRef<TTask> a = NewTask(1), b = NewTask(2), c = NewTask(3);
  for (auto* t : {&a, &b, &c}) ds.AddObject(*t);
  ds.StoreChanges = true;
  ds.Open();
  // Until BatchPost the list keeps its three places, so index 2 is still the third task. Were the
  // first row removed at once, the list would end at index 1 and the change would miss the row it
  // is meant for.
  ds.BatchEdit();
  ds.Delete();     // a
  ds.SetRecNo(2);  // c: the deleted row keeps its place until the batch is posted
  ds.Edit();
  ds.FieldByName("Hours").SetAsInteger(30);
  ds.Post();
  ASSERT_TRUE(ds.BatchPost());
  EXPECT_EQ(HoursInOrder(ds), (std::vector<int32_t>{2, 30}));
  EXPECT_EQ(b->Hours, 2);
  EXPECT_EQ(c->Hours, 30);
}

TEST(ObjectDataset, ViewSortsByItsIntegerProperty) {
  TObjectDataset ds(kTaskClass);
  for (int32_t h : {3, 1, 2}) ds.AddObject(NewTask(h));
  ds.Open();
  // Sort fields count from 1 and 0 means none, so Hours, at column index 1, is 2. View 0 applies
  // without a call to SetView.
  EXPECT_EQ(ds.SortField(), 2);
  EXPECT_EQ(HoursInOrder(ds), (std::vector<int32_t>{1, 2, 3}));

  // Changing the sort column sorts again at once.
  ds.First();
  // The current row has the lowest hours, 1. Raised to 10 it moves behind 2 and 3 while the edit
  // is still open, since the change reaches the object at once.
  ds.Edit();
  ds.FieldByName("Hours").SetAsInteger(10);
  EXPECT_EQ(HoursInOrder(ds), (std::vector<int32_t>{2, 3, 10}));
  ds.Post();

  // A view sorted by a string property names the column but keeps the order.
  ds.SetView(1);
  EXPECT_EQ(ds.ViewNo(), 1);
  EXPECT_EQ(ds.SortField(), 1);
  EXPECT_EQ(HoursInOrder(ds), (std::vector<int32_t>{2, 3, 10}));
}

TEST(ObjectDataset, WithoutViewsSetViewDoesNothing) {
  TObjectDataset ds(TRowClassOf<TTask>::Instance());
  for (int32_t h : {3, 1}) ds.AddObject(NewTask(h));
  // The row class offers no views, so the number is ignored and the rows stay in the order they
  // were added.
  ds.SetView(4);
  ds.Open();
  EXPECT_EQ(ds.ViewNo(), 0);
  EXPECT_EQ(ds.SortField(), 0);
  EXPECT_EQ(HoursInOrder(ds), (std::vector<int32_t>{3, 1}));
  ds.SortOnField(2);
  EXPECT_EQ(HoursInOrder(ds), (std::vector<int32_t>{1, 3}));
  ds.SortOnField(1);  // a string column: no change
  ds.SortOnField(99);
  EXPECT_EQ(HoursInOrder(ds), (std::vector<int32_t>{1, 3}));
}

TEST(ObjectDataset, ClosingReleasesTheRowsOnly) {
  TRecordRef<TTask> task = NewTask(1);
  {
    TObjectDataset ds(TRowClassOf<TTask>::Instance());
    ds.AddObject(task);
    EXPECT_EQ(task->ReferenceCount(), 2);
    ds.Open();
    ds.Close();
    EXPECT_EQ(task->ReferenceCount(), 1);
    EXPECT_EQ(ds.RecordCount(), 0);
  }
  EXPECT_EQ(task->Hours, 1);
}

TEST(ObjectDataset, RowsAddedWhileOpenShow) {
  TObjectDataset ds(TRowClassOf<TTask>::Instance());
  ds.Open();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_EQ(ds.GetCurrentObject(), nullptr);
  // The dataset was open with no current row; the added one becomes current without a call to
  // First.
  ds.AddObject(NewTask(8));
  EXPECT_FALSE(ds.IsEmpty());
  EXPECT_EQ(ds.FieldByName("Hours").AsInteger(), 8);
}

}  // namespace
}  // namespace kov::schema
