// A dataset of query rows reads a column shown from a table row straight
// from that row's block. These tests hold every such read against the query
// row's own answer (TQueryRecord::GetFieldData), over the value types, nulls,
// sizes, history columns and every row the direct read must leave to the
// row itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "dataset/dataset_test_support.h"
#include "records/record_test_support.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/records/query_record.h"
#include "schema/records/table_record.h"
#include "support/error_of.h"

namespace kov::schema {
namespace {

using test::FakeDataSet;
using test_support::ErrorOf;

// The columns of the test table, in field-list order.
struct ColumnDef {
  const char* name;
  core::TFieldType type;
  uint16_t size;
  TMultivalueType multi;
};
const ColumnDef kColumns[] = {
    {"ID", core::ftInteger, 4, mv_Single},      {"NAME", core::ftString, 10, mv_Single},
    {"WIDE", core::ftWideString, 5, mv_Single}, {"AMOUNT", core::ftFloat, 8, mv_Single},
    {"DAY", core::ftDate, 4, mv_Single},        {"HIST", core::ftInteger, 4, mv_History},
    {"LINKS", core::ftInteger, 4, mv_Linked},   {"NOTE", core::ftBlob, 0, mv_Single},
    {"SMALL", core::ftSmallint, 2, mv_Single},
};
constexpr int32_t kColumnCount = static_cast<int32_t>(std::size(kColumns));
enum : int32_t { cID, cNAME, cWIDE, cAMOUNT, cDAY, cHIST, cLINKS, cNOTE, cSMALL };

// What a read gave: the error it raised, null, or the bytes that carry the
// value (a text up to its terminator, a fixed-size value at its size).
struct Outcome {
  std::string error;
  bool null = false;
  std::vector<uint8_t> bytes;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  if (!o.error.empty()) return os << "error " << o.error;
  if (o.null) return os << "null";
  os << "bytes";
  for (uint8_t b : o.bytes) os << ' ' << static_cast<int>(b);
  return os;
}

std::vector<uint8_t> Meaningful(const TField& field, const std::vector<uint8_t>& bytes,
                                size_t blobSize) {
  size_t n = bytes.size();
  if (field.Tag() == HistoryFieldTag) {
    n = 4;
  } else if (field.DataType() == core::ftString) {
    n = std::find(bytes.begin(), bytes.end(), 0) - bytes.begin();
  } else if (field.DataType() == core::ftWideString) {
    for (n = 0; n + 1 < bytes.size() && (bytes[n] | bytes[n + 1]) != 0; n += 2) {
    }
  } else if (field.IsBlob()) {
    n = blobSize;
  } else {
    n = static_cast<size_t>(FixedDataSize(field.DataType()));
  }
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
}

class QueryRowReadTest : public ::testing::Test {
 protected:
  QueryRowReadTest() {
    MakeTable(info, kColumns, false);
    MakeTable(otherInfo, kColumns, true);
    for (int32_t n = 0; n < kColumnCount; ++n) {
      auto column = std::make_unique<TQueryFieldInfo>();
      column->SetFieldName(kColumns[n].name);
      column->SetFieldType(kColumns[n].type);
      column->SetSize(kColumns[n].size);
      column->SetTableNumber(1);  // the second table of the query
      column->SetTableFieldNumber(n);
      column->SetTableFieldInfo(info.FieldsList().GetItem(n)->AsTableField());
      ds.OwnFieldInfo(std::move(column));
    }
    auto calculated = std::make_unique<TQueryFunctionFieldInfo>();
    calculated->SetFieldName("FN");
    calculated->SetFieldType(core::ftInteger);
    calculated->SetSize(4);
    calculated->SetFieldNumber(0);
    function = calculated.get();
    ds.OwnFieldInfo(std::move(calculated));
  }

  // The stored columns of kColumns; reversed puts them in the block in the
  // opposite order, so that the same list position is another block place.
  static void MakeTable(TTableInfo& table, const ColumnDef (&columns)[kColumnCount],
                        bool reversed) {
    for (int32_t n = 0; n < kColumnCount; ++n) {
      auto field = std::make_unique<TTableFieldInfo>();
      field->SetFieldName(columns[n].name);
      field->SetFieldType(columns[n].type);
      field->SetSize(columns[n].size);
      field->SetFieldNumber(reversed ? kColumnCount - 1 - n : n);
      if (columns[n].multi != mv_Single) {
        field->SetMultiValueType(columns[n].multi);
        field->SetMultiValueTable("RES");
      }
      table.AddField(std::move(field));
    }
  }

  // A table row with a value in every column (the text given for NAME).
  TRecordRef<TTableRecord> TableRow(TInternalTable& owner, int32_t id, const std::string& name) {
    auto row = MakeRecord<TTableRecord>(&owner, true);
    row->ID = id;
    row->SetFieldData(cID, &id, -1);
    row->SetFieldData(cNAME, name.data(), static_cast<int32_t>(name.size()));
    const std::u16string wide = u"\u0436\u0438x";
    row->SetFieldData(cWIDE, wide.c_str(), -1);
    const double amount = 2.5 * id;
    row->SetFieldData(cAMOUNT, &amount, -1);
    const int32_t day = 738000 + id;
    row->SetFieldData(cDAY, &day, -1);
    const core::THistoryArray history{{0, 100 + id}, {40000, 200 + id}, {90000, 300 + id}};
    for (int32_t n : {cHIST, cLINKS}) {
      TTableFieldInfo& field = *owner.FieldsList().GetItem(n)->AsTableField();
      WriteHistoryArray(row->Data, BlockFieldOf(field), history);
    }
    const uint8_t note[] = {1, 0, 2, 0};
    row->SetFieldData(cNOTE, note, sizeof note);
    const int16_t small = static_cast<int16_t>(-id);
    row->SetFieldData(cSMALL, &small, -1);
    return row;
  }

  // A query row over the dataset's columns: an empty first table slot, the
  // given table row second, and the calculated column.
  TRecordRef<TQueryRecord> QueryRow(TRecordRef<TTableRecord> tableRow, int32_t calculated = 5) {
    auto row = MakeRecord<TQueryRecord>(&ds.FieldsList());
    row->TableRecordsList.push_back(TRecordRef<TTableRecord>());
    row->TableRecordsList.push_back(std::move(tableRow));
    row->Data = NewRecordBlock(1);
    WriteFieldData(row->Data, BlockFieldOf(*function), &calculated, -1);
    return row;
  }

  Outcome ReadThroughField(TField& field) {
    Outcome o;
    o.error = ErrorOf([&] {
      if (field.IsNull()) {
        o.null = true;
      } else {
        const std::vector<uint8_t> bytes = field.AsBytes();
        o.bytes = Meaningful(field, bytes, bytes.size());
      }
    });
    return o;
  }

  Outcome ReadThroughRow(TDataRecord& row, TField& field) {
    Outcome o;
    o.error = ErrorOf([&] {
      const int32_t r = field.FieldNo() - 1;
      const int32_t size = row.GetFieldDataSize(r);
      std::vector<uint8_t> buffer(static_cast<size_t>(size) + 64, 0);
      if (!row.GetFieldData(r, buffer.data(), ds.HistoryDateMode, ds.GetHistoryDate())) {
        o.null = true;
      } else {
        o.bytes = Meaningful(field, buffer, static_cast<size_t>(size));
      }
    });
    return o;
  }

  // The typed reads, which take the value in place where they can, give what
  // the value read the general way converts to.
  static void ExpectTypedReadsAsTheValue(TField& field) {
    if (ErrorOf([&] { (void)field.AsVariant(); }) != test_support::kNoError) return;
    const core::Variant value = field.AsVariant();
    const bool null = value.IsNull();
    if (field.DataType() == core::ftString) {
      EXPECT_EQ(field.AsString(), null ? "" : value.AsString()) << field.FieldName();
    } else if (field.DataType() == core::ftInteger || field.DataType() == core::ftSmallint) {
      EXPECT_EQ(field.AsInteger(), null ? 0 : value.AsInteger()) << field.FieldName();
    } else if (field.DataType() == core::ftFloat) {
      EXPECT_EQ(field.AsFloat(), null ? 0 : value.AsDouble()) << field.FieldName();
    } else if (field.DataType() == core::ftDate) {
      EXPECT_EQ(field.AsDateTime(), null ? 0 : value.AsDate()) << field.FieldName();
    }
  }

  // A typed read of the field as text: by its type's own read where it has
  // one (which reads in place), else through its value.
  static std::string TypedRead(TField& field, bool throughValue) {
    std::string text;
    const std::string error = ErrorOf([&] {
      const core::Variant value = throughValue ? field.AsVariant() : core::Variant::Null();
      const bool null = throughValue && value.IsNull();
      switch (field.DataType()) {
        case core::ftString:
          text = throughValue ? (null ? "" : value.AsString()) : field.AsString();
          break;
        case core::ftInteger:
        case core::ftSmallint:
          text = std::to_string(throughValue ? (null ? 0 : value.AsInteger()) : field.AsInteger());
          break;
        case core::ftFloat:
        case core::ftDate: {
          const double d = throughValue ? (null                               ? 0
                                           : field.DataType() == core::ftDate ? value.AsDate()
                                                                              : value.AsDouble())
                                        : field.AsFloat();
          char buffer[64];
          std::snprintf(buffer, sizeof buffer, "%a", d);
          text = buffer;
          break;
        }
        default:
          break;
      }
    });
    return error == test_support::kNoError ? text : "error " + error;
  }

  // Every column of the current row, read through the dataset and through
  // the row. The typed reads come first, before any read through the row
  // could work a column's place in the block out again.
  void ExpectCurrentReadsAsTheRowAnswers() {
    std::vector<std::string> typed;
    for (int32_t i = 0; i < ds.FieldCount(); ++i) typed.push_back(TypedRead(ds.Fields(i), false));
    TDataRecord& row = *ds.RecordAt(ds.RecNo());
    for (int32_t i = 0; i < ds.FieldCount(); ++i) {
      TField& field = ds.Fields(i);
      // A column whose value raises (a set of links of a table not kept) has
      // its own tests.
      if (const std::string value = TypedRead(field, true); value.rfind("error ", 0) != 0) {
        EXPECT_EQ(typed[static_cast<size_t>(i)], value) << field.FieldName();
      }
      EXPECT_EQ(ReadThroughField(field), ReadThroughRow(row, field)) << field.FieldName();
      ExpectTypedReadsAsTheValue(field);
    }
  }

  // Every column of every row, read through the dataset and through the row.
  void ExpectEveryReadAsTheRowAnswers() {
    for (TQ3DataSet& d : ds.Rows()) {
      TDataRecord& row = *d.RecordAt(d.RecNo());
      for (int32_t i = 0; i < d.FieldCount(); ++i) {
        TField& field = d.Fields(i);
        EXPECT_EQ(ReadThroughField(field), ReadThroughRow(row, field))
            << "row " << d.RecNo() << " column " << field.FieldName();
        ExpectTypedReadsAsTheValue(field);
      }
    }
  }

  test::DatasetSettingsGuard settings;
  TTableInfo info;
  TTableInfo otherInfo;
  test::TFakeServerTable table{info};
  test::TFakeServerTable otherTable{otherInfo};
  FakeDataSet ds;
  TQueryFunctionFieldInfo* function = nullptr;
};

TEST_F(QueryRowReadTest, ValuesReadFromTheTableRowAsTheQueryRowAnswers) {
  ds.Source.push_back(QueryRow(TableRow(table, 7, "abc")));
  ds.Source.push_back(QueryRow(TableRow(table, 8, "0123456789")));        // exactly the size
  ds.Source.push_back(QueryRow(TableRow(table, 9, "0123456789ab")));      // longer than declared
  ds.Source.push_back(QueryRow(TableRow(table, 10, "")));                 // empty: null
  ds.Source.push_back(QueryRow(MakeRecord<TTableRecord>(&table, true)));  // every column null
  ds.Source.push_back(QueryRow(TRecordRef<TTableRecord>()));              // no table row
  auto deleted = TableRow(table, 11, "gone");
  deleted->Data.clear();
  deleted->SetDeleted(true);
  ds.Source.push_back(QueryRow(deleted));  // a table row without data
  ds.Source.push_back(QueryRow(TableRow(table, 12, std::string("ab\0cd", 5))));  // a stored zero
  ds.Open();
  ExpectEveryReadAsTheRowAnswers();

  // The typed reads, independently of either path.
  ds.First();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 7);
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "abc");
  EXPECT_EQ(ds.FieldByName("WIDE").AsString(), "\xD0\xB6\xD0\xB8x");
  EXPECT_EQ(ds.FieldByName("AMOUNT").AsFloat(), 17.5);
  EXPECT_EQ(ds.FieldByName("SMALL").AsInteger(), -7);
  EXPECT_EQ(ds.FieldByName("FN").AsInteger(), 5);
  EXPECT_EQ(ds.FieldByName("NOTE").AsBytes(), (std::vector<uint8_t>{1, 0, 2, 0}));
  ds.Next();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "0123456789");
  ds.Next();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "0123456789ab");
  ds.Next();
  EXPECT_TRUE(ds.FieldByName("NAME").IsNull());
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 10);
  // The deleted row is not shown.
  for (int row = 4; row < 6; ++row) {
    ds.Next();
    EXPECT_TRUE(ds.FieldByName("ID").IsNull()) << row;
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "") << row;
  }
  ds.Next();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "ab");  // text ends at its first zero
}

// AsFloat and AsDateTime of float and date columns read in place answer
// what the value as a Variant converts to, bit for bit, for extreme values
// (NaN, infinities, negative zero, days far before 1900 and at the 32-bit
// limits), values stored shorter than their column, and nulls.
TEST_F(QueryRowReadTest, FloatAndDateReadsInPlaceAnswerAsTheVariant) {
  struct Value {
    double amount;
    int32_t day;
    int32_t amountBytes;  // -1: the whole value
    int32_t dayBytes;
  };
  const Value values[] = {
      {std::numeric_limits<double>::quiet_NaN(), 0, -1, -1},
      {std::numeric_limits<double>::infinity(), 1, -1, -1},
      {-std::numeric_limits<double>::infinity(), 693594, -1, -1},
      {-0.0, 600000, -1, -1},
      {std::numeric_limits<double>::max(), -1000000, -1, -1},  // before the year 1
      {std::numeric_limits<double>::denorm_min(), std::numeric_limits<int32_t>::max(), -1, -1},
      {1.5, 738000, 4, 2},  // stored shorter than the column
      {2.5, 738001, 9, 5},  // stored longer than the column
  };
  int id = 100;
  for (const Value& v : values) {
    auto row = TableRow(table, id++, "x");
    row->SetFieldData(cAMOUNT, &v.amount, v.amountBytes);
    row->SetFieldData(cDAY, &v.day, v.dayBytes);
    ds.Source.push_back(QueryRow(row));
  }
  ds.Source.push_back(QueryRow(MakeRecord<TTableRecord>(&table, true)));  // nulls
  ds.Open();
  const auto bits = [](double d) {
    uint64_t b = 0;
    std::memcpy(&b, &d, sizeof b);
    return b;
  };
  for (TQ3DataSet& d : ds.Rows()) {
    for (const char* name : {"AMOUNT", "DAY"}) {
      TField& field = d.FieldByName(name);
      SCOPED_TRACE(std::string(name) + " row " + std::to_string(d.RecNo()));
      const core::Variant value = field.AsVariant();
      const bool date = field.DataType() == core::ftDate;
      const double asFloat = value.IsNull() ? 0 : (date ? value.AsDate() : value.AsDouble());
      const double asDate = value.IsNull() ? 0 : value.AsDate();
      EXPECT_EQ(bits(field.AsFloat()), bits(asFloat)) << field.AsFloat() << " vs " << asFloat;
      EXPECT_EQ(bits(field.AsDateTime()), bits(asDate)) << field.AsDateTime() << " vs " << asDate;
    }
  }
}

// A date column holding the smallest 32-bit day number (a damaged cache
// file or a hostile peer can send any) reads as the day that many days
// before day 0, the same through AsVariant as in place, without
// overflowing the day number's conversion.
TEST_F(QueryRowReadTest, TheSmallestDayNumberReadsAsThatDayEveryWay) {
  auto row = TableRow(table, 1, "x");
  const int32_t day = std::numeric_limits<int32_t>::min();
  row->SetFieldData(cDAY, &day, -1);
  ds.Source.push_back(QueryRow(row));
  ds.Open();
  ds.First();
  TField& field = ds.FieldByName("DAY");
  const double expected = static_cast<double>(int64_t{day} - 693594);
  EXPECT_EQ(field.AsVariant().AsDate(), expected);
  EXPECT_EQ(field.AsDateTime(), expected);
  EXPECT_EQ(field.AsFloat(), expected);
}

TEST_F(QueryRowReadTest, HistoryColumnsReadTheEntryOfTheDatasetsDateMode) {
  ds.Source.push_back(QueryRow(TableRow(table, 1, "a")));
  const struct {
    THistoryDateMode mode;
    core::TDateTime date;
    std::optional<int32_t> expected;
  } cases[] = {
      {hd_First, 0, 101},    {hd_Last, 0, 301},           {hd_Date, 50000, 201},
      {hd_Date, 90000, 301}, {hd_Date, -1, std::nullopt},
  };
  for (const auto& c : cases) {
    ds.Close();
    ds.HistoryDateMode = c.mode;
    ds.HistoryDate = c.date;
    ds.Open();
    ExpectEveryReadAsTheRowAnswers();
    ds.First();
    TField& hist = ds.FieldByName("HIST");
    EXPECT_EQ(hist.IsNull(), !c.expected) << c.mode << ' ' << c.date;
    if (c.expected) {
      EXPECT_EQ(hist.AsInteger(), *c.expected) << c.mode << ' ' << c.date;
    }
  }
}

TEST_F(QueryRowReadTest, RowsTheDirectReadMustNotAnswerReadThroughTheRow) {
  // A query row of another class answers for itself.
  class OwnAnswerRow : public TQueryRecord {
   public:
    using TQueryRecord::TQueryRecord;
    bool GetFieldData(int32_t, void*, THistoryDateMode, core::TDateTime) override { return false; }
    int32_t GetFieldDataSize(int32_t) override { return 0; }
  };
  auto own = MakeRecord<OwnAnswerRow>(&ds.FieldsList());
  own->TableRecordsList.push_back(TRecordRef<TTableRecord>());
  own->TableRecordsList.push_back(TableRow(table, 1, "own"));
  ds.Source.push_back(own);

  // A duplicate of a table row.
  auto original = TableRow(table, 2, "dup");
  auto duplicate = original->Duplicate().As<TTableRecord>();
  const char changed[] = "changed";
  duplicate->SetFieldData(cNAME, changed, -1);
  ds.Source.push_back(QueryRow(duplicate));

  // A query row over another column list: its column 0 shows DAY.
  TFieldInfoList otherColumns;
  TQueryFieldInfo day;
  day.SetFieldName("DAY");
  day.SetFieldType(core::ftDate);
  day.SetSize(4);
  day.SetTableNumber(1);
  day.SetTableFieldNumber(cDAY);
  otherColumns.Add(&day);
  auto otherList = MakeRecord<TQueryRecord>(&otherColumns);
  otherList->TableRecordsList.push_back(TRecordRef<TTableRecord>());
  otherList->TableRecordsList.push_back(TableRow(table, 3, "listed"));
  ds.Source.push_back(otherList);

  // A row of a single table: the column's table number is outside it.
  auto shortRow = MakeRecord<TQueryRecord>(&ds.FieldsList());
  shortRow->TableRecordsList.push_back(TableRow(table, 4, "short"));
  ds.Source.push_back(shortRow);

  ds.Open();
  ExpectEveryReadAsTheRowAnswers();
  ds.First();
  EXPECT_TRUE(ds.FieldByName("ID").IsNull());
  ds.Next();
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "changed");
  ds.Next();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 738003);
  EXPECT_TRUE(ds.FieldByName("NAME").IsNull());
  ds.Next();
  EXPECT_EQ(ErrorOf([&] { ds.FieldByName("ID").AsInteger(); }),
            "Query column ID names table 1 of a row with 1");
}

TEST_F(QueryRowReadTest, ATableRowOfAnotherLayoutIsReadWithItsOwnLayout) {
  // Rows of two tables whose lists name the same columns at the same
  // positions but keep them at other places in the block, in turn.
  for (int32_t i = 0; i < 6; ++i) {
    ds.Source.push_back(QueryRow(i % 3 == 2 ? TableRow(otherTable, 20 + i, "other")
                                            : TableRow(table, 20 + i, "first")));
  }
  ds.Open();
  ExpectEveryReadAsTheRowAnswers();
  int32_t i = 0;
  for (TQ3DataSet& d : ds.Rows()) {
    EXPECT_EQ(d.FieldByName("ID").AsInteger(), 20 + i);
    EXPECT_EQ(d.FieldByName("NAME").AsString(), i % 3 == 2 ? "other" : "first");
    // The block keeps the day from 0001-01-01; the date-time scale starts 693594 days on.
    EXPECT_EQ(d.FieldByName("DAY").AsDateTime(), 738020 + i - 693594);
    ++i;
  }
}

// Table rows held shaped (their column bytes alone, named by their table's
// shape, as a cache holds most of its rows) are read in place; the current
// row's table row then changes under the dataset, which does not move, and
// each read must still give the row's own answer: a refresh with another
// offset table and back, nulls, edits in place, a block of the other
// table's layout, a damaged block and none.
TEST_F(QueryRowReadTest, ShapedTableRowsReadAsTheRowAnswersWhateverTheirBlockBecomes) {
  auto wire = [&](TInternalTable& owner, int32_t id, const std::string& name) {
    return TableRow(owner, id, name)->Data.ToBlock();
  };
  auto refresh = [](TTableRecord& row, const TRecordBlock& block) {
    core::TMemoryStream bytes(block);
    ASSERT_TRUE(row.ReadBlock(bytes, 4));
  };
  // The table's first rows give it its shape and its rows' room.
  auto read = [&](int32_t id) {
    TRecordRef<TTableRecord> row = table.CreateTableRecord(id, false);
    refresh(*row, wire(table, id, "usual"));
    return row;
  };
  for (int32_t id = 1; id <= 20; ++id) read(id);
  std::vector<TRecordRef<TTableRecord>> rows;
  for (int32_t id = 1; id <= 4; ++id) {
    rows.push_back(read(id));
    ds.Source.push_back(QueryRow(rows.back()));
  }
  ASSERT_NE(table.RowShape(), 0);
  for (const auto& row : rows) ASSERT_EQ(row->Data.Shape(), table.RowShape()) << row->ID;
  ds.Open();
  ExpectEveryReadAsTheRowAnswers();

  TRecordBlock damaged = wire(table, 2, "usual");
  damaged[4] = 0xFF;  // an offset table that runs past the block
  const std::string shorter = "ab";
  const struct {
    const char* what;
    std::function<void(TTableRecord&)> change;
  } changes[] = {
      {"refreshed with a longer name",
       [&](TTableRecord& r) { refresh(r, wire(table, 2, "long name")); }},
      {"refreshed as it was", [&](TTableRecord& r) { refresh(r, wire(table, 2, "usual")); }},
      {"a name edited in place",
       [&](TTableRecord& r) { r.SetFieldData(cNAME, shorter.data(), 2); }},
      {"an integer edited in place",
       [&](TTableRecord& r) {
         const int32_t id = -7;
         r.SetFieldData(cID, &id, -1);
       }},
      {"columns cleared",
       [&](TTableRecord& r) {
         for (int32_t n : {cID, cAMOUNT, cDAY, cSMALL}) r.SetFieldData(n, nullptr, 0);
       }},
      {"refreshed with every column null",
       [&](TTableRecord& r) { refresh(r, NewRecordBlock(kColumnCount)); }},
      {"refreshed as it was again", [&](TTableRecord& r) { refresh(r, wire(table, 2, "usual")); }},
      {"the other layout's block",
       [&](TTableRecord& r) { r.Data = TBlockView(wire(otherTable, 2, "usual")); }},
      {"a damaged block", [&](TTableRecord& r) { r.Data = TBlockView(damaged); }},
      {"no block", [&](TTableRecord& r) { r.Data.clear(); }},
      {"refreshed once more", [&](TTableRecord& r) { refresh(r, wire(table, 2, "usual")); }},
      // Rows read since with longer names give the table their shape; the
      // row refreshed now is held shaped by it, its name at another place.
      {"refreshed in the shape its table took since",
       [&](TTableRecord& r) {
         const uint16_t before = table.RowShape();
         for (int32_t id = 100; id < 140; ++id) {
           TRecordRef<TTableRecord> other = table.CreateTableRecord(id, false);
           refresh(*other, wire(table, id, "a longer one"));
         }
         ASSERT_NE(table.RowShape(), before);
         refresh(r, wire(table, 2, "a longer one"));
         ASSERT_EQ(r.Data.Shape(), table.RowShape());
       }},
  };
  ds.First();
  ds.Next();
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    ExpectCurrentReadsAsTheRowAnswers();  // the row's route is known
    c.change(*rows[1]);
    ExpectCurrentReadsAsTheRowAnswers();
  }
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "a longer one");
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 2);
  ExpectEveryReadAsTheRowAnswers();
}

TEST_F(QueryRowReadTest, APendingChangeIsReadBeforeTheTableRow) {
  auto tableRow = TableRow(table, 7, "abc");
  ds.Source.push_back(QueryRow(tableRow));
  ds.Open();
  ds.Edit();
  ds.FieldByName("ID").SetAsInteger(99);
  ds.FieldByName("NAME").SetAsString("edited");
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 99);
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "edited");
  EXPECT_EQ(ds.FieldByName("AMOUNT").AsFloat(), 17.5);
  ds.Cancel();
  EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 7);
  EXPECT_EQ(ds.FieldByName("NAME").AsString(), "abc");
  ExpectEveryReadAsTheRowAnswers();
}

}  // namespace
}  // namespace kov::schema

namespace kov::schema {
namespace {

// A plain query row is shown unless its own flag or one of its table rows
// says deleted, also when that changes after the rows were read; a row of
// another class is asked as it answers. Walked forward, backward and by
// position.
TEST_F(QueryRowReadTest, DeletedQueryRowsAreSkippedHoweverTheyAreDeleted) {
  // A query row of its own class that hides itself.
  struct HiddenQueryRecord : TQueryRecord {
    using TQueryRecord::TQueryRecord;
    bool ViewableInDataset() override { return false; }
  };
  ds.Source.push_back(QueryRow(TableRow(table, 1, "a")));  // 0: shown
  auto ownFlag = QueryRow(TableRow(table, 2, "b"));
  ownFlag->SetDeleted(true);
  ds.Source.push_back(ownFlag);  // 1: deleted itself
  auto goneTable = TableRow(table, 3, "c");
  goneTable->SetDeleted(true);
  ds.Source.push_back(QueryRow(goneTable));                   // 2: its table row deleted
  ds.Source.push_back(QueryRow(TRecordRef<TTableRecord>()));  // 3: no table row: shown
  auto hidden = MakeRecord<HiddenQueryRecord>(&ds.FieldsList());
  ds.Source.push_back(hidden);  // 4: not viewable
  auto later = TableRow(table, 6, "f");
  ds.Source.push_back(QueryRow(later));                    // 5: deleted after the read
  ds.Source.push_back(QueryRow(TableRow(table, 7, "g")));  // 6: shown
  ds.Open();
  auto walk = [&] {
    std::vector<int32_t> forward, back;
    for (ds.First(); !ds.Eof(); ds.Next()) forward.push_back(ds.RecNo());
    for (ds.Last(); !ds.Bof(); ds.Prior()) back.insert(back.begin(), ds.RecNo());
    EXPECT_EQ(forward, back);
    return forward;
  };
  EXPECT_EQ(walk(), (std::vector<int32_t>{0, 3, 5, 6}));
  later->SetDeleted(true);
  EXPECT_EQ(walk(), (std::vector<int32_t>{0, 3, 6}));
  ds.SetRecNo(1);  // deleted: the next shown row is current
  EXPECT_EQ(ds.RecNo(), 3);
  ds.SetRecNo(4);
  EXPECT_EQ(ds.RecNo(), 6);
}

}  // namespace
}  // namespace kov::schema
