// The attribute updater's stores and its staging: every edit, request,
// approval and rejection passes the skill views' logic of the session's
// user before it joins the store.

#include "database/attributes/attribute_updater.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "core/stream/tag_array.h"
#include "core/text/ascii_case.h"
#include "core/time/date_time.h"
#include "database/attributes/attribute_view.h"
#include "database/attributes/session_catalogue.h"
#include "database/attributes/skill_logic.h"
#include "database/security/attribute_properties.h"
#include "database/security/skill_value_rights.h"
#include "schema/security_violation.h"

namespace kov::database {

namespace {

RAttributeUpdateKey KeyOf(int32_t TblID, int32_t SetID, int32_t AttrID, int32_t FieldID) {
  return {TblID, SetID, AttrID, FieldID};
}

bool IsText(const core::Variant& Value) {
  const core::TVarType type = Value.VarType();
  return type == core::varString || type == core::varUString || type == core::varOleStr;
}

bool IsWholeVarType(core::TVarType type) {
  switch (type) {
    case core::varSmallint:
    case core::varInteger:
    case core::varShortInt:
    case core::varByte:
    case core::varWord:
    case core::varLongWord:
    case core::varInt64:
    case core::varUInt64:
      return true;
    default:
      return false;
  }
}

bool IsFractionVarType(core::TVarType type) {
  return type == core::varSingle || type == core::varDouble || type == core::varCurrency;
}

// The whole text is one number in the C locale: no blanks around it, no
// text after it, and finite. A fraction must be within a double's range; a
// whole number's digits past the 64-bit range still make a whole number,
// which the range check then refuses by its range.
bool IsNumberText(const std::string& text, bool Whole) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  if (Whole) {
    (void)std::strtoll(begin, &end, 10);
  } else {
    const double value = std::strtod(begin, &end);
    if (!std::isfinite(value)) return false;
  }
  return end != begin && *end == '\0' && (errno == 0 || (Whole && errno == ERANGE));
}

// The range of whole numbers a column (or field type) can hold.
struct TWholeRange {
  int64_t Low;
  int64_t High;
};
constexpr TWholeRange kSmallintRange{std::numeric_limits<int16_t>::min(),
                                     std::numeric_limits<int16_t>::max()};
constexpr TWholeRange kIntegerRange{std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<int32_t>::max()};
constexpr TWholeRange kLargeintRange{std::numeric_limits<int64_t>::min(),
                                     std::numeric_limits<int64_t>::max()};

bool IsWholeNumber(const core::Variant& Value) {
  if (IsText(Value)) return IsNumberText(Value.AsString(), true);
  if (IsWholeVarType(Value.VarType())) return true;
  if (!IsFractionVarType(Value.VarType())) return false;
  const double number = Value.AsDouble();
  return std::isfinite(number) && std::trunc(number) == number;
}

// A whole number (IsWholeNumber) within the range: a number that only reads
// as whole (1e300) would not survive the column it is stored in. Integers
// compare as integers: through a double 2^63 - 1 would round up to 2^63.
bool IsInRange(const core::Variant& Value, const TWholeRange& Range) {
  if (IsText(Value)) {
    errno = 0;
    const long long number = std::strtoll(Value.AsString().c_str(), nullptr, 10);
    return errno != ERANGE && number >= Range.Low && number <= Range.High;
  }
  if (Value.VarType() == core::varUInt64)
    return static_cast<uint64_t>(Value.RawInt()) <= static_cast<uint64_t>(Range.High);
  if (IsWholeVarType(Value.VarType())) {
    const int64_t number = Value.AsInt64();
    return number >= Range.Low && number <= Range.High;
  }
  // A fraction type holding a whole number; the smaller ranges are exact in
  // a double. The 64-bit ends are not: 2^63 is the first double past the
  // top, and -2^63 is also what every integer from -2^63 - 1024 to
  // -2^63 - 1 rounds to, so a double at either end may be a number the
  // field cannot hold and both ends are exclusive. -2^63 itself arrives as
  // an integer or as its text, which are compared exactly.
  const double number = Value.AsDouble();
  if (Range.High == kLargeintRange.High)
    return number > -9223372036854775808.0 && number < 9223372036854775808.0;
  return number >= static_cast<double>(Range.Low) && number <= static_cast<double>(Range.High);
}

// A whole number within the range, or the refusal saying which it is not.
void CheckWholeNumber(const core::Variant& Value, const TWholeRange& Range,
                      const Callback<void(const std::string&)>& Refuse) {
  if (!IsWholeNumber(Value))
    Refuse("must be a whole number");
  else if (!IsInRange(Value, Range))
    Refuse("must be a whole number from " + std::to_string(Range.Low) + " to " +
           std::to_string(Range.High));
}

bool IsNumber(const core::Variant& Value) {
  if (IsText(Value)) return IsNumberText(Value.AsString(), false);
  return IsWholeVarType(Value.VarType()) ||
         (IsFractionVarType(Value.VarType()) && std::isfinite(Value.AsDouble()));
}

// True or false as a Boolean, 1 or 0, or their texts.
bool IsBooleanValue(const core::Variant& Value) {
  if (Value.VarType() == core::varBoolean) return true;
  if (IsText(Value)) {
    const std::string text = Value.AsString();
    return text == "0" || text == "1" || core::SameText(text, "true") ||
           core::SameText(text, "false");
  }
  if (!IsWholeNumber(Value)) return false;
  const double number = Value.AsDouble();
  return number == 0 || number == 1;
}

// A date, a date-time number, or the invariant text of one.
bool IsDateValue(const core::Variant& Value) {
  if (Value.VarType() == core::varDate) return true;
  if (IsText(Value)) {
    core::TDateTime date = 0;
    return core::TryTextToDateTime(Value.AsString(), date);
  }
  return IsNumber(Value);
}

// A plain value must read as the type of its table's value column: stored
// as it came, text in a number or date column would be read back as
// nothing the field can hold and would fail every later comparison.
void CheckColumnType(core::TFieldType Type, const core::Variant& Value,
                     const Callback<void(const std::string&)>& Refuse) {
  switch (Type) {
    case core::ftSmallint: return CheckWholeNumber(Value, kSmallintRange, Refuse);
    case core::ftInteger: return CheckWholeNumber(Value, kIntegerRange, Refuse);
    case core::ftLargeint: return CheckWholeNumber(Value, kLargeintRange, Refuse);
    case core::ftFloat:
      if (!IsNumber(Value)) Refuse("must be a number");
      return;
    case core::ftBoolean:
      if (!IsBooleanValue(Value)) Refuse("must be true or false");
      return;
    case core::ftDate:
    case core::ftDateTime:
      if (!IsDateValue(Value)) Refuse("must be a date");
      return;
    default:
      return;
  }
}

// The value fits its field type: a tag value for the tag table, a file for
// the file table, plain values elsewhere of the value column's type (whole
// numbers for an "Integer" type too), each within the columns' sizes. Null
// (a clear) always fits.
void CheckValueKind(const RAttrFieldType& Type, const core::Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) return;
  auto refuse = [&](const std::string& why) {
    throw EAttributeValueInvalid("A value of the field type " + Type.TypeName + " " + why);
  };
  const bool tag = core::isTagVariant(Value), blob = core::isBlobVariant(Value);
  if ((Type.Table == "AVT") != tag) refuse(tag ? "cannot be a tag list" : "must be a tag list");
  if ((Type.Table == "AVB") != blob) refuse(blob ? "cannot be a file" : "must be a file");
  if (tag) {
    const auto data = std::dynamic_pointer_cast<core::TTagArrayData>(Value.CustomData());
    for (const core::RTagElement& element : data ? data->TagArray() : std::vector<core::RTagElement>())
      if (element.Tag.size() > kMaxAttributeValueText) refuse("has a tag that is too long");
    return;
  }
  if (blob) {
    const auto data = std::dynamic_pointer_cast<core::TBlobFileData>(Value.CustomData());
    if (data && data->DataAsString().size() > kMaxAttributeValueBytes) refuse("is too large");
    return;
  }
  const std::string text = core::VarToStr(Value);
  const bool longText = Type.Table == "AVC";
  if (text.size() > (longText ? kMaxAttributeValueBytes : kMaxAttributeValueText))
    refuse("is too long");
  if (core::SameText(Type.TypeName, "Integer")) CheckWholeNumber(Value, kIntegerRange, refuse);
  CheckColumnType(Type.FieldType, Value, refuse);
}

}  // namespace

bool AttributeUpdateChanged(const RAttributeUpdate& Update) {
  if (Update.Null || Update.IsApprove || Update.IsReject) return true;
  const core::Variant& before = Update.OriginalValue;
  const core::Variant& after = Update.Value;
  if (before.VarType() != after.VarType()) return true;
  if (core::isBlobVariant(after)) return core::BlobVariantChanged(after);
  if (core::isTagVariant(after))
    return core::GetTagStringRepresentation(before) != core::GetTagStringRepresentation(after);
  return !core::VarEqual(before, after);
}

// What one staging is about, as the catalogue knows it.
struct TAttributeUpdater::RStagingTarget {
  RAttr Attr;
  RAttrField Field;
  RAttributeSet Set;
};

TAttributeUpdater::TAttributeUpdater(TQ3Database& DB, std::string Tbl)
    : fDB(DB), fTbl(std::move(Tbl)) {}

TAttributeUpdater::~TAttributeUpdater() = default;

TAttributeCollection& TAttributeUpdater::Catalogue() const {
  return SessionAttributeCollection(fDB);
}

RAttributeUpdate TAttributeUpdater::NewEntry(int32_t TblID, int32_t SetID, int32_t AttrID,
                                             int32_t FieldID, int32_t FieldTypeID,
                                             const core::Variant& Value) {
  RAttributeUpdate entry;
  entry.TblID = TblID;
  entry.SetID = SetID;
  entry.AttrID = AttrID;
  entry.FieldID = FieldID;
  entry.FieldTypeID = FieldTypeID;
  entry.Value = Value;
  return entry;
}

RAttributeUpdate TAttributeUpdater::OriginalEntry(int32_t TblID, int32_t SetID, int32_t AttrID,
                                                  int32_t FieldID, int32_t FieldTypeID,
                                                  const core::Variant& Value, int32_t ID,
                                                  int32_t Changecount, double ChangeDate,
                                                  int32_t ATH_ID) {
  RAttributeUpdate entry = NewEntry(TblID, SetID, AttrID, FieldID, FieldTypeID, Value);
  entry.OriginalValue = Value;
  entry.BaseID = ID;
  entry.BaseChangeCount = Changecount;
  entry.Date = ChangeDate;
  entry.ATHID = ATH_ID;
  return entry;
}

void TAttributeUpdater::AddOriginalValue(int32_t TblID, int32_t SetID, int32_t AttrID,
                                         int32_t FieldID, int32_t FieldTypeID,
                                         const core::Variant& Value, int32_t ID,
                                         int32_t Changecount, double ChangeDate, int32_t ATH_ID) {
  UpdatesStore.Insert(OriginalEntry(TblID, SetID, AttrID, FieldID, FieldTypeID, Value, ID,
                                    Changecount, ChangeDate, ATH_ID),
                      true);
}

TAttributeUpdater::RStagingTarget TAttributeUpdater::LookUp(int32_t AttrID, int32_t FieldID,
                                                            int32_t FieldTypeID,
                                                            int32_t SetID) const {
  const TAttributeCollection& catalogue = Catalogue();
  RStagingTarget target;
  target.Attr = catalogue.GetAttr(AttrID);
  const RAttrClass attrClass = catalogue.GetAttrClass(target.Attr.AttrClass);
  bool found = false;
  for (const RAttrField& field : attrClass.fields)
    if (field.ID == FieldID) {
      target.Field = field;
      found = true;
      break;
    }
  if (!found) throw Exception("Unable to find Attribute Field");
  // The field type names the value table the writer uses: it must be the
  // field's own, whatever the caller says.
  if (target.Field.FieldType != FieldTypeID)
    throw EAttributeCatalogueError("The field type " + std::to_string(FieldTypeID) +
                                   " is not the type of the attribute field " +
                                   target.Field.Name);
  target.Set = SetOfTable(SetID);
  return target;
}

RAttributeSet TAttributeUpdater::SetOfTable(int32_t SetID) const {
  RAttributeSet set = Catalogue().GetAttrSet(SetID);
  if (set.Table != fTbl)
    throw EAttributeCatalogueError("The attribute set " + set.Name +
                                   " does not hold values of the table " + fTbl);
  return set;
}

void TAttributeUpdater::CheckSortOrder(int32_t TblID, int32_t SetID, int32_t AttrID,
                                       int32_t SortOrder) const {
  RStagingTarget target;
  target.Attr = Catalogue().GetAttr(AttrID);
  target.Set = SetOfTable(SetID);
  if (SortOrder < 0) throw EAttributeCatalogueError("A list position cannot be negative");
  RequireSkillVisible(Catalogue(), AttrID);
  if (target.Attr.ID < 0 || !RuleAllows(target, TblID, "Edit", nullptr, nullptr))
    throw schema::ESkillSecurityViolation("No permission to edit the skill " +
                                          target.Attr.Description);
}

bool TAttributeUpdater::RuleAllows(const RStagingTarget& Target, int32_t TblID,
                                   const std::string& View, const char* ValueKey,
                                   const core::Variant* Value) const {
  const std::string rule = Catalogue().getEnabledSLP(View);
  bool allowed = false;
  WithRecordDataset(fDB, fTbl, TblID, [&](schema::TQ3DataSet* ds) {
    TAttrPropertyWrapper wrapper(Target.Attr, Target.Set.Name, ds);
    if (Value != nullptr) wrapper.SetKeyVal(ValueKey, *Value);
    allowed = RunSkillLogic(rule, wrapper);
  });
  return allowed;
}

bool TAttributeUpdater::EditAllowed(const RStagingTarget& Target, int32_t TblID,
                                    const core::Variant& Value) const {
  if (Target.Attr.ID < 0) return false;
  std::string view = Target.Field.EditRule;
  if (view.empty()) view = Value.IsNull() && Catalogue().hasEnabledSLP("Delete") ? "Delete" : "Edit";
  return RuleAllows(Target, TblID, view, "Value", &Value);
}

bool TAttributeUpdater::RequestAllowed(const RStagingTarget& Target, int32_t TblID,
                                       const core::Variant& Value, bool IntoRequestSet) const {
  if (Target.Set.RequestSetID <= 0 && !IntoRequestSet) return true;
  if (Target.Attr.ID < 0) return false;
  const std::string view =
      Target.Field.RequestRule.empty() ? std::string("Request") : Target.Field.RequestRule;
  return RuleAllows(Target, TblID, view, "value", &Value);
}

RAttributeUpdate TAttributeUpdater::AddUpdate(int32_t TblID, int32_t SetID, int32_t AttrID,
                                              int32_t FieldID, int32_t FieldTypeID,
                                              const core::Variant& Value,
                                              const std::string& Note) {
  // Visibility first: the field and value errors name the skill's fields.
  RequireSkillVisible(Catalogue(), AttrID);
  const RStagingTarget target = LookUp(AttrID, FieldID, FieldTypeID, SetID);
  CheckValueKind(Catalogue().GetAttrFieldType(FieldTypeID), Value);
  RAttributeUpdate entry = NewEntry(TblID, SetID, AttrID, FieldID, FieldTypeID, Value);
  entry.Null = Value.IsNull();
  entry.Note = Note;
  bool isRequestSet = false;
  const TAttributeCollection& catalogue = Catalogue();
  for (int32_t i = 0; i < catalogue.Core()->GetAttrSetCount() && !isRequestSet; ++i)
    isRequestSet = catalogue.Core()->GetAttrSetInd(i).RequestSetID == SetID;
  // A value written straight into a request set is a request, whatever the
  // edit rule says: the request rule decides, or naming the request set
  // would get round it. A pending request goes only by its rejection or
  // approval (which need their own rules), never by a clear of the request
  // set. A clear cannot wait as a request either (a request set holds
  // values, and an approval moves a value), so a clear the user may not
  // make is refused.
  if (!isRequestSet && EditAllowed(target, TblID, Value)) {
    entry.IsRequest = false;
  } else {
    if (!(target.Set.RequestSetID > 0 || isRequestSet) || Value.IsNull() ||
        !RequestAllowed(target, TblID, Value, isRequestSet))
      throw schema::ESkillSecurityViolation("No permission to edit the skill " +
                                            target.Attr.Description);
    entry.IsRequest = target.Set.RequestSetID > 0;
  }
  InternalAddUpdate(entry, true);
  return entry;
}

RAttributeUpdate TAttributeUpdater::AddClear(int32_t TblID, int32_t SetID, int32_t AttrID,
                                             int32_t FieldID, int32_t FieldTypeID,
                                             bool AddIfNotPresent) {
  RAttributeUpdate present;
  if (!AddIfNotPresent && !GetAttributeUpdate(TblID, SetID, AttrID, FieldID, present))
    return RAttributeUpdate();
  return AddUpdate(TblID, SetID, AttrID, FieldID, FieldTypeID, core::Variant::Null(), "");
}

RAttributeUpdate TAttributeUpdater::ApproveUpdate(int32_t TblID, int32_t SetID, int32_t AttrID,
                                                  int32_t FieldID, int32_t FieldTypeID,
                                                  const std::string& Note) {
  return ApproveRejectUpdate(TblID, SetID, AttrID, FieldID, FieldTypeID, Note, false);
}

RAttributeUpdate TAttributeUpdater::RejectUpdate(int32_t TblID, int32_t SetID, int32_t AttrID,
                                                 int32_t FieldID, int32_t FieldTypeID,
                                                 const std::string& Note) {
  return ApproveRejectUpdate(TblID, SetID, AttrID, FieldID, FieldTypeID, Note, true);
}

RAttributeUpdate TAttributeUpdater::ApproveRejectUpdate(int32_t TblID, int32_t SetID,
                                                        int32_t AttrID, int32_t FieldID,
                                                        int32_t FieldTypeID,
                                                        const std::string& Note, bool IsReject) {
  RequireSkillVisible(Catalogue(), AttrID);
  const RStagingTarget target = LookUp(AttrID, FieldID, FieldTypeID, SetID);
  core::Variant requested;
  if (target.Set.RequestSetID <= 0 ||
      !GetValue(TblID, target.Set.RequestSetID, AttrID, FieldID, requested))
    throw EAttributeUpdatedGetValueException("Unable to get value");
  const bool approvalAllowed =
      target.Attr.ID >= 0 && RuleAllows(target, TblID, "Approve", nullptr, nullptr);
  const bool rejectionAllowed = IsReject && !approvalAllowed && target.Attr.ID >= 0 &&
                                Catalogue().hasEnabledSLP("Reject") &&
                                RuleAllows(target, TblID, "Reject", nullptr, nullptr);
  if (!approvalAllowed && !rejectionAllowed)
    throw schema::ESkillSecurityViolation("No permission to edit the skill " +
                                          target.Attr.Description);
  RAttributeUpdate entry = NewEntry(TblID, SetID, AttrID, FieldID, FieldTypeID, requested);
  entry.IsApprove = !IsReject;
  entry.IsReject = IsReject;
  entry.Note = Note;
  InternalAddUpdate(entry, true);
  return entry;
}

void TAttributeUpdater::InternalAddUpdate(RAttributeUpdate& Update, bool AddIfNotPresent) {
  const RAttributeUpdateKey key = TAUKP::GetElementKey(Update);
  RAttributeUpdate present;
  if (UpdatesStore.Get(key, present, containers::geEqualOnly)) {
    Update.OriginalValue = present.OriginalValue;
    Update.BaseID = present.BaseID;
    Update.BaseChangeCount = present.BaseChangeCount;
    Update.Date = present.Date;
    Update.ATHID = present.ATHID;
    Update.FieldTypeID = present.FieldTypeID;
    UpdatesStore.Delete(key);
    UpdatesStore.Insert(Update, true);
  } else if (AddIfNotPresent) {
    UpdatesStore.Insert(Update, true);
  }
}

bool TAttributeUpdater::GetValue(int32_t TblID, int32_t SetID, int32_t AttrID, int32_t FieldID,
                                 core::Variant& Value) const {
  RAttributeUpdate entry;
  if (!UpdatesStore.Get(KeyOf(TblID, SetID, AttrID, FieldID), entry, containers::geEqualOnly)) {
    Value = core::Variant::Null();
    return false;
  }
  Value = entry.Value;
  return true;
}

bool TAttributeUpdater::GetAttributeUpdate(int32_t TblID, int32_t SetID, int32_t AttrID,
                                           int32_t FieldID, RAttributeUpdate& Value) const {
  if (UpdatesStore.Get(KeyOf(TblID, SetID, AttrID, FieldID), Value, containers::geEqualOnly))
    return true;
  Value = RAttributeUpdate();
  return false;
}

TAttributeUpdateView TAttributeUpdater::GetView() { return UpdatesStore.GetView(); }

TAttributeSortOrderView TAttributeUpdater::GetSortOrderView() { return SortOrderStore.GetView(); }

void TAttributeUpdater::AddOriginalSortOrder(int32_t TblID, int32_t OwnerID, int32_t SetID,
                                             int32_t AttrID, int32_t SortOrder, int32_t ID,
                                             int32_t Changecount) {
  SortOrderStore.Insert(
      RAttributeSortOrder{TblID, OwnerID, SetID, AttrID, SortOrder, SortOrder, ID, Changecount},
      true);
}

void TAttributeUpdater::AddSortOrder(int32_t TblID, int32_t OwnerID, int32_t SetID,
                                     int32_t AttrID, int32_t SortOrder) {
  const RAttributeSortOrderKey key{TblID, OwnerID, SetID, AttrID};
  RAttributeSortOrder entry{TblID, OwnerID, SetID, AttrID, SortOrder, -1, 0, 0};
  RAttributeSortOrder present;
  if (SortOrderStore.Get(key, present, containers::geEqualOnly)) {
    entry.OriginalSortOrder = present.SortOrder;
    SortOrderStore.Delete(key);
  }
  SortOrderStore.Insert(entry, true);
}

bool TAttributeUpdater::GetSortOrder(int32_t TblID, int32_t OwnerID, int32_t SetID,
                                     int32_t AttrID, int32_t& SortOrder) const {
  RAttributeSortOrder entry;
  if (!SortOrderStore.Get({TblID, OwnerID, SetID, AttrID}, entry, containers::geEqualOnly))
    return false;
  SortOrder = entry.SortOrder;
  return true;
}

void TAttributeUpdater::RebuildUpdates(const Callback<void(RAttributeUpdate&)>& Change) {
  std::vector<RAttributeUpdate> entries;
  auto view = UpdatesStore.GetView();
  RAttributeUpdate entry;
  while (view->Next(entry)) entries.push_back(entry);
  UpdatesStore.clear();
  for (RAttributeUpdate& e : entries) {
    Change(e);
    UpdatesStore.Insert(std::move(e), true);
  }
}

void TAttributeUpdater::ReloadOriginals() {
  const std::vector<int32_t> loaded = std::move(fLoadedIDs);
  fLoadedIDs.clear();
  UpdatesStore.clear();
  SortOrderStore.clear();
  for (int32_t id : loaded) PopulateUpdates(id);
}

void TAttributeUpdater::ApplyUpdates() {
  RebuildUpdates([](RAttributeUpdate& e) { e.OriginalValue = e.Value; });
}

void TAttributeUpdater::CancelUpdates() {
  RebuildUpdates([](RAttributeUpdate& e) { e.Value = e.OriginalValue; });
}

void TAttributeUpdater::Clear() { UpdatesStore.clear(); }

void TAttributeUpdater::AdjustDummyID(int32_t DummyID, int32_t NewID) {
  fDummyID = DummyID;
  fNewID = NewID;
  RebuildUpdates([&](RAttributeUpdate& e) {
    if (e.TblID == DummyID) e.TblID = NewID;
  });
}

std::string TAttributeUpdater::GetHTMLBlobAttribute(int32_t, int32_t, int32_t, int32_t,
                                                    const std::string&) {
  return std::string();
}

std::string TAttributeUpdater::GetString(int32_t TblID, int32_t SetID, int32_t AttrID,
                                         int32_t FieldID) const {
  core::Variant value;
  if (!GetValue(TblID, SetID, AttrID, FieldID, value)) return std::string();
  const std::string text = core::isTagVariant(value) ? core::GetTagStringRepresentation(value)
                                                     : core::VarToStr(value);
  const TAttributeCollection& catalogue = Catalogue();
  RAttrField field;
  bool found = false;
  try {
    for (const RAttrField& f : catalogue.GetAttrClass(catalogue.GetAttr(AttrID).AttrClass).fields)
      if (f.ID == FieldID) {
        field = f;
        found = true;
      }
  } catch (const Exception&) {
    found = false;
  }
  if (!found || field.LevelsGroup <= 0) return text;
  const RLevelGroup group = catalogue.GetLevelGroup(field.LevelsGroup);
  if (group.Levels.empty()) return text;
  // Tag values rate by their first tag; a value that is no number rates
  // below every level.
  double rating = 0;
  try {
    rating = core::VarAsType(core::Variant(core::isTagVariant(value) ? text : core::VarToStr(value)),
                             core::varDouble)
                 .RawDouble();
  } catch (const Exception&) {
    rating = -1e300;
  }
  std::string nearest = group.Levels.front().Description;
  for (size_t i = 1; i < group.Levels.size() && group.Levels[i].Value <= rating; ++i)
    nearest = group.Levels[i].Description;
  return nearest.empty() ? text : nearest + " (" + text + ")";
}

}  // namespace kov::database
