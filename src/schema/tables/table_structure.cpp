/*
 * Holds the tables of a schema and finds tables and fields by name or description. Tables are
 * added first, into two parallel lists of names and objects; links, descriptions and audit checks
 * then work on the tables held. Lookup can go through optional indexes that store list positions,
 * so these have to be built again after tables are added or renamed; without them it walks the
 * lists. Macros and commit triggers are kept alongside and do not take part in lookup.
 */
#include "schema/tables/table_structure.h"

#include "core/text/char_set.h"
#include "core/text/string_utils.h"
#include "platform/utf16.h"
#include "schema/tables/protection_columns.h"
#include "schema/tables/table_info.h"
#include "schema/text_compare.h"

namespace kov::schema {

namespace {

std::atomic<int32_t> structuresAlive{0};
std::atomic<int32_t> structureBaseRevisionCounter{0};

}  // namespace

int32_t StructuresAlive() { return structuresAlive.load(); }

// The result of the atomic increment is used directly, so structures made at the same time on
// different threads get different revisions.
TTableStructure::TTableStructure() : fBaseRevision(++structureBaseRevisionCounter) {
  ++structuresAlive;
}

TTableStructure::~TTableStructure() { --structuresAlive; }

// The reference is taken before the pointer moves into the list and stays valid as the list grows,
// since the table object itself does not move. Name and table must share one position in both
// lists, and Table must not be null.
TTableInfo& TTableStructure::AddObject(const std::string& Name, std::unique_ptr<TTableInfo> Table) {
  TTableInfo& result = *Table;
  names_.push_back(Name);
  tables_.push_back(std::move(Table));
  return result;
}

const std::string& TTableStructure::Strings(int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw kov::Exception("List index out of bounds (" + std::to_string(Index) + ")");
  return names_[static_cast<size_t>(Index)];
}

// Unlike Strings, a position outside the list gives null instead of an exception. Callers rely on
// this to pass on the -1 of a failed IndexOf unchecked.
TTableInfo* TTableStructure::GetTable(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return tables_[static_cast<size_t>(Index)].get();
}

int32_t TTableStructure::IndexOf(const std::string& Name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameText(names_[static_cast<size_t>(i)], Name)) return i;
  return -1;
}

// Stores positions under each table's own TableName, not under the name given to AddObject. Once
// this index exists GetTableInfo no longer asks IndexOf, so the name step misses a table added
// later until the index is built again.
void TTableStructure::IndexNames() {
  if (!fByNameTableIndex) fByNameTableIndex = std::make_unique<Index>();
  fByNameTableIndex->clear();
  for (int32_t i = 0; i < Count(); ++i)
    fByNameTableIndex->Insert(GetTable(i)->TableName(), i, false);
}

void TTableStructure::IndexDescriptions() {
  if (!fByDescrTableIndex) fByDescrTableIndex = std::make_unique<Index>();
  fByDescrTableIndex->clear();
  for (int32_t i = 0; i < Count(); ++i)
    fByDescrTableIndex->Insert(GetTable(i)->TableDescription(), i, false);
}

// A line that ends with the name, the name starting the line or following a
// "." (text between single quotes not counted).
TTableInfo* TTableStructure::ScanByName(const std::string& TableName) const {
  static constexpr core::TCharSet kPrior = [] {
    core::TCharSet set = core::TCharSet::Of(".");
    set.Include(0);
    return set;
  }();
  const int64_t nameLength = Utf16Length(TableName);
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string& line = names_[static_cast<size_t>(i)];
    const int32_t at = core::StrIgnorePos(TableName, line, false, u'\'', 1, kPrior);
    // Positions count from 1, and the name must end where the line ends: USR in DBO.USR is found
    // at 5, and 5 + 3 - 1 is 7, the line's length. In USR.DBO it ends at 3, so the line is passed
    // over.
    if (at > 0 && at + nameLength - 1 == Utf16Length(line)) return GetTable(i);
  }
  return nullptr;
}

// The name is tried first unless GoByDescription is set. After a miss the description index, where
// built, gives the final answer, null included, even for a lookup by name. ScanByName and the walk
// over descriptions are reached only without that index.
TTableInfo* TTableStructure::GetTableInfo(const std::string& TableName,
                                          bool GoByDescription) const {
  if (TableName.empty()) return nullptr;
  if (!GoByDescription) {
    int32_t position = -1;
    if (fByNameTableIndex) {
      if (!fByNameTableIndex->Get(TableName, position, containers::geEqualOnly)) position = -1;
    } else {
      position = IndexOf(TableName);
    }
    if (TTableInfo* table = GetTable(position)) return table;
  }
  if (fByDescrTableIndex) {
    int32_t position = -1;
    if (fByDescrTableIndex->Get(TableName, position, containers::geEqualOnly))
      return GetTable(position);
    return nullptr;
  }
  if (!GoByDescription) return ScanByName(TableName);
  for (const auto& table : tables_)
    if (SameText(table->TableDescription(), TableName)) return table.get();
  return nullptr;
}

TFieldInfo* TTableStructure::GetFieldInfo(const std::string& TableName,
                                          const std::string& FieldName) const {
  TTableInfo* table = GetTableInfo(TableName, false);
  return table ? table->GetFieldOrFunctionField(FieldName, false) : nullptr;
}

// Only the first dot splits: A.B.C asks table A for field B.C. A text without a dot gives null,
// and so does one that starts with a dot, as the table name is then empty.
TFieldInfo* TTableStructure::GetFieldInfo(const std::string& TableDotFieldName) const {
  const size_t dot = TableDotFieldName.find('.');
  if (dot == std::string::npos) return nullptr;
  return GetFieldInfo(TableDotFieldName.substr(0, dot), TableDotFieldName.substr(dot + 1));
}

// A missing master table or field ends the call with nothing added, while a missing detail table
// leaves the master's one-to-many link in place. Tables are looked up by their names in the list,
// not through the indexes.
void TTableStructure::AddTableLink(const std::string& MasterTable, const std::string& MasterField,
                                   const std::string& DetailTable, const std::string& DetailField,
                                   const std::string& MasterLinkName,
                                   const std::string& DetailLinkName,
                                   TLinkDeletionType DeletionType) {
  TTableInfo* master = GetTable(IndexOf(MasterTable));
  if (master == nullptr) return;
  TTableFieldInfo* masterField = master->GetFieldInfo(MasterField);
  if (masterField == nullptr) return;
  masterField->AddLink(DetailTable, DetailField, MasterLinkName, ltOneToMany, DeletionType);

  TTableInfo* detail = GetTable(IndexOf(DetailTable));
  if (detail == nullptr) return;
  if (TTableFieldInfo* detailField = detail->GetFieldInfo(DetailField))
    detailField->AddLink(MasterTable, MasterField, DetailLinkName, ltManyToOne, dtDelete);
  if (detail->HasAudit()) {
    // An audited table whose log table is not loaded gets no log link.
    TTableInfo* log = GetTable(IndexOf(DetailTable + "_LOG"));
    if (log == nullptr) return;
    if (TTableFieldInfo* logField = log->GetFieldInfo(DetailField))
      logField->AddLink(MasterTable, MasterField, DetailLinkName, ltManyToOne, DeletionType);
  }
}

void TTableStructure::ModifyAliases(core::TCustomIniFile& AIniFile) {
  for (const auto& table : tables_) {
    const std::string& section = table->TableName();
    // The present text is the default, so an entry absent from the file changes nothing. A
    // description index built earlier still holds the old texts and has to be built again
    // afterwards.
    table->SetTableDescription(
        AIniFile.ReadString(section, "TableName", table->TableDescription()));
    for (TFieldInfo* field : table->FieldsList().Items())
      field->SetFieldDescription(
          AIniFile.ReadString(section, field->FieldName(), field->GetFieldDescription()));
    for (TFieldInfo* field : table->FunctionFieldsList().Items())
      field->SetFieldDescription(
          AIniFile.ReadString(section, field->FieldName(), field->GetFieldDescription()));
  }
}

void TTableStructure::SetMacro(const std::string& Macro, const std::string& MacroFormat) {
  const std::string name = UpperCase(Macro);
  // The first definition of a name stays and a later one is ignored. Names are kept in upper case,
  // which GetMacroFormat matches by raising its own argument.
  if (fMacros.IndexOfName(name) >= 0) return;
  fMacros.Add(name + "=" + MacroFormat);
}

bool TTableStructure::GetMacroFormat(const std::string& MacroName, std::string& MacroFormat) const {
  MacroFormat.clear();
  const int32_t index = fMacros.IndexOfName(UpperCase(MacroName));
  if (index < 0) return false;
  MacroFormat = fMacros.ValueFromIndex(index);
  return true;
}

void TTableStructure::CheckLogTablesMatch(core::TStringList& ErrorsStrings,
                                          bool RemoveOffendingTable) {
  for (const auto& table : tables_) {
    if (!table->HasAudit()) continue;
    const std::string& name = table->TableName();
    // With RemoveOffendingTable set this turns the table's audit flag off; otherwise it sets the
    // flag to true, which it already is here. The table stays in the structure, and its remaining
    // fields are still checked, so one table can give several messages.
    auto offend = [&](const std::string& message) {
      ErrorsStrings.Add(message);
      table->SetHasAudit(!RemoveOffendingTable);
    };
    TTableInfo* log = GetTableInfo(name + "_LOG", false);
    if (log == nullptr) {
      offend("Couldn't find matching log table for table " + name);
      continue;
    }
    for (int32_t i = 0; i < table->FieldCount(); ++i) {
      TTableFieldInfo* field = table->Field(i);
      const std::string& fieldName = field->FieldName();
      if (field->IsLinkedMultiValueField() || IsProtectionColumn(name, fieldName) ||
          SameText(fieldName, name + "_CHANGE_COUNT") || SameText(fieldName, name + "_ID"))
        continue;
      // A field gives at most one message, tested in the order missing, type, size. The log field
      // may be larger but not smaller: size 50 passes against a log size of 100 and is reported
      // against 40.
      TTableFieldInfo* logField = log->GetFieldInfo(fieldName);
      if (logField == nullptr) {
        offend("No Log for field " + fieldName + " against table " + name);
      } else if (logField->FieldType() != field->FieldType()) {
        offend("Field " + fieldName + " in table " + name +
               " does not match datatypes with the log field");
      } else if (logField->GetSize() < field->GetSize()) {
        offend("Field " + fieldName + " in table " + name + " is larger than the log field");
      }
    }
  }
}

void TTableStructure::AddOnCommitTrigger(const std::string& Table, const std::string& Trigger) {
  // The pair is held trigger first, the reverse of the parameters, and its index is the order of
  // the calls.
  fOncommitTriggers.push_back({Trigger, Table});
}

RTableTrigger TTableStructure::GetOnCommitTrigger(int32_t indx) const {
  if (indx < 0 || indx >= OnCommitTriggersCount())
    throw kov::Exception("List index out of bounds (" + std::to_string(indx) + ")");
  return fOncommitTriggers[static_cast<size_t>(indx)];
}

}  // namespace kov::schema
