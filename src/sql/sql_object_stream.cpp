// The stream form of the SQL object: the byte layout the application server
// reads, also used to copy, compare and save objects. Optional items depend
// on the structure version of the stream, which is not written.

#include <climits>
#include <memory>

#include "core/stream/stream_version.h"
#include "core/stream/value_encoding.h"
#include "core/variant/variant_text.h"
#include "platform/text/ascii_units.h"
#include "platform/utf16.h"
#include "schema/stream_form.h"
#include "sql/sql_object.h"

namespace kov::sql {

namespace {

using core::EReadError;
using core::EWriteError;
using core::TStream;

// Versions at which the form gained its items.
constexpr int32_t kHistoryVersion = 3;           // require-record, history joins, dates
// Each of these limits gates the same item in WriteToStream, ReadFromStream and AssignStreamForm,
// and in the reader's element sizes, so they must change together. At version 30, for example, a
// table carries its condition, cache flag and SQL (16, 22, 25) but not its parameters (64).
constexpr int32_t kTableConditionVersion = 16;
constexpr int32_t kBypassCacheVersion = 22;
constexpr int32_t kTableSQLVersion = 25;
// Unlike the other limits this one does not skip an item: below it a non-empty parameter list is
// refused with an exception on both sides.
constexpr int32_t kParamValuesVersion = 34;      // the current parameter-value layout
constexpr int32_t kMaxRowsVersion = 44;
constexpr int32_t kSecuritySetVersion = 56;
constexpr int32_t kTableParamsVersion = 64;
constexpr int32_t kFilterVersion = 82;
constexpr int32_t kIncludeZeroRecordVersion = 91;
constexpr int32_t kAggregateVersion = 128;

// The highest field type ordinal ReadFromStream and ReadParamValues accept; AssignStreamForm tests
// against it as well, to choose its path.
constexpr uint8_t kLastFieldType = core::ftSingle;

// The schema's form writer and reader: the same item rules and checks.
using schema::FormReader;
using schema::FormWriter;

// ---------------------------------------------------------------- writing

// Older versions carried parameter values in a raw layout this system
// neither writes nor reads.
void CheckParamValuesWritable(const core::TParams& params, int32_t V) {
  // An empty list passes at any version, since it adds no value bytes. One parameter at version 33
  // throws, at version 34 it is written.
  if (!params.Empty() && V < kParamValuesVersion)
    throw EWriteError("Parameter values cannot be written at structure version " +
                      std::to_string(V));
}

// The variant form carries integers in 32 bits. A 64-bit value that does
// not fit goes as its decimal text, which the reader turns back into the
// 64-bit integer by the parameter's type; every value reads back as written.
bool IsWideInteger(const core::Variant& value) {
  if (value.VarType() != core::varInt64) return false;
  const int64_t v = value.AsInt64();
  // Both ends of the 32-bit range still fit: 2147483647 stays an integer, 2147483648 goes as the
  // text "2147483648".
  return v < INT32_MIN || v > INT32_MAX;
}

// Writes neither a count nor names, only a type byte and a variant for each parameter in list
// order. The reading side must already hold a list of the same length and order.
void WriteParamValues(const core::TParams& params, FormWriter& w) {
  CheckParamValuesWritable(params, w.V());
  for (int32_t i = 0; i < params.Count(); ++i) {
    const core::Variant& value = params[i].Value();
    w.Byte(params[i].DataType());
    if (IsWideInteger(value))
      core::writeVariantToStream(core::Variant(std::to_string(value.AsInt64())), w.Stream());
    else
      core::writeVariantToStream(value, w.Stream());
  }
}

// A 64-bit integer parameter's value as the 64-bit variant, from the integer
// or the text it was written as.
core::Variant AsLargeint(const core::Variant& value) {
  // A null or empty value stays as it is, so an unset parameter is not turned into zero or refused
  // as bad text.
  if (value.IsNull() || value.IsEmpty()) return value;
  const core::TVarType type = value.VarType();
  if (type == core::varInt64) return value;
  // Integers that fitted in 32 bits come back as a narrower variant and are widened here, so a
  // 64-bit parameter holds the same variant type whichever way its value travelled.
  if (type == core::varSmallint || type == core::varInteger || type == core::varByte)
    return core::Variant(static_cast<int64_t>(value.AsInteger()));
  // The way back for wide values: the text "5000000000" becomes the integer 5000000000. Text that
  // does not parse completely as a 64-bit integer is an error, not a zero.
  if (type == core::varString || type == core::varUString || type == core::varOleStr) {
    int64_t v = 0;
    if (core::ParseVariantInteger(value.AsString(), v) == core::TextNumber::Ok)
      return core::Variant(v);
    throw EReadError("A 64-bit integer parameter holds the text " + value.AsString());
  }
  return value;
}

// ---------------------------------------------------------------- reading

void ReadParamValues(core::TParams& params, FormReader& r) {
  // Mirrors the writer: with no parameters nothing was written, so nothing is read and the version
  // does not matter.
  if (params.Empty()) return;
  if (r.V() < kParamValuesVersion)
    throw EReadError("Parameter values cannot be read at structure version " +
                     std::to_string(r.V()));
  // The number of values comes from the list, not from the stream. The list is changed in place,
  // and an error midway leaves the earlier parameters already changed, so callers pass a list that
  // is not yet the object's own.
  for (int32_t i = 0; i < params.Count(); ++i) {
    core::TParam& p = params[i];
    const auto type = static_cast<core::TFieldType>(r.Ordinal(kLastFieldType, "field type"));
    // The type is set after the value so that the one the stream names holds
    // even where it is unknown and a value would otherwise choose one.
    core::Variant value = core::ReadVariantFromStream(r.Stream());
    // Text is parsed only under the 64-bit integer type; a string parameter holding the digits
    // 5000000000 keeps them as text.
    p.SetValue(type == core::ftLargeint ? AsLargeint(value) : value);
    p.SetDataType(type);
  }
}

// The malformed-variant errors of the value decoder are corrupted input too.
template <class F>
void AsReadError(F&& read) {
  try {
    read();
  } catch (const core::EStreamEncodingError& e) {
    // Only the decoder's encoding error is translated, so callers can treat malformed variants and
    // refused ordinals alike as EReadError. Other exceptions pass through.
    throw EReadError(e.Message());
  }
}

}  // namespace

// ---------------------------------------------------------------- Tq3SQL

void Tq3SQL::WriteToStream(TStream& AStream) const {
  // Gathered: the object is a few hundred small values, and a message (the
  // query link's command 6) would otherwise take each by a virtual call.
  FormWriter w(AStream, FormWriter::Mode::Gathered);
  // The version is taken once, so every condition below judges by the same one.
  const int32_t V = w.V();
  // Refused before anything is written.
  CheckParamValuesWritable(fParams, V);
  // The sequence of writes from here on is the format itself: items carry no tags, so
  // ReadFromStream must read them in exactly this order and under the same conditions.
  w.Byte(fAction);
  w.Byte(fSortType);

  w.Count(fTables);
  for (const TSQLTable& t : fTables) {
    w.Str(t.Name);
    w.Str(t.Alias);
    if (V >= kHistoryVersion) w.Bool(t.RequireRecord);
    if (V >= kTableConditionVersion) w.Str(t.TableCondition);
    if (V >= kBypassCacheVersion) w.Bool(t.BypassCache);
    if (V >= kTableSQLVersion) w.Str(t.TableSQL);
    if (V >= kTableParamsVersion) w.Str(t.TableParameters);
    if (V >= kIncludeZeroRecordVersion) w.Bool(t.IncludeZeroRecord);
  }
  // The object's own filter stands between the tables and the fields. The same version also adds a
  // filter to each field below.
  if (V >= kFilterVersion) {
    w.Str(GetFilterName());
    w.Str(GetFilterParams());
  }

  w.Count(fFields);
  for (const TSQLField& f : fFields) {
    w.Str(f.Table);
    w.Str(f.Field);
    w.Str(f.Alias);
    if (V >= kHistoryVersion) {
      w.Date(f.StartDate);
      w.Date(f.EndDate);
      w.Str(f.ParametersString);
    }
    if (V >= kFilterVersion) {
      w.Str(f.FilterName);
      w.Str(f.FilterParams);
    }
  }

  // Below this version the aggregate functions are left out without an error, and a reader ends up
  // with an empty list.
  if (V >= kAggregateVersion) {
    w.Count(fAggregateFunctions);
    for (const TSQLAggregateFunction& a : fAggregateFunctions) {
      w.Str(a.FunctionName);
      w.Str(a.Alias);
    }
  }

  w.Count(fSortFields);
  for (const TSQLOrderField& o : fSortFields) {
    w.Str(o.Field);
    w.Str(o.Table);
    w.Byte(static_cast<uint8_t>(o.Order));
  }

  w.Count(fJoins);
  for (const TSQLJoin& j : fJoins) {
    w.Str(j.Table1);
    w.Str(j.Field1);
    w.Str(j.Table2);
    w.Str(j.Field2);
    w.Byte(j.Join);
  }

  // The parameter count is a 32-bit integer, where the other lists use a 16-bit count; the reader
  // takes it with Int, not Word.
  w.Int(fParams.Count());
  for (int32_t i = 0; i < fParams.Count(); ++i) {
    // Names and types go first and the values only after the condition. The reader builds its
    // parameter list from this part and then needs it complete to read the values.
    w.Str(fParams[i].Name());
    w.Byte(fParams[i].DataType());
  }
  w.Str(fCondition);
  WriteParamValues(fParams, w);

  if (V >= kHistoryVersion) {
    w.Count(fHistoryJoins);
    for (const TSQLHistoryJoin& h : fHistoryJoins) {
      w.Str(h.Table1);
      w.Str(h.Field1);
      w.Str(h.Table2);
      w.Str(h.Field2);
      w.Str(h.HistoryTableName);
      w.Str(h.HistoryTableAlias);
    }
    w.Date(fStartDate);
    w.Date(fEndDate);
    w.Str(fFunctionParametersString);
  }
  if (V >= kMaxRowsVersion) w.Int(GetMaxRows());
  if (V >= kSecuritySetVersion) w.Word(fSecuritySet.Bits());
  // The writer gathers the values, so this hands on what it still holds. Anything added to the
  // form must be written before this call.
  w.Flush();
}

// The staging area for a read or a copy: everything is collected here and moved into the object at
// the end. ReadFromStream and AssignStreamForm unpack it by position, so the member order must
// match both binding lists. Swapping two members of one type, such as filterName and filterParams,
// would compile and silently exchange them.
struct Tq3SQL::FormItems {
  TSQLAction action = saSelect;
  TSQLSortType sortType = ssNone;
  std::vector<TSQLTable> tables;
  std::string filterName;
  std::string filterParams;
  std::vector<TSQLField> fields;
  std::vector<TSQLAggregateFunction> aggregates;
  std::vector<TSQLOrderField> sortFields;
  std::vector<TSQLJoin> joins;
  core::TParams params;
  std::string condition;
  std::vector<TSQLHistoryJoin> historyJoins;
  TDateTime startDate = 0;
  TDateTime endDate = 0;
  std::string functionParameters;
  int32_t maxRows = 0;
  TSecurity securitySet;
};

// The lists and the condition are always replaced; the items a lower
// structure version leaves out keep this object's values.
Tq3SQL::FormItems Tq3SQL::KeptFormItems() const {
  // At version 40, for example, the filter, row limit and security set of this object survive a
  // read, while the history items start from its values and are then replaced. Tables, fields,
  // aggregates, sort fields, joins and parameters start empty.
  FormItems items;
  items.filterName = fFilterName;
  items.filterParams = fFilterParams;
  items.historyJoins = fHistoryJoins;
  items.startDate = fStartDate;
  items.endDate = fEndDate;
  items.functionParameters = fFunctionParametersString;
  items.maxRows = fMaxRows;
  items.securitySet = fSecuritySet;
  return items;
}

// Overwrites every item without looking at the version, so the items must have started from
// KeptFormItems; otherwise those the version leaves out would be reset to their defaults.
void Tq3SQL::TakeFormItems(FormItems&& items) {
  fAction = items.action;
  fSortType = items.sortType;
  fTables = std::move(items.tables);
  fFilterName = std::move(items.filterName);
  fFilterParams = std::move(items.filterParams);
  fFields = std::move(items.fields);
  fAggregateFunctions = std::move(items.aggregates);
  fSortFields = std::move(items.sortFields);
  fJoins = std::move(items.joins);
  fParams = std::move(items.params);
  fCondition = std::move(items.condition);
  fHistoryJoins = std::move(items.historyJoins);
  fStartDate = items.startDate;
  fEndDate = items.endDate;
  fFunctionParametersString = std::move(items.functionParameters);
  fMaxRows = items.maxRows;
  fSecuritySet = items.securitySet;
}

// The stream does not tell its version, so the structure version in force must be the one the
// bytes were written at. With another one, items would be looked for that are not there, or the
// reverse.
void Tq3SQL::ReadFromStream(TStream& AStream) {
  FormReader r(AStream);
  const int32_t V = r.V();
  // The size counted for each string when the element sizes below are added up.
  const int64_t S = r.StrSize();

  FormItems items = KeptFormItems();
  AsReadError([&] {
    // Bound inside the lambda: clang before 16 cannot capture bindings.
    auto& [action, sortType, tables, filterName, filterParams, fields, aggregates, sortFields,
           joins, params, condition, historyJoins, startDate, endDate, functionParameters,
           maxRows, securitySet] = items;
    // Ordinal checks the byte against the last known value before the cast, so the enum cannot
    // take a value beyond it.
    action = static_cast<TSQLAction>(r.Ordinal(kLastSQLAction, "statement action"));
    sortType = static_cast<TSQLSortType>(r.Ordinal(kLastSQLSortType, "sort type"));

    const uint16_t tableCount = r.Word();
    // The bytes one table takes, with each version condition adding 1 or S as a true comparison
    // counts as 1. At version 30 this is 2S + 1 + S + 1 + S = 4S + 2, from version 91 on 5S + 3.
    // An item added to the loop below must be added here too.
    const int64_t tableSize = 2 * S + (V >= kHistoryVersion) + (V >= kTableConditionVersion) * S +
                              (V >= kBypassCacheVersion) + (V >= kTableSQLVersion) * S +
                              (V >= kTableParamsVersion) * S + (V >= kIncludeZeroRecordVersion);
    // The count is checked before the resize, so a corrupted one is refused before memory is taken
    // for its elements.
    r.CheckCount(tableCount, tableSize, "tables");
    tables.resize(tableCount);
    for (TSQLTable& t : tables) {
      t.Name = r.Str();
      t.Alias = r.Str();
      // Where the version lacks an item, the new table keeps the default of TSQLTable, not a value
      // from the object's earlier tables.
      if (V >= kHistoryVersion) t.RequireRecord = r.Bool();
      if (V >= kTableConditionVersion) t.TableCondition = r.Str();
      if (V >= kBypassCacheVersion) t.BypassCache = r.Bool();
      if (V >= kTableSQLVersion) t.TableSQL = r.Str();
      if (V >= kTableParamsVersion) t.TableParameters = r.Str();
      if (V >= kIncludeZeroRecordVersion) t.IncludeZeroRecord = r.Bool();
    }
    if (V >= kFilterVersion) {
      filterName = r.Str();
      filterParams = r.Str();
    }

    const uint16_t fieldCount = r.Word();
    // The 16 stands for two dates of 8 bytes each. A field takes 3S at version 2, 4S + 16 at
    // version 3 and 6S + 16 from version 82 on.
    const int64_t fieldSize =
        3 * S + (V >= kHistoryVersion) * (16 + S) + (V >= kFilterVersion) * 2 * S;
    r.CheckCount(fieldCount, fieldSize, "fields");
    fields.resize(fieldCount);
    for (TSQLField& f : fields) {
      f.Table = r.Str();
      f.Field = r.Str();
      f.Alias = r.Str();
      if (V >= kHistoryVersion) {
        f.StartDate = r.Date();
        f.EndDate = r.Date();
        f.ParametersString = r.Str();
      }
      if (V >= kFilterVersion) {
        f.FilterName = r.Str();
        f.FilterParams = r.Str();
      }
    }

    if (V >= kAggregateVersion) {
      const uint16_t count = r.Word();
      r.CheckCount(count, 2 * S, "aggregate functions");
      aggregates.resize(count);
      for (TSQLAggregateFunction& a : aggregates) {
        a.FunctionName = r.Str();
        a.Alias = r.Str();
      }
    }

    const uint16_t sortCount = r.Word();
    // Two strings and one byte for the order.
    r.CheckCount(sortCount, 2 * S + 1, "sort fields");
    sortFields.resize(sortCount);
    for (TSQLOrderField& o : sortFields) {
      o.Field = r.Str();
      o.Table = r.Str();
      o.Order = static_cast<TSQLOrder>(r.Ordinal(kLastSQLOrder, "sort order"));
    }

    const uint16_t joinCount = r.Word();
    r.CheckCount(joinCount, 4 * S + 1, "joins");
    joins.resize(joinCount);
    for (TSQLJoin& j : joins) {
      j.Table1 = r.Str();
      j.Field1 = r.Str();
      j.Table2 = r.Str();
      j.Field2 = r.Str();
      j.Join = static_cast<TSQLJoinType>(r.Ordinal(kLastSQLJoinType, "join type"));
    }

    const int32_t paramCount = r.Int();
    // A name and a type byte are the part of a parameter read in this loop; its value follows
    // later and is not counted.
    r.CheckCount(paramCount, S + 1, "parameters");
    for (int32_t i = 0; i < paramCount; ++i) {
      std::string name = r.Str();
      const auto type = static_cast<core::TFieldType>(r.Ordinal(kLastFieldType, "field type"));
      // The form carries no direction, so every parameter read becomes an input parameter.
      params.CreateParam(type, name, core::ptInput);
    }
    condition = r.Str();
    // This relies on the list built above: each value is matched to its parameter by position
    // alone.
    ReadParamValues(params, r);

    if (V >= kHistoryVersion) {
      const uint16_t count = r.Word();
      r.CheckCount(count, 6 * S, "history joins");
      // Unlike the other lists this one starts with the object's own joins, taken over by
      // KeptFormItems. assign replaces them all with blank ones, also when the count is zero.
      historyJoins.assign(count, TSQLHistoryJoin());
      for (TSQLHistoryJoin& h : historyJoins) {
        h.Table1 = r.Str();
        h.Field1 = r.Str();
        h.Table2 = r.Str();
        h.Field2 = r.Str();
        h.HistoryTableName = r.Str();
        h.HistoryTableAlias = r.Str();
      }
      startDate = r.Date();
      endDate = r.Date();
      functionParameters = r.Str();
    }
    if (V >= kMaxRowsVersion) maxRows = r.Int();
    if (V >= kSecuritySetVersion) securitySet = TSecurity::FromBits(r.Word());
  });

  // Reached only when the whole form was read. An error before this point leaves the object as it
  // was, though the stream has already advanced.
  TakeFormItems(std::move(items));
}

namespace {

// A text as writing it to the form and reading it back leaves it: ASCII
// comes back unchanged, anything else takes the UTF-16 round trip.
std::string FormText(const std::string& text) {
  if (IsAllAscii(text)) return text;
  return FromUtf16(ToUtf16(text));
}

}  // namespace

// Gives the result of writing the other object and reading it back here, but mostly without the
// bytes. A change to the form therefore has to be made in three places: the writer, the reader and
// this method. Nothing in this object changes before the final TakeFormItems, so copying an object
// to itself also works.
void Tq3SQL::AssignStreamForm(const Tq3SQL& from) {
  const int32_t V = core::StreamStructureVersion();
  // The same refusal WriteToStream makes, raised before anything is copied.
  CheckParamValuesWritable(from.fParams, V);
  // An ordinal the reader refuses goes through the bytes themselves, for
  // the same error. (No list can outgrow its 16-bit count: adding refuses.)
  bool direct = from.fAction <= kLastSQLAction && from.fSortType <= kLastSQLSortType;
  // One ordinal out of range in any element is enough to turn the direct copy off.
  for (const TSQLOrderField& o : from.fSortFields) direct = direct && o.Order <= kLastSQLOrder;
  for (const TSQLJoin& j : from.fJoins) direct = direct && j.Join <= kLastSQLJoinType;
  for (int32_t i = 0; i < from.fParams.Count(); ++i)
    direct = direct && from.fParams[i].DataType() <= kLastFieldType;
  if (!direct) {
    core::TMemoryStream stream;
    from.WriteToStream(stream);
    // Writing leaves the position at the end, so the stream has to be rewound before it is read.
    stream.SetPosition(0);
    ReadFromStream(stream);
    return;
  }

  // The same starting values as in ReadFromStream, so items below their version are kept alike on
  // both paths.
  FormItems items = KeptFormItems();
  auto& [action, sortType, tables, filterName, filterParams, fields, aggregates, sortFields, joins,
         params, condition, historyJoins, startDate, endDate, functionParameters, maxRows,
         securitySet] = items;
  action = from.fAction;
  sortType = from.fSortType;
  tables.reserve(from.fTables.size());
  for (const TSQLTable& source : from.fTables) {
    TSQLTable& t = tables.emplace_back();
    t.Name = FormText(source.Name);
    t.Alias = FormText(source.Alias);
    // The version conditions are repeated though no bytes are involved, because a stream would
    // lose these items. At version 20 the source's BypassCache is not copied and the new table
    // keeps its default.
    if (V >= kHistoryVersion) t.RequireRecord = source.RequireRecord;
    if (V >= kTableConditionVersion) t.TableCondition = FormText(source.TableCondition);
    if (V >= kBypassCacheVersion) t.BypassCache = source.BypassCache;
    if (V >= kTableSQLVersion) t.TableSQL = FormText(source.TableSQL);
    if (V >= kTableParamsVersion) t.TableParameters = FormText(source.TableParameters);
    if (V >= kIncludeZeroRecordVersion) t.IncludeZeroRecord = source.IncludeZeroRecord;
  }
  if (V >= kFilterVersion) {
    filterName = FormText(from.GetFilterName());
    filterParams = FormText(from.GetFilterParams());
  }
  fields.reserve(from.fFields.size());
  for (const TSQLField& source : from.fFields) {
    TSQLField& f = fields.emplace_back();
    f.Table = FormText(source.Table);
    f.Field = FormText(source.Field);
    f.Alias = FormText(source.Alias);
    if (V >= kHistoryVersion) {
      f.StartDate = source.StartDate;
      f.EndDate = source.EndDate;
      f.ParametersString = FormText(source.ParametersString);
    }
    if (V >= kFilterVersion) {
      f.FilterName = FormText(source.FilterName);
      f.FilterParams = FormText(source.FilterParams);
    }
  }
  // Below this version the list stays empty and so clears this object's aggregate functions, just
  // as a read would.
  if (V >= kAggregateVersion) {
    for (const TSQLAggregateFunction& source : from.fAggregateFunctions) {
      TSQLAggregateFunction& a = aggregates.emplace_back();
      a.FunctionName = FormText(source.FunctionName);
      a.Alias = FormText(source.Alias);
    }
  }
  for (const TSQLOrderField& source : from.fSortFields) {
    TSQLOrderField& o = sortFields.emplace_back();
    o.Field = FormText(source.Field);
    o.Table = FormText(source.Table);
    o.Order = source.Order;
  }
  for (const TSQLJoin& source : from.fJoins) {
    TSQLJoin& j = joins.emplace_back();
    j.Table1 = FormText(source.Table1);
    j.Field1 = FormText(source.Field1);
    j.Table2 = FormText(source.Table2);
    j.Field2 = FormText(source.Field2);
    j.Join = source.Join;
  }
  for (int32_t i = 0; i < from.fParams.Count(); ++i) {
    // The direction is input whatever the source parameter had, since a read cannot know it
    // either.
    params.CreateParam(from.fParams[i].DataType(), FormText(from.fParams[i].Name()),
                       core::ptInput);
  }
  if (!params.Empty()) {
    // A value's encoding may choose another variant type: the values take
    // the bytes.
    core::TMemoryStream values;
    FormWriter w(values);
    // Only types and values pass through this stream; names and order come from the list just
    // built, which has as many entries as the source.
    WriteParamValues(from.fParams, w);
    values.SetPosition(0);
    FormReader r(values);
    // The capture gives the list a name of its own, as params is a structured binding and has the
    // capture limit noted in ReadFromStream.
    AsReadError([&, &target = params] { ReadParamValues(target, r); });
  }
  condition = FormText(from.fCondition);
  if (V >= kHistoryVersion) {
    // KeptFormItems has put this object's own joins here; without the clear the source's would be
    // appended to them.
    historyJoins.clear();
    for (const TSQLHistoryJoin& source : from.fHistoryJoins) {
      TSQLHistoryJoin& h = historyJoins.emplace_back();
      h.Table1 = FormText(source.Table1);
      h.Field1 = FormText(source.Field1);
      h.Table2 = FormText(source.Table2);
      h.Field2 = FormText(source.Field2);
      h.HistoryTableName = FormText(source.HistoryTableName);
      h.HistoryTableAlias = FormText(source.HistoryTableAlias);
    }
    startDate = from.fStartDate;
    endDate = from.fEndDate;
    functionParameters = FormText(from.fFunctionParametersString);
  }
  if (V >= kMaxRowsVersion) maxRows = from.GetMaxRows();
  if (V >= kSecuritySetVersion) securitySet = from.fSecuritySet;
  // As in ReadFromStream, an exception before this line leaves this object untouched.
  TakeFormItems(std::move(items));
}

void Tq3SQL::WriteParameterValuesToStream(TStream& AStream) const {
  FormWriter w(AStream);
  // Neither names nor a count go out, so the receiver must already hold the same parameters in the
  // same order.
  WriteParamValues(fParams, w);
}

void Tq3SQL::ReadParameterValuesFromStream(TStream& AStream) {
  FormReader r(AStream);
  // The values are read into a copy that brings the names and the order. If the third of five
  // values is malformed, the first two are not left changed in the object.
  core::TParams params = fParams;
  AsReadError([&] { ReadParamValues(params, r); });
  fParams = std::move(params);
}

void Tq3SQL::WriteToFile(const std::string& AFileName) const {
  core::TFileStream file(AFileName, core::fmCreate);
  // The file holds just the bytes of the form, with no header or version in front.
  WriteToStream(file);
}

void Tq3SQL::ReadFromFile(const std::string& AFileName) {
  // As the file does not record its structure version, it must be read under the one it was saved
  // with.
  core::TFileStream file(AFileName, core::fmOpenRead);
  ReadFromStream(file);
}

// Equality means equal bytes at the current structure version, so items it leaves out do not
// count: at version 43 two objects that differ only in their row limit are equal. The order of
// list elements does count. Parameters below version 34 make the comparison throw, as any write
// would.
bool Tq3SQL::Equals(const Tq3SQL& obj) const {
  core::TMemoryStream mine;
  core::TMemoryStream theirs;
  WriteToStream(mine);
  obj.WriteToStream(theirs);
  return mine.Bytes() == theirs.Bytes();
}

}  // namespace kov::sql
