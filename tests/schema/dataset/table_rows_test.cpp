#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "records/record_test_support.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/table_field_info.h"

namespace kov::schema {
namespace {

// A dataset showing given cached rows of a table, as a table's own datasets
// do.
class TableRowsDataSet : public TQ3DataSet {
 public:
  TableRowsDataSet(TInternalTable& table, std::vector<TRecordRef<TTableRecord>> rows)
      : table_(table), rows_(std::move(rows)) {}
  ~TableRowsDataSet() override { Close(); }

 protected:
  bool OpenData() override {
    SetFieldsList(&table_.FieldsList());
    return true;
  }
  void CloseData() override {}
  int32_t GetNextXRecords(int32_t) override {
    for (auto& row : rows_) AddDataRecordToDS(row);
    const auto n = static_cast<int32_t>(rows_.size());
    rows_.clear();
    return n;
  }
  bool DoBatchPost() override { return true; }
  // The rights of a table row are its record security's; these tests look
  // at reading and at the edit copy only.
  bool RecordUpdateable(std::string&) override { return true; }

 private:
  TInternalTable& table_;
  std::vector<TRecordRef<TTableRecord>> rows_;
};

// The RES table with its ID and name columns; a test adds more after them.
void AddIdAndName(TTableInfo& info) {
  info.SetTableName("RES");
  info.SetIDFieldName("RES_ID");
  info.SetHasID(true);
  test::AddStoredColumn(info, "RES_ID", core::ftInteger, 4);
  test::AddStoredColumn(info, "RES_NAME", core::ftString, 12);
}

// Every column of every row reads the same through the dataset as through
// the row's own column reads.
TEST(DatasetTableRows, ReadTheSameAsTheRowsOwnReads) {
  TTableInfo info;
  AddIdAndName(info);
  test::AddStoredColumn(info, "RES_RATE", core::ftFloat, 8);
  test::AddStoredColumn(info, "RES_NOTE", core::ftBlob, 0);
  test::TFakeServerTable table(info);
  table.Open();

  std::vector<TRecordRef<TTableRecord>> rows;
  const std::vector<std::string> names = {"", "a", "twelve chars", "odd"};
  const std::vector<std::string> notes = {"", "x", "a longer note of bytes",
                                          std::string("\x01\x00\x02", 3)};
  for (int i = 0; i < 4; ++i) {
    TRecordRef<TTableRecord> row = table.CreateTableRecord(i + 1, true);
    const int32_t id = i + 1;
    const double rate = i * 1.5;
    char name[13] = {};
    std::strncpy(name, names[static_cast<size_t>(i)].c_str(), 12);
    if (i != 0) row->SetFieldData(0, &id, -1);
    if (!names[static_cast<size_t>(i)].empty()) row->SetFieldData(1, name, -1);
    row->SetFieldData(2, &rate, -1);
    const std::string& note = notes[static_cast<size_t>(i)];
    row->SetFieldData(3, note.data(), static_cast<int32_t>(note.size()));
    rows.push_back(row);
  }
  TableRowsDataSet ds(table, rows);
  ds.Open();
  for (TQ3DataSet& d : ds.Rows()) {
    TTableRecord& row = *rows[static_cast<size_t>(d.RecNo())];
    SCOPED_TRACE(d.RecNo());
    for (int32_t n = 0; n < 4; ++n) {
      TField& field = d.Fields(n);
      std::vector<uint8_t> own(static_cast<size_t>(row.GetFieldDataSize(n)) + 16, 0);
      const bool has = row.GetFieldData(n, own.data(), hd_Now, 0);
      ASSERT_EQ(field.IsNull(), !has) << field.FieldName();
      if (!has) continue;
      if (field.DataType() == core::ftString) {
        EXPECT_EQ(field.AsString(), std::string(reinterpret_cast<const char*>(own.data())));
      } else if (field.IsBlob()) {
        own.resize(static_cast<size_t>(row.GetFieldDataSize(n)));
        EXPECT_EQ(field.AsBytes(), own);
      } else {
        std::vector<uint8_t> bytes = field.AsBytes();
        ASSERT_GE(bytes.size(), static_cast<size_t>(field.DataSize()));
        EXPECT_EQ(0, std::memcmp(bytes.data(), own.data(), static_cast<size_t>(field.DataSize())));
      }
    }
  }
  ds.First();
  ds.Next();
  EXPECT_EQ(ds.FieldByName("RES_NOTE").AsString(), "x");
  ds.Last();
  EXPECT_EQ(ds.FieldByName("RES_NOTE").AsBytes(), (std::vector<uint8_t>{1, 0, 2}));
}

// A row of a class derived from the table row answers its reads itself,
// even where its block holds other values; the plain rows around it read
// their blocks.
TEST(DatasetTableRows, ADerivedRowAnswersItsOwnReads) {
  class OwnAnswerRow : public TTableRecord {
   public:
    using TTableRecord::TTableRecord;
    bool GetFieldData(int32_t FieldNumber, void* FieldBuffer, THistoryDateMode,
                      core::TDateTime) override {
      if (FieldNumber != 0) return false;
      const int32_t own = 77;
      std::memcpy(FieldBuffer, &own, sizeof own);
      return true;
    }
  };
  TTableInfo info;
  AddIdAndName(info);
  test::TFakeServerTable table(info);
  table.Open();

  std::vector<TRecordRef<TTableRecord>> rows;
  for (int32_t id = 1; id <= 3; ++id) {
    TRecordRef<TTableRecord> row = id == 2 ? TRecordRef<TTableRecord>(MakeRecord<OwnAnswerRow>(
                                                 &table, true))
                                           : table.CreateTableRecord(id, true);
    row->ID = id;
    row->SetFieldData(0, &id, -1);
    const char name[] = "stored";
    row->SetFieldData(1, name, -1);
    rows.push_back(row);
  }
  TableRowsDataSet ds(table, rows);
  ds.Open();
  const int32_t ids[] = {1, 77, 3};
  for (TQ3DataSet& d : ds.Rows()) {
    SCOPED_TRACE(d.RecNo());
    EXPECT_EQ(d.FieldByName("RES_ID").AsInteger(), ids[d.RecNo()]);
    EXPECT_EQ(d.FieldByName("RES_NAME").IsNull(), d.RecNo() == 1);
  }
}

// An edit works on a private copy of the cached row, which keeps showing
// its stored values until the post is applied.
TEST(DatasetTableRows, EditWorksOnAPrivateCopy) {
  TTableInfo info;
  AddIdAndName(info);
  test::TFakeServerTable table(info);
  table.Open();
  TRecordRef<TTableRecord> row = table.CreateTableRecord(5, true);
  row->SetFieldData(1, "cached", -1);
  TableRowsDataSet ds(table, {row});
  ds.Open();
  const int32_t references = row->ReferenceCount();
  ds.Edit();
  auto* copy = dynamic_cast<TDuplicateTableRecord*>(ds.RecordAt(0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(&copy->DuplicateOf(), row.Get());
  EXPECT_EQ(row->ReferenceCount(), references);  // the slot's reference moved to the copy
  ds.FieldByName("RES_NAME").SetAsString("edited");
  EXPECT_EQ(ds.FieldByName("RES_NAME").AsString(), "edited");
  char text[13] = {};
  row->GetFieldData(1, text, hd_Now, 0);
  EXPECT_STREQ(text, "cached");
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("RES_NAME").AsString(), "cached");
}

}  // namespace
}  // namespace kov::schema
