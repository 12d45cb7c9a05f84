#pragma once

// The generator's view of a table of the schema model. The session keeps one
// view per table for as long as its schema lives, so that calculated fields
// keep one identity across renderings.

#include <map>
#include <memory>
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

  schema::TTableInfo& table_;
  std::vector<SqlSchemaField> fields_;
  mutable std::map<const schema::TTableFunctionFieldInfo*, std::unique_ptr<SqlCalcField>> calc_;
};

}  // namespace kov::sql
