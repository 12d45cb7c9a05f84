#pragma once

// Tables for the record tests: stored columns added in block order.

#include <memory>
#include <string>

#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"

namespace kov::schema::test {

inline void AddStoredColumn(TTableInfo& table, const std::string& name, core::TFieldType type,
                            uint16_t size) {
  auto field = std::make_unique<TTableFieldInfo>();
  field->SetFieldName(name);
  field->SetFieldType(type);
  field->SetSize(size);
  field->SetFieldNumber(table.FieldsList().Count());
  table.AddField(std::move(field));
}

}  // namespace kov::schema::test
