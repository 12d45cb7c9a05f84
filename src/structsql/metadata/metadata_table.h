#pragma once

// One table of a structured query, placed in the query's table tree, and the
// path of tables from the query's root table down to a table's parent.

#include <cstdint>
#include <string>
#include <vector>

#include "schema/fields/field_info.h"
#include "schema/fields/field_link.h"
#include "structsql/metadata/engine_types.h"

namespace kov::structsql {

class TMetadataField;
class TMetadataTable;

// A chain of query tables from the root downwards; references only.
// Not thread-safe: one thread at a time.
class TPath {
 public:
  TPath() = default;
  // A copy of the parts of APrevious (none when null), with ANewTable
  // appended when it is not null.
  explicit TPath(const TPath* APrevious, TMetadataTable* ANewTable = nullptr);

  int32_t Length() const { return static_cast<int32_t>(FParts.size()); }
  // No range check: callers stay below Length().
  TMetadataTable* GetPart(int32_t AIndex) const { return FParts[static_cast<size_t>(AIndex)]; }
  const std::vector<TMetadataTable*>& Parts() const { return FParts; }
  // Position by identity; -1 when absent.
  int32_t IndexOf(const TMetadataTable* ATable) const;
  // The same length with the parts pairwise equal.
  bool Equals(const TPath* AOther) const;

 private:
  std::vector<TMetadataTable*> FParts;
};

// The tables joined below a table and its fields are references: the
// metadata object owns every table and field; a table owns its path only.
// Not thread-safe: one thread at a time. Read-only once its metadata is filled.
class TMetadataTable {
 public:
  // Table code and alias ATableName; the path is a copy of APath (empty when
  // null). A table with a non-empty path joins its parent's child list at
  // once.
  TMetadataTable(const std::string& ATableName, const TPath* APath = nullptr);
  // Leaves its parent's child list, and its children's paths lose it, so
  // that a table refused by the metadata leaves no dangling entry behind.
  ~TMetadataTable();
  TMetadataTable(const TMetadataTable&) = delete;
  TMetadataTable& operator=(const TMetadataTable&) = delete;

  const std::string& TableName() const { return FTableName; }
  std::string GetAlias() const { return FAlias.empty() ? FTableName : FAlias; }
  void SetAlias(const std::string& value);
  const TPath& Path() const { return FPath; }
  const std::string& JoinField() const { return FJoinField; }
  void SetJoinField(const std::string& value) { FJoinField = value; }
  const std::string& JoinField2() const { return FJoinField2; }
  void SetJoinField2(const std::string& value) { FJoinField2 = value; }
  TJoinTypeSQL JoinType() const { return FJoinType; }
  void SetJoinType(TJoinTypeSQL value) { FJoinType = value; }
  schema::TLinkType LinkType() const { return FLinkType; }
  void SetLinkType(schema::TLinkType value) { FLinkType = value; }
  schema::TMultivalueType MultiValueType() const { return FMultiValueType; }
  void SetMultiValueType(schema::TMultivalueType value) { FMultiValueType = value; }
  const std::string& OutputProperty() const { return FOutputProperty; }
  void SetOutputProperty(const std::string& value) { FOutputProperty = value; }
  const std::string& LinkProperty() const { return FLinkProperty; }
  void SetLinkProperty(const std::string& value) { FLinkProperty = value; }
  const std::string& IDFieldID() const { return FIDFieldID; }
  void SetIDFieldID(const std::string& value) { FIDFieldID = value; }
  bool LoadFromCache() const { return FLoadFromCache; }
  void SetLoadFromCache(bool value) { FLoadFromCache = value; }

  void AddChildTable(TMetadataTable* ATable) { FChildTables.push_back(ATable); }
  // Null when I is at or beyond the count.
  TMetadataTable* GetChildTable(int32_t I) const;
  int32_t GetChildTablesCount() const { return static_cast<int32_t>(FChildTables.size()); }
  const std::vector<TMetadataTable*>& ChildTables() const { return FChildTables; }
  void AddField(TMetadataField* AField) { FFields.push_back(AField); }
  // Null when I is at or beyond the count.
  TMetadataField* GetField(int32_t I) const;
  int32_t GetFieldsCount() const { return static_cast<int32_t>(FFields.size()); }
  const std::vector<TMetadataField*>& Fields() const { return FFields; }

  // History or linked multi-value values.
  bool IsMultivalueTable() const;
  // The last table of the path; null for a root table.
  TMetadataTable* ParentTable() const;

  // Same codes, alias, joins, kinds, properties and flags, with fields and
  // child tables pairwise equal in order; the path is not compared.
  bool Equals(const TMetadataTable* AOther) const;

 private:
  std::string FTableName;
  std::string FAlias;
  TPath FPath;
  std::string FJoinField;
  std::string FJoinField2;
  TJoinTypeSQL FJoinType = jtInner;
  schema::TLinkType FLinkType = schema::ltOneToMany;
  schema::TMultivalueType FMultiValueType = schema::mv_Single;
  std::string FOutputProperty;
  std::string FLinkProperty;
  std::string FIDFieldID;
  bool FLoadFromCache = false;
  std::vector<TMetadataTable*> FChildTables;
  std::vector<TMetadataField*> FFields;
};

}  // namespace kov::structsql
