#pragma once

// The session's look-ups of tables and fields in its schema, and the text
// form of field paths. None of them raises for a name the schema does not
// hold: they answer null, false or the name itself, which callers rely on.
// A null structure (no schema loaded yet) holds nothing.

#include <string>
#include <vector>

#include "platform/callback.h"

namespace kov::core {
class TStringList;
}
namespace kov::schema {
class TFieldInfo;
class TTableInfo;
class TTableStructure;
}  // namespace kov::schema

namespace kov::database {

// The table of that code (any case), else of that description; null for an
// empty name.
schema::TTableInfo* GetTableInfo(const schema::TTableStructure* Structure,
                                 const std::string& TableName);
// The table whose description matches.
schema::TTableInfo* GetTableInfoFromDescr(const schema::TTableStructure* Structure,
                                          const std::string& TableDescr);
bool TableExists(const schema::TTableStructure* Structure, const std::string& TableName);
// The table's description, or TableName itself when the table is unknown.
std::string GetTableAlias(const schema::TTableStructure* Structure, const std::string& TableName);
// The stored field of that name, else the calculated field.
schema::TFieldInfo* GetFieldInfo(const schema::TTableStructure* Structure,
                                 const std::string& TableName, const std::string& FieldName);
bool FieldExists(const schema::TTableStructure* Structure, const std::string& TableName,
                 const std::string& FieldName);
// The field's description, or FieldName itself when the field is unknown.
std::string GetFieldAlias(const schema::TTableStructure* Structure, const std::string& TableName,
                          const std::string& FieldName);

// Tables that hold security data and never appear in the list of tables.
const std::vector<std::string>& SecurityHiddenTables();
// Fills List through the driver's DoGetTableNames, then removes each
// security-hidden table once when present.
void GetTableNames(const Callback<void(core::TStringList&)>& DoGetTableNames,
                   core::TStringList& List);

// A field path's parts joined by "."; a part holding a blank is written in
// "[" and "]".
std::string PartsToString(const core::TStringList& Parts);
// Appends the parts of a path to Parts: split at every "." (dots are not
// escaped, not even inside brackets); a part that begins with "[" loses it
// and its last character. An empty text adds nothing.
void SeperateStringToParts(const std::string& AStr, core::TStringList& Parts);

}  // namespace kov::database
