// Converting a field path between its name form and its description form:
// a table, then links or multi-value fields, then a field, split and joined
// by the schema look-ups' field-path text functions.

#include <string>

#include "core/text/string_list.h"
#include "database/schema_load/schema_lookup.h"
#include "database/session.h"
#include "database/session_types.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_link.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::database {

namespace {

// Walks a path from its table, turning each part from one form into the
// other; ByDescription tells which form the path is in.
std::string ConvertPath(const std::shared_ptr<schema::TTableStructure>& structure,
                        const std::string& path, bool byDescription) {
  if (path.empty()) return path;
  core::TStringList parts;
  SeperateStringToParts(path, parts);
  schema::TTableInfo* current =
      structure ? structure->GetTableInfo(parts[0], byDescription) : nullptr;
  if (!current) throw EDatabaseSessionError("Table " + parts[0] + " not found");
  const auto tableOf = [&](const std::string& name) -> schema::TTableInfo* {
    return name.empty() ? nullptr : structure->GetTableInfo(name);
  };
  const auto otherForm = [&](schema::TFieldInfo& field) {
    return byDescription ? field.FieldName() : field.GetFieldDescription();
  };
  parts.Put(0, byDescription ? current->TableName() : current->TableDescription());
  schema::TTableInfo* second = nullptr;
  for (int32_t i = 1; i + 1 < parts.Count() && current; ++i) {
    if (schema::TFieldLink* link = current->GetLink(parts[i])) {
      current = tableOf(link->LinkTable());
      second = nullptr;
    } else if (schema::TTableFieldInfo* field = current->GetFieldInfo(parts[i], byDescription)) {
      parts.Put(i, otherForm(*field));
      current = tableOf(field->GetMultiValueTable());
      second = tableOf(field->MultiValueLinkTable());
    }
  }
  if (parts.Count() > 1) {
    const int32_t last = parts.Count() - 1;
    for (schema::TTableInfo* table : {current, second}) {
      if (!table) continue;
      if (schema::TFieldInfo* field = table->GetFieldOrFunctionField(parts[last], byDescription)) {
        parts.Put(last, otherForm(*field));
        break;
      }
    }
  }
  return PartsToString(parts);
}

}  // namespace

std::string TQ3Database::DescriptionFieldPathToNameFieldPath(const std::string& DescFP) {
  return ConvertPath(fStructure, DescFP, true);
}

std::string TQ3Database::NameFieldPathToDescriptionFieldPath(const std::string& NameFP) {
  return ConvertPath(fStructure, NameFP, false);
}

}  // namespace kov::database
