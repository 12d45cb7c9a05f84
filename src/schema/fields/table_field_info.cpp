/*
 * Implements the stored column: its security rules, the checks of a value or a history against
 * them, its list of writable defaults and its versioned stream form. Rules go into one collection
 * for the column itself and one for each foreign table; FieldDataEligable applies the column's own
 * after the mandatory and table tests. WriteForm and ReadForm walk the same fields in the same
 * order, with the form's version deciding which are present. User rights and the multi-value flag
 * are atomics, so reading them needs no lock. SetFieldDefaultsEvaluator has to be called before
 * GetDefaultValue is used.
 */
#include "schema/fields/table_field_info.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "schema/fields/field_data_eligibility.h"
#include "schema/fields/field_value.h"
#include "schema/memberwise_copy.h"
#include "schema/object_lock.h"
#include "schema/records/field_buffer.h"
#include "schema/security_sets.h"
#include "schema/stream_form.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::schema {

namespace {

// One evaluator serves the columns of the whole process. It is not owned here, so it must outlive
// its use, and the pointer is plain, so it should be set before other threads ask for defaults.
IFieldDefaultsEvaluator* defaultsEvaluator = nullptr;

// Gives a value rule the value it grants on, in the column's binary form,
// so that it matches rows without its formula being worked out again (as
// it is only while the structure is shared). A value that is no value of
// the column (a formula that found nothing, text in a number column)
// leaves the rule without data: it then matches no row.
void HoldRuleValue(TFieldValueSecurity& rule, const std::string& Value) {
  // Declared outside the try block because the padding and SetData below still need it.
  std::vector<uint8_t> buffer;
  try {
    buffer = FieldBufferOf(rule.FieldType(), core::Variant(Value), rule.DataSize());
  } catch (const kov::Exception&) {
    // The caller still adds the rule to its collection, so it goes on counting as a value rule
    // although it holds no data.
    return;
  }
  // SetData is told DataSize bytes, so a shorter buffer is filled up with zeros: 4 bytes for a
  // size of 10 gain six. A longer buffer is not cut. The inner max keeps a negative size from
  // turning into a huge size_t.
  buffer.resize(std::max(buffer.size(), static_cast<size_t>(std::max(rule.DataSize(), 0))), 0);
  rule.SetData(buffer.data(), rule.DataSize());
}

// Form versions at which the layout changed. A constant with Last in its name is the final version
// of an older layout and is compared with <=; the others are the first version of a newer one.
// They describe forms already written, so a new field needs a new number rather than a changed
// one.
constexpr int32_t kDefaultValueVersion = 5;
constexpr int32_t kMandatoryVersion = 21;
constexpr int32_t kMultiValueVersion = 53;
constexpr int32_t kLastSecondExplanationVersion = 61;
constexpr int32_t kLastUntypedRulesVersion = 60;
constexpr int32_t kCCDefaultVersion = 67;
constexpr int32_t kFieldMultiValueTypeVersion = 68;
constexpr int32_t kFormulaPrefixVersion = 75;
constexpr int32_t kCaseSensitiveDefaultsVersion = 83;
constexpr int32_t kAutoGenVersion = 85;
constexpr int32_t kHistoryDefaultsVersion = 86;
constexpr int32_t kDefaultListInFieldVersion = 100;
constexpr int32_t kCascadeVersion = 101;
constexpr int32_t kCharSetVersion = 121;
constexpr int32_t kIgnoreFlagsVersion = 122;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Replaces the evaluator for all columns at once; passing null makes GetDefaultValue throw again.
void SetFieldDefaultsEvaluator(IFieldDefaultsEvaluator* evaluator) {
  defaultsEvaluator = evaluator;
}

// Set before a line is added, so foreign tables are looked up without regard to case: rules added
// for "Orders" are also found as "ORDERS".
TTableFieldInfo::TTableFieldInfo() { fForeignSecurityList.SetCaseSensitive(false); }

KOV_COPIED_MEMBERWISE(TTableFieldInfo, 952);
// Atomics cannot be copied, so their values are loaded. The cached security defaults and their
// once flag are left out on purpose of the list: the copy builds its own on first request. A
// member added to the class must be added here too, or copies hold its initial value.
TTableFieldInfo::TTableFieldInfo(const TTableFieldInfo& other)
    : TFieldNumberInDataField(other),
      fOffset(other.fOffset),
      fMultiValueTable(other.fMultiValueTable),
      fHasMultiValueTable(other.fHasMultiValueTable.load()),
      fMultiValueLinkTable(other.fMultiValueLinkTable),
      fCascadeMVLTable(other.fCascadeMVLTable),
      fFieldUserSecurity(other.fFieldUserSecurity.load()),
      fFieldProductSecurity(other.fFieldProductSecurity),
      fForeignSecurityList(other.fForeignSecurityList),
      fHasLinkSecurity(other.fHasLinkSecurity),
      fFieldSecurityCollection(other.fFieldSecurityCollection),
      fDefaultType(other.fDefaultType),
      fCCDefaultType(other.fCCDefaultType),
      fMandatory(other.fMandatory),
      fMultiValue(other.fMultiValue),
      fDrivingFormulaPrefix(other.fDrivingFormulaPrefix),
      fHistoryDefaultType(other.fHistoryDefaultType),
      fHistoryDefaultDate(other.fHistoryDefaultDate),
      fHistoryDefaultTimeSeriesType(other.fHistoryDefaultTimeSeriesType),
      fHistoryDefaultOffset(other.fHistoryDefaultOffset),
      fHistoryDefaultValType(other.fHistoryDefaultValType),
      fHistoryDefaultID(other.fHistoryDefaultID),
      fHistoryDefaultDescr(other.fHistoryDefaultDescr),
      fHistoryDefaultField(other.fHistoryDefaultField),
      fCharSetID(other.fCharSetID),
      fCharSetMaxSizeBytes(other.fCharSetMaxSizeBytes),
      fCharSetMaxSizeChars(other.fCharSetMaxSizeChars),
      fIgnoreFromDumbedList(other.fIgnoreFromDumbedList),
      fIgnoreFromUpdate(other.fIgnoreFromUpdate) {
  // Links and value rules are owned through unique_ptr, so new ones are built from the old.
  // Changing a link of the copy then leaves the original alone.
  fLinks.reserve(other.fLinks.size());
  for (const auto& link : other.fLinks) fLinks.push_back(std::make_unique<TFieldLink>(*link));
  fSecurityFieldValues.reserve(other.fSecurityFieldValues.size());
  for (const auto& rule : other.fSecurityFieldValues)
    fSecurityFieldValues.push_back(std::make_unique<TFieldValueSecurity>(*rule));
  // The list's copy shares its collections: each is copied in its place.
  for (int32_t i = 0; i < fForeignSecurityList.Count(); ++i)
    if (const auto* rules = static_cast<const TFieldSecurityCollection*>(
            core::ListObjectAt(other.fForeignSecurityList, i)))
      fForeignSecurityList.PutObject(
          i, core::AsListObject(std::make_shared<TFieldSecurityCollection>(*rules)));
}

std::unique_ptr<TTableFieldInfo> TTableFieldInfo::Clone() const {
  // The copy constructor would cut a derived column down to its TTableFieldInfo part, so an object
  // of another exact type is refused instead.
  if (typeid(*this) != typeid(TTableFieldInfo))
    throw kov::Exception(ClassName() + " cannot be copied as a stored column");
  return std::unique_ptr<TTableFieldInfo>(new TTableFieldInfo(*this));
}

TTableFieldInfo::~TTableFieldInfo() = default;

// User rights and product rights are joined with AndSecurity, so a right held on one side alone is
// not enough.
core::TSecurity TTableFieldInfo::GetFieldSecurity() {
  return AndSecurity(GetFieldUserSecurity(), fFieldProductSecurity);
}

core::TSecurity TTableFieldInfo::GetFieldUserSecurity() {
  // The acquire pairs with the release in SetFieldUserSecurity.
  return fFieldUserSecurity.load(std::memory_order_acquire);
}

void TTableFieldInfo::SetFieldUserSecurity(core::TSecurity Value) {
  // WriteForm loads, masks and stores these rights under the same lock. Without the lock here, a
  // value set between its load and its store would be lost.
  ObjectLock lock(*this);
  fFieldUserSecurity.store(Value, std::memory_order_release);
}

std::string TTableFieldInfo::GetDefaultValue() {
  if (defaultsEvaluator == nullptr) throw kov::EAbstractError();
  return defaultsEvaluator->GetDefaultValue(*this);
}

// Hands back a copy made under the lock, since SetMultiValueTable may replace the string while the
// caller still reads it.
std::string TTableFieldInfo::GetMultiValueTable() { return LockedCopy(*this, fMultiValueTable); }

void TTableFieldInfo::SetMultiValueTable(std::string value) {
  ObjectLock lock(*this);
  fMultiValueTable = std::move(value);
  // Computed from the member, as the parameter has been moved from. Storing it under the same lock
  // keeps the flag true exactly when the name is not empty.
  fHasMultiValueTable.store(!fMultiValueTable.empty(), std::memory_order_release);
}

// Asked for every value a row block gives: read from the flag kept with the
// table name, without the lock.
bool TTableFieldInfo::IsLinkedMultiValueField() {
  return fHasMultiValueTable.load(std::memory_order_acquire);
}

// Links keep the order of the calls, and duplicates are not looked for. fHasLinkSecurity is left
// as it is, and FieldDataEligable looks at link rights only when that flag is set.
void TTableFieldInfo::AddLink(const std::string& LinkTable, const std::string& LinkField,
                              const std::string& LinkName, TLinkType linkType,
                              TLinkDeletionType ADeletionType) {
  fLinks.push_back(
      std::make_unique<TFieldLink>(LinkTable, LinkField, LinkName, linkType, ADeletionType));
}

// ---------------------------------------------------------------- value rules

std::unique_ptr<TFieldValueSecurity> TTableFieldInfo::NewRule(core::TSecurity Security,
                                                              const std::string& Formula) {
  // The rule takes the column's type and size as they are now, and HoldRuleValue converts by them.
  // Both therefore have to be set on the column before rules are added.
  auto rule = std::make_unique<TFieldValueSecurity>();
  rule->SetSecurity(Security);
  rule->SetDataSize(GetSize());
  rule->SetFieldType(fFieldType);
  rule->SetFormula(Formula);
  return rule;
}

// Null has two meanings: the table is not listed, or it is listed without a collection, as
// ReadForm may leave it.
TFieldSecurityCollection* TTableFieldInfo::ForeignSecurity(const std::string& TableName) const {
  const int32_t index = fForeignSecurityList.IndexOf(TableName);
  if (index < 0) return nullptr;
  return static_cast<TFieldSecurityCollection*>(core::ListObjectAt(fForeignSecurityList, index));
}

TFieldSecurityCollection& TTableFieldInfo::CollectionFor(const std::string& TableName) {
  if (TFieldSecurityCollection* found = ForeignSecurity(TableName)) return *found;
  auto collection = std::make_shared<TFieldSecurityCollection>();
  // Taken before the pointer is moved into the list. The list then keeps the object alive, so the
  // reference holds as long as the entry does.
  TFieldSecurityCollection& result = *collection;
  fForeignSecurityList.AddObject(TableName, core::AsListObject(std::move(collection)));
  return result;
}

// The rights in Security go into the rule and not into the default rights, so they count only for
// values the rule matches. Without a Value the rule carries just its formula; an empty string is
// still a Value and is converted like other text.
void TTableFieldInfo::AddSecurityValue(core::TSecurity Security,
                                       const std::optional<std::string>& Value,
                                       const std::string& Formula) {
  auto rule = NewRule(Security, Formula);
  if (Value) HoldRuleValue(*rule, *Value);
  fFieldSecurityCollection.AddSecurityFieldValue(rule);
  fFieldSecurityCollection.SetDefaultSecurity(
      OrSecurity(fFieldSecurityCollection.DefaultSecurity(), core::TSecurity()));
}

// Works as AddSecurityValue does, on the collection of ForeignTable, which is created if it is not
// there yet. The rule still takes this column's type and size.
void TTableFieldInfo::AddForeignSecurityValue(core::TSecurity Security,
                                              const std::optional<std::string>& Value,
                                              const std::string& ForeignTable,
                                              const std::string& Formula) {
  TFieldSecurityCollection& collection = CollectionFor(ForeignTable);
  auto rule = NewRule(Security, Formula);
  if (Value) HoldRuleValue(*rule, *Value);
  collection.AddSecurityFieldValue(rule);
  collection.SetDefaultSecurity(OrSecurity(collection.DefaultSecurity(), core::TSecurity()));
}

// Here the rights do enter the default rights, and so hold whatever the value. Repeated calls for
// one table add up through OrSecurity instead of replacing each other.
void TTableFieldInfo::AddDefaultForeignSecurity(core::TSecurity Security,
                                                const std::string& TableName) {
  TFieldSecurityCollection& collection = CollectionFor(TableName);
  collection.SetDefaultSecurity(OrSecurity(collection.DefaultSecurity(), Security));
}

bool TTableFieldInfo::LinkAllows(const TFieldLink& link, const void* Data,
                                 core::TSecurity Required) {
  if (Data == nullptr) return false;
  TTableStructure* structure = fTable ? fTable->OwningStructure() : nullptr;
  TTableInfo* linked = structure ? structure->GetTableInfo(link.LinkTable(), false) : nullptr;
  // A column outside a structure, or a link whose table is not found there, has no row rights to
  // ask for, so this link does not hold the value back.
  if (linked == nullptr) return true;
  // The value is taken as the linked row's id and read as a 4-byte integer, so Data must hold at
  // least four bytes.
  const core::Variant id = ReadFieldValue(core::ftInteger, Data, 4);
  ITableRecordAccess* access = linked->RecordAccess();
  core::TSecurity rights;
  // From here on a missing answer refuses: a null id, no record access, or no rights found for the
  // row. fTable cannot be null at this point, because linked was reached through it.
  if (id.IsNull() || access == nullptr ||
      !access->GetForeignSecurity(id.AsInteger(), fTable->TableName(), rights))
    return false;
  return SecurityContains(rights, Required);
}

// The tests run in order: mandatory, table rights, the column's own rights, link rights.
// ErrorString is filled for mandatory and column refusals but stays empty for table and link ones,
// so callers must go by the result and not by the text.
bool TTableFieldInfo::FieldDataEligable(const void* Data, core::TSecurity RequiredSecuritySet,
                                        std::string& ErrorString) {
  ErrorString.clear();
  if (GetMandatory()) {
    // The message is made only for a refusal: a field checked at every
    // write and post mostly passes.
    if (Data == nullptr || (fFieldType == core::ftString &&
                            core::VarToStr(ReadFieldValue(fFieldType, Data, GetSize())).empty())) {
      ErrorString = "Field " + Quoted(GetFieldDescription()) + " is mandatory and cannot be blank";
      return false;
    }
    if (fFieldType == core::ftInteger || fFieldType == core::ftFloat ||
        fFieldType == core::ftLargeint) {
      // The read size follows the type: 4 bytes for ftInteger, 8 for ftFloat and ftLargeint.
      const int32_t size = fFieldType == core::ftInteger ? 4 : 8;
      const core::Variant value = ReadFieldValue(fFieldType, Data, size);
      // Zero counts as not filled in: 0 is refused while -1 passes. A null value is not compared.
      if (!value.IsNull() && core::VarEqual(value, core::Variant(0))) {
        ErrorString = "Field " + Quoted(GetFieldDescription()) + " is mandatory and cannot be zero";
        return false;
      }
    }
  }
  const core::TSecurity tableSecurity = fTable ? fTable->TableSecurity() : core::TSecurity::All();
  // A request for exactly scNotSet gets past the table rights; the column's own rights below are
  // still tested.
  if (!SecurityContains(tableSecurity, RequiredSecuritySet) &&
      !(RequiredSecuritySet == core::TSecurity{core::scNotSet}))
    return false;

  // Default rights come first, and rules are tried only if those fall short, up to the first that
  // grants. One rule must hold all the required rights: if insert and update are asked for, a
  // matching rule with insert and another with update do not add up.
  bool result = SecurityContains(fFieldSecurityCollection.DefaultSecurity(), RequiredSecuritySet);
  for (int32_t i = 0; !result && i < fFieldSecurityCollection.GetSecurityValuesCount(); ++i) {
    const TFieldValueSecurity& rule = *fFieldSecurityCollection.GetSecurityFieldValue(i);
    // Rights are compared before the data, so MatchData runs only for rules that could grant the
    // request.
    result = SecurityContains(rule.Security(), RequiredSecuritySet) && rule.MatchData(Data, fTable);
  }
  if (!result) {
    ErrorString = "Field " + Quoted(GetFieldDescription()) +
                  " could not be set because of security restrictions";
    return false;
  }
  if (fHasLinkSecurity) {
    // One refusing link is enough to refuse the value; links without security are passed over.
    for (const auto& link : fLinks)
      if (link->HasSecurity() && !LinkAllows(*link, Data, RequiredSecuritySet)) return false;
  }
  return true;
}

// True means FieldDataEligable gives the same answer whatever the data, so one check can stand for
// many rows. The two must be kept in step: a new test there that reads Data needs its own return
// of false here.
bool EligibilityIgnoresData(TFieldInfo& AInfo, core::TSecurity ARequired) {
  TTableFieldInfo* column = AInfo.AsTableField();
  if (TQueryFieldInfo* query = AInfo.AsQueryField()) {
    // A query column's check is its stored column's, or none at all.
    column = query->TableFieldInfo();
    if (column == nullptr) return true;
  }
  // For a column of neither kind nothing is known about what its check reads, so the careful
  // answer is given.
  if (column == nullptr) return false;
  // As FieldDataEligable reads the value: for the mandatory tests, for the
  // value rules when the default rights fall short, and for the link rights.
  if (column->GetMandatory() || column->HasLinkSecurity()) return false;
  TFieldSecurityCollection& rules = column->FieldSecurityCollection();
  // With no rules there is nothing to match. With rules, the data matters only when the default
  // rights lack something in ARequired.
  return rules.GetSecurityValuesCount() == 0 ||
         SecurityContains(rules.DefaultSecurity(), ARequired);
}

// A history has no single value to match, so value rules and link rights are not consulted: a
// column that grants only through its rules refuses here. ErrorString is filled only for the
// mandatory refusal.
bool TTableFieldInfo::FieldHistoryEligable(const core::THistoryArray& HistoryArray,
                                           core::TSecurity RequiredSecuritySet,
                                           std::string& ErrorString) {
  ErrorString.clear();
  if (GetMandatory() && HistoryArray.empty()) {
    ErrorString =
        "History field " + Quoted(GetFieldDescription()) + " is mandatory and cannot be empty";
    return false;
  }
  const core::TSecurity tableSecurity = fTable ? fTable->TableSecurity() : core::TSecurity::All();
  return SecurityContains(tableSecurity, RequiredSecuritySet) &&
         SecurityContains(fFieldSecurityCollection.DefaultSecurity(), RequiredSecuritySet);
}

// Lists the values a user may write when rules alone permit writing. The list is also empty when
// the default rights already allow writing or the table forbids it, so an empty list does not tell
// which case holds.
std::shared_ptr<core::TStringList> TTableFieldInfo::BuildSecurityDefaults() {
  auto list = std::make_shared<core::TStringList>();
  list->SetSorted(true);
  // Two rules with the same text thus give one entry.
  list->SetDuplicates(core::dupIgnore);
  const core::TSecurity defaults = fFieldSecurityCollection.DefaultSecurity();
  const core::TSecurity tableSecurity = fTable ? fTable->TableSecurity() : core::TSecurity::All();
  auto writes = [](core::TSecurity s) {
    return s.Contains(core::scInsert) || s.Contains(core::scUpdate);
  };
  if (!writes(defaults) && writes(tableSecurity)) {
    for (int32_t i = 0; i < fFieldSecurityCollection.GetSecurityValuesCount(); ++i) {
      const TFieldValueSecurity& rule = *fFieldSecurityCollection.GetSecurityFieldValue(i);
      if (writes(rule.Security())) list->Add(rule.GetString(fTable));
    }
  }
  return list;
}

std::shared_ptr<const core::TStringList> TTableFieldInfo::GetSecurityDefaults() {
  // A formula rule's value depends on the user asking: such lists are not
  // shared between users.
  for (int32_t i = 0; i < fFieldSecurityCollection.GetSecurityValuesCount(); ++i)
    if (fFieldSecurityCollection.GetSecurityFieldValue(i)->isFormula())
      return BuildSecurityDefaults();
  // Built once and then shared as const, so rules added after the first call do not show in it. If
  // the building throws, call_once leaves the flag unset and the next call tries again.
  std::call_once(fSecurityDefaultsOnce, [this] { fSecurityDefaults = BuildSecurityDefaults(); });
  return fSecurityDefaults;
}

// ---------------------------------------------------------------- stream form

void TTableFieldInfo::WriteForm(FormWriter& w) {
  // The base part comes first, as in ReadForm. The fields are written without names, so a change
  // in order or in a version test must be made in both methods.
  TFieldInfo::WriteForm(w);
  const int32_t V = w.V();
  w.Int(fOffset);
  w.Int(fFieldNumber);
  {
    // One hold of the lock for the user rights and the multi-value table,
    // the table written from where it is kept rather than from a copy.
    ObjectLock lock(*this);
    // Writing a hidden column also changes the column: rights outside HiddenFieldSecurity are
    // removed from the stored value, and later callers of GetFieldUserSecurity see the reduced
    // set. The cast is needed because & yields an int.
    if (fHidden)
      fFieldUserSecurity.store(core::TSecurity::FromBits(static_cast<uint16_t>(
          fFieldUserSecurity.load().Bits() & HiddenFieldSecurity().Bits())));
    w.Security(fFieldUserSecurity.load());
    w.Security(fFieldProductSecurity);
    w.Bool(fHasLinkSecurity);
    w.Str(fMultiValueTable);
  }
  w.Str(fMultiValueLinkTable);
  w.Int(LinkCount());
  for (const auto& link : fLinks) link->WriteForm(w);
  w.Int(static_cast<int32_t>(fSecurityFieldValues.size()));
  for (const auto& rule : fSecurityFieldValues) rule->WriteForm(w);
  if (V >= kCaseSensitiveDefaultsVersion) w.Bool(GetCaseSensitiveDefaults());
  // Forms below version 100 carry the default list at this place; later ones do not have it here.
  if (V < kDefaultListInFieldVersion) WriteDefaultValues(w);
  if (V >= kFormulaPrefixVersion) w.Str(fDrivingFormulaPrefix);
  w.Int(fForeignSecurityList.Count());
  for (int32_t i = 0; i < fForeignSecurityList.Count(); ++i) {
    w.Str(fForeignSecurityList[i]);
    auto* collection =
        static_cast<TFieldSecurityCollection*>(core::ListObjectAt(fForeignSecurityList, i));
    // From version 73 a flag says whether a collection follows. An entry without one is written at
    // 73 as its name and false, but at 72 as its name and an empty collection, so the older form
    // cannot tell the two apart.
    if (V >= 73) w.Bool(collection != nullptr);
    if (collection != nullptr) {
      collection->WriteForm(w);
    } else if (V < 73) {
      TFieldSecurityCollection().WriteForm(w);  // every line carries one there
    }
  }
  fFieldSecurityCollection.WriteForm(w);
  if (V >= kDefaultValueVersion) {
    w.Str(fDefaultValue);
    w.Byte(fDefaultType);
  }
  if (V >= kMandatoryVersion) w.Bool(fMandatory);
  // The explanation stands here only in versions 53 to 61, both included; 52 and 62 have none at
  // this point.
  if (V >= kMultiValueVersion && V <= kLastSecondExplanationVersion) w.Str(fFieldExplanation);
  if (V >= kMultiValueVersion) w.Bool(fMultiValue);
  if (V >= kCCDefaultVersion) w.Byte(fCCDefaultType);
  if (V >= kHistoryDefaultsVersion) {
    w.Byte(fHistoryDefaultType);
    w.Double(fHistoryDefaultDate);
    w.Str(fHistoryDefaultTimeSeriesType);
    w.Int(fHistoryDefaultOffset);
    w.Byte(fHistoryDefaultValType);
    w.Int(fHistoryDefaultID);
    w.Str(fHistoryDefaultDescr);
    w.Str(fHistoryDefaultField);
  }
  if (V >= kCascadeVersion) w.Bool(fCascadeMVLTable);
  if (V >= kCharSetVersion) {
    w.Int(fCharSetID);
    w.Int(fCharSetMaxSizeBytes);
    w.Int(fCharSetMaxSizeChars);
  }
  if (V >= kIgnoreFlagsVersion) {
    w.Bool(fIgnoreFromDumbedList);
    w.Bool(fIgnoreFromUpdate);
  }
}

// Lists are replaced, but a field the form's version does not have keeps the value it held before:
// below version 21, for example, fMandatory is not touched. The method is therefore best used on a
// newly made column.
void TTableFieldInfo::ReadForm(FormReader& r) {
  // Comes first also because fFieldType is needed below to give a type to the rules of old forms.
  TFieldInfo::ReadForm(r);
  const int32_t V = r.V();
  fOffset = r.Int();
  fFieldNumber = r.Int();
  fFieldUserSecurity.store(r.Security());
  fFieldProductSecurity = r.Security();
  fHasLinkSecurity = r.Bool();
  std::string multiValueTable = r.Str();
  // Before version 68 a table name alone marks a history column: at 67 a name that is not empty
  // gives mv_History, while at 68 the type already held is kept.
  if (V < kFieldMultiValueTypeVersion && !multiValueTable.empty()) fMultivalueType = mv_History;
  // An unshared column is filled without taking the lock. Name and flag must still be set
  // together, as SetMultiValueTable does.
  if (r.Unshared()) {
    fMultiValueTable = std::move(multiValueTable);
    fHasMultiValueTable.store(!fMultiValueTable.empty(), std::memory_order_release);
  } else {
    SetMultiValueTable(std::move(multiValueTable));
  }
  fMultiValueLinkTable = r.Str();

  const int32_t links = r.Count(TFieldLink::MinFormSize(r), "links");
  fLinks.clear();
  for (int32_t i = 0; i < links; ++i) {
    // Lives for one pass of the loop, so it is closed before the next link is read, and also when
    // reading throws.
    FormReader::Nest nest(r);
    auto link = std::make_unique<TFieldLink>();
    link->ReadForm(r);
    // Added only once it has been read whole, so an exception leaves no half-read link in the
    // list.
    fLinks.push_back(std::move(link));
  }
  const int32_t rules = r.Count(TFieldValueSecurity::MinFormSize(), "value rules");
  fSecurityFieldValues.clear();
  for (int32_t i = 0; i < rules; ++i) {
    FormReader::Nest nest(r);
    auto rule = std::make_unique<TFieldValueSecurity>();
    rule->ReadForm(r);
    fSecurityFieldValues.push_back(std::move(rule));
  }
  if (V >= kCaseSensitiveDefaultsVersion) setCaseSensitiveDefaults(r.Bool());
  if (V < kDefaultListInFieldVersion) ReadDefaultValues(r);
  if (V >= kFormulaPrefixVersion) fDrivingFormulaPrefix = r.Str();

  const int32_t foreign = r.Count(r.LineSize(), "foreign rule lists");
  fForeignSecurityList.Clear();
  for (int32_t i = 0; i < foreign; ++i) {
    std::string table = r.Str();
    // Tells whether a collection follows the table name; it is the counterpart of the choice
    // WriteForm makes around version 73.
    if (r.LineFlag()) {
      FormReader::Nest nest(r);
      auto collection = std::make_shared<TFieldSecurityCollection>();
      collection->ReadForm(r);
      // Rules in forms up to version 60 come without a type of their own and take the column's.
      if (V <= kLastUntypedRulesVersion) collection->SetRulesFieldType(fFieldType);
      fForeignSecurityList.AddObject(table, core::AsListObject(std::move(collection)));
    } else {
      // The bare name is kept, so WriteForm can give the entry back; ForeignSecurity returns null
      // for it.
      fForeignSecurityList.Add(table);
    }
  }
  fFieldSecurityCollection.ReadForm(r);
  if (V <= kLastUntypedRulesVersion) fFieldSecurityCollection.SetRulesFieldType(fFieldType);

  if (V >= kDefaultValueVersion) {
    fDefaultValue = r.Str();
    // fdt_Use is passed as the highest ordinal, so a default type declared after it also needs a
    // change here. The other Ordinal calls below depend on the last member of their enums in the
    // same way.
    fDefaultType = static_cast<TFieldDefaultType>(r.Ordinal(fdt_Use, "default type"));
  }
  if (V >= kMandatoryVersion) fMandatory = r.Bool();
  if (V >= kMultiValueVersion && V <= kLastSecondExplanationVersion) fFieldExplanation = r.Str();
  if (V >= kMultiValueVersion) fMultiValue = r.Bool();
  if (V >= kCCDefaultVersion) {
    fCCDefaultType = static_cast<TCCDefaultType>(r.Ordinal(ccd_autoGen, "default kind"));
    // ccd_autoGen counts only from version 85 on: read from a form of version 84 it becomes
    // ccd_Normal.
    if (V < kAutoGenVersion && fCCDefaultType == ccd_autoGen) fCCDefaultType = ccd_Normal;
  }
  if (V >= kHistoryDefaultsVersion) {
    fHistoryDefaultType = static_cast<THDDateType>(r.Ordinal(HDDTOffset, "history date type"));
    fHistoryDefaultDate = r.Double();
    fHistoryDefaultTimeSeriesType = r.Str();
    fHistoryDefaultOffset = r.Int();
    fHistoryDefaultValType =
        static_cast<THDValueType>(r.Ordinal(HDVTDESCRField, "history value type"));
    fHistoryDefaultID = r.Int();
    fHistoryDefaultDescr = r.Str();
    fHistoryDefaultField = r.Str();
  }
  if (V >= kCascadeVersion) fCascadeMVLTable = r.Bool();
  if (V >= kCharSetVersion) {
    fCharSetID = r.Int();
    fCharSetMaxSizeBytes = r.Int();
    fCharSetMaxSizeChars = r.Int();
  }
  // In forms below version 122 both flags are absent, and the column keeps those it has.
  if (V >= kIgnoreFlagsVersion) {
    fIgnoreFromDumbedList = r.Bool();
    fIgnoreFromUpdate = r.Bool();
  }
}

}  // namespace kov::schema
