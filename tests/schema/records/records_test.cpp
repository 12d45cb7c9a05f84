/*
 * Checks the row objects themselves: how references keep them alive, how columns are read from and
 * written to the data block, and how rows are duplicated, streamed and listed for saving. The
 * fixture builds its rows in memory on a two-column table and does not fetch them from the fake
 * server. Tests that look at a row after its last reference first switch the record layer to
 * keeping such rows. Two of the reference tests let two threads race for the last release. The
 * closing tests cover query, insert and null records, which share the base class but answer some
 * calls differently.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/stream/stream.h"
#include "records/record_test_support.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/internal_table.h"
#include "schema/records/query_record.h"
#include "schema/records/table_record.h"
#include "schema/tables/table_info.h"
#include "schema_test_support.h"
#include "support/error_of.h"
#include "support/hex.h"

namespace kov::schema {
namespace {

using test_support::ErrorOf;
using test_support::Hex;

// A table of two stored columns, an integer and a text; the table counts
// the duplicates made of its rows.
class RecordsTest : public ::testing::Test {
 protected:
  // The order fixes the field numbers that the tests pass as bare indexes: 0 is the integer ID and
  // 1 the text.
  RecordsTest() {
    AddColumn("ID", core::ftInteger, 4);
    AddColumn("NAME", core::ftString, 20);
  }
  void AddColumn(const std::string& name, core::TFieldType type, uint16_t size) {
    test::AddStoredColumn(info, name, type, size);
  }
  // The ID is set twice because the record's own ID and column 0 of its block are separate. The
  // zeroed buffer is one byte longer than the column, so a name of 20 or more characters is cut
  // but still terminated.
  TRecordRef<TTableRecord> Row(int32_t id, const char* name) {
    auto row = MakeRecord<TTableRecord>(&table, true);
    row->ID = id;
    row->SetFieldData(0, &id, -1);
    char text[21] = {};
    std::strncpy(text, name, 20);
    row->SetFieldData(1, text, -1);
    return row;
  }

  // The table is built on a reference to info, so info has to be declared first; it is then also
  // destroyed last.
  TTableInfo info;
  test::TFakeServerTable table{info};
  test::SettingsGuard settings;
};

TEST_F(RecordsTest, ReferencesShareOneRowAndTheLastFreesIt) {
  TRecordRef<TTableRecord> row = Row(3, "ab");
  EXPECT_EQ(row->ReferenceCount(), 1);
  {
    // A reference through the base type shares the same count, so mixed types cannot free the row
    // early.
    TRecordRef<TDataRecord> another = row;
    EXPECT_EQ(row->ReferenceCount(), 2);
  }
  EXPECT_EQ(row->ReferenceCount(), 1);
  // A move hands the reference over: the count stays 1 and the source is left empty.
  TRecordRef<TTableRecord> moved = std::move(row);
  EXPECT_FALSE(row);
  EXPECT_EQ(moved->ReferenceCount(), 1);
  // Giving the last one back frees the row; ASan reports it if it did not.
  moved.Reset();
  EXPECT_FALSE(moved);
}

TEST_F(RecordsTest, KeptRowsReportALateReference) {
  // Starts from the current settings so that the others keep their values.
  TRecordLayerSettings s = RecordLayerSettings();
  s.DontDeleteTableRecords = true;
  SetRecordLayerSettings(s);
  TRecordRef<TTableRecord> row = Row(3, "ab");
  // The raw pointer adds no count. It may be read after Reset only because kept rows are not
  // freed.
  TTableRecord* raw = row.Get();
  row.Reset();  // kept, not freed
  EXPECT_EQ(raw->ReferenceCount(), 0);
  EXPECT_EQ(ErrorOf([&] { TRecordRef<TTableRecord>::Share(raw); }),
            "Inc Ref on freed table record");
  // The refused attempt has to leave the count at 0; a leftover 1 would make the dead row look
  // alive.
  EXPECT_EQ(raw->ReferenceCount(), 0);
}

TEST_F(RecordsTest, ReferencesAreCountedAcrossThreads) {
  TRecordRef<TTableRecord> row = Row(3, "ab");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The lambda captures a reference by value, so each thread owns one while it makes 2000 more,
    // 8000 in all. A lost increment or decrement would leave the count different from 1 after the
    // joins.
    threads.emplace_back([row] {
      for (int i = 0; i < 2000; ++i) TRecordRef<TTableRecord> copy = row;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(row->ReferenceCount(), 1);
}

// Counts how often records of its class are freed.
class FreedCountingRecord : public TInsertRecord {
 public:
  // MakeRecord supplies the key and passes the remaining arguments on. The counter is atomic
  // because the destructor may run on either thread, and it has to outlive the records.
  FreedCountingRecord(TRecordKey key, std::atomic<int>& freed)
      : TInsertRecord(key), freed_(freed) {}
  ~FreedCountingRecord() override { ++freed_; }

 private:
  std::atomic<int>& freed_;
};

// The last reference is given back without a locked write; two threads
// dropping the last two at once must still free the record exactly once.
TEST(RecordReferences, TheLastOfReferencesDroppedAtOnceFreesTheRecordOnce) {
  std::atomic<int> freed{0};
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    TRecordRef<TDataRecord> first = MakeRecord<FreedCountingRecord>(freed);
    TRecordRef<TDataRecord> second = first;
    // The reference is moved into the lambda, so exactly two exist when the race starts; a copy
    // would add a third. The lambda is mutable because Reset changes the captured reference.
    std::thread other([ref = std::move(second)]() mutable { ref.Reset(); });
    first.Reset();
    other.join();
  }
  // A record freed twice would raise the total above 300, and one not freed would leave it below.
  EXPECT_EQ(freed.load(), kRounds);
}

// A table row's last reference is given back without a locked write; with
// rows kept rather than freed, each round's row must end at a count of
// exactly 0 whichever thread lets go last, and still report a late
// reference.
TEST_F(RecordsTest, TheLastTwoReferencesOfAKeptRowDroppedAtOnceLeaveItAtZero) {
  TRecordLayerSettings s = RecordLayerSettings();
  s.DontDeleteTableRecords = true;
  SetRecordLayerSettings(s);
  for (int round = 0; round < 300; ++round) {
    TRecordRef<TTableRecord> first = Row(round, "ab");
    // Reading through this pointer after both releases depends on the setting above, which keeps
    // the row's memory.
    TTableRecord* raw = first.Get();
    TRecordRef<TTableRecord> second = first;
    std::thread other([ref = std::move(second)]() mutable { ref.Reset(); });
    first.Reset();
    other.join();
    ASSERT_EQ(raw->ReferenceCount(), 0) << round;
    EXPECT_THROW(TRecordRef<TTableRecord>::Share(raw), Exception) << round;
    ASSERT_EQ(raw->ReferenceCount(), 0) << round;
  }
}

TEST_F(RecordsTest, ColumnsReadAndWriteThroughTheBlock) {
  TRecordRef<TTableRecord> row = Row(7, "AB");
  int32_t id = 0;
  ASSERT_TRUE(row->GetFieldData(0, &id, hd_Now, 0));
  EXPECT_EQ(id, 7);
  // The size of "AB" is 3 because the terminating zero is counted, though the block itself ends
  // with the two letters.
  EXPECT_EQ(row->GetFieldDataSize(1), 3);
  EXPECT_EQ(row->Data,
            Hex("16 00 00 00  10 00 00 00  14 00 00 00  16 00 00 00  07 00 00 00  41 42"));
  EXPECT_EQ(ErrorOf([&] { row->SetFieldData(DeletionField, nullptr, -1); }),
            "TTableRecord SetField Data should no longer be passed a deletion field index");
  // Index 2 is one past the last column, so both directions have to refuse it.
  EXPECT_EQ(ErrorOf([&] { row->GetFieldData(2, nullptr, hd_Now, 0); }), "TableFieldInfo expected");
  EXPECT_EQ(ErrorOf([&] { row->SetFieldData(2, nullptr, 0); }), "TableFieldInfo Expected");

  // A pending change of a text derives its length from the value.
  char text[21] = "XYZ";
  // The given size of 99 is ignored for a text: "XYZ" and its terminator make 4.
  row->ApplyDataChange({1, text, 99});
  EXPECT_EQ(row->GetFieldDataSize(1), 4);
  // A row without data answers null.
  auto empty = MakeRecord<TTableRecord>(&table, false);
  EXPECT_FALSE(empty->GetFieldData(0, &id, hd_Now, 0));
  EXPECT_EQ(empty->GetFieldDataSize(0), 0);
}

TEST_F(RecordsTest, ChangeCountAndFlags) {
  TRecordRef<TTableRecord> row = Row(1, "a");
  row->SetChangeCount(InsertChangeCount);
  // A row marked as inserted reports a count of 1 while the marker itself, -5, stays stored. Code
  // that must recognise the marker has to read the stored count.
  EXPECT_EQ(row->GetChangeCount(), 1);
  EXPECT_EQ(row->StoredChangeCount(), -5);
  row->SetDeleted(true);
  row->SetNeedsRefreshing(true);
  EXPECT_TRUE(row->GetDeleted());
  // Both flags are set before one is cleared, to show that clearing one leaves the other alone.
  row->SetDeleted(false);
  EXPECT_FALSE(row->GetDeleted());
  EXPECT_TRUE(row->GetNeedsRefreshing());
}

TEST_F(RecordsTest, DuplicateIsAPrivateCopyHoldingItsOriginal) {
  TRecordRef<TTableRecord> row = Row(5, "AB");
  row->SetChangeCount(InsertChangeCount);
  TRecordRef<TDataRecord> copy = row->Duplicate();
  auto duplicate = copy.As<TDuplicateTableRecord>();
  ASSERT_TRUE(duplicate);
  EXPECT_EQ(row->ReferenceCount(), 2);  // the duplicate holds one
  EXPECT_EQ(duplicate->ID, 5);
  // The duplicate takes the reported count, 1, and not the original's insert marker.
  EXPECT_EQ(duplicate->StoredChangeCount(), 1);
  EXPECT_EQ(duplicate->GetTable(), &table);
  EXPECT_EQ(table.Duplicates, 1);
  char text[21] = "QQQQ";
  duplicate->SetFieldData(1, text, -1);
  EXPECT_EQ(row->GetFieldDataSize(1), 3);  // the original is untouched
  // Both copy and duplicate refer to the duplicated row, so both have to go before it is freed and
  // gives back its hold on the original.
  duplicate.Reset();
  copy.Reset();
  EXPECT_EQ(row->ReferenceCount(), 1);

  auto noData = MakeRecord<TTableRecord>(&table, false);
  EXPECT_EQ(ErrorOf([&] { noData->Duplicate(); }), "Duplicate where data is nil");
  // Rows that cannot be duplicated answer themselves.
  auto insert = MakeRecord<TInsertRecord>();
  EXPECT_EQ(insert->Duplicate(), insert);
}

TEST_F(RecordsTest, StreamFormKeepsTheStoredChangeCount) {
  TRecordRef<TTableRecord> row = Row(7, "AB");
  row->SetChangeCount(InsertChangeCount);
  core::TMemoryStream out;
  out.SetStructureVersion(129);
  row->WriteToStream(out);
  // The stream has the ID, the stored count of -5 rather than the reported 1, and then the block.
  // Writing the reported count would lose the insert marker on the way.
  EXPECT_EQ(out.Bytes(),
            Hex("07 00 00 00  fb ff ff ff"
                "  16 00 00 00  10 00 00 00  14 00 00 00  16 00 00 00  07 00 00 00  41 42"));
  core::TMemoryStream in(out.Bytes());
  in.SetStructureVersion(129);
  // Made without data, since reading fills in the ID, the count and the block.
  auto read = MakeRecord<TTableRecord>(&table, false);
  read->ReadFromStream(in);
  EXPECT_EQ(read->ID, 7);
  EXPECT_EQ(read->StoredChangeCount(), -5);
  EXPECT_EQ(read->Data, row->Data);
  EXPECT_FALSE(read->GetDeleted());

  // No data writes nothing; a block of length 0 reads as a deleted row.
  core::TMemoryStream nothing;
  MakeRecord<TTableRecord>(&table, false)->WriteToStream(nothing);
  EXPECT_EQ(nothing.Size(), 0);
  core::TMemoryStream gone(Hex("07 00 00 00  01 00 00 00  00 00 00 00"));
  gone.SetStructureVersion(129);
  auto deleted = MakeRecord<TTableRecord>(&table, false);
  deleted->ReadFromStream(gone);
  EXPECT_TRUE(deleted->GetDeleted());
  EXPECT_TRUE(deleted->Data.empty());
}

TEST_F(RecordsTest, ChangeListKeepsABackupOfTheBlock) {
  TRecordRef<TTableRecord> row = Row(7, "AB");
  const TRecordBlock before = row->Data.ToBlock();
  TTableChangesList changes;
  // The row is listed before it is edited, because this call takes the backup. Listed afterwards,
  // the backup would already hold "changed" and the old values would be lost.
  row->AddToChangeList(changes);
  char text[21] = "changed";
  row->SetFieldData(1, text, -1);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0]->ChangeType, TC_Update);
  EXPECT_EQ(changes[0]->BackupTableRecordData, before);
  EXPECT_EQ(changes[0]->TableRecord, row);
}

TEST_F(RecordsTest, QueryRowCombinesItsTableRows) {
  class GrantingRow : public TTableRecord {
   public:
    GrantingRow(TRecordKey key, TInternalTable* t, core::TSecurity s)
        : TTableRecord(key, t, true), granted(s) {}
    core::TSecurity GetSecurity() override { return granted; }
    core::TSecurity granted;
  };
  auto query = MakeRecord<TQueryRecord>();
  // With no table rows there is nothing to restrict, so the result is the full set. Each row added
  // then narrows it: {read, update} with {read} leaves read.
  EXPECT_EQ(query->GetSecurity(), core::TSecurity::All());
  query->TableRecordsList.push_back(
      MakeRecord<GrantingRow>(&table, core::TSecurity{core::scRead, core::scUpdate}));
  query->TableRecordsList.push_back(MakeRecord<GrantingRow>(&table, core::TSecurity{core::scRead}));
  EXPECT_EQ(query->GetSecurity(), (core::TSecurity{core::scRead}));
  EXPECT_FALSE(query->GetDeleted());
  // One deleted table row is enough to make the combined row count as deleted.
  query->TableRecordsList[1]->SetDeleted(true);
  EXPECT_TRUE(query->GetDeleted());

  // A duplicate duplicates every table row and keeps the calculated
  // columns' block (the values the server gave the row) as its own copy.
  query->Data = TRecordBlock{2, 0, 0, 0, 1, 2, 3};
  auto copy = query->Duplicate().As<TQueryRecord>();
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->TableRecordsList.size(), 2u);
  EXPECT_TRUE(copy->TableRecordsList[0].As<TDuplicateTableRecord>());
  EXPECT_EQ(copy->Data, query->Data);
  // Equal bytes at different addresses show that the block was copied and is not shared.
  EXPECT_NE(copy->Data.data(), query->Data.data());
  EXPECT_EQ(ErrorOf([&] { query->SetFieldData(0, nullptr, 0); }), "QueryFieldInfo Expected");
}

TEST_F(RecordsTest, InsertRowsAreCountedAndNullRowIsShared) {
  // The counter is shared by the whole process, so the test measures the change and not the
  // absolute number.
  const int32_t alive = TInsertRecord::GetCountAliveIR();
  {
    auto insert = MakeRecord<TInsertRecord>();
    EXPECT_EQ(TInsertRecord::GetCountAliveIR(), alive + 1);
    EXPECT_EQ(insert->GetSecurity(), core::TSecurity::All());
  }
  EXPECT_EQ(TInsertRecord::GetCountAliveIR(), alive);
  EXPECT_EQ(TNullRecord::Instance(), TNullRecord::Instance());
  std::string error;
  // The null record does not override this check, so the refusal and its text come from the base
  // class.
  EXPECT_FALSE(TNullRecord::Instance()->FieldDataEligable(0, nullptr, {}, error));
  EXPECT_EQ(error, "No Change Eligable against base class TDataRecord");
}

}  // namespace
}  // namespace kov::schema
