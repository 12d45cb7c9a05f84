// Converting a field path between its name form and its description form:
// a table, then links or multi-value fields, then a field, joined by "."; a
// part holding a blank is written inside "[" and "]".

#include <string>
#include <vector>

#include "database/session.h"
#include "database/session_types.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_link.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::database {

namespace {

// The parts of a path; brackets around a part are dropped, and a "." inside
// them does not split.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  bool bracketed = false;
  for (char c : path) {
    if (c == '[' && part.empty() && !bracketed) {
      bracketed = true;
    } else if (c == ']' && bracketed) {
      bracketed = false;
    } else if (c == '.' && !bracketed) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

std::string JoinPath(const std::vector<std::string>& parts) {
  std::string path;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) path += '.';
    path += parts[i].find(' ') == std::string::npos ? parts[i] : "[" + parts[i] + "]";
  }
  return path;
}

// Walks a path from its table, turning each part from one form into the
// other; ByDescription tells which form the path is in.
std::string ConvertPath(const std::shared_ptr<schema::TTableStructure>& structure,
                        const std::string& path, bool byDescription) {
  if (path.empty()) return path;
  std::vector<std::string> parts = SplitPath(path);
  schema::TTableInfo* current =
      structure ? structure->GetTableInfo(parts[0], byDescription) : nullptr;
  if (!current) throw EDatabaseSessionError("Table " + parts[0] + " not found");
  const auto tableOf = [&](const std::string& name) -> schema::TTableInfo* {
    return name.empty() ? nullptr : structure->GetTableInfo(name);
  };
  const auto otherForm = [&](schema::TFieldInfo& field) {
    return byDescription ? field.FieldName() : field.GetFieldDescription();
  };
  parts[0] = byDescription ? current->TableName() : current->TableDescription();
  schema::TTableInfo* second = nullptr;
  for (size_t i = 1; i + 1 < parts.size() && current; ++i) {
    if (schema::TFieldLink* link = current->GetLink(parts[i])) {
      current = tableOf(link->LinkTable());
      second = nullptr;
    } else if (schema::TTableFieldInfo* field = current->GetFieldInfo(parts[i], byDescription)) {
      parts[i] = otherForm(*field);
      current = tableOf(field->GetMultiValueTable());
      second = tableOf(field->MultiValueLinkTable());
    }
  }
  if (parts.size() > 1) {
    std::string& last = parts.back();
    for (schema::TTableInfo* table : {current, second}) {
      if (!table) continue;
      if (schema::TFieldInfo* field = table->GetFieldOrFunctionField(last, byDescription)) {
        last = otherForm(*field);
        break;
      }
    }
  }
  return JoinPath(parts);
}

}  // namespace

std::string TQ3Database::DescriptionFieldPathToNameFieldPath(const std::string& DescFP) {
  return ConvertPath(fStructure, DescFP, true);
}

std::string TQ3Database::NameFieldPathToDescriptionFieldPath(const std::string& NameFP) {
  return ConvertPath(fStructure, NameFP, false);
}

}  // namespace kov::database
