#pragma once

// The session's own schema load: every database table is probed with an
// empty query for its stored columns, then the metadata tables (TBL, TLK,
// FLD) add descriptions, security types, links and field attributes. A
// metadata table the database lacks is skipped; an error while reading one
// ends that read only.
// Not thread-safe: runs on the thread that opens the session, over the
// session's own queries.

#include <string>

#include "core/text/string_list.h"

namespace kov::core {
class TCustomIniFile;
}
namespace kov::schema {
class TTableInfo;
class TTableStructure;
}  // namespace kov::schema

namespace kov::database {

class TQ3Database;

// The configuration the load reads (sections HIDE, Global, LINKDEGRADE and
// UNICODEPROTECT).
struct TSchemaLoadSettings {
  // name=value lines of [HIDE]: "TABLE" removes a table, "FIELD" a column.
  core::TStringList Hide;
  bool FixupBKGLoadings = false;
  bool AllowDegradeMD = true;
  bool AllowDegradeMDE = false;
  bool AllowDegradeMDZ = false;
  bool AllowDegradeHL = true;
  bool AllowDegradeMV = true;
  bool AddProtection = true;
  std::string ProtectionFieldAlias = "Contains unrecognised characters";
  bool ProtectionFieldVisible = false;
  std::string IgnoreFieldsAlias = "Protected from change";
  bool IgnoreFieldsVisible = false;
};

TSchemaLoadSettings ReadSchemaLoadSettings(core::TCustomIniFile& Ini);

// "ET_" tables lose the prefix and show blanks for "_" (ET_SKILL_LEVEL is
// SKILL LEVEL); any other name is its own alias.
std::string DefaultTableAlias(const std::string& Name);

// Fills the table's stored fields from an empty query on it. A column is
// left out when HiddenList (if given) says "FIELD" for its name or for
// "<table>.<name>", or when it starts with "<TABLE>_HIDE_". The ID column
// stands first and the change-count column last; with AddProtection, a
// table that is not virtual gets the two protection fields after them.
// A failing query propagates.
void BuildFields(TQ3Database& Session, schema::TTableInfo& Table,
                 const core::TStringList* HiddenList, const TSchemaLoadSettings& Settings);

// Adds a table per database table to the structure, in name order: hidden
// tables, and names qualified by an owner other than "DBO.", are left out;
// a table whose probe fails is left out too. BKG and RES get their
// triggers, and a table with an audit table (<TABLE>_LOG) HasAudit.
void LoadSchemaTables(TQ3Database& Session, schema::TTableStructure& Structure,
                      const TSchemaLoadSettings& Settings);

// Takes each table's description and security type from TBL ("AND" is
// stAnd, "OOR" stOpenOr, anything else stOpenOr when TBL_SECURITY_OPEN is
// true, else stOr). Nothing happens when the structure has no TBL; an error
// while reading ends the read.
void LoadTableDescriptions(TQ3Database& Session, schema::TTableStructure& Structure);

}  // namespace kov::database
