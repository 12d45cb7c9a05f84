/*
 * Builds a table entry from a code, a description and a list of field specs, and files it under
 * that code in the schema structure a test will look things up in.
 */
#pragma once

// A small schema for the look-up tests: tables with descriptions, stored
// fields and calculated fields with descriptions.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::database::testing {

struct FieldSpec {
  std::string name;
  std::string description;
  // Decides which of the table's two kinds of field the spec becomes: a function field when true,
  // a stored one otherwise.
  bool calculated = false;
};

inline schema::TTableInfo& AddTable(schema::TTableStructure& structure, const std::string& code,
                                    const std::string& description,
                                    const std::vector<FieldSpec>& fields = {}) {
  auto table = std::make_unique<schema::TTableInfo>();
  table->SetTableName(code);
  table->SetTableDescription(description);
  for (const FieldSpec& f : fields) {
    if (f.calculated) {
      auto field = std::make_unique<schema::TTableFunctionFieldInfo>();
      field->SetFieldName(f.name);
      field->SetFieldDescription(f.description);
      table->AddFunctionField(std::move(field));
    } else {
      auto field = std::make_unique<schema::TTableFieldInfo>();
      field->SetFieldName(f.name);
      field->SetFieldDescription(f.description);
      table->AddField(std::move(field));
    }
  }
  // Ownership moves into the structure, so the returned reference must not be used after the
  // structure is gone.
  return structure.AddObject(code, std::move(table));
}

}  // namespace kov::database::testing
