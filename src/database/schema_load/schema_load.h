#pragma once

// The session's own schema load, step by step (TQ3Database::GetStructure
// runs them in order): every database table is probed with an empty query
// for its stored columns; the string-override and calculated-fields scripts
// add virtual tables, calculated fields and links; then the metadata tables
// add the structure signature (CDE), attribute sets (ATB), links and
// multi-value fields (TLK), descriptions and security types (TBL), field
// attributes (FLD), defaults (FDD) and drop-down fields (DDF); last the
// calculated fields are checked and numbered. An error while reading a
// metadata table (the database may lack it) ends that read only.
// Not thread-safe: runs on the thread that opens the session, over the
// session's own queries.

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "schema/fields/field_link.h"

namespace kov::core {
class TCustomIniFile;
}
namespace kov::schema {
class TTableInfo;
class TTableStructure;
}  // namespace kov::schema

namespace kov::database {

class TQ3Database;

// The configuration the load reads: [HIDE] from the given settings file,
// the rest (sections Global, LINKDEGRADE and UNICODEPROTECT) as the data
// layer read it at start-up.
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

// A link the scripts declare, kept until every table exists.
struct RLinkSave {
  std::string MasterTable;
  std::string MasterField;
  std::string DetailTable;
  std::string Detailfield;
  std::string MasterLinkName;
  std::string DetailLinkName;
};

// Collects the links of the scripts in arrival order; they are added to the
// schema at the end of the load, when the tables they join exist.
// Not thread-safe: one thread at a time.
class TLinkSave {
 public:
  // The scripts' link callback; the deletion type is not kept.
  void AddLink(const std::string& MasterTable, const std::string& MasterField,
               const std::string& DetailTable, const std::string& DetailField,
               const std::string& MasterLinkName, const std::string& DetailLinkName,
               schema::TLinkDeletionType DeletionType);
  // Adds every saved link, in arrival order, without cascading deletes.
  void SaveLinksToStructure(schema::TTableStructure& AStructure) const;

 private:
  std::vector<RLinkSave> fLinks;
};

// "ET_" tables lose the prefix and show blanks for "_" (ET_SKILL_LEVEL is
// SKILL LEVEL); any other name is its own alias.
std::string DefaultTableAlias(const std::string& Name);

// Fills the table's stored fields from an empty query on it. A column is
// left out when HiddenList (if given) says "FIELD" for its name or for
// "<table>.<name>", or when it starts with "<TABLE>_HIDE_". The ID column
// stands first and the change-count column last; with AddProtection, a
// table that is not virtual gets the two protection fields after them.
// The session's BuildFieldApplyCharsizes follows. A failing query propagates.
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
// true, else stOr). An error while reading (no TBL in the database) ends
// the read.
void LoadTableDescriptions(TQ3Database& Session, schema::TTableStructure& Structure);

// Whether FDD names its table in FDD_TBL_CODE (so FLD in FLD_TBL_CODE)
// rather than in FDD_TBL; probed with an empty query, any error meaning no.
bool ProbeTableCodeNaming(TQ3Database& Session);

// CDE_VAL of the code STRUCT in category STRUCT; empty when there is none or
// it cannot be read.
std::string ReadStructureSignature(TQ3Database& Session);

// ATB: each row naming a table of the structure gives it attributes and the
// attribute set (ATB_SETNAME, ATB_ID). A row whose ATB_ID is no integer is
// skipped with its message on the debug output.
void LoadAttributeSets(TQ3Database& Session, schema::TTableStructure& Structure);

// TLK: links between fields (MD, MDN, MDE, MDZ), history fields (HL, HLN)
// and linked multi-value fields (MV, MVN, MV2, MVN2) on the master table,
// and the detail field's description. A row that fails is skipped with its
// message on the debug output; "<n> Links Processed" follows the last row.
void LoadTableLinks(TQ3Database& Session, schema::TTableStructure& Structure,
                    const TSchemaLoadSettings& Settings);

// FLD: one attribute of a stored or calculated field per row (ALI, EXP, ACC,
// DEF, CCD, DFV, DRV, MND, MTV, HID, CBD, POS, SMT, TOT, LNK, CSD, NTY,
// DCP; calculated fields take ALI, EXP, POS, SMT, TOT, HID, LNK, NTY, DCP
// and MND). The table is named in FLD_TBL_CODE when TableCodeNaming, else in
// FLD_TBL. A row whose value does not convert is skipped with its message on
// the debug output.
void LoadFieldAttributes(TQ3Database& Session, schema::TTableStructure& Structure,
                         bool TableCodeNaming);

// FDD: the default values of stored fields, each with its driving formula
// when the table has FDD_DRIVING_FORMULA.
void LoadFieldDefaults(TQ3Database& Session, schema::TTableStructure& Structure,
                       bool TableCodeNaming);

// DDF, when the structure has it: drop-down fields by table, then
// DDF_FLDORDER. A row whose width is no integer is skipped with its message
// on the debug output.
void LoadDropDownFields(TQ3Database& Session, schema::TTableStructure& Structure);

// Checks every calculated field with the session's generator (its texts
// expanded, date sensitivity and parameters found), sorts each table's
// calculated fields (CompareFNFields) and gives every field without a
// position the table's next one. A field whose check fails keeps what was
// found before the failure.
void CheckCalculatedFields(TQ3Database& Session, schema::TTableStructure& Structure);

// Each "<TABLE>_CFET" table receives a copy of its base table's calculated
// fields; with database-side calculated fields their functions are built
// for it too.
void CopyCFETCalculatedFields(TQ3Database& Session, schema::TTableStructure& Structure);

}  // namespace kov::database
