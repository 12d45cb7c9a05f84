// The user's rights on a table row: from the table's security logic, run
// against the row, or from the rights the row's column values grant and the
// rights granted by the rows its secured links reach. Also the field paths a
// logic reads from a row, and the table's look-up of rows by ID that these
// walks use.
//
// A logic text that cannot be parsed or run refuses what it guards: the
// failure is logged and the right is not granted.

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <memory>

#include "core/log/core_log.h"
#include "core/logic/logic_debugger.h"
#include "core/logic/logic_interpreter.h"
#include "core/logic/reason_stack.h"
#include "core/stream/slp_interaction.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "core/variant/variant_collection.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/field_link.h"
#include "schema/fields/field_value.h"
#include "schema/fields/field_value_security.h"
#include "schema/fields/table_field_info.h"
#include "schema/record_settings.h"
#include "schema/records/history_ops.h"
#include "schema/records/internal_table.h"
#include "schema/records/record_access.h"
#include "schema/records/record_block.h"
#include "schema/records/record_security.h"
#include "schema/records/table_record.h"
#include "schema/security_sets.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "schema/text_compare.h"

namespace kov::schema {

namespace {

using core::TSecurity;
using core::Variant;

void LogRefusal(const std::string& table, const std::string& why) {
  core::log().write("The security logic of table " + table + " does not run: " + why);
}

// Prefixes of the error lines that the membership test runs for a right.
constexpr const char* kUpdatePrefix = ":reason='update'; :entity='table'; :action='unknown';";
constexpr const char* kDeletePrefix = ":reason='delete'; :entity='table'; :action='unknown';";
constexpr const char* kUpdatablePrefix = ":reason='updatable'; :entity='table'; :action='unknown';";

TTableInfo* InfoOf(const TTableRecord& row) {
  TInternalTable* table = row.GetTable();
  return table ? &table->TableInfo() : nullptr;
}

TTableInfo* TableNamed(TTableInfo& info, const std::string& name) {
  TTableStructure* structure = info.OwningStructure();
  return structure ? structure->GetTableInfo(name) : nullptr;
}

// Runs Use on the row of ID of the named table; false when the table, its
// record access or the row is missing.
bool UseRowOf(TTableInfo& info, const std::string& table, int32_t ID,
              const std::function<void(TTableRecord&)>& Use) {
  TTableInfo* other = TableNamed(info, table);
  ITableRecordAccess* access = other ? RecordAccessOf(*other) : nullptr;
  return access && access->UseRecord(ID, Use);
}

// Whether a column of the named table holds rules for the rows of info's
// table, and its rows can be reached to judge them.
bool GrantsForeignRights(TTableInfo& info, const std::string& table) {
  TTableInfo* other = TableNamed(info, table);
  if (!other || !RecordAccessOf(*other)) return false;
  for (int32_t i = 0; i < other->FieldCount(); ++i) {
    TTableFieldInfo* field = other->Field(i);
    if (field && field->ForeignSecurity(info.TableName())) return true;
  }
  return false;
}

// The column read into a zeroed buffer of at least minSize bytes (and of
// the stored length), with 4 spare zero bytes; has tells whether it holds a
// value.
std::vector<uint8_t> ReadColumn(TBlockView data, TTableFieldInfo& field, int32_t minSize,
                                bool& has) {
  has = false;
  const TBlockField column = BlockFieldOf(field);
  const int32_t stored = data.empty() ? 0 : GetFieldDataSize(data, column);
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max(minSize, stored)) + 4, 0);
  if (!data.empty())
    has = GetFieldData(data, column, buffer.data(), hd_Now, RecordLayerSettings().NowDate);
  return buffer;
}

Variant StoredValue(TBlockView data, TTableFieldInfo& field) {
  if (data.empty()) return Variant::Null();
  // The column is located once, for its buffer's size and for its read.
  const TBlockField column = BlockFieldOf(field);
  const int width = OffsetWidth();
  const TFieldSpan span = LocateField(data, column.Number, width);
  const size_t size = static_cast<size_t>(std::max<int32_t>(
                          field.GetDataSize(), LocatedFieldDataSize(column, span))) +
                      4;
  // ReadColumn's buffer, on the stack for the usual column of a few bytes:
  // a row's columns read one after another each took an allocation.
  std::array<uint8_t, 64> local{};
  std::vector<uint8_t> large;
  uint8_t* buffer = local.data();
  if (size > local.size()) {
    large.assign(size, 0);
    buffer = large.data();
  }
  if (!GetLocatedFieldData(data, column, span, buffer, hd_Now, RecordLayerSettings().NowDate,
                           width))
    return Variant::Null();
  return ReadFieldValue(field.FieldType(), buffer, static_cast<int32_t>(size));
}

// The linked ID a driving column holds: a float truncated, other types
// converted; false for no value.
bool StoredID(TBlockView data, TTableFieldInfo& field, int32_t& ID) {
  const Variant value = StoredValue(data, field);
  if (value.IsNull() || value.IsEmpty()) return false;
  try {
    ID = field.FieldType() == core::ftFloat ? static_cast<int32_t>(std::trunc(value.AsDouble()))
                                            : value.AsInteger();
  } catch (const kov::Exception&) {
    return false;  // a value that is no number links to no row
  }
  return true;
}

const core::TFilterParams* FilterOf(const core::TStringList& path, int32_t index) {
  return path.ObjectAs<core::TFilterParams>(index).get();
}

// The pieces of a delimited multi-value text: each piece before a "|",
// trimmed; text after the last "|" is no value.
Variant DelimitedValues(const std::string& text) {
  Variant result = core::VarCollectionCreate();
  size_t from = 0;
  for (size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', from)) {
    core::AddToSet(Variant(std::string(core::Trim(text.substr(from, bar - from)))), result);
    from = bar + 1;
  }
  return result;
}

// Logic texts run the way the script evaluator runs them (the language
// chosen by the text's prefix), all with one field-value callback.
class ScriptRuns {
 public:
  ScriptRuns(std::string table, core::TGetFieldValueFunction fieldValue)
      : table_(std::move(table)), fieldValue_(std::move(fieldValue)) {}

  // Whether the text passes; a text that does not run refuses.
  bool Run(const std::string& text) {
    error_.clear();
    try {
      std::string source;
      std::shared_ptr<core::IScriptImplementor> script =
          core::GetScriptImplementorForText(text, source);
      script->SetGetFieldValueFn(fieldValue_);
      script->SetSource(source);
      script->Execute();
      error_ = script->GetFullErrorMessage();
      if (script->ErrorCount() == 0) return script->GetBoolResult();
    } catch (const std::exception& e) {
      error_ = e.what();
    }
    LogRefusal(table_, error_);
    return false;
  }
  const std::string& Error() const { return error_; }

 private:
  std::string table_;
  core::TGetFieldValueFunction fieldValue_;
  std::string error_;
};

// The rights of a row of a table secured by logic: reading and inserting,
// and each of update, updatable and delete when its logic and every one of
// its error lines pass. A text met again is not run again.
TSecurity LogicalSecurity(TTableInfo& info, ScriptRuns& runs) {
  std::map<std::string, bool> seen;
  auto passes = [&](const std::string& text) {
    const auto known = seen.find(text);
    if (known != seen.end()) return known->second;
    const bool result = runs.Run(text);
    seen.emplace(text, result);
    return result;
  };
  auto allPass = [&](const std::string& logic, const core::TStringList& errors) {
    if (!passes(logic)) return false;
    for (int32_t i = 0; i < errors.Count(); ++i)
      if (!passes(errors[i])) return false;
    return true;
  };
  TSecurity answer{core::scRead, core::scInsert};
  if (allPass(info.GetUpdateSecurityLogic(), info.UpdateSecurityErrorsSL()))
    answer.Include(core::scUpdate);
  if (allPass(info.GetUpdatableSecurityLogic(), info.UpdatableSecurityErrorsSL()))
    answer.Include(core::scUpdatable);
  if (allPass(info.GetDeleteSecurityLogic(), info.DeleteSecurityErrorsSL()))
    answer.Include(core::scDelete);
  return answer;
}

// The membership test's interpreter: made at its first text, freed with the
// test. A registered debugger that asks for the test's action steps through
// its texts.
class MembershipRuns {
 public:
  MembershipRuns(std::string table, std::string action, core::TGetFieldValueFunction fieldValue)
      : table_(std::move(table)), action_(std::move(action)), fieldValue_(std::move(fieldValue)) {}

  bool Run(const std::string& text, std::string& ErrString) {
    if (!slp_) {
      slp_ = core::CreateLogicInterpreter();
      slp_->SetGetFieldValueFn(fieldValue_);
    }
    slp_->SetSource(text);
    if (std::shared_ptr<core::TSLPBaseDebug> debugger =
            core::PrepareLogicDebug(action_, text, *slp_))
      debugger_ = std::move(debugger);
    try {
      slp_->Execute();
    } catch (const std::exception& e) {
      EndDebug();
      ErrString = e.what();
      LogRefusal(table_, ErrString);
      return false;
    }
    EndDebug();
    if (!slp_->GetReturnMsg().empty() || slp_->ErrorCount() > 0)
      ErrString = slp_->GetFullErrorMessage();
    if (slp_->ErrorCount() == 0) return slp_->GetBoolResult();
    LogRefusal(table_, ErrString);
    return false;
  }

  // The logic, then while it holds each error line with the prefix.
  bool RunWithErrors(const std::string& logic, const core::TStringList& errors,
                     const std::string& prefix, std::string& ErrString) {
    bool result = Run(logic, ErrString);
    for (int32_t i = 0; result && i < errors.Count(); ++i)
      result = Run(prefix + errors[i], ErrString);
    return result;
  }

 private:
  void EndDebug() {
    if (debugger_) debugger_->EndDebug();
  }

  std::string table_;
  std::string action_;
  core::TGetFieldValueFunction fieldValue_;
  std::unique_ptr<core::ILogicInterpreter> slp_;
  std::shared_ptr<core::TSLPBaseDebug> debugger_;
};

}  // namespace

Variant StoredFieldValue(TBlockView data, TTableFieldInfo& field) {
  return StoredValue(data, field);
}

// ---------------------------------------------------------------- rights

TSecurity TTableRecord::GetFieldValueSecurity(TTableFieldInfo& TableFieldInfo,
                                              const TFieldSecurityCollection* SecurityCollection) {
  const TFieldSecurityCollection& rules =
      SecurityCollection ? *SecurityCollection : TableFieldInfo.FieldSecurityCollection();
  const TSecurity answer = rules.DefaultSecurity();
  if (rules.GetSecurityValuesCount() == 0) return answer;
  // The rules compare their own number of bytes: the buffer holds at least
  // that many.
  int32_t size =
      TableFieldInfo.GetSize() + (TableFieldInfo.FieldType() == core::ftString ? 1 : 0) + 2;
  for (int32_t i = 0; i < rules.GetSecurityValuesCount(); ++i)
    size = std::max(size, rules.GetSecurityFieldValue(i)->DataSize());
  bool has = false;
  const std::vector<uint8_t> buffer = ReadColumn(Data, TableFieldInfo, size, has);
  TTableInfo* info = InfoOf(*this);
  for (int32_t i = 0; i < rules.GetSecurityValuesCount(); ++i) {
    const TFieldValueSecurity& rule = *rules.GetSecurityFieldValue(i);
    if (rule.MatchData(buffer.data(), info)) return OrSecurity(rule.Security(), answer);
  }
  return answer;
}

TSecurity TTableRecord::GetForeignSecurity(const std::string& TableName,
                                           TSecurityType AOSecurityType) {
  TSecurity answer = TSecurity::All();
  TFieldInfoList* fields = GetFieldsList();
  if (!fields || AOSecurityType == stLogic) return answer;
  for (int32_t i = 0; i < fields->Count(); ++i) {
    auto* field = dynamic_cast<TTableFieldInfo*>(fields->GetItem(i));
    const TFieldSecurityCollection* rules = field ? field->ForeignSecurity(TableName) : nullptr;
    if (!rules) continue;
    const TSecurity granted = GetFieldValueSecurity(*field, rules);
    answer = AOSecurityType == stAnd ? AndSecurity(answer, granted) : OrSecurity(answer, granted);
  }
  return answer;
}

namespace {

// The rights of a row of a table secured by field values: each column's
// value rules, and the rows its secured links reach, combined by the
// table's type and bounded by the table's own rights.
TSecurity ValueSecurity(TTableRecord& row, TTableInfo& info) {
  const TSecurityType type = info.SecurityType();
  auto combine = [type](TSecurity a, TSecurity b) {
    return type == stAnd ? AndSecurity(a, b) : OrSecurity(a, b);
  };
  TSecurity answer = TSecurity::All();
  TFieldInfoList* fields = row.GetFieldsList();
  for (int32_t i = 0; fields && i < fields->Count(); ++i) {
    auto* field = dynamic_cast<TTableFieldInfo*>(fields->GetItem(i));
    if (!field) continue;
    answer = combine(answer, row.GetFieldValueSecurity(*field, nullptr));
    int32_t id = 0;
    if (!field->HasLinkSecurity() || !StoredID(row.Data, *field, id)) continue;
    for (const auto& link : field->Links()) {
      if (!link->HasSecurity()) continue;
      const bool found = UseRowOf(info, link->LinkTable(), id, [&](TTableRecord& linked) {
        answer = combine(answer, linked.GetForeignSecurity(info.TableName(), type));
      });
      // A link to a row that is not there (or not readable) grants nothing
      // where that table's rows would grant this one rights; only an empty
      // link leaves the row unrestricted.
      if (!found && GrantsForeignRights(info, link->LinkTable()))
        answer = combine(answer, TSecurity());
    }
  }
  return AndSecurity(info.TableSecurity(), answer);
}

}  // namespace

TSecurity TTableRecord::GetSecurity() {
  TTableInfo* info = InfoOf(*this);
  // A row whose table has gone cannot be judged: it grants nothing.
  if (!info) return TSecurity();
  if (info->SecurityType() != stLogic) return ValueSecurity(*this, *info);
  ScriptRuns runs(info->TableName(),
                  [this](const core::TStringList& path) { return SecurityGetFieldvalue(path); });
  return LogicalSecurity(*info, runs);
}

TSecurity TTableRecord::GetSecurityWithFieldOverride(const TFieldValueOverrideFn& FieldOverride) {
  TTableInfo* info = InfoOf(*this);
  if (!info) return TSecurity();
  if (info->SecurityType() != stLogic) return ValueSecurity(*this, *info);
  TOverrideTableRecordEvaluator evaluator(*this, FieldOverride);
  ScriptRuns runs(info->TableName(), [&evaluator](const core::TStringList& path) {
    return evaluator.GetOverridenFieldVal(path);
  });
  return LogicalSecurity(*info, runs);
}

bool TTableRecord::HasSecurityMember(core::TSecurityMember SM, std::string& ErrString) {
  if (core::ReasonStackByPassSLPSecurityQueries()) return true;
  TTableInfo* info = InfoOf(*this);
  if (!info) return false;
  if (info->SecurityType() == stLogic) {
    MembershipRuns runs(
        info->TableName(), info->TableName() + "." + core::SecurityName[SM],
        [this](const core::TStringList& path) { return SecurityGetFieldvalue(path); });
    switch (SM) {
      case core::scUpdate:
        return runs.RunWithErrors(info->GetUpdateSecurityLogic(), info->UpdateSecurityErrorsSL(),
                                  kUpdatePrefix, ErrString);
      case core::scDelete:
        return runs.RunWithErrors(info->GetDeleteSecurityLogic(), info->DeleteSecurityErrorsSL(),
                                  kDeletePrefix, ErrString);
      case core::scUpdatable:
        return runs.RunWithErrors(info->GetUpdatableSecurityLogic(),
                                  info->UpdatableSecurityErrorsSL(), kUpdatablePrefix, ErrString);
      default:
        return true;
    }
  }
  if (SM != core::scUpdatable) return GetSecurity().Contains(SM);
  if (!GetSecurity().Contains(core::scUpdate)) return false;
  const core::TStringList& errors = info->UpdatableSecurityErrorsSL();
  if (errors.Count() == 0) return true;
  MembershipRuns runs(
      info->TableName(), info->TableName() + "." + core::SecurityName[SM],
      [this](const core::TStringList& path) { return SecurityGetFieldvalue(path); });
  bool result = true;
  for (int32_t i = 0; result && i < errors.Count(); ++i) result = runs.Run(errors[i], ErrString);
  return result;
}

bool TTableRecord::HasSecurityMemberWithFieldOverride(core::TSecurityMember SM,
                                                      const TFieldValueOverrideFn& FieldOverride,
                                                      std::string& ErrString) {
  ErrString.clear();
  if (core::ReasonStackByPassSLPSecurityQueries()) return true;
  TTableInfo* info = InfoOf(*this);
  if (!info || info->SecurityType() != stLogic)
    return TDataRecord::HasSecurityMemberWithFieldOverride(SM, FieldOverride, ErrString);
  // Each text gets its own evaluator; the error is the last text's.
  auto run = [&](const std::string& text) {
    TOverrideTableRecordEvaluator evaluator(*this, FieldOverride);
    ScriptRuns runs(info->TableName(), [&evaluator](const core::TStringList& path) {
      return evaluator.GetOverridenFieldVal(path);
    });
    const bool result = runs.Run(text);
    ErrString = runs.Error();
    return result;
  };
  auto withErrors = [&](const std::string& logic, const core::TStringList& errors) {
    bool result = run(logic);
    for (int32_t i = 0; result && i < errors.Count(); ++i) result = run(errors[i]);
    return result;
  };
  switch (SM) {
    case core::scRead:
      return true;
    case core::scInsert:
      return withErrors(info->GetAppendSecurityLogic(), info->AppendSecurityErrorsSL());
    case core::scUpdate:
      return withErrors(info->GetUpdateSecurityLogic(), info->UpdateSecurityErrorsSL());
    case core::scDelete:
      return withErrors(info->GetDeleteSecurityLogic(), info->DeleteSecurityErrorsSL());
    case core::scUpdatable:
      return withErrors(info->GetUpdatableSecurityLogic(), info->UpdatableSecurityErrorsSL());
    default:
      return false;
  }
}

// ---------------------------------------------------------------- field paths

Variant TTableRecord::SecurityGetFieldvalue(const core::TStringList& FieldStrings) {
  return SecurityGetFieldvalueWithOverride(FieldStrings, nullptr);
}

Variant TTableRecord::SecurityGetFieldvalueWithOverride(const core::TStringList& FieldStrings,
                                                        const TFieldValueOverrideFn& OverrideFn) {
  if (FieldStrings.Count() > 0 && SameText(FieldStrings[0], "ORIGINAL"))
    return SecurityGetFieldvalueFromPosition(FieldStrings, 2, nullptr);
  return SecurityGetFieldvalueFromPosition(FieldStrings, 1, OverrideFn);
}

Variant TTableRecord::SecurityGetFieldvalueFromPosition(const core::TStringList& FieldStrings,
                                                        int32_t FromPosition,
                                                        const TFieldValueOverrideFn& OverrideFn) {
  Variant result;
  const int32_t count = FieldStrings.Count();
  if (count == 1 && SameText(FieldStrings[0], "ApplicationName"))
    return Variant(GetApplicationName());
  if (FromPosition < 1 || FromPosition > count) return result;
  const int32_t p = FromPosition - 1;  // the element, counted from 0
  const std::string& element = FieldStrings[p];
  if (FromPosition == count)
    return SecurityGetFieldValueWithOverride(element, FilterOf(FieldStrings, p), OverrideFn);
  TInternalTable* table = GetTable();
  TTableInfo* info = InfoOf(*this);
  if (!table || !info) return result;
  auto walkOn = [&](const std::string& tableName, int32_t ID, int32_t from) {
    UseRowOf(*info, tableName, ID, [&](TTableRecord& row) {
      result = row.SecurityGetFieldvalueFromPosition(FieldStrings, from, nullptr);
    });
  };

  if (SameText(element, "OwnLine")) {
    const std::string& start = FieldStrings[p + 1];
    if (SameText(start, "USR"))
      walkOn("USR", table->GetUserID(), FromPosition + 2);
    else if (SameText(start, "RES"))
      walkOn("RES", table->GetResID(), FromPosition + 2);
    else if (SameText(start, "ORIGINATOR"))
      walkOn("RES", table->GetOriginatorID(), FromPosition + 2);
    return result;
  }

  TTableFieldInfo* driving = nullptr;
  if (TFieldLink* link = info->GetLinkAndDrivingField(element, driving); link && driving) {
    Variant proposed;
    int32_t id = 0;
    const TFieldValueOverrideFn* installed = FieldOverride();
    if ((installed && *installed && (*installed)(driving->FieldName(), proposed)) ||
        (OverrideFn && OverrideFn(driving->FieldName(), proposed))) {
      if (proposed.IsNull() || proposed.IsEmpty()) return Variant::Null();
      id = proposed.AsInteger();
    } else if (!StoredID(Data, *driving, id)) {
      return Variant::Null();
    }
    if (id < 1) return Variant::Null();
    walkOn(link->LinkTable(), id, FromPosition + 1);
    return result;
  }

  TTableFieldInfo* field = info->GetFieldInfo(element);
  if (!field) return result;
  const std::string valueTable = field->GetMultiValueTable();
  if (valueTable.empty() || !TableNamed(*info, valueTable)) return result;
  core::THistoryArray entries =
      Data.empty() ? core::THistoryArray() : schema::GetHistoryArray(Data, BlockFieldOf(*field));
  const core::TFilterParams* filter = FilterOf(FieldStrings, p);
  if (filter && filter->Params.size() == 1) {
    int32_t id = 0;
    if (!GetHistoryIDAt(entries, filter->Params[0].AsDouble(), id)) return Variant::Null();
    walkOn(valueTable, id, FromPosition + 1);
    return result;
  }
  if (filter && filter->Params.size() == 2)
    entries =
        HistoryArrayFilter(entries, filter->Params[0].AsDouble(), filter->Params[1].AsDouble());
  result = core::VarCollectionCreate();
  for (const core::TLinkedMVFieldBit& entry : entries) {
    UseRowOf(*info, valueTable, entry.LinkedID, [&](TTableRecord& row) {
      core::AddToSet(row.SecurityGetFieldvalueFromPosition(FieldStrings, FromPosition + 1, nullptr),
                     result);
    });
  }
  return result;
}

Variant TTableRecord::SecurityGetFieldValue(const std::string& Fld,
                                            const core::TFilterParams* FilterParams) {
  return SecurityGetFieldValueWithOverride(Fld, FilterParams, nullptr);
}

Variant TTableRecord::SecurityGetFieldValueWithOverride(const std::string& Fld,
                                                        const core::TFilterParams* FilterParams,
                                                        const TFieldValueOverrideFn& OverrideFn) {
  TTableInfo* info = InfoOf(*this);
  TTableFieldInfo* field = info ? info->GetFieldInfo(Fld) : nullptr;
  if (!field) throw Exception("Field " + Fld + " used in security doesn't exist");
  Variant result = Variant::Null();
  const TFieldValueOverrideFn* installed = FieldOverride();
  const bool proposed = (installed && *installed && (*installed)(field->FieldName(), result)) ||
                        (OverrideFn && OverrideFn(field->FieldName(), result));
  if (!proposed && field->IsLinkedMultiValueField()) {
    core::THistoryArray entries =
        Data.empty() ? core::THistoryArray() : schema::GetHistoryArray(Data, BlockFieldOf(*field));
    if (FilterParams && FilterParams->Params.size() == 1) {
      int32_t id = 0;
      return GetHistoryIDAt(entries, FilterParams->Params[0].AsDouble(), id) ? Variant(id)
                                                                             : Variant::Null();
    }
    if (FilterParams && FilterParams->Params.size() == 2)
      entries = HistoryArrayFilter(entries, FilterParams->Params[0].AsDouble(),
                                   FilterParams->Params[1].AsDouble());
    result = core::VarCollectionCreate(entries);
  } else if (!proposed) {
    result = StoredValue(Data, *field);
    if (field->Multivalue() && !result.IsNull()) result = DelimitedValues(core::VarToStr(result));
  }
  if (result.IsNull() &&
      (field->FieldType() == core::ftString || field->FieldType() == core::ftWideString))
    return Variant(std::string());
  return result;
}

Variant TTableRecord::SLPValue(const std::string& AString) {
  std::unique_ptr<core::ILogicInterpreter> slp = core::CreateLogicInterpreter();
  slp->SetGetFieldValueFn(
      [this](const core::TStringList& path) { return SecurityGetFieldvalue(path); });
  slp->SetSource(AString);
  slp->Execute();
  return slp->GetVarResult();
}

// ---------------------------------------------------------------- helpers

TOverrideTableRecordEvaluator::TOverrideTableRecordEvaluator(TTableRecord& ATblRec,
                                                             TFieldValueOverrideFn AOverrideFn)
    : fTblRec(ATblRec), fOverrideFn(std::move(AOverrideFn)) {}

Variant TOverrideTableRecordEvaluator::GetOverridenFieldVal(const core::TStringList& FieldStrings) {
  return fTblRec.SecurityGetFieldvalueWithOverride(FieldStrings, fOverrideFn);
}

Variant UnifiedRunCustomfnFn(const std::string& customfnName, const std::vector<Variant>&,
                             TTableStructure*) {
  return Variant(SameText(customfnName, "_UNCHANGED") ||
                 SameText(customfnName, "_CHANGESLIMITEDTO"));
}

// ---------------------------------------------------------------- rows by ID

bool TInternalTable::UseRecord(int32_t ID, const std::function<void(TTableRecord&)>& Use) {
  if (ID < 1) return false;
  TRecordRef<TTableRecord> row;
  {
    TRefreshList refresh;
    row = GetTableRecord(ID, -1, refresh);
    if (row && row->GetNeedsRefreshing() && !refresh.empty()) RefreshRecords(refresh);
  }
  if (!row || row->GetDeleted() || row->Data.empty()) return false;
  Use(*row);
  return true;
}

bool TInternalTable::SecurityGetFieldValue(int32_t ID, const std::string& FieldName,
                                           Variant& Value) {
  return UseRecord(
      ID, [&](TTableRecord& row) { Value = row.SecurityGetFieldValue(FieldName, nullptr); });
}

bool TInternalTable::GetForeignSecurity(int32_t ID, const std::string& ForTableName,
                                        TSecurity& Rights) {
  TTableInfo* forTable = TableNamed(TableInfo(), ForTableName);
  const TSecurityType type = forTable ? forTable->SecurityType() : stOr;
  return UseRecord(ID,
                   [&](TTableRecord& row) { Rights = row.GetForeignSecurity(ForTableName, type); });
}

}  // namespace kov::schema
