#pragma once

// The protection columns the schema load adds to every table
// ("<table>_DUMBED", an integer, and "<table>_PROTECTEDFIELDS", a text),
// which the database never stores.
//
// Thread safety: no state.

#include <string>

namespace kov::schema {

inline bool IsProtectionColumn(const std::string& TableName, const std::string& FieldName) {
  return FieldName.size() > TableName.size() &&
         FieldName.compare(0, TableName.size(), TableName) == 0 &&
         (FieldName.compare(TableName.size(), std::string::npos, "_DUMBED") == 0 ||
          FieldName.compare(TableName.size(), std::string::npos, "_PROTECTEDFIELDS") == 0);
}

}  // namespace kov::schema
