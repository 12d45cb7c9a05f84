/*
 * Implements the behaviour shared by all columns and the forwarding done by columns of a query
 * result. The base class answers with neutral values through virtual methods, and its own sizes,
 * rights and formatting are built on those methods, so an override changes them too. Numeric
 * format and decimal places are worked out on first request and kept, with -1 meaning not known
 * yet. The stream form is a fixed sequence of members that grows with the version: the writer and
 * the reader must test the same versions in the same order, and a subclass adds its members after
 * those of the base.
 */
#include "schema/fields/field_info.h"

#include <algorithm>

#include "core/locale/code_pages.h"
#include "core/locale/locale_info.h"
#include "core/text/sql_text.h"
#include "core/text/string_utils.h"
#include "platform/utf16.h"
#include "schema/fields/table_field_info.h"
#include "schema/memberwise_copy.h"
#include "schema/security_sets.h"
#include "schema/stream_form.h"

namespace kov::schema {

namespace {

// Each constant is the first form version that carries the member. WriteForm and ReadForm share
// them, so a changed number moves both sides together but makes forms already written at the
// versions in between unreadable.
constexpr int32_t kPositionVersion = 53;
constexpr int32_t kSumTypeVersion = 56;
constexpr int32_t kHiddenVersion = 57;
constexpr int32_t kLinkTypeVersion = 59;
constexpr int32_t kExplanationVersion = 62;
constexpr int32_t kMultiValueTypeVersion = 68;
constexpr int32_t kCategoryVersion = 69;
constexpr int32_t kCopyByDefaultVersion = 76;
constexpr int32_t kNumericFormatVersion = 85;
constexpr int32_t kCharCountVersion = 87;
constexpr int32_t kDecimalDigitsVersion = 88;
constexpr int32_t kDefaultListVersion = 100;
// Before it, wide texts travel as 8-bit ones.
constexpr int32_t kWideTextVersion = 34;

}  // namespace

// Both arguments are changed in place. Time stamps and BCD are converted at every version, wide
// texts only for versions below 34, and those keep the size they came with.
void GetCompatibleTypeandSize(core::TFieldType& type, uint16_t& size, int32_t version) {
  if (type == core::ftTimeStamp) {
    type = core::ftDateTime;
    size = 8;
  } else if (type == core::ftBCD) {
    type = core::ftFloat;
    size = 8;
  } else if (version < kWideTextVersion) {
    if (type == core::ftWideString) type = core::ftString;
    if (type == core::ftWideMemo) type = core::ftMemo;
  }
}

// ---------------------------------------------------------------- formula

void TDefaultAcceptableFormula::WriteToStream(core::TStream& AStream) {
  FormWriter w(AStream);
  w.Str(fFormula);
}

void TDefaultAcceptableFormula::ReadFromStream(core::TStream& AStream) {
  FormReader r(AStream);
  fFormula = r.Str();
}

// ---------------------------------------------------------------- TFieldInfo

TFieldInfo::TFieldInfo() {
  // Values differing only in case count as the same default, so the list can end up shorter than
  // the number of values added to it.
  fDefaultValues.SetSorted(true);
  fDefaultValues.SetDuplicates(core::dupIgnore);
  fDefaultValues.SetCaseSensitive(false);
}

TFieldInfo::~TFieldInfo() = default;

KOV_COPIED_MEMBERWISE(TFieldInfo, 384);
// A member added to the class must be added here by hand, or copies start with its initial value.
// Atomics cannot be copied, hence the loads.
TFieldInfo::TFieldInfo(const TFieldInfo& other)
    : core::TStreamableObject(other),
      fFieldType(other.fFieldType),
      fFieldName(other.fFieldName),
      fSize(other.fSize),
      fComplexFieldType(other.fComplexFieldType),
      fFieldDescription(other.fFieldDescription),
      fDefaultValue(other.fDefaultValue),
      fFieldExplanation(other.fFieldExplanation),
      fPosition(other.fPosition.load()),
      fNaturalPosition(other.fNaturalPosition),
      fSumType(other.fSumType),
      fDoTotal(other.fDoTotal),
      fLinkType(other.fLinkType),
      fHidden(other.fHidden),
      fMultivalueType(other.fMultivalueType),
      fCategory(other.fCategory),
      fCopyByDefault(other.fCopyByDefault),
      fNumericFormattingID(other.fNumericFormattingID.load()),
      fDecimalDigits(other.fDecimalDigits.load()),
      fDefaultValues(other.fDefaultValues),
      FImmutableDefaults(other.FImmutableDefaults) {}

// The base accepts every value. The error text is cleared so that a message from an earlier check
// does not stay with the caller.
bool TFieldInfo::FieldDataEligable(const void*, core::TSecurity, std::string& ErrorString) {
  ErrorString.clear();
  return true;
}

bool TFieldInfo::FieldHistoryEligable(const core::THistoryArray&, core::TSecurity,
                                      std::string& ErrorString) {
  ErrorString.clear();
  return true;
}

// Both parts are virtual calls that give full rights here, so only a subclass or the hidden flag
// narrows the result.
core::TSecurity TFieldInfo::GetFieldSecurity() {
  core::TSecurity result = AndSecurity(GetFieldUserSecurity(), GetFieldProductSecurity());
  if (fHidden) result = AndSecurity(result, HiddenFieldSecurity());
  return result;
}

core::TSecurity TFieldInfo::GetFieldUserSecurity() { return core::TSecurity::All(); }
core::TSecurity TFieldInfo::GetFieldProductSecurity() { return core::TSecurity::All(); }
// The base has nowhere to keep rights: a value set here is dropped and the getters go on giving
// full rights.
void TFieldInfo::SetFieldUserSecurity(core::TSecurity) {}
void TFieldInfo::SetFieldProductSecurity(core::TSecurity) {}
std::string TFieldInfo::GetDefaultValue() { return std::string(); }
bool TFieldInfo::GetMandatory() { return false; }
std::string TFieldInfo::GetMultiValueTable() { return std::string(); }

// The larger code page decides, so the text fits in either form: 10 characters at 1 byte in one
// and 4 bytes in the other give 40. With no character count, or for another type, the declared
// size stands.
uint16_t TFieldInfo::GetSize() {
  const int32_t chars = GetCharSetMaxSizeChars();
  if (fFieldType == core::ftString && chars != 0) {
    const int64_t app = static_cast<int64_t>(chars) * core::MBPC(core::APPCP());
    const int64_t stored = static_cast<int64_t>(chars) * core::MBPC(core::StoredCP());
    return static_cast<uint16_t>(std::max(app, stored));
  }
  return fSize;
}

// Only wide texts are recalculated, at two bytes per UTF-16 unit: 20 characters give 40. An
// ftString column gives its declared size here, unlike in GetSize.
uint16_t TFieldInfo::GetDataSize() {
  const int32_t chars = GetCharSetMaxSizeChars();
  if (fFieldType == core::ftWideString && chars > 0) return static_cast<uint16_t>(chars * 2);
  return fSize;
}

int32_t TFieldInfo::GetCharSetMaxSizeBytes() { return 0; }
// Zero means that no character count is known, which makes GetSize and GetDataSize fall back to
// the declared size.
int32_t TFieldInfo::GetCharSetMaxSizeChars() { return 0; }
int32_t TFieldInfo::GetCharSetID() { return 0; }
void TFieldInfo::SetCharSetMaxSizeBytes(int32_t) {}
void TFieldInfo::SetCharSetMaxSizeChars(int32_t) {}
void TFieldInfo::SetCharSetID(int32_t) {}

// The length is counted in UTF-16 units, not bytes, to agree with the way MasterTable cuts the
// name.
bool TFieldInfo::IsDetailField() {
  return Utf16Length(fFieldName) >= 7 && core::StrIgnorePos("_ID", fFieldName, false, u'\'') > 0;
}

std::string TFieldInfo::MasterTable() {
  if (!IsDetailField())
    throw kov::Exception("Master table doesn't exist- field is not a detail field");
  // BKG_RES_ID has 10 units, so the cut starts at index 4 and takes RES. The check above
  // guarantees at least 7 units, which keeps the unsigned subtraction from wrapping.
  const std::u16string units = ToUtf16(fFieldName);
  return FromUtf16(std::u16string_view(units).substr(units.size() - 6, 3));
}

bool TFieldInfo::IsLinkedMultiValueField() {
  return fMultivalueType == mv_History || fMultivalueType == mv_Linked;
}

void TFieldInfo::SetFieldType(core::TFieldType Value) { fFieldType = Value; }

std::string TFieldInfo::GetFieldDescription() { return fFieldDescription.GetString(); }

void TFieldInfo::SetFieldDescription(const std::string& Value) {
  fFieldDescription.SetString(CurrentLanguageID(), core::Bracketsfixed(Value));
}

// No lock is needed: threads arriving together work out the same number from the type and store it
// twice. Once stored, the number stays even if the type is changed later. Percentage is never
// derived from a type; it has to be set or read from a stream.
int32_t TFieldInfo::getNumericFormattingID() {
  const int32_t stored = fNumericFormattingID.load();
  if (stored != -1) return stored;
  int32_t id = -1;
  switch (fFieldType) {
    case core::ftSmallint:
    case core::ftInteger:
    case core::ftWord:
    case core::ftLargeint:
      id = 1;
      break;
    case core::ftFloat:
      id = 2;
      break;
    case core::ftCurrency:
      id = 3;
      break;
    default:
      break;
  }
  fNumericFormattingID.store(id);
  return id;
}

std::string TFieldInfo::getNumericFormatting() {
  switch (getNumericFormattingID()) {
    case 1:
      return "Integer";
    case 2:
      return "Float";
    case 3:
      return "Currency";
    case 4:
      return "Percentage";
    default:
      return "Undefined";
  }
}

// Setting "Undefined" or an unknown name does not pin the column as unformatted: the -1 lets the
// type decide again, so an ftInteger column reports "Integer" at the next request.
void TFieldInfo::setNumericFormatting(const std::string& text) {
  int32_t id = -1;
  if (text == "Integer")
    id = 1;
  else if (text == "Float")
    id = 2;
  else if (text == "Currency")
    id = 3;
  else if (text == "Percentage")
    id = 4;
  fNumericFormattingID.store(id);
}

// Integer and undefined formats give 0, which is stored as well. A later change of format does not
// reset the stored digits, so the format has to be in place before the first request.
int32_t TFieldInfo::getDecimalDigits() {
  const int32_t stored = fDecimalDigits.load();
  if (stored != -1) return stored;
  int32_t digits = 0;
  switch (getNumericFormattingID()) {
    case 2:
    case 4:
      digits = core::CurrentLocale::GetDecimalPlaces();
      break;
    case 3:
      digits = core::CurrentLocale::GetCurrencyDecimalPlaces();
      break;
    default:
      break;
  }
  fDecimalDigits.store(digits);
  return digits;
}

// Below version 73 only the values are written and their formulas are left out. WriteForm gets
// here from version 100 on, where the flag is always present.
void TFieldInfo::WriteDefaultValues(FormWriter& w) const {
  w.Int(fDefaultValues.Count());
  for (int32_t i = 0; i < fDefaultValues.Count(); ++i) {
    w.Str(fDefaultValues[i]);
    if (w.V() < 73) continue;
    // The cast is unchecked: nothing but a TDefaultAcceptableFormula may be attached to a line of
    // this list.
    auto* formula = static_cast<TDefaultAcceptableFormula*>(core::ListObjectAt(fDefaultValues, i));
    w.Bool(formula != nullptr);
    if (formula != nullptr) w.Str(formula->Formula());
  }
}

// The list is not emptied first, so values read are added to those already held.
void TFieldInfo::ReadDefaultValues(FormReader& r) {
  const int32_t count = r.Count(r.LineSize(), "default values");
  for (int32_t i = 0; i < count; ++i) {
    std::string value = r.Str();
    // Lists of version 72 and before carry no formulas and no flag bytes.
    if (r.V() >= 73 && r.LineFlag()) {
      auto formula = std::make_shared<TDefaultAcceptableFormula>(r.Str());
      fDefaultValues.AddObject(value, core::AsListObject(std::move(formula)));
    } else {
      fDefaultValues.Add(value);
    }
  }
}

// Uses the declared size because GetSize depends on the code pages in force, and a different
// length would shift everything that follows in the stream.
void TFieldInfo::WriteDataToStream(const void* FieldData, core::TStream& AStream) const {
  AStream.WriteBuffer(FieldData, fSize);
}

void TFieldInfo::ReadDataFromStream(void* FieldData, core::TStream& AStream) const {
  AStream.ReadBuffer(FieldData, fSize);
}

void TFieldInfo::WriteComplexDataToStream(TComplexField* Data, core::TStream& AStream) const {
  FormWriter w(AStream);
  w.Bool(Data != nullptr);
  if (Data != nullptr) Data->WriteToStream(AStream);
}

void TFieldInfo::ReadComplexDataFromStream(std::unique_ptr<TComplexField>& Data,
                                           core::TStream& AStream) const {
  // The old object goes first and the new one is handed over only once fully read, so a failed
  // read leaves null and not a half-filled object.
  Data.reset();
  FormReader r(AStream);
  if (r.Ordinal(1, "object flag") == 0) return;
  auto object = std::make_unique<TComplexField>();
  // Through the reader, which leaves the stream after the flag.
  object->ReadFromStream(r.Stream());
  Data = std::move(object);
}

void TFieldInfo::WriteForm(FormWriter& w) {
  const int32_t V = w.V();
  // Works on copies, since the conversion alters its arguments and the column must keep its real
  // type.
  core::TFieldType type = fFieldType;
  uint16_t size = fSize;
  GetCompatibleTypeandSize(type, size, V);
  w.Byte(type);
  w.Word(size);
  fFieldDescription.WriteForm(w);
  w.Str(fFieldName);
  if (V >= kPositionVersion) w.Int(fPosition.load());
  if (V >= kSumTypeVersion) w.Byte(fSumType);
  if (V >= kHiddenVersion) w.Bool(fHidden);
  if (V >= kLinkTypeVersion) {
    w.Byte(fLinkType);
    w.Bool(fDoTotal);
  }
  if (V >= kExplanationVersion) w.Str(fFieldExplanation);
  if (V >= kMultiValueTypeVersion) w.Byte(fMultivalueType);
  if (V >= kCategoryVersion) w.Str(fCategory);
  if (V >= kCopyByDefaultVersion) w.Bool(fCopyByDefault);
  // The raw numbers are written, so a format nobody has asked for travels as -1 and the reading
  // side derives it itself.
  if (V >= kNumericFormatVersion) w.Int(fNumericFormattingID.load());
  if (V >= kCharCountVersion) w.Int(GetCharSetMaxSizeChars());
  if (V >= kDecimalDigitsVersion) w.Int(fDecimalDigits.load());
  if (V >= kDefaultListVersion) WriteDefaultValues(w);
}

// Members newer than the form keep what the object already held. A form of version 60, for
// instance, ends after the total flag, leaving explanation, category and the rest untouched.
// Converted types are not turned back: a time stamp returns as a date-time.
void TFieldInfo::ReadForm(FormReader& r) {
  const int32_t V = r.V();
  fFieldType = r.FieldType();
  fSize = r.Word();
  {
    FormReader::Nest nest(r);
    fFieldDescription.ReadForm(r);
  }
  fFieldName = r.Str();
  if (V >= kPositionVersion) fPosition.store(r.Int());
  // The first argument is the highest value accepted, so an enumerator added after the last one
  // must be put here too, as for the link and multi-value types below.
  if (V >= kSumTypeVersion) fSumType = static_cast<TFieldSumType>(r.Ordinal(stAverage, "sum type"));
  if (V >= kHiddenVersion) fHidden = r.Bool();
  if (V >= kLinkTypeVersion) {
    fLinkType = static_cast<TFieldlinkType>(r.Ordinal(ltURL, "field link type"));
    fDoTotal = r.Bool();
  }
  if (V >= kExplanationVersion) fFieldExplanation = r.Str();
  if (V >= kMultiValueTypeVersion)
    fMultivalueType = static_cast<TMultivalueType>(r.Ordinal(mv_Delimeted, "multi-value type"));
  if (V >= kCategoryVersion) fCategory = r.Str();
  if (V >= kCopyByDefaultVersion) fCopyByDefault = r.Bool();
  if (V >= kNumericFormatVersion) fNumericFormattingID.store(r.Int());
  // The base setter drops the number, but it must still be read to keep the stream in step.
  if (V >= kCharCountVersion) SetCharSetMaxSizeChars(r.Int());
  if (V >= kDecimalDigitsVersion) fDecimalDigits.store(r.Int());
  if (V >= kDefaultListVersion) ReadDefaultValues(r);
}

// The 3 is the type byte and the two-byte size. Members tied to a version are not counted, as the
// oldest forms lack them.
int64_t TFieldInfo::MinFormSize(const FormReader& r) { return 3 + 4 + r.StrSize(); }

void TFieldInfo::WriteToStream(core::TStream& AStream) { WriteFormTo(*this, AStream); }

void TFieldInfo::ReadFromStream(core::TStream& AStream) { ReadFormFrom(*this, AStream); }

// ---------------------------------------------------------------- query column

bool TQueryFieldInfo::FieldDataEligable(const void* Data, core::TSecurity RequiredSecuritySet,
                                        std::string& ErrorString) {
  // Without a stored column, as for a computed result, the base check applies and accepts the
  // value.
  if (fTableFieldInfo == nullptr)
    return TFieldInfo::FieldDataEligable(Data, RequiredSecuritySet, ErrorString);
  return fTableFieldInfo->FieldDataEligable(Data, RequiredSecuritySet, ErrorString);
}

bool TQueryFieldInfo::FieldHistoryEligable(const core::THistoryArray& HistoryArray,
                                           core::TSecurity RequiredSecuritySet,
                                           std::string& ErrorString) {
  if (fTableFieldInfo == nullptr)
    return TFieldInfo::FieldHistoryEligable(HistoryArray, RequiredSecuritySet, ErrorString);
  return fTableFieldInfo->FieldHistoryEligable(HistoryArray, RequiredSecuritySet, ErrorString);
}

std::string TQueryFieldInfo::GetDefaultValue() {
  return fTableFieldInfo ? fTableFieldInfo->RawDefaultValue() : std::string();
}
bool TQueryFieldInfo::GetMandatory() {
  return fTableFieldInfo ? fTableFieldInfo->GetMandatory() : false;
}
std::string TQueryFieldInfo::GetMultiValueTable() {
  return fTableFieldInfo ? fTableFieldInfo->GetMultiValueTable() : std::string();
}
// GetSize and GetDataSize of the base call this, so a query column takes its text length from the
// stored column.
int32_t TQueryFieldInfo::GetCharSetMaxSizeChars() {
  return fTableFieldInfo ? fTableFieldInfo->GetCharSetMaxSizeChars() : 0;
}
// The query column's own multi-value type is not consulted here.
bool TQueryFieldInfo::IsLinkedMultiValueField() {
  return fTableFieldInfo ? fTableFieldInfo->IsLinkedMultiValueField() : false;
}

void TQueryFieldInfo::WriteForm(FormWriter& w) {
  TFieldInfo::WriteForm(w);
  w.Int(fTableNumber);
  w.Int(fTableFieldNumber);
}

// The link to the stored column is not part of the form. Until SetTableFieldInfo is called, a
// newly read column gives the answers for having none.
void TQueryFieldInfo::ReadForm(FormReader& r) {
  TFieldInfo::ReadForm(r);
  fTableNumber = r.Int();
  fTableFieldNumber = r.Int();
}

}  // namespace kov::schema
