/*
 * Implements query parameters that pair a value with a field type, and the ordered collection that
 * owns them. A parameter gets its type either from the caller, through the constructor or a typed
 * setter, or from the first value of a recognised kind given to SetValue. The collection finds a
 * parameter by comparing a case-blind hash of the name first and the name itself second, so each
 * parameter's key must stay in step with its name. The non-const look-ups forward to the const
 * ones, which hold the logic.
 */
#include "core/db/params.h"

#include "containers/handlers.h"
#include "platform/pointer_list.h"

namespace kov::core {

namespace {

// The field type a parameter of unknown type takes from a value.
TFieldType FieldTypeOfValue(const Variant& value) {
  // Unsigned kinds move up to a type that can hold their whole range: a varWord of 65535 is past
  // the smallint limit of 32767, and a varLongWord can pass the 32-bit integer limit, so it
  // becomes a float.
  switch (value.BaseType()) {
    case varSmallint:
    case varShortInt:
    case varByte:
      return ftSmallint;
    case varWord:
    case varInteger:
      return ftInteger;
    case varCurrency:
      return ftBCD;
    case varLongWord:
    case varSingle:
    case varDouble:
      return ftFloat;
    case varDate:
      return ftDateTime;
    case varBoolean:
      return ftBoolean;
    case varString:
    case varOleStr:
      return ftString;
    case varUString:
      return ftWideString;
    case varInt64:
      return ftLargeint;
    // Empty and null values land here too, so the parameter stays untyped and a later value can
    // still settle its type.
    default:
      return ftUnknown;
  }
}

bool SameName(const std::string& a, const std::string& b) {
  return containers::CompareUtf16OrdinalNoCase(a, b) == 0;
}

}  // namespace

// ---------------------------------------------------------------- TParam

// Names that compare equal ignoring case decode to the same folded UTF-16
// units, and so hash alike.
int32_t TParam::NameKeyOf(const std::string& name) { return containers::HashUtf16(name, true); }

void TParam::SetValue(const Variant& value) {
  // Once set, the type sticks: an untyped parameter given the integer 5 becomes ftInteger, and a
  // string given afterwards changes the value but not the type.
  if (dataType_ == ftUnknown) dataType_ = FieldTypeOfValue(value);
  value_ = value;
}

// Unlike SetValue, the typed setters overwrite a type declared earlier.
void TParam::SetAsInteger(int32_t value) {
  dataType_ = ftInteger;
  value_ = Variant(value);
}

void TParam::SetAsString(const std::string& value) {
  dataType_ = ftString;
  value_ = Variant(value);
}

void TParam::SetAsWideString(const std::string& value) {
  dataType_ = ftWideString;
  value_ = Variant(value);
}

void TParam::SetAsFloat(double value) {
  dataType_ = ftFloat;
  value_ = Variant(value);
}

void TParam::SetAsBoolean(bool value) {
  dataType_ = ftBoolean;
  value_ = Variant(value);
}

// Stores the same date variant as SetAsDateTime; only the field type tells the two apart.
void TParam::SetAsDate(TDateTime value) {
  dataType_ = ftDate;
  value_ = Variant::Date(value);
}

void TParam::SetAsDateTime(TDateTime value) {
  dataType_ = ftDateTime;
  value_ = Variant::Date(value);
}

// ---------------------------------------------------------------- TParams

TParams::TParams(const TParams& other) { *this = other; }

TParams& TParams::operator=(const TParams& other) {
  if (this == &other) return *this;
  // The copies are built aside, so an exception while copying leaves the present content
  // untouched. Once they are moved in, references to the old parameters are dangling.
  std::vector<std::unique_ptr<TParam>> copy;
  copy.reserve(other.items_.size());
  for (const auto& p : other.items_) copy.push_back(std::make_unique<TParam>(*p));
  items_ = std::move(copy);
  return *this;
}

TParam& TParams::Items(int32_t index) {
  return const_cast<TParam&>(static_cast<const TParams&>(*this).Items(index));
}

const TParam& TParams::Items(int32_t index) const {
  // The negative test must come before the cast to size_t, which would turn -1 into a huge index.
  if (index < 0 || index >= Count())
    throw platform::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<size_t>(index)];
}

TParam& TParams::CreateParam(TFieldType fldType, const std::string& paramName,
                             TParamType paramType) {
  items_.push_back(std::make_unique<TParam>(paramName, fldType, paramType));
  return *items_.back();
}

TParam& TParams::CreateParam(TFieldType fldType, const std::string& paramName, int32_t nameKey,
                             TParamType paramType) {
  // The key is stored as given; with one that does not belong to the name, FindParam would pass
  // over this parameter.
  items_.push_back(std::make_unique<TParam>(paramName, nameKey, fldType, paramType));
  return *items_.back();
}

TParam* TParams::FindParam(const std::string& value) {
  return const_cast<TParam*>(static_cast<const TParams&>(*this).FindParam(value));
}

const TParam* TParams::FindParam(const std::string& value) const {
  // Statements with long ID lists hold a thousand parameters and look each
  // one up as it is added: the keys keep the scan to one integer compare
  // per parameter.
  const int32_t key = TParam::NameKeyOf(value);
  // Different names can share a key, so the name comparison decides. With duplicates the earliest
  // wins, and later ones can be reached only by index.
  for (const auto& p : items_)
    if (p->NameKey() == key && SameName(p->Name(), value)) return p.get();
  return nullptr;
}

TParam& TParams::ParamByName(const std::string& value) {
  return const_cast<TParam&>(static_cast<const TParams&>(*this).ParamByName(value));
}

const TParam& TParams::ParamByName(const std::string& value) const {
  if (const TParam* p = FindParam(value)) return *p;
  throw EDatabaseError("Parameter '" + value + "' not found");
}

}  // namespace kov::core
