/*
 * Holds the default values of columns and decides which of them apply to a given row. Each listed
 * default may carry a logic formula. GetDrivingFields runs the formulas on dummy values to learn
 * which columns they read, and GetFilteredDefaultsList runs them on real values to pick the
 * defaults to offer. Callers supply those values as an array or through callbacks, and small
 * adapter classes reduce each form to one lookup by column name. Separately, a column's single
 * default text is parsed into a history date and value, or evaluated for the current user when it
 * starts with "=".
 */
#include "schema/fields/field_defaults.h"

#include <exception>
#include <limits>

#include "containers/quicksort.h"
#include "core/log/core_log.h"
#include "core/logic/logic_interpreter.h"
#include "core/objects/streamable.h"
#include "core/stream/slp_interaction.h"
#include "core/stream/stream_version.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "core/time/time_series.h"
#include "core/variant/currency.h"
#include "core/variant/variant_collection.h"
#include "core/variant/variant_text.h"
#include "platform/exception.h"
#include "platform/utf16.h"
#include "schema/record_settings.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::schema {
namespace {

// Formulas stored from this stream version on carry the prefix placeholder.
constexpr int32_t kPrefixedFormulaVersion = 93;
constexpr const char* kPrefixPlaceholder = "$PREFIX";

[[noreturn]] void AssertionFailure() { throw containers::EAssertionFailed("Assertion failure"); }

// Null when the entry has no object or one of another type; callers read that as a default without
// a condition.
TDefaultAcceptableFormula* FormulaAt(const core::TStringList& list, int32_t index) {
  return dynamic_cast<TDefaultAcceptableFormula*>(core::ListObjectAt(list, index));
}

core::TStringListObject NewFormula(std::string text) {
  return core::AsListObject(std::make_shared<TDefaultAcceptableFormula>(std::move(text)));
}

// A whole decimal (or "$"/"0x" hexadecimal) 32-bit integer.
bool TryTextToInt(const std::string& text, int32_t& result) {
  // Parsing goes through 64 bits so that the range can be checked before narrowing: 2147483648 is
  // refused instead of wrapping to a negative number. On failure result keeps its old value.
  int64_t value = 0;
  if (core::ParseVariantInteger(text, value) != core::TextNumber::Ok ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return false;
  result = static_cast<int32_t>(value);
  return true;
}

int32_t TextToInt(const std::string& text) {
  int32_t value = 0;
  if (!TryTextToInt(text, value)) throw Exception("'" + text + "' is not a valid integer value");
  return value;
}

// The text split at every ";" outside single-quoted parts.
std::vector<std::string> SplitOutsideQuotes(const std::string& text) {
  // Starts with one empty line, so even an empty text gives one part. The quotes stay in the
  // parts: "A=1;B='x;y'" gives "A=1" and "B='x;y'". A quote that is never closed keeps the rest of
  // the text in one part.
  std::vector<std::string> lines(1);
  bool quoted = false;
  for (char c : text) {
    if (c == '\'') quoted = !quoted;
    if (c == ';' && !quoted) {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

// The parts between commas, a run of commas separating once.
std::vector<std::string> SplitAtCommaRuns(const std::string& text) {
  // Empty parts are dropped, so later parts move up: "2015,,3" gives "2015" and "3", and the 3 is
  // then read as the second part.
  std::vector<std::string> parts;
  std::string current;
  for (char c : text) {
    if (c != ',') {
      current += c;
    } else if (!current.empty()) {
      parts.push_back(std::move(current));
      // A moved-from string has an unspecified content, so it is cleared before the next part is
      // collected.
      current.clear();
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

int32_t PartOr(const std::vector<std::string>& parts, size_t index, int32_t fallback) {
  // A part that is absent and a part that is not a 32-bit integer both give the fallback.
  int32_t value = fallback;
  if (index < parts.size() && TryTextToInt(parts[index], value)) return value;
  return fallback;
}

// Runs logic texts with a field-value callback. The interpreter turns a
// failing callback into a run error; the first such failure is kept and
// raised to the caller after the run, so lookup errors are not lost.
class FormulaRunner {
 public:
  explicit FormulaRunner(core::TGetFieldValueFunction fieldValue)
      : fieldValue_(std::move(fieldValue)) {}

  bool Run(const std::string& source) {
    // The interpreter is built at the first run and reused, so a column without formulas never
    // creates one. Its callback captures this runner's address, so the runner must stay where it
    // is once it has run.
    if (!interpreter_) {
      interpreter_ = core::CreateLogicInterpreter();
      interpreter_->SetGetFieldValueFn([this](const core::TStringList& path) {
        try {
          return fieldValue_(path);
        } catch (...) {
          // Only the first failure is kept, since later ones may merely follow from it. The
          // rethrow below lets the interpreter handle the failure in its own way.
          if (!failure_) failure_ = std::current_exception();
          throw;
        }
      });
    }
    interpreter_->SetSource(source);
    interpreter_->Execute();
    // The exchange empties failure_ before raising, so a caller that catches the error can run the
    // next formula without meeting the old one. The check comes before the result is read, because
    // a run whose lookup failed has no usable answer.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return interpreter_->GetBoolResult();
  }

 private:
  core::TGetFieldValueFunction fieldValue_;
  std::unique_ptr<core::ILogicInterpreter> interpreter_;
  std::exception_ptr failure_;
};

[[noreturn]] void CannotEvaluateLink(const std::string& element) {
  throw Exception("Couldn't evaluate link " + element);
}

TTableInfo* TableOf(TTableStructure* structure, const std::string& name,
                    const std::string& element) {
  // A missing structure and an unknown table name end the same way, in an exception naming the
  // path element, so callers can use the result without a null check.
  TTableInfo* table = structure != nullptr ? structure->GetTableInfo(name) : nullptr;
  if (table == nullptr) CannotEvaluateLink(element);
  return table;
}

bool IsOwnlineTable(const std::string& name) {
  for (const char* allowed : {"RES", "USR", "RESRES", "ORIGINATOR"})
    if (core::SameText(name, allowed)) return true;
  return false;
}

// Gives a placeholder of the column's type, so that a formula can be run when there is no record
// to read. Types not listed give null.
core::Variant DummyValueOf(core::TFieldType type) {
  switch (type) {
    case core::ftString:
    case core::ftWideString:
      return core::Variant("DummyString");
    case core::ftInteger:
      return core::Variant(int32_t{1});
    case core::ftFloat:
      return core::Variant(core::Currency::FromDouble(0.5));
    case core::ftDate:
      return core::Variant::Date(RecordLayerSettings().NowDate);
    case core::ftDateTime:
      return core::Variant::Date(core::LocalNow());
    default:
      return core::Variant::Null();
  }
}

}  // namespace

// ---------------------------------------------------------------- the list

void TFieldInfo::AddDefault(const std::string& DefaultVal,
                            const std::string& DefaultAcceptableFormula) {
  // Immutable defaults are left as they are, without an error.
  if (FImmutableDefaults) return;
  // A blank formula means the value always applies: the entry gets no formula object, and the
  // filter keeps such entries without running anything.
  if (core::Trim(DefaultAcceptableFormula).empty()) {
    fDefaultValues.Add(DefaultVal);
    return;
  }
  const int32_t index = fDefaultValues.IndexOf(DefaultVal);
  TDefaultAcceptableFormula* existing = index < 0 ? nullptr : FormulaAt(fDefaultValues, index);
  // From this version on, formulas given for one value are alternatives. Adding "X" with "A = 1"
  // and then with "B = 2" leaves a single entry "X" whose formula is "$PREFIXA = 1 OR $PREFIXB =
  // 2". Each alternative gets its own placeholder, so the column's prefix is later put before each
  // of them. A value listed without a formula takes the new one.
  if (core::StreamStructureVersion() >= kPrefixedFormulaVersion) {
    const std::string prefixed = kPrefixPlaceholder + DefaultAcceptableFormula;
    if (index < 0) {
      fDefaultValues.AddObject(DefaultVal, NewFormula(prefixed));
    } else if (existing != nullptr) {
      fDefaultValues.PutObject(index, NewFormula(existing->Formula() + " OR " + prefixed));
    } else {
      fDefaultValues.PutObject(index, NewFormula(prefixed));
    }
  } else if (index >= 0) {
    // Older schemas name each value once; a formula replaces the one before.
    fDefaultValues.PutObject(index, NewFormula(DefaultAcceptableFormula));
  }
}

bool TTableFieldInfo::FilteredDefaults() const {
  // Tells whether the offered defaults can depend on other columns. A driving prefix is enough
  // once the list has an entry; otherwise at least one entry needs a formula that is not empty.
  if (fDefaultValues.Count() == 0) return false;
  if (!fDrivingFormulaPrefix.empty()) return true;
  for (int32_t i = 0; i < fDefaultValues.Count(); ++i) {
    const TDefaultAcceptableFormula* formula = FormulaAt(fDefaultValues, i);
    if (formula != nullptr && !formula->Formula().empty()) return true;
  }
  return false;
}

std::string TTableFieldInfo::FormulaForEvaluation(const std::string& Formula) const {
  // Puts the column's prefix, followed by a space, in place of each placeholder. With the prefix
  // "P = 1 AND", "$PREFIXA = 2" becomes "P = 1 AND A = 2"; with an empty prefix only the space
  // remains. The search runs over the original formula and resumes after each placeholder, so
  // inserted text is never searched again.
  const std::string placeholder = kPrefixPlaceholder;
  const std::string replacement = fDrivingFormulaPrefix + " ";
  std::string result;
  size_t from = 0;
  for (size_t at = Formula.find(placeholder); at != std::string::npos;
       at = Formula.find(placeholder, from)) {
    result.append(Formula, from, at - from);
    result += replacement;
    from = at + placeholder.size();
  }
  result.append(Formula, from, std::string::npos);
  return result;
}

// ---------------------------------------------------------------- history defaults

void TTableFieldInfo::SetDefaultValue(const std::string& Value) {
  // The raw text is kept for every column, since GetDefaultValue reads it; only linked multi-value
  // columns also read it as "key=value" pairs. For example "YMD=2015,3,1;ID=7" sets the history
  // date to 1 March 2015 and the history value to ID 7.
  fDefaultValue = Value;
  if (!IsLinkedMultiValueField()) return;
  for (const std::string& line : SplitOutsideQuotes(Value)) {
    // The first "=" divides the pair, so the value itself may contain more of them. A part without
    // one is passed over.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    try {
      ApplyHistoryDefault(std::string(core::Trim(std::string_view(line).substr(0, eq))),
                          std::string(core::Trim(std::string_view(line).substr(eq + 1))));
    } catch (const std::exception&) {
      // A pair that does not convert is skipped; the others still apply.
    }
  }
}

void TTableFieldInfo::ApplyHistoryDefault(const std::string& Key, const std::string& Value) {
  // The keys fall into two independent groups: DATE, YMD, CURRENT, BASE and OFFSET decide the
  // date, the others decide the value. Within a group the pair applied last decides the kind. Keys
  // are compared without regard to case, and an unknown key changes nothing.
  if (core::SameText(Key, "DATE")) {
    fHistoryDefaultType = HDDTDate;
    fHistoryDefaultDate = core::Variant(Value).AsDate();
  } else if (core::SameText(Key, "YMD")) {
    const std::vector<std::string> parts = SplitAtCommaRuns(Value);
    // Missing or unreadable parts fall back to 2008, 1 and 1: "2015" means 1 January 2015, and
    // "2015,x,3" means 3 January 2015.
    const int32_t year = PartOr(parts, 0, 2008);
    const int32_t month = PartOr(parts, 1, 1);
    const int32_t day = PartOr(parts, 2, 1);
    core::TDateTime date = 0;
    // Parts can be valid integers and still make no date, as in "2015,2,30". That is logged rather
    // than raised, and leaves the column without a history date.
    if (core::TryEncodeDate(year, month, day, date)) {
      fHistoryDefaultDate = date;
      fHistoryDefaultType = HDDTDate;
    } else {
      auto part = [&parts](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
      core::Log("Unable to encode date when setting default value: (" + part(0) + ", " + part(1) +
                ", " + part(2) + ")");
      fHistoryDefaultType = HDDTNone;
    }
  } else if (core::SameText(Key, "CURRENT")) {
    fHistoryDefaultType = HDDTOffset;
    fHistoryDefaultTimeSeriesType = Value;
    // CURRENT resets the offset while BASE keeps it, so order matters: "BASE=M;OFFSET=-1" keeps
    // -1, but an OFFSET placed before CURRENT is lost.
    fHistoryDefaultOffset = 0;
  } else if (core::SameText(Key, "BASE")) {
    fHistoryDefaultType = HDDTOffset;
    fHistoryDefaultTimeSeriesType = Value;
  } else if (core::SameText(Key, "OFFSET")) {
    fHistoryDefaultType = HDDTOffset;
    fHistoryDefaultOffset = TextToInt(Value);
  } else if (core::SameText(Key, "ID")) {
    fHistoryDefaultValType = HDVTID;
    fHistoryDefaultID = TextToInt(Value);
  } else if (core::SameText(Key, "DESCR")) {
    fHistoryDefaultValType = HDVTDESCR;
    fHistoryDefaultDescr = Value;
  } else if (core::SameText(Key, "IDFIELD")) {
    fHistoryDefaultValType = HDVTIDField;
    fHistoryDefaultField = Value;
  } else if (core::SameText(Key, "DESCRFIELD")) {
    fHistoryDefaultValType = HDVTDESCRField;
    fHistoryDefaultField = Value;
  }
}

core::TDateTime TTableFieldInfo::GetHistoryDefaultDate() const {
  switch (fHistoryDefaultType) {
    case HDDTDate:
      return fHistoryDefaultDate;
    case HDDTOffset:
      // An offset default is worked out from the clock at each call, so the answer moves with
      // time; a fixed date does not. Without a history date the answer is 0.
      return core::BaseDate(core::LocalNow(), fHistoryDefaultTimeSeriesType, fHistoryDefaultOffset);
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- driving columns

core::Variant GetDummySLPValForTbl(const core::TStringList& FieldPath, TTableInfo* tbl,
                                   std::string& FirstField) {
  // Follows a field path through the table definitions alone, reading no record, and returns a
  // dummy value of the type the path ends in. All elements but the last lead from table to table;
  // the last names a column. FirstField receives the starting table's column that the path depends
  // on. It stays untouched for paths beginning with Ownline, CurrentUser or ORIGINAL and for the
  // lone ApplicationName, so these add no driving column.
  const int32_t count = FieldPath.Count();
  if (count == 0) AssertionFailure();
  if (count == 1 && core::SameText(FieldPath[0], "ApplicationName"))
    return core::Variant("DummyApp");
  TTableStructure* structure = tbl != nullptr ? tbl->OwningStructure() : nullptr;
  bool isSet = false;
  int32_t i = 0;
  while (i < count - 1) {
    const std::string& element = FieldPath[i];
    if (i == 0 && core::SameText(element, "Ownline")) {
      // Ownline needs a table name and a column after it. The walk continues at index 2: for
      // "Ownline", "RES", "X" the loop ends at once and X is looked up in RES.
      if (count < 3) throw Exception("Malformed Ownline not enough parameters");
      if (!IsOwnlineTable(FieldPath[1]))
        throw Exception("OWNLINE only allowed on RES, USR or RESRES table");
      tbl = TableOf(structure, FieldPath[1], FieldPath[1]);
      i = 2;
      continue;
    }
    if (i == 0 && core::SameText(element, "CurrentUser")) {
      tbl = TableOf(structure, "USR", element);
    } else if (!(i == 0 && core::SameText(element, "ORIGINAL"))) {
      if (tbl == nullptr) CannotEvaluateLink(element);
      bool matched = false;
      // The first column that fits the element wins. A link fits by its table name or its own
      // name; a multi-value column fits by its column name, and its table then replaces one found
      // through a link of the same column.
      for (int32_t f = 0; f < tbl->FieldCount() && !matched; ++f) {
        TTableFieldInfo& column = *tbl->Field(f);
        TTableInfo* next = nullptr;
        for (const auto& link : column.Links()) {
          if (core::SameText(link->LinkTable(), element) ||
              core::SameText(link->LinkName(), element)) {
            next = TableOf(structure, link->LinkTable(), element);
            matched = true;
            break;
          }
        }
        const std::string multiValueTable = column.GetMultiValueTable();
        if (!multiValueTable.empty() && core::SameText(column.FieldName(), element)) {
          next = TableOf(structure, multiValueTable, element);
          matched = true;
          // A linked multi-value column, or a filter with any number of parameters other than one,
          // can give several values. From then on the whole path yields a set, even if later steps
          // are single.
          const auto filter = FieldPath.ObjectAs<core::TFilterParams>(i);
          if (column.MultiValueType() == mv_Linked || (filter && filter->Params.size() != 1))
            isSet = true;
        }
        if (matched) {
          // Only the first step starts from the column's own table; columns met further along
          // belong to other tables and do not drive this one.
          if (i == 0) FirstField = column.FieldName();
          tbl = next;
        }
      }
      if (!matched) CannotEvaluateLink(element);
    }
    ++i;
  }
  const std::string& last = FieldPath[count - 1];
  TTableFieldInfo* column = tbl != nullptr ? tbl->GetFieldInfo(last) : nullptr;
  if (column == nullptr) throw Exception("field " + last + " does not exist");
  // A path of one element has no link step, so the column itself is the driving one.
  if (count == 1) FirstField = column->FieldName();
  core::Variant value = DummyValueOf(column->FieldType());
  if (!isSet) return value;
  core::Variant set = core::VarCollectionCreate();
  core::AddToSet(value, set);
  return set;
}

core::Variant TTableFieldInfo::AddDrivingField(const core::TStringList& FieldStrings) {
  // Runs as the field callback of the formulas in GetDrivingFields, which has already created
  // fDrivingFields and holds its lock, so it adds to the list without locking.
  std::string firstField;
  core::Variant result = GetDummySLPValForTbl(FieldStrings, fTable, firstField);
  if (!firstField.empty()) fDrivingFields->Add(firstField);
  return result;
}

const core::TStringList& TTableFieldInfo::GetDrivingFields() {
  // The lock covers the whole build, so a second thread waits and then gets the list the first one
  // built. The list is built once and then reused, and AddDefault does not renew it, so defaults
  // must be added before the first call.
  std::lock_guard lock(fDrivingFieldsLock);
  if (fDrivingFields) return *fDrivingFields;
  fDrivingFields = std::make_unique<core::TStringList>();
  // Sorted and without duplicates: a column read by several formulas appears once. This order is
  // also the one in which callers must pass their array of driving values.
  fDrivingFields->SetSorted(true);
  fDrivingFields->SetDuplicates(core::dupIgnore);
  FormulaRunner runner([this](const core::TStringList& path) { return AddDrivingField(path); });
  for (int32_t i = 0; i < fDefaultValues.Count(); ++i) {
    const TDefaultAcceptableFormula* formula = FormulaAt(fDefaultValues, i);
    // The result is ignored: the run serves only to have the formula ask for its fields, each
    // request being recorded by AddDrivingField.
    if (formula != nullptr) runner.Run(FormulaForEvaluation(formula->Formula()));
  }
  return *fDrivingFields;
}

// ---------------------------------------------------------------- filtering

void TTableFieldInfo::GetFilteredDefaultsList(std::unique_ptr<core::TStringList>& FillSL,
                                              const TSimpleFieldEvaluation& FieldEvalfn) {
  // An existing list is added to, not cleared, so a caller that reuses one gets the new defaults
  // after the old entries.
  if (!FillSL) FillSL = std::make_unique<core::TStringList>();
  TTFFComplexGetfieldSimpleWrapper wrapper(FieldEvalfn, fTable);
  // The callback refers to wrapper, which is declared first and so outlives the runner.
  FormulaRunner runner(
      [&wrapper](const core::TStringList& path) { return wrapper.GetFieldVal(path); });
  for (int32_t i = 0; i < fDefaultValues.Count(); ++i) {
    const TDefaultAcceptableFormula* formula = FormulaAt(fDefaultValues, i);
    // Defaults keep their list order, and a failed field lookup leaves through Run as an
    // exception, with the defaults accepted so far already in FillSL.
    if (formula == nullptr || runner.Run(FormulaForEvaluation(formula->Formula())))
      FillSL->Add(fDefaultValues[i]);
  }
}

void TTableFieldInfo::GetFilteredDefaultsList(std::unique_ptr<core::TStringList>& FillSL,
                                              const std::vector<core::Variant>& DrivingValsArray) {
  // The values are matched to the driving columns by position, so the array must have exactly one
  // value for each, in the order of GetDrivingFields.
  const TDFArrayLookup lookup(DrivingValsArray, GetDrivingFields());
  GetFilteredDefaultsList(FillSL, [&lookup](const std::string& name) { return lookup.Eval(name); });
}

void TTableFieldInfo::GetFilteredDefaultsList(std::unique_ptr<core::TStringList>& FillSL,
                                              TCPassedfieldEvaluation FieldEvalfn, void* Obj) {
  const TDFCEval eval(Obj, FieldEvalfn);
  GetFilteredDefaultsList(FillSL, [&eval](const std::string& name) { return eval.Eval(name); });
}

void TTableFieldInfo::GetFilteredDefaultsList(std::unique_ptr<core::TStringList>& FillSL,
                                              TCPCharfieldEvaluation FieldEvalfn,
                                              TDestructionProcedure FieldDeletionFn, void* Obj) {
  // Without a variant callback, a null text from FieldEvalfn means a null value.
  GetFilteredDefaultsList(FillSL, FieldEvalfn, FieldDeletionFn, nullptr, Obj);
}

void TTableFieldInfo::GetFilteredDefaultsList(std::unique_ptr<core::TStringList>& FillSL,
                                              TCPCharfieldEvaluation StrFieldEvalfn,
                                              TDestructionProcedure StrFieldDeletionFn,
                                              TCPassedOVfieldEvaluation OVFieldEvalfn, void* Obj) {
  const TDFCPCEval eval(Obj, StrFieldEvalfn, StrFieldDeletionFn, OVFieldEvalfn);
  GetFilteredDefaultsList(FillSL, [&eval](const std::string& name) { return eval.Eval(name); });
}

// ---------------------------------------------------------------- value sources

TTFFComplexGetfieldSimpleWrapper::TTFFComplexGetfieldSimpleWrapper(
    TSimpleFieldEvaluation simpleevalfn, TTableInfo* Tbl)
    : fSimpleFn(std::move(simpleevalfn)), fTbl(Tbl) {}

core::Variant TTFFComplexGetfieldSimpleWrapper::GetFieldVal(const core::TStringList& Fields) {
  if (Fields.Count() == 0) AssertionFailure();
  // A single name goes straight to the caller's function. A longer path is handed to the table,
  // which gets this same method as its way to read fields, so simple names it asks for still end
  // at the caller's function.
  if (Fields.Count() == 1) return fSimpleFn(Fields[0]);
  if (fTbl == nullptr) CannotEvaluateLink(Fields[0]);
  return fTbl->GetLinkedFieldValueAsVar(
      Fields, [this](const core::TStringList& path) { return GetFieldVal(path); });
}

TDFArrayLookup::TDFArrayLookup(const std::vector<core::Variant>& DFArray,
                               const core::TStringList& DFList)
    : fDFArray(DFArray), fDFList(DFList) {
  // Checked up front, so that the index found by Eval is always within the array.
  if (static_cast<int64_t>(DFArray.size()) != DFList.Count()) AssertionFailure();
}

core::Variant TDFArrayLookup::Eval(const std::string& fieldName) const {
  const int32_t index = fDFList.IndexOf(fieldName);
  if (index < 0) throw Exception("Field requested in default evaluation was not known about");
  return fDFArray[static_cast<size_t>(index)];
}

TDFCEval::TDFCEval(void* obj, TCPassedfieldEvaluation FieldEvalfn)
    : fobj(obj), fFieldEvalfn(FieldEvalfn) {}

core::Variant TDFCEval::Eval(const std::string& fieldName) const {
  // The UTF-16 name lives only until this method returns; the callback must not keep the pointer.
  const std::u16string name = kov::ToUtf16(fieldName);
  return fFieldEvalfn(fobj, name.c_str());
}

TDFCPCEval::TDFCPCEval(void* obj, TCPCharfieldEvaluation FieldEvalfn,
                       TDestructionProcedure FieldDeletionfn,
                       TCPassedOVfieldEvaluation OVFieldEvalFn)
    : fobj(obj),
      fFieldEvalfn(FieldEvalfn),
      fFieldDeletionfn(FieldDeletionfn),
      fOVFieldEvalFn(OVFieldEvalFn) {}

core::Variant TDFCPCEval::Eval(const std::string& fieldName) const {
  const std::u16string name = kov::ToUtf16(fieldName);
  const char16_t* text = fFieldEvalfn(fobj, name.c_str());
  // Null means that there is no text, and the variant callback is then asked if there is one. An
  // empty text that is not null counts as a value and does not reach it.
  if (text == nullptr) {
    if (fOVFieldEvalFn != nullptr) return fOVFieldEvalFn(fobj, name.c_str());
    return core::Variant::Null();
  }
  // The text belongs to the caller's side: it goes back whatever happens.
  struct Release {
    TDestructionProcedure fn;
    const char16_t* text;
    ~Release() {
      if (fn != nullptr) fn(text);
    }
  } release{fFieldDeletionfn, text};
  // The returned variant is built before release is destroyed, so the text is still valid while it
  // is converted.
  return core::Variant(kov::FromUtf16(text));
}

// ---------------------------------------------------------------- "=" defaults

std::string TFieldDefaultValueEvaluator::GetDefaultValue(TTableFieldInfo& Field) {
  const std::string& text = Field.RawDefaultValue();
  // Text without a leading "=" is the default itself. Otherwise the rest is evaluated against the
  // current user's record in USR: "=X" evaluates "X". No table structure, no USR table, an
  // evaluation that reports false and a standard exception all give an empty default, so a bad
  // expression does not stop the caller.
  if (text.empty() || text[0] != '=') return text;
  try {
    TTableInfo* table = Field.Table();
    TTableStructure* structure = table != nullptr ? table->OwningStructure() : nullptr;
    TTableInfo* users = structure != nullptr ? structure->GetTableInfo("USR") : nullptr;
    if (users == nullptr) return std::string();
    core::Variant value;
    if (!fUserRecords.EvaluateForCurrentUser(*users, text.substr(1), value)) return std::string();
    return core::VarToStr(value);
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace kov::schema
