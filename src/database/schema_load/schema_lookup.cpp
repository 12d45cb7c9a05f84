/*
 * Answers questions about a schema by passing them to the structure, and turns field paths into
 * text and back. The table and field look-ups all rest on GetTableInfo, GetTableInfoFromDescr and
 * GetFieldInfo, which do the null test on the structure, so the existence and alias functions need
 * none of their own. GetTableNames filters what a driver callback supplies. PartsToString and
 * SeperateStringToParts are near inverses, but a part that itself holds a dot does not survive the
 * round trip.
 */
#include "database/schema_load/schema_lookup.h"

#include <algorithm>

#include "core/text/string_list.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"
#include "schema/tables/table_structure.h"

namespace kov::database {

schema::TTableInfo* GetTableInfo(const schema::TTableStructure* Structure,
                                 const std::string& TableName) {
  return Structure ? Structure->GetTableInfo(TableName, false) : nullptr;
}

schema::TTableInfo* GetTableInfoFromDescr(const schema::TTableStructure* Structure,
                                          const std::string& TableDescr) {
  return Structure ? Structure->GetTableInfo(TableDescr, true) : nullptr;
}

bool TableExists(const schema::TTableStructure* Structure, const std::string& TableName) {
  return GetTableInfo(Structure, TableName) != nullptr;
}

std::string GetTableAlias(const schema::TTableStructure* Structure, const std::string& TableName) {
  const schema::TTableInfo* table = GetTableInfo(Structure, TableName);
  return table ? table->TableDescription() : TableName;
}

schema::TFieldInfo* GetFieldInfo(const schema::TTableStructure* Structure,
                                 const std::string& TableName, const std::string& FieldName) {
  return Structure ? Structure->GetFieldInfo(TableName, FieldName) : nullptr;
}

bool FieldExists(const schema::TTableStructure* Structure, const std::string& TableName,
                 const std::string& FieldName) {
  return GetFieldInfo(Structure, TableName, FieldName) != nullptr;
}

std::string GetFieldAlias(const schema::TTableStructure* Structure, const std::string& TableName,
                          const std::string& FieldName) {
  schema::TFieldInfo* field = GetFieldInfo(Structure, TableName, FieldName);
  return field ? field->GetFieldDescription() : FieldName;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<std::string>& SecurityHiddenTables() {
  static const std::vector<std::string> tables{"PWH", "CEK"};
  return tables;
}

// The removal must follow the callback, since it works on the filled list. Names already in List
// before the call are subject to it too.
void GetTableNames(const Callback<void(core::TStringList&)>& DoGetTableNames,
                   core::TStringList& List) {
  DoGetTableNames(List);
  for (const std::string& hidden : SecurityHiddenTables()) {
    const int32_t at = List.IndexOf(hidden);
    if (at >= 0) List.Delete(at);
  }
}

// "Order" and "Ship Date" give "Order.[Ship Date]". Only a space brings brackets, not a tab or a
// dot.
std::string PartsToString(const core::TStringList& Parts) {
  std::string path;
  for (int32_t i = 0; i < Parts.Count(); ++i) {
    if (i > 0) path += '.';
    const std::string& part = Parts[i];
    path += part.find(' ') == std::string::npos ? part : "[" + part + "]";
  }
  return path;
}

// "A.[B C].D" adds "A", "B C" and "D". "A..B" adds an empty part in the middle, while "A." adds
// just "A", because the loop stops once nothing is left after the dot.
void SeperateStringToParts(const std::string& AStr, core::TStringList& Parts) {
  std::string rest = AStr;
  while (!rest.empty()) {
    const size_t dot = std::min(rest.find('.'), rest.size());
    std::string part = rest.substr(0, dot);
    // The bracket's partner is taken to be the character before the dot,
    // whatever it is (a whole character, not a byte of one).
    if (!part.empty() && part.front() == '[') {
      part.erase(0, 1);
      // UTF-8 continuation bytes are dropped first, then the lead byte before them. For a closing
      // "]" the loop does nothing and the single pop removes it.
      while (!part.empty() && (static_cast<unsigned char>(part.back()) & 0xC0) == 0x80)
        part.pop_back();
      if (!part.empty()) part.pop_back();
    }
    Parts.Add(part);
    rest = dot < rest.size() ? rest.substr(dot + 1) : std::string();
  }
}

}  // namespace kov::database
