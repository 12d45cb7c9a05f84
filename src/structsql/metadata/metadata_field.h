#pragma once

// One field of a structured query: a selected column, or a column that a
// filter, sort or group entry names.

#include <string>

#include "core/time/date_time.h"

namespace kov::schema {
class TFieldInfo;
}

namespace kov::structsql {

class TMetadataTable;

// An empty id or alias reads as the current field name, an empty table alias
// as the table code; writing stores the read-back value, so writing an empty
// value fixes the name current at that moment.
// Not thread-safe: one thread at a time. Read-only once its metadata is filled.
class TMetadataField {
 public:
  TMetadataField(const std::string& ATable, const std::string& ATableAlias,
                 const std::string& AField, const std::string& AID, const std::string& AAlias,
                 core::TDateTime AStartDate = 0, core::TDateTime AEndDate = 0,
                 bool AIsDetailField = false, const std::string& AMasterTableName = {},
                 bool AHideFromOutput = false);
  // A copy without the schema entry and the multi-value table.
  explicit TMetadataField(const TMetadataField& AField);
  TMetadataField& operator=(const TMetadataField&) = delete;

  std::string GetID() const { return FID.empty() ? FFieldName : FID; }
  void SetID(const std::string& value);
  std::string GetAlias() const { return FAlias.empty() ? FFieldName : FAlias; }
  void SetAlias(const std::string& value);
  std::string GetTableAlias() const { return FTableAlias.empty() ? FTable : FTableAlias; }
  void SetTableAlias(const std::string& value);

  schema::TFieldInfo* Field() const { return FField; }
  void SetField(schema::TFieldInfo* value) { FField = value; }
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& value) { FFieldName = value; }
  const std::string& Table() const { return FTable; }
  void SetTable(const std::string& value) { FTable = value; }
  core::TDateTime StartDate() const { return FStartDate; }
  void SetStartDate(core::TDateTime value) { FStartDate = value; }
  core::TDateTime EndDate() const { return FEndDate; }
  void SetEndDate(core::TDateTime value) { FEndDate = value; }
  bool HideFromOutput() const { return FHideFromOutput; }
  void SetHideFromOutput(bool value) { FHideFromOutput = value; }
  TMetadataTable* MultivalueTable() const { return FMultivalueTable; }
  void SetMultivalueTable(TMetadataTable* value) { FMultivalueTable = value; }
  // A column whose value is a history array: one reached through a
  // multi-value table of the query, or a history field of its table.
  bool IsHistoryField() const;
  bool IsDetailField() const { return FIsDetailField; }
  void SetIsDetailField(bool value) { FIsDetailField = value; }
  const std::string& MasterTableName() const { return FMasterTableName; }
  void SetMasterTableName(const std::string& value) { FMasterTableName = value; }

  // Same schema entry, names, ids, aliases, dates, hide flag and multi-value
  // table; the detail flag and master table are not compared.
  bool Equals(const TMetadataField* AOther) const;

 private:
  schema::TFieldInfo* FField = nullptr;
  std::string FFieldName;
  std::string FID;
  std::string FAlias;
  std::string FTable;
  std::string FTableAlias;
  core::TDateTime FStartDate = 0;
  core::TDateTime FEndDate = 0;
  bool FHideFromOutput = false;
  TMetadataTable* FMultivalueTable = nullptr;
  bool FIsDetailField = false;
  std::string FMasterTableName;
};

}  // namespace kov::structsql
