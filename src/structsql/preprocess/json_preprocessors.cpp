/*
 * Rewrites a parsed query object in place, in two independent passes that share the schema lookups
 * and one reserved field id. The time-series pass turns the requested run into date pairs,
 * replaces marked fields by one entry per period, and then rewrites the filter conditions to point
 * at those entries. The selection has to be expanded before the filter, because a condition looks
 * up the fields already expanded by their id, and fields found only in the filter are queued and
 * selected last. The id pass adds a hidden field for the root table's id and a condition on it.
 * Running totals are checked before each expansion is built, so an oversized query fails early.
 */
#include "structsql/preprocess/json_preprocessors.h"

#include <algorithm>

#include "core/json/json.h"
#include "core/log/core_log.h"
#include "core/time/calendar_dates.h"
#include "core/time/time_series.h"
#include "database/session.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/template/json_mergers.h"
#include "structsql/utils/json_utils.h"
#include "structsql/utils/schema_names.h"

namespace kov::structsql {

namespace {

// Both the field that the id pass adds and its conditions use this id, and the check on the
// request's own fields compares with it, so the three must stay the same text.
constexpr const char* kRootIdField = "query_root_id_field";
// Text nesting of a query is bounded before it is parsed; this bounds the
// walk of an object built in code as well.
constexpr int32_t kMaxSelectWalk = 512;

// These are the values of TimeSeriesFilterType. A condition can ask for the first four options
// only; kFirstAndLast arises when queued requests for the same field are merged.
enum : int32_t { kNone = 0, kAnd = 1, kOr = 2, kFirst = 3, kLast = 4, kFirstAndLast = 5 };

// A member that is absent or not a string reads as empty, so callers need to test for emptiness
// only.
std::string MemberString(const core::Json& AObject, const char* AKey) {
  auto it = AObject.find(AKey);
  return it != AObject.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Any other text, the empty one included, gives kNone, which leaves the condition without
// expansion instead of refusing it.
int32_t FilterOption(const std::string& AText) {
  if (AText == "and") return kAnd;
  if (AText == "or") return kOr;
  if (AText == "first") return kFirst;
  if (AText == "last") return kLast;
  return kNone;
}

// Periods are indexed from 0 but named from 1: index 0 gives "_TS_1" and index 11 gives "_TS_12".
// Selection and filter both build their ids through this function, which is what makes them match.
std::string Suffix(size_t APeriod) { return "_TS_" + std::to_string(APeriod + 1); }

bool IsDateSensitive(database::TQ3Database& ADb, const std::string& ATable,
                     const std::string& AField) {
  // The cast of a null pointer is null too, so a field the schema does not hold simply counts as
  // not date-sensitive.
  const auto* calculated =
      dynamic_cast<const schema::TTableFunctionFieldInfo*>(ExactSchemaField(ADb, ATable, AField));
  return calculated != nullptr && calculated->DateSensitive();
}

// A period kind of the time-series model by its singular name.
void CheckKind(const std::string& AKind, const char* AKey) {
  // The series is a throwaway: it is given the name only to see whether a period kind comes out of
  // it, before any dates are computed.
  core::TTimeSeries series;
  series.SetTimeSeriesSingularType(AKind);
  if (series.Base() == nullptr) {
    throw InvalidSQLQueryWrongFormat(std::string("The time series' \"") + AKey + "\" " + AKind +
                                     " is no period kind");
  }
}

}  // namespace

void TSqlJSONPreprocessor::Preprocess(core::Json& AObject) {
  if (AObject.is_object()) DoPreprocess(AObject);
}

TTimeSeriesPreprocessor::TTimeSeriesPreprocessor(database::TQ3Database* ADB, TEngineLimits ALimits,
                                                 core::TDateTime ANow)
    : fDB(ADB), limits_(ALimits), now_(ANow) {}

TTimeSeriesPreprocessor::~TTimeSeriesPreprocessor() = default;

void TTimeSeriesPreprocessor::DoPreprocess(core::Json& AJSONObject) {
  // All state belongs to one query, so it is cleared first and the same object can process several
  // queries in turn.
  periods_.clear();
  fTimeSeriesFieldsAdded.clear();
  fFieldsToAddToSelection.clear();
  FFieldsToAddToSelectionList.clear();
  fields_ = filterTerms_ = inValues_ = 0;
  auto options = AJSONObject.find("dateOptions");
  if (options != AJSONObject.end() && options->is_object() && options->contains("timeSeries")) {
    BuildTimeSeries((*options)["timeSeries"]);
    auto select = AJSONObject.find("select");
    if (select != AJSONObject.end()) ExpandSelection(*select, 0);
    auto filter = AJSONObject.find("filter");
    if (filter != AJSONObject.end()) ExpandFilter(*filter, 0);
    // This has to follow ExpandFilter, which fills the queue that is worked off here.
    select = AJSONObject.find("select");
    if (select != AJSONObject.end()) AddFilterFieldsToSelection(*select);
  }
  // This runs without a time series as well; erasing a key that is not there does nothing.
  AJSONObject.erase("dateOptions");
}

// Validates the description and fills periods_ with the start and end of each period as JSON date
// text. The kind and the repetitions are required, while the other members fall back to defaults:
// offset kind "day", duration 1, start 0 and adjustment on.
void TTimeSeriesPreprocessor::BuildTimeSeries(const core::Json& ATimeSeries) {
  if (!ATimeSeries.is_object()) throw InvalidSQLQueryWrongFormat("The \"timeSeries\" is not a JSON object");
  const std::string kind = MemberString(ATimeSeries, "type");
  if (kind.empty()) throw InvalidSQLQueryWrongFormat("The time series has no \"type\"");
  auto repetitions = ATimeSeries.find("repetitions");
  if (repetitions == ATimeSeries.end() || !repetitions->is_number_integer()) {
    throw InvalidSQLQueryWrongFormat("The time series has no whole number of \"repetitions\"");
  }
  CheckKind(kind, "type");
  const std::string offsetKind = GetStringFromJsonObject(ATimeSeries, "offsetType", "day");
  CheckKind(offsetKind, "offsetType");
  // Counts beyond 32 bits read as beyond the limit.
  auto bounded = [](const core::Json& AValue) -> int64_t {
    if (AValue.is_number_unsigned()) return AValue.get<uint64_t>() > INT32_MAX ? INT64_MAX : AValue.get<int64_t>();
    return AValue.get<int64_t>();
  };
  // Zero or negative repetitions count as one, so a run is requested with at least one period;
  // later code takes periods_.size() - 1 and relies on that.
  const int64_t count = std::max<int64_t>(1, bounded(*repetitions));
  int64_t length = 1;
  if (auto it = ATimeSeries.find("periodRelativeDuration");
      it != ATimeSeries.end() && it->is_number_integer()) {
    length = std::max<int64_t>(1, bounded(*it));
  }
  int64_t start = 0;
  if (auto it = ATimeSeries.find("start"); it != ATimeSeries.end() && it->is_number_integer()) {
    start = bounded(*it);
  }
  const bool adjust = GetBooleanFromJsonObject(ATimeSeries, "adjustToPeriodStart", true);
  // Each factor is compared with the limit before the two are multiplied, which keeps huge counts
  // out of the product. Four repetitions of duration 3 make 12 units; a factor above the limit
  // gives INT64_MAX and is refused below.
  const int64_t units = count > limits_.maxTimeSeriesUnits || length > limits_.maxTimeSeriesUnits
                            ? INT64_MAX
                            : count * length;
  // The start may lie in the past or the future, so it is bounded on both sides. The narrowing
  // casts further down depend on this check having passed.
  if (units > limits_.maxTimeSeriesUnits || start > limits_.maxTimeSeriesUnits ||
      start < -static_cast<int64_t>(limits_.maxTimeSeriesUnits)) {
    throw InvalidSQLQueryLimitException(
        "The time series runs or starts more than " + std::to_string(limits_.maxTimeSeriesUnits) +
        " periods away");
  }
  const core::TDateTime now = now_ != 0 ? now_ : core::LocalNow();
  // The run is anchored on the date without its time of day. Only the start is handed on to the
  // series, which works out the end of each period itself.
  core::TDateTime from = core::DateOf(now);
  core::TDateTime to = 0;
  core::TTimeSeries::GetDatesFromRange(from, to, offsetKind, static_cast<int32_t>(start),
                                       static_cast<int32_t>(units), adjust, now);
  core::TTimeSeries series;
  series.SetTimeSeriesSingularType(kind);
  series.SetPeriodCount(static_cast<int32_t>(count));
  series.SetPeriodLength(static_cast<int32_t>(length));
  series.SetStartDate(from);
  for (int32_t k = 0; k < series.PeriodCount(); ++k) {
    periods_.push_back({DateToJsonString(series.GetStartPeriod(k)),
                        DateToJsonString(series.GetEndPeriod(k))});
  }
}

// Builds the entry that stands for one period of a field. With the id "AGE" and period 0 the entry
// has the id "AGE_TS_1" and that period's dates. It carries no "isTimeSeries" mark, so it is an
// ordinary field to whatever reads it next.
core::Json TTimeSeriesPreprocessor::PeriodField(const RTimeSeriesSelectionField& AField,
                                                size_t APeriod) const {
  return core::Json{{"field", AField.Field},
                    {"id", AField.ID + Suffix(APeriod)},
                    {"alias", AField.Alias + Suffix(APeriod)},
                    {"startDate", periods_[APeriod].Start},
                    {"endDate", periods_[APeriod].End}};
}

// Walks the select object and its joined tables. A node that is not an object is passed over here
// and left for the query reader to refuse.
void TTimeSeriesPreprocessor::ExpandSelection(core::Json& ASelect, int32_t ADepth) {
  if (!ASelect.is_object()) return;
  if (ADepth >= limits_.maxNestingDepth) {
    throw InvalidSQLQueryLimitException("The query joins tables deeper than " +
                                        std::to_string(limits_.maxNestingDepth) + " levels");
  }
  const std::string table = MemberString(ASelect, "table");
  auto fields = ASelect.find("fields");
  // The fields of a table that the schema does not hold stay as they are, but the walk still goes
  // on to its joined tables.
  if (ExactSchemaTable(*fDB, table) != nullptr && fields != ASelect.end() && fields->is_array()) {
    // The loop has no step of its own, because an entry may be replaced by several and each branch
    // advances by what it left in the array.
    for (size_t i = 0; i < fields->size();) {
      const core::Json& entry = (*fields)[i];
      if (!entry.is_object() || !GetBooleanFromJsonObject(entry, "isTimeSeries", false)) {
        CountFields(fields_, 1, limits_);
        ++i;
        continue;
      }
      // The strings are copied out of the entry because the reference to it is no longer valid
      // once the array is changed below.
      RTimeSeriesSelectionField field{table, MemberString(entry, "field"), MemberString(entry, "id"),
                                      MemberString(entry, "alias")};
      // The mark alone is not enough: a marked field whose value does not depend on dates stays a
      // single column.
      if (!IsDateSensitive(*fDB, table, field.Field)) {
        CountFields(fields_, 1, limits_);
        ++i;
        continue;
      }
      CountFields(fields_, periods_.size(), limits_);
      // ReplaceFilter uses the same default, so a condition that names only the field finds an
      // entry that was selected without an id.
      if (field.ID.empty()) field.ID = field.Field;
      if (field.Alias.empty()) field.Alias = field.Field;
      fTimeSeriesFieldsAdded[field.ID] = field;
      // The period entries take the place of the original, so the column order is kept. A field at
      // index 1 with three periods ends up at 1 to 3, and the walk goes on at 4.
      fields->erase(i);
      for (size_t k = 0; k < periods_.size(); ++k) {
        fields->insert(fields->begin() + static_cast<std::ptrdiff_t>(i + k), PeriodField(field, k));
      }
      i += periods_.size();
    }
  }
  auto tables = ASelect.find("tables");
  if (tables != ASelect.end() && tables->is_array()) {
    for (core::Json& joined : *tables) ExpandSelection(joined, ADepth + 1);
  }
}

// Walks the condition tree down to its leaves and hands each leaf to ReplaceFilter. Every node
// counts as one term, whether it is a negation, a group or a single condition, just as the reader
// counts them later.
void TTimeSeriesPreprocessor::ExpandFilter(core::Json& ANode, int32_t ADepth) {
  if (!ANode.is_object()) return;
  if (ADepth >= limits_.maxNestingDepth) {
    throw InvalidSQLQueryLimitException("The query's filter nests deeper than " +
                                        std::to_string(limits_.maxNestingDepth) + " levels");
  }
  if (ANode.contains("not")) {
    CountFilterTerms(filterTerms_, 1, limits_);
    ExpandFilter(ANode["not"], ADepth + 1);
    return;
  }
  const char* group = ANode.contains("and") ? "and" : ANode.contains("or") ? "or" : nullptr;
  CountFilterTerms(filterTerms_, 1, limits_);
  if (group != nullptr) {
    core::Json& items = ANode[group];
    if (items.is_array()) {
      for (core::Json& item : items) ExpandFilter(item, ADepth + 1);
    }
    return;
  }
  ReplaceFilter(ANode);
}

// Rewrites one condition. It must name a table and a field that the schema holds, even when it
// also carries an id, because date sensitivity is looked up by those names.
void TTimeSeriesPreprocessor::ReplaceFilter(core::Json& ANode) {
  std::string id = MemberString(ANode, "id");
  std::string alias = MemberString(ANode, "alias");
  const std::string field = MemberString(ANode, "field");
  const std::string table = MemberString(ANode, "table");
  const int32_t option = FilterOption(MemberString(ANode, "timeSeriesOption"));
  // The option is removed even when the condition is not expanded, so it does not remain in the
  // rewritten query.
  ANode.erase("timeSeriesOption");
  if (table.empty() || field.empty() || ExactSchemaField(*fDB, table, field) == nullptr) {
    throw InvalidSQLQueryFieldNotFoundInDBException("Field: " + field + " for table: " + table +
                                                    " not found in DB schema");
  }
  const bool expands = option != kNone && IsDateSensitive(*fDB, table, field);
  // An "and" or "or" becomes a group of one copy per period: the group
  // stands where the condition was, and every copy repeats its values and
  // macros.
  const size_t copies = expands && (option == kAnd || option == kOr) ? periods_.size() : 1;
  // The term already counted for this node stands for the group, so only the copies are added
  // here.
  if (copies > 1) CountFilterTerms(filterTerms_, copies, limits_);
  if (auto macros = ANode.find("macros"); macros != ANode.end() && macros->is_array()) {
    CheckMacroCount(macros->size(), limits_);
  }
  if (auto value = ANode.find("value"); value != ANode.end() && value->is_array()) {
    // Each copy repeats the list: 10 values over 4 periods count as 40.
    CountInValues(inValues_, static_cast<uint64_t>(value->size()) * copies, limits_);
  }
  if (!expands) return;
  if (id.empty()) id = field;
  if (alias.empty()) alias = field;
  RTimeSeriesSelectionField request{table, field, id, alias, option};
  // A field expanded in the selection lends its own id to the condition. If none has this id, the
  // condition may only use the plain field name, which is then queued for selection; any other id
  // refers to nothing and is refused.
  auto added = fTimeSeriesFieldsAdded.find(id);
  if (added != fTimeSeriesFieldsAdded.end()) {
    request = added->second;
    request.TimeSeriesFilterType = option;
  } else {
    if (id != field) throw InvalidSQLQueryAliasException(id);
    QueueForSelection(request);
  }
  // Copies the whole condition and changes its id only. The node itself must therefore stay
  // untouched until the last copy has been made.
  auto copy = [&](size_t APeriod) {
    core::Json one = ANode;
    one["id"] = request.ID + Suffix(APeriod);
    return one;
  };
  if (option == kFirst) {
    ANode = copy(0);
  } else if (option == kLast) {
    ANode = copy(periods_.size() - 1);
  } else {
    core::Json items = core::Json::array();
    for (size_t k = 0; k < periods_.size(); ++k) items.push_back(copy(k));
    ANode = core::Json{{option == kAnd ? "and" : "or", std::move(items)}};
  }
}

// Keeps one queued entry per field and widens its periods as further conditions ask for more.
// "first" and "last" together become both, and "and" or "or" replaces either with all periods. A
// narrower request never shrinks an entry.
void TTimeSeriesPreprocessor::QueueForSelection(const RTimeSeriesSelectionField& AField) {
  auto known = fFieldsToAddToSelection.find(AField.Field);
  if (known == fFieldsToAddToSelection.end()) {
    // The size before the insertion is the index of the new entry. An index stays valid when the
    // vector grows, where a pointer would not.
    fFieldsToAddToSelection[AField.Field] = FFieldsToAddToSelectionList.size();
    FFieldsToAddToSelectionList.push_back(AField);
    return;
  }
  RTimeSeriesSelectionField& entry = FFieldsToAddToSelectionList[known->second];
  const int32_t was = entry.TimeSeriesFilterType;
  const int32_t now = AField.TimeSeriesFilterType;
  if ((was == kFirst && now == kLast) || (was == kLast && now == kFirst)) {
    entry.TimeSeriesFilterType = kFirstAndLast;
  } else if ((now == kAnd || now == kOr) && (was == kFirst || was == kLast || was == kFirstAndLast)) {
    entry = AField;
  }
}

namespace {

// The first select object of the table, depth first through "tables".
core::Json* FindSelect(core::Json& ASelect, const std::string& ATable) {
  if (!ASelect.is_object()) return nullptr;
  if (MemberString(ASelect, "table") == ATable) return &ASelect;
  auto tables = ASelect.find("tables");
  if (tables == ASelect.end() || !tables->is_array()) return nullptr;
  for (core::Json& joined : *tables) {
    if (core::Json* found = FindSelect(joined, ATable)) return found;
  }
  return nullptr;
}

// Refuses a field of the request that carries the id the id filter is
// written on: the reader keeps the first field of an id, so the request's
// would take the filter over from the root table's id.
void RefuseRootIdField(const core::Json& ASelect, int32_t ADepth) {
  // Entries of "fields" are searched in depth too, since a multi-value field can list fields of
  // its own.
  if (!ASelect.is_object() || ADepth > kMaxSelectWalk) return;
  for (const char* key : {"fields", "tables"}) {
    auto list = ASelect.find(key);
    if (list == ASelect.end() || !list->is_array()) continue;
    for (const core::Json& entry : *list) {
      if (entry.is_object() && MemberString(entry, "id") == kRootIdField) {
        throw InvalidSQLQueryAliasException(std::string("The field id ") + kRootIdField +
                                            " is reserved");
      }
      RefuseRootIdField(entry, ADepth + 1);
    }
  }
}

}  // namespace

// Adds the period fields that conditions need but the request did not select. The table must
// already be part of the query, and its first select object receives them.
void TTimeSeriesPreprocessor::AddFilterFieldsToSelection(core::Json& ASelect) {
  for (const RTimeSeriesSelectionField& entry : FFieldsToAddToSelectionList) {
    core::Json* select = FindSelect(ASelect, entry.Table);
    if (select == nullptr) {
      throw InvalidSQLQueryTableNotAddedToSelection("Table: " + entry.Table +
                                                    " has not been added to selection");
    }
    // Indexing creates a null member when there is none, and the next line turns anything that is
    // not an array into an empty one.
    core::Json& fields = (*select)["fields"];
    if (!fields.is_array()) fields = core::Json::array();
    const size_t last = periods_.size() - 1;
    // The periods whose fields are added, counted before they are built.
    std::vector<size_t> added;
    switch (entry.TimeSeriesFilterType) {
      case kFirst:
        added = {0};
        break;
      case kLast:
        added = {last};
        break;
      case kFirstAndLast:
        // In a run of one period the first is also the last, and adding it twice would give two
        // fields the same id.
        added = last > 0 ? std::vector<size_t>{0, last} : std::vector<size_t>{0};
        break;
      default:
        for (size_t k = 0; k <= last; ++k) added.push_back(k);
        break;
    }
    CountFields(fields_, added.size(), limits_);
    for (size_t k : added) fields.push_back(PeriodField(entry, k));
  }
}

// The conditions added here carry an id but no table, and the time-series pass refuses such
// conditions. A query with a time series must therefore go through that pass first.
void TIdPreprocessor::DoPreprocess(core::Json& AJSONObject) {
  auto select = AJSONObject.find("select");
  if (select == AJSONObject.end() || !select->is_object()) return;
  // This must come before the field is added, or the check would find the pass's own entry. For
  // the same reason a second run on the same query is refused.
  RefuseRootIdField(*select, 0);
  const std::string table = MemberString(*select, "table");
  schema::TTableInfo* info = ExactSchemaTable(*fDB, table);
  if (info == nullptr) {
    throw InvalidSQLQueryTableNotFoundInDBException("Table: " + table + " not found in database");
  }
  core::Json& fields = (*select)["fields"];
  if (!fields.is_array()) fields = core::Json::array();
  fields.push_back(
      core::Json{{"field", info->IDFieldName()}, {"id", kRootIdField}, {"hideFromOutput", true}});
  core::Json filter;
  if (!FIds.empty()) {
    filter = core::Json{{"id", kRootIdField}, {"operator", "in"}, {"value", FIds}};
  } else {
    // Without ids the result must be empty, not unfiltered: no value is both blank and not blank,
    // so the pair matches no row.
    filter = core::Json{{"and", core::Json::array({core::Json{{"id", kRootIdField}, {"operator", "blank"}},
                                                   core::Json{{"id", kRootIdField}, {"operator", "not blank"}}})}};
  }
  TSqlFilterAndMerger().Merge(AJSONObject, core::Json{{"filter", std::move(filter)}});
}

}  // namespace kov::structsql
