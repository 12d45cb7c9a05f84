#pragma once

// Writes a structured query into an SQL object: tables, joins, select
// fields with linked descriptions, the bracketed filter condition with its
// values as bound parameters q1, q2..., macros, sorting, grouping and the row
// limit. Every table, field and alias is checked against the schema first,
// and operators come from a fixed list.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "sql/sql_records.h"
#include "structsql/metadata/engine_types.h"
#include "structsql/utils/sql_validator.h"
#include "structsql/utils/value_converter.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TFieldInfo;
}
namespace kov::sql {
class Tq3SQL;
}

namespace kov::structsql {

class ISqlBuilder {
 public:
  virtual ~ISqlBuilder() = default;
  virtual ISqlBuilder& AddTableToObj(const std::string& ATable, const std::string& AAlias) = 0;
  virtual ISqlBuilder& AddSelectFieldToObj(const std::string& ATable,
                                           const std::string& ATableAlias,
                                           const std::string& AField) = 0;
  virtual ISqlBuilder& AddSelectFieldToObj(const std::string& ATable,
                                           const std::string& ATableAlias,
                                           const std::string& AField, const std::string& AAlias,
                                           core::TDateTime AStartDate, core::TDateTime AEndDate,
                                           bool AAddLinkedFieldDescr) = 0;
  virtual ISqlBuilder& AddJoinCondition(const std::string& ATable1, const std::string& ATable1Alias,
                                        const std::string& AField1, const std::string& ATable2,
                                        const std::string& ATable2Alias,
                                        const std::string& AField2, TJoinTypeSQL AJoinType) = 0;
  virtual ISqlBuilder& AddSortField(const std::string& ATable, const std::string& ATableAlias,
                                    const std::string& AField, const std::string& AAlias,
                                    bool AAscending) = 0;
  virtual ISqlBuilder& AddGroupField(const std::string& ATable, const std::string& ATableAlias,
                                     const std::string& AField, const std::string& AAlias) = 0;
  virtual ISqlBuilder& SetLimit(int32_t ALimit) = 0;
  virtual ISqlBuilder& BeginConditionGroup(const std::string& AGroupType) = 0;
  virtual ISqlBuilder& EndConditionGroup(const std::string& AGroupType) = 0;
  virtual ISqlBuilder& BeginNotCondition() = 0;
  virtual ISqlBuilder& EndNotCondition() = 0;
  virtual ISqlBuilder& AddSingleCondition(const std::string& ATable,
                                          const std::string& ATableAlias,
                                          const std::string& AField, const std::string& AAlias,
                                          const std::string& AOperator, const std::string& AValue,
                                          const RMacroInfoArray& AMacros) = 0;
  virtual ISqlBuilder& AddSingleCondition(const std::string& ATable,
                                          const std::string& ATableAlias,
                                          const std::string& AField, const std::string& AAlias,
                                          const std::string& AOperator,
                                          const std::vector<std::string>& AValues,
                                          const RMacroInfoArray& AMacros) = 0;
};

// The column under which a calculated field is selected: "Q3Calcfn_" + name.
std::string CalcFieldSelect(const std::string& ACalcFieldName);
// A calculated field in a condition: "_FN(" name "," table "," alias ")".
std::string CalcFieldForCondition(const std::string& ACalcFieldName, const std::string& ATable,
                                  const std::string& ATableAlias);
sql::TSQLJoinType ToJoinTypeSQLObj(TJoinTypeSQL AJoinType);

// Not thread-safe: one thread at a time; serves one SQL object and one query.
class TSQLObjBuilder : public ISqlBuilder {
 public:
  // The SQL object and the session outlive the builder.
  TSQLObjBuilder(sql::Tq3SQL* SqlObj, database::TQ3Database* Db);

  ISqlBuilder& AddTableToObj(const std::string& ATable, const std::string& AAlias) override;
  ISqlBuilder& AddSelectFieldToObj(const std::string& ATable, const std::string& ATableAlias,
                                   const std::string& AField) override;
  ISqlBuilder& AddSelectFieldToObj(const std::string& ATable, const std::string& ATableAlias,
                                   const std::string& AField, const std::string& AAlias,
                                   core::TDateTime AStartDate, core::TDateTime AEndDate,
                                   bool AAddLinkedFieldDescr) override;
  ISqlBuilder& AddJoinCondition(const std::string& ATable1, const std::string& ATable1Alias,
                                const std::string& AField1, const std::string& ATable2,
                                const std::string& ATable2Alias, const std::string& AField2,
                                TJoinTypeSQL AJoinType) override;
  // Ignored once the object is grouped.
  ISqlBuilder& AddSortField(const std::string& ATable, const std::string& ATableAlias,
                            const std::string& AField, const std::string& AAlias,
                            bool AAscending) override;
  // The first group entry drops the sort entries and makes every table,
  // present and later, bypass the record cache.
  ISqlBuilder& AddGroupField(const std::string& ATable, const std::string& ATableAlias,
                             const std::string& AField, const std::string& AAlias) override;
  // A negative limit sets none.
  ISqlBuilder& SetLimit(int32_t ALimit) override;
  ISqlBuilder& BeginConditionGroup(const std::string& AGroupType) override;
  ISqlBuilder& EndConditionGroup(const std::string& AGroupType) override;
  ISqlBuilder& BeginNotCondition() override;
  ISqlBuilder& EndNotCondition() override;
  ISqlBuilder& AddSingleCondition(const std::string& ATable, const std::string& ATableAlias,
                                  const std::string& AField, const std::string& AAlias,
                                  const std::string& AOperator, const std::string& AValue,
                                  const RMacroInfoArray& AMacros) override;
  ISqlBuilder& AddSingleCondition(const std::string& ATable, const std::string& ATableAlias,
                                  const std::string& AField, const std::string& AAlias,
                                  const std::string& AOperator,
                                  const std::vector<std::string>& AValues,
                                  const RMacroInfoArray& AMacros) override;

 protected:
  // The value as condition text: a new bound parameter q<n> of the field's
  // type; InvalidSQLQueryTypeException when the text is no such value.
  virtual std::string GetSQLValue(const std::string& AValue, const schema::TFieldInfo* AField);
  virtual void AddSortGroupField(const std::string& ATable, const std::string& ATableAlias,
                                 const std::string& AField, const std::string& AAlias,
                                 core::TSQLOrder AOrder);

  sql::Tq3SQL* FSqlObj;
  database::TQ3Database* fDB;
  bool BypassCache = false;

 private:
  schema::TFieldInfo* CheckedField(const std::string& ATable, const std::string& AField,
                                   const std::string& APrefix = {});
  void CheckAlias(const std::string& AAlias);
  bool HasTableAlias(const std::string& AAlias) const;
  // Whether the FROM names the table more than once (a described link field
  // joins its master a second time), so a bare column name would be ambiguous.
  bool TableOccursTwice(const std::string& ATable) const;
  // Whether a select field of that table alias carries that column alias.
  bool SelectsColumnAlias(const std::string& ATableAlias, const std::string& AAlias) const;
  // Joins the master table of a link field under ALinkedAlias unless the
  // object holds that alias already; true when it joined it now.
  bool JoinLinkedTable(const std::string& ATableAlias, const std::string& AField,
                       const std::string& AMaster, const std::string& ALinkedAlias,
                       bool ABypassCache);
  // USR_FULLNAME for USR, else <master>_DESCR when the master has it, else
  // empty.
  std::string DescriptionColumn(const std::string& AMaster);
  void InternalAddCondition(const std::string& ATable, const std::string& ATableAlias,
                            const std::string& AField, const std::string& AAlias,
                            const std::string& AOperator, const std::string& AValueText,
                            const schema::TFieldInfo* AFieldInfo, const RMacroInfoArray& AMacros);
  std::string ApplyMacros(std::string AExpression, const schema::TFieldInfo* AFieldInfo,
                          const RMacroInfoArray& AMacros);
  // The position of the select field recorded under the alias, -1 when none;
  // raises when the alias names another column.
  int32_t FindFieldIndex(const std::string& ATableAlias, const std::string& AColumn,
                         const std::string& AAlias) const;
  void OpenItem();
  void CloseItem();
  void AppendCondition(const std::string& AText);

  std::vector<std::string> FConditionGroups;
  std::vector<int32_t> FConditionGroupsCurrentItem;
  int32_t fLastParamNumber = 0;
  TSQLObjValidator FSqlObjValidator;
  TStructuredSQLValueConverter FConverter;
  std::map<std::string, int32_t> FFieldsIndexesByAlias;
};

}  // namespace kov::structsql
