/*
 * Ties security sets to column values and decides whether a given value meets a rule. A rule holds
 * either raw field bytes or a formula starting with '%', which is resolved through the table's
 * record access each time it is matched or shown. Raw bytes are decoded by ReadFieldValue, so a
 * rule's field type and data size must be set before use. The collection owns its rules and
 * streams them after a default security set and a count.
 */
#include "schema/fields/field_value_security.h"

#include <algorithm>
#include <cstring>

#include "schema/fields/field_value.h"
#include "schema/memberwise_copy.h"
#include "schema/record_settings.h"
#include "schema/security_sets.h"
#include "schema/stream_form.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"
#include "schema/text_compare.h"

namespace kov::schema {

namespace {
// Counts the live rules; atomic because rules may be created and destroyed on several threads.
std::atomic<int32_t> fieldSecCount{0};
constexpr int32_t kFormulaVersion = 52;
constexpr int32_t kRuleFieldTypeVersion = 61;
}  // namespace

int32_t FieldSecCount() { return fieldSecCount.load(); }

TFieldValueSecurity::TFieldValueSecurity() { ++fieldSecCount; }
TFieldValueSecurity::~TFieldValueSecurity() { --fieldSecCount; }

KOV_COPIED_MEMBERWISE(TFieldValueSecurity, 104);
// Copying does not run the default constructor, so the count is raised here too; otherwise the
// copy's destructor would lower it once too often. A new member must be added to this list by hand
// or copies will lose it.
TFieldValueSecurity::TFieldValueSecurity(const TFieldValueSecurity& other)
    : TQ3DSStreamableObject(other),
      fSecurityData(other.fSecurityData),
      fHasData(other.fHasData),
      fSecurity(other.fSecurity),
      fDataSize(other.fDataSize),
      fFormula(other.fFormula),
      fFieldType(other.fFieldType),
      fIsFormula(other.fIsFormula) {
  ++fieldSecCount;
}

// Leaves fDataSize alone, so the size has to be set separately. A size of 0 still counts as having
// data, unlike the state after ClearData.
void TFieldValueSecurity::SetData(const void* data, int32_t size) {
  // Two zero bytes after the value end a text of the column's full size.
  fSecurityData.assign(static_cast<size_t>(size) + 2, 0);
  if (size > 0) std::memcpy(fSecurityData.data(), data, static_cast<size_t>(size));
  fHasData = true;
}

void TFieldValueSecurity::ClearData() {
  fSecurityData.clear();
  fHasData = false;
}

// Without the SharedStructure setting a text such as "%RESID" is not treated as a formula, and the
// rule falls back to its stored bytes.
bool TFieldValueSecurity::isFormula() const {
  return RecordLayerSettings().SharedStructure && !fFormula.empty() && fFormula[0] == '%';
}

// "%RESID" and "%USRID" give the ids themselves, whatever their case. Another name is taken as a
// field: "%DEPT" reads DEPT from the user's record if USR has that field, else from the resource's
// record in RES or RESRES. Null means it could not be resolved.
core::Variant TFieldValueSecurity::FormulaValue(TTableInfo* Table) const {
  using core::Variant;
  ITableRecordAccess* access = Table != nullptr ? Table->RecordAccess() : nullptr;
  if (SameText(fFormula, "%RESID")) return access ? Variant(access->GetResID()) : Variant::Null();
  if (SameText(fFormula, "%USRID")) return access ? Variant(access->GetUserID()) : Variant::Null();
  if (access == nullptr || Table->OwningStructure() == nullptr) return Variant::Null();

  const std::string field = fFormula.substr(1);
  TTableStructure& structure = *Table->OwningStructure();
  // Returns the table only when it exists and has the field, so the callers can fall through from
  // one table to the next.
  auto hasField = [&](const char* name) -> TTableInfo* {
    TTableInfo* t = structure.GetTableInfo(name, false);
    return t != nullptr && t->GetFieldOrFunctionField(field, false) != nullptr ? t : nullptr;
  };
  // USR is asked first, so a field present in both USR and RES takes the user's value.
  TTableInfo* source = hasField("USR");
  int32_t id = 0;
  if (source != nullptr) {
    id = access->GetUserID();
  } else {
    source = hasField("RES");
    if (source == nullptr) source = hasField("RESRES");
    id = access->GetResID();
  }
  // The value is read through the source table's own record access, not the one that supplied the
  // id.
  ITableRecordAccess* sourceAccess = source != nullptr ? source->RecordAccess() : nullptr;
  Variant value;
  if (sourceAccess == nullptr || !sourceAccess->SecurityGetFieldValue(id, field, value))
    return Variant::Null();
  return value;
}

// An error while resolving or converting gives an empty string, so the text alone can't tell a
// failure from an empty value.
std::string TFieldValueSecurity::GetString(TTableInfo* Table) const {
  try {
    if (isFormula()) return core::VarToStr(FormulaValue(Table));
    return core::VarToStr(ReadFieldValue(fFieldType, GetData(), fDataSize));
  } catch (const kov::Exception&) {
    return std::string();
  }
}

// No size comes with CompareWith, so it must point to a field buffer of at least fDataSize bytes.
bool TFieldValueSecurity::MatchData(const void* CompareWith, TTableInfo* Table) const {
  if (CompareWith == nullptr) return false;
  if (isFormula()) {
    const core::Variant value = FormulaValue(Table);
    // An unresolved formula matches nothing, not even a column value that is Null as well.
    if (value.IsNull() || value.IsEmpty()) return false;
    const core::Variant held = ReadFieldValue(fFieldType, CompareWith, fDataSize);
    if (fFieldType == core::ftString) {
      // The whole text must be the formula's value: a column value that only
      // begins with it grants nothing.
      const std::string text = core::VarToStr(value);
      return !text.empty() && core::VarToStr(held) == text;
    }
    return !held.IsNull() && core::VarEqual(held, value);
  }
  // A rule without data (built while security is unified) matches nothing.
  if (!fHasData) return false;
  if (fFieldType == core::ftString) {
    // Decoding stops at the first zero byte, so leftovers behind the terminator don't matter:
    // "AB", 0, "x" equals "AB", 0, "y". A plain memcmp would tell them apart.
    return core::VarToStr(ReadFieldValue(core::ftString, CompareWith, fDataSize)) ==
           core::VarToStr(ReadFieldValue(core::ftString, GetData(), fDataSize));
  }
  return fDataSize <= 0 || std::memcmp(GetData(), CompareWith, static_cast<size_t>(fDataSize)) == 0;
}

void TFieldValueSecurity::WriteForm(FormWriter& w) const {
  w.Security(fSecurity);
  w.Int(fDataSize);
  // The flag is inverted: true means no data follows, though the size before it is written either
  // way.
  w.Bool(!fHasData);
  if (fHasData && fDataSize > 0) {
    // Held data is never shorter than the size it claims: SetData and the
    // reader size it, and a size changed later is capped here.
    const size_t have = fSecurityData.size();
    const size_t want = static_cast<size_t>(fDataSize);
    w.Stream().WriteBuffer(fSecurityData.data(), static_cast<int64_t>(std::min(have, want)));
    // Pads so that exactly fDataSize bytes follow, as the reader expects: with 6 bytes held and a
    // size of 10, four zeros are added.
    for (size_t i = have; i < want; ++i) w.Byte(0);
  }
  if (w.V() >= kFormulaVersion) {
    w.Bool(fIsFormula);
    w.Str(fFormula);
  }
  if (w.V() >= kRuleFieldTypeVersion) w.Byte(fFieldType);
}

void TFieldValueSecurity::ReadForm(FormReader& r) {
  fSecurity = r.Security();
  const int32_t size = r.Int();
  if (size < 0) throw core::EReadError("Stream read error: a negative value size");
  const bool isNull = r.Ordinal(1, "null flag") == 1;
  ClearData();
  if (!isNull) {
    // Checked before allocating, so a damaged size can't ask for more memory than the stream could
    // fill.
    if (size > r.Stream().Remaining()) throw core::EReadError();
    // Same layout as SetData: two zero bytes follow the value and are not part of the form.
    fSecurityData.assign(static_cast<size_t>(size) + 2, 0);
    if (size > 0) r.Stream().ReadBuffer(fSecurityData.data(), size);
    fHasData = true;
  }
  fDataSize = size;
  if (r.V() >= kFormulaVersion) {
    fIsFormula = r.Bool();
    fFormula = r.Str();
  }
  // An older form carries no type, so the rule keeps the one it had; SetRulesFieldType can set it
  // for a whole collection.
  if (r.V() >= kRuleFieldTypeVersion) fFieldType = r.FieldType();
}

void TFieldValueSecurity::WriteToStream(core::TStream& AStream) { WriteFormTo(*this, AStream); }

void TFieldValueSecurity::ReadFromStream(core::TStream& AStream) { ReadFormFrom(*this, AStream); }

// ---------------------------------------------------------------- collection

KOV_COPIED_MEMBERWISE(TFieldSecurityCollection, 64);
// Makes a new rule for each one in the other collection, so changing a copy's rules leaves the
// source as it was.
TFieldSecurityCollection::TFieldSecurityCollection(const TFieldSecurityCollection& other)
    : TQ3DSStreamableObject(other), fDefaultSecurity(other.fDefaultSecurity) {
  fFVSecurityList.reserve(other.fFVSecurityList.size());
  for (const auto& rule : other.fFVSecurityList)
    fFVSecurityList.push_back(std::make_unique<TFieldValueSecurity>(*rule));
}

TFieldValueSecurity* TFieldSecurityCollection::GetSecurityFieldValue(int32_t Index) const {
  if (Index < 0 || Index >= GetSecurityValuesCount()) return nullptr;
  return fFVSecurityList[static_cast<size_t>(Index)].get();
}

// Takes the rule over through the reference: the caller's pointer is empty on return, whether the
// rule was merged or appended.
void TFieldSecurityCollection::AddSecurityFieldValue(
    std::unique_ptr<TFieldValueSecurity>& FVSecurity) {
  if (!FVSecurity) return;
  for (auto& rule : fFVSecurityList) {
    if (rule->DataSize() == FVSecurity->DataSize() && rule->Formula() == FVSecurity->Formula()) {
      rule->SetSecurity(OrSecurity(rule->Security(), FVSecurity->Security()));
      FVSecurity.reset();
      return;
    }
  }
  fFVSecurityList.push_back(std::move(FVSecurity));
}

void TFieldSecurityCollection::SetRulesFieldType(core::TFieldType type) {
  for (auto& rule : fFVSecurityList) rule->SetFieldType(type);
}

void TFieldSecurityCollection::WriteForm(FormWriter& w) const {
  w.Security(fDefaultSecurity);
  w.Int(GetSecurityValuesCount());
  for (const auto& rule : fFVSecurityList) rule->WriteForm(w);
}

void TFieldSecurityCollection::ReadForm(FormReader& r) {
  FormReader::Nest nest(r);
  fDefaultSecurity = r.Security();
  const int32_t count = r.Count(TFieldValueSecurity::MinFormSize(), "value rules");
  // Cleared only once the count has been read, so a failure before this point keeps the old rules,
  // though the default security may already be replaced.
  fFVSecurityList.clear();
  for (int32_t i = 0; i < count; ++i) {
    FormReader::Nest ruleNest(r);
    auto rule = std::make_unique<TFieldValueSecurity>();
    rule->ReadForm(r);
    fFVSecurityList.push_back(std::move(rule));
  }
}

void TFieldSecurityCollection::WriteToStream(core::TStream& AStream) {
  WriteFormTo(*this, AStream);
}

void TFieldSecurityCollection::ReadFromStream(core::TStream& AStream) {
  ReadFormFrom(*this, AStream);
}

}  // namespace kov::schema
