#pragma once

// The tables and fields of one structured query: filled while the query is
// read, then read by the outputters and updaters to map each result column
// back to its table and output name and to nest joined tables.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "structsql/metadata/engine_types.h"
#include "structsql/metadata/metadata_field.h"
#include "structsql/metadata/metadata_table.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::structsql {

// Shared by the executor or updater that holds it (std::shared_ptr).
class ISqlMetadata {
 public:
  virtual ~ISqlMetadata() = default;
  // No range check: callers stay below FieldCount().
  virtual TMetadataField* GetField(int32_t Index) const = 0;
  virtual int32_t FieldCount() const = 0;
  // Takes the field, also when it raises.
  virtual void AddField(std::unique_ptr<TMetadataField> AField) = 0;
  // Null when no field has that id.
  virtual TMetadataField* FindFieldByID(const std::string& AID) const = 0;
  // No range check: callers stay below TableCount().
  virtual TMetadataTable* GetTable(int32_t Index) const = 0;
  virtual int32_t TableCount() const = 0;
  // Takes the table, also when it raises.
  virtual void AddTable(std::unique_ptr<TMetadataTable> ATable) = 0;
  // Null when absent.
  virtual TMetadataTable* FindTableByAlias(const std::string& AAlias) const = 0;
  // Every table of that code, in the order added.
  virtual std::vector<TMetadataTable*> FindTablesByName(const std::string& ATableName) const = 0;
  // The most rows the query may answer when it gave no limit of its own (0:
  // none to check). Its SQL object then reads one row more, so that a
  // result beyond the bound is refused whole (the outputters) rather than
  // answered cut short.
  virtual int32_t RowCap() const = 0;
  virtual void SetRowCap(int32_t ARowCap) = 0;
};

// Ids, aliases and table codes are compared exactly (letter case matters).
// Not thread-safe: one thread at a time. Read-only once filled; it consults
// the schema of its session only while it is filled.
class TSqlMetadata : public ISqlMetadata {
 public:
  explicit TSqlMetadata(database::TQ3Database* ADb);
  ~TSqlMetadata() override;
  TSqlMetadata(const TSqlMetadata&) = delete;
  TSqlMetadata& operator=(const TSqlMetadata&) = delete;

  TMetadataField* GetField(int32_t Index) const override;
  int32_t FieldCount() const override;
  // Refuses a second field of one id and a field whose table alias the
  // metadata does not hold; records the table's first id-field selection
  // and the field's schema entry.
  void AddField(std::unique_ptr<TMetadataField> AField) override;
  TMetadataField* FindFieldByID(const std::string& AID) const override;
  TMetadataTable* GetTable(int32_t Index) const override;
  int32_t TableCount() const override;
  // Refuses a second table of one alias and a table code the schema lacks.
  void AddTable(std::unique_ptr<TMetadataTable> ATable) override;
  TMetadataTable* FindTableByAlias(const std::string& AAlias) const override;
  std::vector<TMetadataTable*> FindTablesByName(const std::string& ATableName) const override;
  int32_t RowCap() const override { return FRowCap; }
  void SetRowCap(int32_t ARowCap) override { FRowCap = ARowCap; }

  // Fields and tables pairwise equal in order, and the paths of the tables
  // that have one equal.
  bool Equals(const ISqlMetadata* AMetadata) const;

 private:
  std::vector<std::unique_ptr<TMetadataField>> FMetadataFieldsArray;
  std::map<std::string, int32_t> FMetadataFieldsById;
  std::vector<std::unique_ptr<TMetadataTable>> FMetadataTablesArray;
  std::map<std::string, int32_t> FMetadataTablesById;
  std::map<std::string, TMetadataIndexes> FMetadataTablesByName;
  database::TQ3Database* FDb;
  int32_t FRowCap = 0;
};

}  // namespace kov::structsql
