/*
 * Pins down the binary form in which Tq3SQL is written to and read from a stream, byte for byte at
 * version 129 and by size at the earlier version thresholds. Written and ReadInto carry an object
 * through a memory stream of a chosen structure version, and Fill supplies an object whose lists
 * and settings hold content. The later tests run AssignStreamForm beside a real write and read,
 * and require the same object or the same error from both. Many tests first switch the row cap
 * off, because a cap in force changes what is written as the row limit.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <unistd.h>

#include "core/stream/stream.h"
#include "core/stream/value_encoding.h"
#include "settings_guard.h"
#include "sql/sql_object.h"
#include "support/hex.h"
#include "support/structure_version_guard.h"

namespace kov::sql {
namespace {

using core::EReadError;
using core::TMemoryStream;
using testing::ScopedDataLayerSettings;
using testing::WithCap;

using test_support::Hex;

// The version has to be set on the stream before the write, because it decides which items the
// object puts out. The default of 129 gives the fullest form used in these tests.
std::vector<uint8_t> Written(const Tq3SQL& q, int32_t version = 129) {
  TMemoryStream s;
  s.SetStructureVersion(version);
  q.WriteToStream(s);
  return s.Bytes();
}

// The version must be the one the bytes were written at, since the reader takes from it which
// items to expect. The check at the end catches a reader that stops early, which a comparison of
// the objects alone could miss.
void ReadInto(Tq3SQL& q, const std::vector<uint8_t>& bytes, int32_t version = 129) {
  TMemoryStream s(bytes);
  s.SetStructureVersion(version);
  q.ReadFromStream(s);
  EXPECT_EQ(s.Position(), s.Size()) << "the reader must consume the whole object";
}

// The plain string form's size of ASCII text.
int64_t StrSize(const std::string& ascii) { return 4 + 2 * static_cast<int64_t>(ascii.size()); }

// An object with every kind of member the stream form carries, and some it
// does not. Parameter values exist only from version 34 on.
void Fill(Tq3SQL& q, bool withParams = true) {
  q.SetAction(saUpdate);
  q.SetSortType(ssGroup);
  q.AddSQLTable("RES", "R", true, "c>0", true, "select 1", "tp");
  // AddSQLTable is given no value for the zero-record flag, so the flag is set on a copy of the
  // table, and SetTable has to put that copy back for the change to count.
  TSQLTable zero = q.GetTable(0);
  zero.IncludeZeroRecord = true;
  q.SetTable(0, zero);
  q.AddSQLTable("JOBS", "J");
  q.SetFilterName("FLT");
  q.SetFilterParams("1,2");
  // The 30 is the display width, which the form does not carry; a copy read back has 0 there. The
  // second field below leaves its dates and parameters at their defaults, so both filled and empty
  // items are written.
  q.AddSQLField("R", "RES_NAME", "NAME", 45000, 45100.5, "ps", false, 30, "ff", "fp");
  q.AddSQLField("J", "JOB_ID");
  q.AddSQLAggregateFunction("count(*)", "N");
  q.AddSQLSortField("R", "RES_NAME", q3oDesc);
  q.AddSQLJoin("R", "RES_ID", "J", "JOB_RES", sjLeftOuter);
  // Its join type differs from that of the first join, so a reader that mixed up the entries or
  // their types would be noticed.
  q.AddSQLJoin("J", "JOB_ID", "R", "RES_JOB", sjRightOuter);
  q.SetCondition("RES_ID = :ID and RES_NAME = :NAME");
  if (withParams) {
    // The five parameters hold five kinds of value: integer, wide string, date, boolean and float.
    // The string has a character outside ASCII, which takes two bytes in UTF-8 but one 16-bit unit
    // in the stream.
    q.AddParameter("ID", core::Variant(42), core::ftInteger);
    q.AddParameter("NAME", core::Variant(std::string("Zo\xC3\xAB")), core::ftWideString);
    q.AddParameter("D", core::Variant::Date(45000.25), core::ftDateTime);
    q.AddParameter("B", core::Variant(true), core::ftBoolean);
    q.AddParameter("F", core::Variant(2.5), core::ftFloat);
  }
  q.AddSQLHistoryJoin("R", "RES_ID", "H", "HIS_RES", "HA", "HISTAB");
  q.SetStartDate(44000);
  q.SetEndDate(44100.75);
  q.SetFunctionParametersString("x=1");
  q.SetMaxRows(50);
  // These three rights have the bits 1, 4 and 128, so the set is written as 133.
  q.SetSecuritySet(core::TSecurity{core::scRead, core::scUpdate, core::scReadOwn});
  // Outside the form.
  q.AddSQLLookupField("L", "D", nullptr, "DD", "DL");
  q.SetSecurityContext("ctx");
  q.SetForUpdate(true);
  q.SetUnoptimisable(true);
}

// Even an object without content takes 60 bytes, since every count, string length and date is
// written. The filter parameters are the one item that is not zero: the writer puts out the two
// apostrophes that stand for an unset value, as a length of 2 and two 16-bit characters.
TEST(SqlObjectStream, TheEmptyObjectAtVersion129) {
  ScopedDataLayerSettings noCap(WithCap(0));
  Tq3SQL q;
  const std::vector<uint8_t> expected = Hex(
      "00"                       // action saSelect
      " 00"                      // sort type ssNone
      " 00 00"                   // table count
      " 00 00 00 00"             // filter name, empty
      " 02 00 00 00 27 00 27 00"  // filter parameters ''
      " 00 00"                   // field count
      " 00 00"                   // aggregate-function count
      " 00 00"                   // sort-field count
      " 00 00"                   // join count
      " 00 00 00 00"             // parameter count (32 bits)
      " 00 00 00 00"             // condition, empty; no parameter values
      " 00 00"                   // history-join count
      " 00 00 00 00 00 00 00 00"  // start date
      " 00 00 00 00 00 00 00 00"  // end date
      " 00 00 00 00"             // function-parameter string, empty
      " 00 00 00 00"             // maximum rows
      " 00 00");                 // security set
  EXPECT_EQ(Written(q), expected);
}

// Shows the layout of single entries. Strings are a 32-bit count of characters followed by two
// bytes for each, so RES takes 4 + 6 = 10 bytes. Parameter names and types come before the
// condition and the values after it, so a reader must keep the parameter list until it has passed
// the condition.
TEST(SqlObjectStream, ASmallObjectAtVersion129) {
  ScopedDataLayerSettings noCap(WithCap(0));
  Tq3SQL q;
  q.AddSQLTable("RES", "R", true);
  q.AddSQLSortField("R", "N", q3oDesc);
  q.SetCondition("X=:P");
  q.AddParameter("P", core::Variant(7), core::ftInteger);
  q.SetMaxRows(10);
  // The two rights are bits 1 and 4, which gives the 05 00 at the end of the expected bytes.
  q.SetSecuritySet(core::TSecurity{core::scRead, core::scUpdate});
  const std::vector<uint8_t> expected = Hex(
      "00 00"
      " 01 00"                           // one table
      " 03 00 00 00 52 00 45 00 53 00"   //   name RES
      " 01 00 00 00 52 00"               //   alias R
      " 01"                              //   require record
      " 00 00 00 00"                     //   table condition
      " 00"                              //   bypass cache
      " 00 00 00 00"                     //   table SQL
      " 00 00 00 00"                     //   table parameters
      " 00"                              //   include zero record
      " 00 00 00 00 02 00 00 00 27 00 27 00"
      " 00 00 00 00"                     // no fields, no aggregates
      " 01 00"                           // one sort field
      " 01 00 00 00 4E 00"               //   field N first
      " 01 00 00 00 52 00"               //   then table R
      " 01"                              //   descending
      " 00 00"                           // no joins
      " 01 00 00 00"                     // one parameter
      " 01 00 00 00 50 00 03"            //   P, integer
      " 04 00 00 00 58 00 3D 00 3A 00 50 00"  // condition X=:P
      " 03 00 03 00 00 00 07 00 00 00"   // value of P: type, kind 0, varInteger, 7
      " 00 00"
      " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
      " 00 00 00 00"
      " 0A 00 00 00"                     // maximum rows 10
      " 05 00");                         // Read and Update
  EXPECT_EQ(Written(q), expected);
}

TEST(SqlObjectStream, AFullObjectReadsBackEqualAtVersion129) {
  ScopedDataLayerSettings noCap(WithCap(0));
  Tq3SQL original;
  Fill(original);
  Tq3SQL copy;
  ReadInto(copy, Written(original));
  // Equality is asked in both directions, so that it cannot depend on which object is the one
  // compared against.
  EXPECT_TRUE(copy.Equals(original));
  EXPECT_TRUE(original.Equals(copy));

  // Equals looks at the stream form only, so it would not notice these members; they are checked
  // one by one against the defaults of a fresh object.
  EXPECT_EQ(copy.LookupFieldCount(), 0) << "look-up fields are not part of the form";
  EXPECT_EQ(copy.SecurityContext(), "");
  EXPECT_EQ(copy.Action(), saUpdate);
  EXPECT_EQ(copy.SortType(), ssGroup);
  const TSQLTable t = copy.GetTable(0);
  EXPECT_TRUE(t.RequireRecord && t.BypassCache && t.IncludeZeroRecord);
  EXPECT_EQ(t.TableSQL, "select 1");
  EXPECT_EQ(t.TableParameters, "tp");
  // The half day shows that the time part of a date survives, not just the whole day number.
  EXPECT_EQ(copy.GetField(0).EndDate, 45100.5);
  EXPECT_EQ(copy.GetField(0).DisplayWidth, 0) << "display widths are not part of the form";
  EXPECT_EQ(copy.GetSortField(0).Order, q3oDesc);
  EXPECT_EQ(copy.GetJoin(1).Join, sjRightOuter);
  EXPECT_EQ(copy.GetHistoryJoin(0).HistoryTableAlias, "HA");
  ASSERT_EQ(copy.Params().Count(), 5);
  EXPECT_EQ(copy.Params().ParamByName("NAME").Value().AsString(), "Zo\xC3\xAB");
  EXPECT_EQ(copy.Params().ParamByName("D").Value().VarType(), core::varDate);
  EXPECT_EQ(copy.Params().ParamByName("D").DataType(), core::ftDateTime);
  // The sum is the three rights set in Fill: read is 1, update is 4 and read-own is 128.
  EXPECT_EQ(copy.SecuritySet().Bits(), 1 + 4 + 128);
  EXPECT_EQ(copy.GetMaxRows(), 50);
}

// Write, read and write again at one version: the two forms are the same.
TEST(SqlObjectStream, RoundTripAtEveryVersionThreshold) {
  ScopedDataLayerSettings noCap(WithCap(0));
  // The list holds both sides of each threshold, for example 33 and 34, so the last version
  // without an item and the first one with it are both tried.
  for (int32_t v : {2, 3, 15, 16, 21, 22, 24, 25, 33, 34, 43, 44, 55, 56, 63, 64, 81, 82, 90, 91,
                    120, 127, 128, 129}) {
    Tq3SQL original;
    // A write with parameters raises below version 34, so the older versions get an object without
    // them.
    Fill(original, /*withParams=*/v >= 34);
    const std::vector<uint8_t> first = Written(original, v);
    // The copy starts empty, so items an old version leaves out stay at their defaults. The second
    // write at the same version leaves them out again, which is why the bytes can still be equal.
    Tq3SQL copy;
    ReadInto(copy, first, v);
    EXPECT_EQ(Written(copy, v), first) << "version " << v;
  }
}

// Each threshold adds exactly its items to the form.
TEST(SqlObjectStream, EachVersionThresholdAddsItsItems) {
  ScopedDataLayerSettings noCap(WithCap(0));
  Tq3SQL q;
  // Parameters are left out because the sizes below 34 could not be taken with them. That is also
  // why threshold 34 adds 0 bytes here: there are no values to write.
  Fill(q, /*withParams=*/false);
  const int64_t tables = 2;
  // The history block is a 16-bit count, six strings for the one history join, 16 bytes for the
  // start and end dates, and the function-parameter string. That makes 2 + 70 + 16 + 10 = 98
  // bytes.
  const int64_t historyBlock = 2 + StrSize("R") + StrSize("RES_ID") + StrSize("H") +
                               StrSize("HIS_RES") + StrSize("HISTAB") + StrSize("HA") + 16 +
                               StrSize("x=1");
  struct Step {
    int32_t version;
    int64_t added;
  };
  // Items that belong to a table or a field count once for each of the two entries, and an empty
  // string still costs its 4-byte length. Threshold 3, for instance, adds 2 flag bytes, 16 + 8 and
  // 16 + 4 for the dates and parameters of the two fields, and the 98 bytes of the history block:
  // 144 in all.
  const Step steps[] = {
      {3, tables * 1 + 16 + StrSize("ps") + 16 + StrSize("") + historyBlock},
      {16, StrSize("c>0") + StrSize("")},
      {22, tables * 1},
      {25, StrSize("select 1") + StrSize("")},
      {34, 0},
      {44, 4},
      {56, 2},
      {64, StrSize("tp") + StrSize("")},
      {82, StrSize("FLT") + StrSize("1,2") + StrSize("ff") + StrSize("fp") + 2 * StrSize("")},
      {91, tables * 1},
      {128, 2 + StrSize("count(*)") + StrSize("N")},
  };
  for (const Step& step : steps) {
    // The same object is written just below and at the threshold, so the difference in size comes
    // from the version alone.
    const int64_t before = static_cast<int64_t>(Written(q, step.version - 1).size());
    const int64_t after = static_cast<int64_t>(Written(q, step.version).size());
    EXPECT_EQ(after - before, step.added) << "threshold " << step.version;
  }
}

TEST(SqlObjectStream, BeforeVersion128TheAggregateListIsEmptied) {
  ScopedDataLayerSettings noCap(WithCap(0));
  Tq3SQL source;
  source.AddSQLTable("RES");
  Tq3SQL target;
  // The target starts with an aggregate function that a version 127 form cannot mention. If
  // reading left it in place, it would be mixed with the table that has just been read.
  target.AddSQLAggregateFunction("sum(X)", "S");
  ReadInto(target, Written(source, 127), 127);
  EXPECT_EQ(target.AggregateFunctionCount(), 0);
  EXPECT_EQ(target.TableCount(), 1);
}

// The refusal has to come before the first byte goes out, otherwise the stream would be left with
// half an object. It depends on there being parameters: an empty list is written alike at 33 and
// 34.
TEST(SqlObjectStream, ParameterValuesNeedVersion34) {
  Tq3SQL q;
  q.AddParameter("ID", core::Variant(1), core::ftInteger);
  TMemoryStream s;
  s.SetStructureVersion(33);
  EXPECT_THROW(q.WriteToStream(s), core::EWriteError);
  EXPECT_EQ(s.Size(), 0) << "nothing is written";
  Tq3SQL empty;
  EXPECT_EQ(Written(empty, 33), Written(empty, 34)) << "no parameters, no values";
}

TEST(SqlObjectStream, AParameterKeepsTheTypeTheStreamNames) {
  Tq3SQL q;
  core::TParam& p = q.Params().CreateParam(core::ftUnknown, "U", core::ptInput);
  p.SetValue(core::Variant(std::string("text")));
  ASSERT_EQ(p.DataType(), core::ftWideString) << "a value types an unknown parameter";
  // SetValue has just changed the type to wide string, so it is set back to unknown after the
  // value. The object now holds a pairing that a plain SetValue during the read would not
  // reproduce.
  p.SetDataType(core::ftUnknown);
  Tq3SQL copy;
  ReadInto(copy, Written(q));
  EXPECT_EQ(copy.Params()[0].DataType(), core::ftUnknown) << "reading does not";
  EXPECT_EQ(copy.Params()[0].Value().AsString(), "text");
  EXPECT_TRUE(copy.Equals(q));
}

// A 64-bit integer parameter reads back as the 64-bit value it was: within
// 32 bits in the integer form, beyond it as its decimal text.
TEST(SqlObjectStream, Int64ParametersReadBackEqual) {
  // The list goes across both 32-bit limits: 2147483647 is the last value in the integer form and
  // 2147483648 the first one written as text. The two 64-bit extremes test the longest texts.
  const int64_t values[] = {5, -7, INT32_MAX, INT32_MIN, int64_t{1} << 31, -(int64_t{1} << 40),
                            INT64_MAX, INT64_MIN};
  for (const int64_t v : values) {
    Tq3SQL q;
    q.AddParameter("BIG", core::Variant(v), core::ftLargeint);
    Tq3SQL copy;
    ReadInto(copy, Written(q));
    const core::Variant& back = copy.Params()[0].Value();
    // Neither written form is itself a 64-bit value, so the reader has to restore the variant type
    // from the parameter's type, ftLargeint.
    EXPECT_EQ(back.VarType(), core::varInt64) << v;
    EXPECT_EQ(back.AsInt64(), v);
    EXPECT_EQ(copy.Params()[0].DataType(), core::ftLargeint);
    EXPECT_TRUE(copy.Equals(q)) << v;
    Tq3SQL direct;
    direct.AssignStreamForm(q);
    EXPECT_EQ(direct.Params()[0].Value().AsInt64(), v);
  }
  // Text that is no 64-bit integer is corrupted input.
  Tq3SQL bad;
  // The writer passes the text on as it stands; it is the reader, converting for a ftLargeint
  // parameter, that refuses it.
  bad.AddParameter("BIG", core::Variant(std::string("12x")), core::ftLargeint);
  Tq3SQL copy;
  EXPECT_THROW(ReadInto(copy, Written(bad)), EReadError);
}

TEST(SqlObjectStream, TheCapIsWrittenAsTheRowLimit) {
  std::vector<uint8_t> bytes;
  {
    ScopedDataLayerSettings cap(WithCap(500));
    Tq3SQL q;
    bytes = Written(q);
    // The form ends with the 32-bit row limit and the 16-bit security set. The object asks for no
    // limit, so the cap of 500 is written in its place, which is F4 01 00 00.
    const std::vector<uint8_t> tail(bytes.end() - 6, bytes.end());
    EXPECT_EQ(tail, Hex("F4 01 00 00 00 00"));
  }
  // With the cap off again, the 500 read back can only be the copy's own limit, taken from the
  // stream.
  ScopedDataLayerSettings noCap(WithCap(0));
  Tq3SQL copy;
  ReadInto(copy, bytes);
  EXPECT_EQ(copy.GetMaxRows(), 500);
}

TEST(SqlObjectStream, ReadingKeepsWhatTheFormDoesNotCarry) {
  Tq3SQL source;
  source.AddSQLTable("RES");
  Tq3SQL target;
  // These members must be left as they are by a read, not reset, because the stream says nothing
  // about them.
  target.AddSQLLookupField("L", "D", nullptr, "DD", "DL");
  target.SetSecurityContext("ctx");
  target.SetVariableCondition("v");
  ReadInto(target, Written(source));
  EXPECT_EQ(target.LookupFieldCount(), 1);
  EXPECT_EQ(target.SecurityContext(), "ctx");
  EXPECT_EQ(target.VariableCondition(), "v");
}

TEST(SqlObjectStream, EqualsComparesTheStreamFormOnly) {
  Tq3SQL a, b;
  Fill(a);
  Fill(b);
  EXPECT_TRUE(a.Equals(b));
  b.AddSQLLookupField("L2", "D", nullptr, "DD", "DL");
  b.SetSecurityContext("other");
  // Reserves a date parameter in one object only, to show that this list plays no part in the
  // comparison.
  b.GetOrReserveDtPrm(1);
  EXPECT_TRUE(a.Equals(b)) << "look-ups, context and date parameters do not count";
  // Changes the value from the 42 set by Fill, while the name and type stay equal.
  b.Params().ParamByName("ID").SetValue(core::Variant(43));
  EXPECT_FALSE(a.Equals(b)) << "parameter values count";
}

TEST(SqlObjectStream, EveryTruncationRaisesAndLeavesTheObjectAlone) {
  ScopedDataLayerSettings noCap(WithCap(0));
  Tq3SQL full;
  Fill(full);
  const std::vector<uint8_t> bytes = Written(full);
  Tq3SQL target;
  target.AddSQLTable("KEEP");
  target.SetCondition("kept");
  const std::vector<uint8_t> before = Written(target);
  // The cuts run from an empty stream to one byte short of the full form. The same target is used
  // throughout, so a read that changed it before failing, even once, would show in the final
  // comparison.
  for (size_t n = 0; n < bytes.size(); ++n) {
    TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    EXPECT_THROW(target.ReadFromStream(s), EReadError) << "cut after " << n << " bytes";
  }
  EXPECT_EQ(Written(target), before);
}

TEST(SqlObjectStream, CorruptedInputRaisesReadErrors) {
  struct Case {
    const char* what;
    std::string hex;
  };
  // Follows the last case, so that the stream does not simply end at the unknown variant type.
  const std::string emptyTail =
      " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
  // Each case is a valid start up to the item it spoils. The leading zeros are empty items: 12
  // bytes lead to the field count, 16 to the sort-field count, 18 to the join count and 20 to the
  // parameter count. A count or length larger than the remaining bytes must raise a read error as
  // well.
  const Case cases[] = {
      {"action out of range", "04 00"},
      {"sort type out of range", "00 03"},
      {"more tables than bytes", "00 00 FF FF 00 00 00 00"},
      {"more fields than bytes", "00 00 00 00 00 00 00 00 00 00 00 00 FF FF 00 00"},
      {"negative parameter count",
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF FF FF"},
      {"huge parameter count",
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FF FF FF 7F"},
      {"string longer than the stream", "00 00 01 00 FF FF FF 0F 41 00"},
      {"sort order out of range",
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 02"},
      {"join type out of range",
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00"
       " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03"},
      {"field type out of range",
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00"
       " 00 00 00 00 34"},
      {"unknown variant type of a value",
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00"
       " 00 00 00 00 03 00 00 00 00 03 00 63 00 00 00" +
           emptyTail},
  };
  for (const Case& c : cases) {
    Tq3SQL q;
    TMemoryStream s(Hex(c.hex));
    EXPECT_THROW(q.ReadFromStream(s), EReadError) << c.what;
  }
}

// ---- the direct copy, against writing the object and reading it back

// What a read keeps of its target where the form leaves items out.
void FillTarget(Tq3SQL& q) {
  // The values differ from the defaults, so at an old version it shows whether a copy kept,
  // cleared or overwrote an item that the form leaves out.
  q.AddSQLAggregateFunction("sum(X)", "S");
  q.AddSQLHistoryJoin("A", "B", "C", "D", "E", "F");
  q.SetStartDate(1);
  q.SetEndDate(2);
  q.SetFunctionParametersString("kept");
  q.SetMaxRows(7);
  q.SetSecuritySet(core::TSecurity{core::scDelete});
  q.SetFilterName("KEPT");
  q.AddSQLLookupField("L", "D", nullptr, "DD", "DL");
  q.SetSecurityContext("target");
}

// The caller owns both results, so they can still be compared after a copy has raised.
struct Copies {
  Tq3SQL byBytes;
  Tq3SQL direct;
};

// Both copies of `source` under the process-wide version in force; a copy
// that raises must raise the same error type and leave the same object.
void CopyBothWays(const Tq3SQL& source, Copies& c) {
  // Both targets must start out equal; otherwise kept items would differ for reasons that have
  // nothing to do with the copying.
  FillTarget(c.byBytes);
  FillTarget(c.direct);
  std::string byBytesError = "none", directError = "none";
  try {
    TMemoryStream s;
    source.WriteToStream(s);
    // Writing leaves the position at the end, so the stream is rewound before it is read. If the
    // write raises, the read is skipped and the target stays as FillTarget left it.
    s.SetPosition(0);
    c.byBytes.ReadFromStream(s);
  } catch (const std::exception& e) {
    byBytesError = typeid(e).name() + std::string(": ") + e.what();
  }
  try {
    c.direct.AssignStreamForm(source);
  } catch (const std::exception& e) {
    directError = typeid(e).name() + std::string(": ") + e.what();
  }
  // The texts hold the error's type and its message, so both must agree. When neither copy raises,
  // both still say "none".
  EXPECT_EQ(directError, byBytesError);
}

void ExpectSameCopies(const Copies& c, const std::string& what) {
  // A cap could hide a difference: at 500, the limits 0 and 500 would be written as the same
  // bytes.
  ScopedDataLayerSettings noCap(WithCap(0));
  // Compared in the fullest form, so that items the copy kept count too.
  EXPECT_EQ(Written(c.direct), Written(c.byBytes)) << what;
  EXPECT_EQ(c.direct.LookupFieldCount(), c.byBytes.LookupFieldCount()) << what;
  EXPECT_EQ(c.direct.SecurityContext(), c.byBytes.SecurityContext()) << what;
  // A small 64-bit value is written in the integer form, so equal bytes alone would not show that
  // one copy had lost the 64-bit type.
  for (int32_t i = 0; i < c.byBytes.Params().Count(); ++i) {
    EXPECT_EQ(c.direct.Params()[i].Value().VarType(), c.byBytes.Params()[i].Value().VarType())
        << what << ", parameter " << i;
  }
}

TEST(SqlObjectStream, TheDirectCopyIsTheReadBackOfTheWrittenForm) {
  ScopedDataLayerSettings noCap(WithCap(0));
  for (int32_t v : {2, 3, 16, 22, 25, 33, 34, 44, 56, 64, 82, 91, 127, 128, 129}) {
    // CopyBothWays sets no version on its stream, so the version under test is put in force for
    // the whole process until the guard goes out of scope.
    test_support::StructureVersionGuard version(v);
    Tq3SQL source;
    Fill(source, /*withParams=*/v >= 34);
    // Texts the UTF-16 round trip changes or keeps: invalid UTF-8, a lone
    // continuation byte, a character outside the BMP, an embedded zero.
    source.AddSQLTable(std::string("T\xFF\xFE"), std::string("a\x80") + std::string(1, '\0') + "b");
    source.AddSQLField("T", "F\xF0\x9F\x98\x80", "\xC3");
    source.SetCondition("X = '\xE2\x82'");
    if (v >= 34) {
      // The value 2^40 does not fit in 32 bits, so the written form takes the route through
      // decimal text, and the direct copy has to end with the same 64-bit value.
      source.AddParameter("BIG", core::Variant(int64_t{1} << 40), core::ftLargeint);
      source.AddParameter("N\xC3\xAB", core::Variant::Null(), core::ftString);
    }
    Copies c;
    CopyBothWays(source, c);
    ExpectSameCopies(c, "version " + std::to_string(v));
  }
}

TEST(SqlObjectStream, TheDirectCopyRaisesWhatTheBytesWould) {
  {
    // Parameter values cannot be written before version 34.
    test_support::StructureVersionGuard version(33);
    Tq3SQL source;
    source.AddParameter("ID", core::Variant(1), core::ftInteger);
    Copies c;
    CopyBothWays(source, c);
    ExpectSameCopies(c, "parameters at 33");
  }
  test_support::StructureVersionGuard version(129);
  {
    // An ordinal the reader refuses.
    Tq3SQL source;
    // The setter accepts the ordinal unchecked, and so does the writer. The error comes from the
    // reader, and AssignStreamForm has to raise it without any bytes being read.
    source.SetAction(static_cast<TSQLAction>(kLastSQLAction + 1));
    Copies c;
    CopyBothWays(source, c);
    ExpectSameCopies(c, "an action out of range");
  }
  {
    Tq3SQL source;
    source.AddSQLJoin("A", "B", "C", "D", static_cast<TSQLJoinType>(kLastSQLJoinType + 1));
    Copies c;
    CopyBothWays(source, c);
    ExpectSameCopies(c, "a join type out of range");
  }
}

TEST(SqlObjectStream, FilesHoldTheSameForm) {
  ScopedDataLayerSettings noCap(WithCap(0));
  const std::string path =
      ::testing::TempDir() + "sql_object_" + std::to_string(::getpid()) + ".bin";
  Tq3SQL original;
  Fill(original);
  original.WriteToFile(path);
  Tq3SQL copy;
  copy.ReadFromFile(path);
  // The file is removed before the checks, so a failed comparison leaves nothing behind, and the
  // last check can use the same path as a missing file.
  std::remove(path.c_str());
  EXPECT_TRUE(copy.Equals(original));
  EXPECT_THROW(copy.ReadFromFile(path), core::EFOpenError);
}

}  // namespace
}  // namespace kov::sql
