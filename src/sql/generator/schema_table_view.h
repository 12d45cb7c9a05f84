#pragma once

// The generator's view of a table of the schema model. The session keeps one
// view per table for as long as its schema lives, so that calculated fields
// keep one identity across renderings.

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sql/generator/schema_view.h"

namespace kov::schema {
class TTableInfo;
class TTableFunctionFieldInfo;
}  // namespace kov::schema

namespace kov::sql {

// Sets the view to what the calculated field holds now.
void FillCalcFieldView(SqlCalcField& View, schema::TTableFunctionFieldInfo& Field);

// Requires: the table is not changed while views of it are in use.
class SchemaTableView : public SqlSchemaTable {
 public:
  explicit SchemaTableView(schema::TTableInfo& table);
  ~SchemaTableView() override;

  std::string TableName() const override;
  std::string Description() const override;
  bool HasID() const override;
  std::string IDFieldName() const override;
  bool IsVirtualTable() const override;
  std::string VirtualTableSQL() const override;
  std::string OrderBy() const override;
  int32_t FieldCount() const override;
  const SqlSchemaField& FieldAt(int32_t index) const override;
  const SqlSchemaField* FindField(std::string_view name) const override;
  const SqlCalcField* GetFunctionFieldInfo(std::string_view name) const override;
  const SqlCalcField* GetFunctionFieldInfoByDescription(std::string_view descr) const override;
  int32_t GetAttributeSetID(std::string_view name) const override;
  SqlSecurityType SecurityType() const override;
  std::string LogicSecuritySQL(core::TSecurityMember Access) const override;
  std::string SubQueryFn(const std::vector<std::string>& Chain) const override;

 private:
  const SqlCalcField* View(schema::TTableFunctionFieldInfo* fn) const;
  // The table's calculated field found by name or description, remembered
  // by the name as asked (misses too): the generator asks for every word
  // of every calculated field's expression, most of them no field, and
  // each miss reads every field's description. Forgotten when the table's
  // number of calculated fields changes.
  const SqlCalcField* FindFunctionField(std::string_view name, bool byDescription) const;

  schema::TTableInfo& table_;
  std::vector<SqlSchemaField> fields_;
  // fields_ by name as asked; null for a name that is none.
  mutable std::unordered_map<std::string, const SqlSchemaField*> fieldsByName_;
  mutable std::map<const schema::TTableFunctionFieldInfo*, std::unique_ptr<SqlCalcField>> calc_;
  mutable std::unordered_map<std::string, const SqlCalcField*> calcByName_;
  mutable std::unordered_map<std::string, const SqlCalcField*> calcByDescription_;
  mutable int32_t calcCount_ = -1;
};

}  // namespace kov::sql
