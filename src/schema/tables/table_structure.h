#pragma once

// The in-memory schema of one database: every table (TTableInfo) under its
// name, indexes to find a table by name or description, the user macros of
// the SQL macro language, the on-commit triggers, the functional-access
// rights of the user whose schema it is, and its version data.
//
// Ownership: the structure owns its tables. It is shared by reference
// (std::shared_ptr) between the session that loaded it and the holders that
// keep it; the last holder frees it with all its tables. Thread safety: the
// session loads it on one thread (tables, indexes, links, macros, triggers,
// the audit check); once shared it is read-only and lookups take no lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "containers/handlers.h"
#include "containers/trees/balanced_tree.h"
#include "core/fn_access.h"
#include "core/ini/ini_file.h"
#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "schema/fields/field_link.h"

namespace kov::schema {

class TFieldInfo;
class TTableInfo;

struct RTableTrigger {
  std::string Trigger;
  std::string Table;
};

// A script file the schema was read from, with the file's age stamp then.
struct TDependentFileSig {
  std::string FileName;
  int32_t TS = 0;
};

struct TStructureSig {
  std::string StructureVal;
  core::TDateTime StructureTS = 0;
  // Every script file read into the schema, each once.
  std::vector<TDependentFileSig> DependentFilesTS;
  // Every folder a USE line searched for its files (with its final
  // separator; empty for the working folder), each once: a file added
  // there later changes what a new load reads.
  std::vector<std::string> SearchedFolders;
};

// The number of live structures.
int32_t StructuresAlive();

// Requires: loaded on one thread; read-only once shared (lookups then take
// no lock).
class TTableStructure {
 public:
  TTableStructure();
  ~TTableStructure();
  TTableStructure(const TTableStructure&) = delete;
  TTableStructure& operator=(const TTableStructure&) = delete;

  // ---- the list: one line per table (its name as loaded, perhaps
  // qualified by an owner) with the table
  int32_t Count() const { return static_cast<int32_t>(tables_.size()); }
  // Appends a table under Name; the structure owns it from now on.
  TTableInfo& AddObject(const std::string& Name, std::unique_ptr<TTableInfo> Table);
  const std::string& Strings(int32_t Index) const;
  // The table of the line, or null for an index outside the list.
  TTableInfo* GetTable(int32_t Index) const;
  // The first line equal to Name ignoring case, or -1.
  int32_t IndexOf(const std::string& Name) const;

  int32_t BaseRevision() const { return fBaseRevision; }
  const std::string& ServerCode() const { return fServerCode; }
  void SetServerCode(std::string value) { fServerCode = std::move(value); }
  TStructureSig StructureSig;

  std::shared_ptr<core::TFunctionalAccessList> FunctionalAccessList() const {
    return fFunctionalAccessList;
  }
  void SetFunctionalAccessList(std::shared_ptr<core::TFunctionalAccessList> FNList) {
    fFunctionalAccessList = std::move(FNList);
  }

  // ---- indexes (built while loading; a repeated key keeps its first table)
  void IndexNames();
  void IndexDescriptions();
  // By name: the name index (or the list) for the exact name; failing that,
  // the description index, or a scan of the lines. The scan by name accepts
  // a line that ends with the name right after its start or a "." (RES finds
  // DBO.RES, not XRES nor RES.RES); by description, the table's description
  // (any case). Null for an empty name or when nothing matches.
  TTableInfo* GetTableInfo(const std::string& TableName, bool GoByDescription = false) const;
  // The stored or calculated column of a table; null when either is missing.
  TFieldInfo* GetFieldInfo(const std::string& TableName, const std::string& FieldName) const;
  // The same for "table.field", split at the first ".".
  TFieldInfo* GetFieldInfo(const std::string& TableDotFieldName) const;

  // Links the master column to the detail column both ways (and the
  // detail's audit table); nothing when the master table or column is
  // missing.
  void AddTableLink(const std::string& MasterTable, const std::string& MasterField,
                    const std::string& DetailTable, const std::string& DetailField,
                    const std::string& MasterLinkName, const std::string& DetailLinkName,
                    TLinkDeletionType DeletionType);
  // Replaces table and column descriptions from an INI file: key
  // "TableName" and the column names in the section of each table.
  void ModifyAliases(core::TCustomIniFile& AIniFile);

  // ---- macros: names upper-cased, the first definition wins
  void SetMacro(const std::string& Macro, const std::string& MacroFormat);
  bool GetMacroFormat(const std::string& MacroName, std::string& MacroFormat) const;
  void ClearMacros() { fMacros.Clear(); }

  // Reports audited tables whose "_LOG" table is missing or does not match,
  // one line per offence; RemoveOffendingTable stops auditing them.
  void CheckLogTablesMatch(core::TStringList& ErrorsStrings, bool RemoveOffendingTable);

  // ---- on-commit triggers
  void AddOnCommitTrigger(const std::string& Table, const std::string& Trigger);
  int32_t OnCommitTriggersCount() const { return static_cast<int32_t>(fOncommitTriggers.size()); }
  // Raises for an index outside the triggers.
  RTableTrigger GetOnCommitTrigger(int32_t indx) const;

 private:
  using Index =
      containers::GBalancedTree<int32_t, std::string, containers::TCaseIndependentStringHandler>;
  TTableInfo* ScanByName(const std::string& TableName) const;

  std::vector<std::string> names_;
  std::vector<std::unique_ptr<TTableInfo>> tables_;
  std::unique_ptr<Index> fByNameTableIndex;
  std::unique_ptr<Index> fByDescrTableIndex;
  core::TStringList fMacros;
  int32_t fBaseRevision = 0;
  std::shared_ptr<core::TFunctionalAccessList> fFunctionalAccessList;
  std::vector<RTableTrigger> fOncommitTriggers;
  std::string fServerCode;
};

}  // namespace kov::schema
