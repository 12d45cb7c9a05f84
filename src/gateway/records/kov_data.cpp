/*
 * Gives access to a record's fields by position or name and to a value's text; the record keeps
 * ownership, so what the lookups hand out is valid only while the field stays in it.
 */
#include "gateway/records/kov_data.h"

#include "core/text/ascii_case.h"
#include "platform/exception.h"

namespace kov::gateway {

std::string TKovField::GetStrValue() const {
  // The mask leaves the base type, so flag bits beside it cannot hide an empty or null value.
  const core::TVarType t = Value.VarType() & core::varTypeMask;
  if (t == core::varEmpty || t == core::varNull) return std::string();
  return Value.AsString();
}

void TKovData::AddField(std::unique_ptr<TKovField> AField) { Fields.push_back(std::move(AField)); }

TKovField& TKovData::GetField(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= Count())
    throw Exception("List index out of bounds (" + std::to_string(AIndex) + ")");
  return *Fields[static_cast<size_t>(AIndex)];
}

TKovField* TKovData::GetFieldByName(const std::string& AName) const {
  for (const auto& field : Fields)
    if (core::SameText(field->Name, AName)) return field.get();
  return nullptr;
}

}  // namespace kov::gateway
