#include "appserver/servants/calc_field_eval_servant.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appserver/db/client_session.h"
#include "appserver/db/read_only_select.h"
#include "appserver/db/row_access.h"
#include "appserver/db/table_rows.h"
#include "appserver/dispatch/client_context.h"
#include "appserver/servants/servant_input.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/text/ascii_case.h"
#include "protocol/command_stream.h"
#include "protocol/commands/calc_field_eval_codec.h"
#include "protocol/remote_classes.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/security_violation.h"
#include "schema/tables/table_info.h"
#include "sql/sql_object.h"

namespace kov::appserver {

namespace {

// The alias of the edited row in the statement.
constexpr const char* kRowAlias = "EDITED_ROW";

// A result in the type of its calculated field: SQLite answers dates as
// day numbers and Booleans as numbers.
core::Variant TypedResult(const core::Variant& value, core::TFieldType type) {
  if (value.IsNull()) return value;
  switch (type) {
    case core::ftDate:
    case core::ftDateTime:
    case core::ftTimeStamp:
      return core::Variant::Date(value.AsDouble());
    case core::ftBoolean:
      return core::Variant(value.AsDouble() != 0);
    default:
      return value;
  }
}

class TCalcFieldEvalServant : public TServant {
 public:
  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    if (commandId != protocol::cmdEvaluateCalcFields)
      throw EUnknownCommand(UnknownCommandMessage(protocol::kCalcFieldEvalClass, commandId));
    const TClientSessionScope scope(context);
    Evaluate(scope.Session(), params, reply);
  }

 private:
  static void Evaluate(TSqliteDatabase& session, protocol::TCommandStream& params,
                       protocol::TCommandStream& reply) {
    protocol::TEvaluateCalcFieldsRequest request;
    request.Read(params);
    const int32_t id = request.recordID;
    const TRowAccess access(session);
    schema::TTableInfo& table = access.Table(request.table);
    access.RequireRight(table.TableName(), core::scRead);
    // The stored columns by upper-cased name; driving values may name only
    // these, and the first value of a column counts.
    std::map<std::string, schema::TTableFieldInfo*> columns;
    for (schema::TTableFieldInfo* column : DatabaseColumns(table))
      columns.emplace(core::UpperAscii(column->FieldName()), column);
    std::map<schema::TTableFieldInfo*, core::Variant> driving;
    for (protocol::TEvaluateCalcFieldsRequest::TDrivingValue& value : request.drivingValues) {
      const std::string& name = value.field;
      const auto column = columns.find(core::UpperAscii(name));
      if (column == columns.end())
        throw EServantInput("Field " + name + " is not a stored field of table " +
                            table.TableName());
      driving.emplace(column->second, std::move(value.value));
    }
    const std::vector<schema::TTableFunctionFieldInfo*> fields =
        RequestedFields(table, request.fields);
    const auto fieldCount = static_cast<int32_t>(fields.size());
    protocol::TEvaluateCalcFieldsReply answer;
    if (fields.empty()) {
      answer.Write(reply);
      return;
    }

    std::unique_ptr<sql::Tq3SQL> statement =
        EditedRowStatement(session, table, columns, driving, id);
    for (size_t i = 0; i < fields.size(); ++i)
      statement->AddSQLField(kRowAlias, "Q3Calcfn_" + fields[i]->FieldName(),
                             "R" + std::to_string(i));
    TSqliteDataSet rows;
    RunSqlObject(session, *statement, rows);
    if (rows.RowCount() != 1 || rows.FieldCount() < fieldCount)
      throw EServantInput("The calculated fields of table " + table.TableName() +
                          " gave no single row");
    for (size_t i = 0; i < fields.size(); ++i) {
      const int32_t column = ColumnOf(rows, "R" + std::to_string(i));
      answer.results.push_back(
          TypedResult(rows.Value(0, column < 0 ? static_cast<int32_t>(i) : column),
                      fields[i]->FieldType()));
    }
    answer.Write(reply);
  }

  // The calculated fields asked for, each at most once: every column of
  // the statement is a sub-query, so a request is bounded by the table's
  // own calculated fields. A field that reads parameters is refused, as a
  // request carries none to bind.
  static std::vector<schema::TTableFunctionFieldInfo*> RequestedFields(
      schema::TTableInfo& table, const std::vector<std::string>& names) {
    const auto fieldCount = static_cast<int32_t>(names.size());
    const int32_t known = table.FunctionFieldsList().Count();
    if (fieldCount > known)
      throw EServantInput("An evaluation asks for " + std::to_string(fieldCount) +
                          " calculated fields; table " + table.TableName() + " has " +
                          std::to_string(known));
    std::vector<schema::TTableFunctionFieldInfo*> fields;
    for (const std::string& name : names) {
      schema::TTableFunctionFieldInfo* field = table.GetFunctionFieldInfo(name);
      if (field == nullptr)
        throw EServantInput("Field " + name + " is not a calculated field of table " +
                            table.TableName());
      if (std::find(fields.begin(), fields.end(), field) != fields.end())
        throw EServantInput("Field " + name + " is asked for more than once");
      if (field->HasParameters())
        throw EServantInput("Field " + name + " of table " + table.TableName() +
                            " takes parameters, which an evaluation does not pass");
      if (!field->GetFieldUserSecurity().Contains(core::scRead))
        throw schema::ETableSecurityViolation("No right to read the field " + name + " of table " +
                                              table.TableName());
      fields.push_back(field);
    }
    return fields;
  }

  // One row standing for the edited record: each driving value bound in
  // its column, the record's ID, and the other columns as the user reads
  // them from the stored record (null for a record not stored yet). The
  // table is read by its own name, which on the user's connection is the
  // view that carries the user's row and column security.
  static std::unique_ptr<sql::Tq3SQL> EditedRowStatement(
      TSqliteDatabase& session, schema::TTableInfo& table,
      const std::map<std::string, schema::TTableFieldInfo*>& columns,
      const std::map<schema::TTableFieldInfo*, core::Variant>& driving, int32_t id) {
    const std::string idField = table.IDFieldName();
    if (idField.empty())
      throw EServantInput("Table " + table.TableName() +
                          " has no record IDs, so no record of it can be evaluated");
    std::unique_ptr<sql::Tq3SQL> statement = session.GetSQLObject();
    std::string select;
    int32_t bound = 0;
    for (const auto& [upper, column] : columns) {
      std::string value;
      if (core::SameText(column->FieldName(), idField)) {
        value = statement->AddParameter("CF_ROW_ID", core::Variant(id), core::ftInteger);
      } else if (const auto given = driving.find(column); given != driving.end()) {
        value = statement->AddParameter("CF_VALUE" + std::to_string(bound++), given->second,
                                        column->FieldType());
      } else {
        value = "STORED." + column->FieldName();
      }
      select += (select.empty() ? "" : ", ") + value + " AS " + column->FieldName();
    }
    const std::string stored =
        table.TableName() + " STORED ON STORED." + idField + " = " +
        statement->AddParameter("CF_ROW_ID", core::Variant(id), core::ftInteger);
    // One row whether or not the record is stored (or readable).
    const std::string source =
        "(SELECT " + select + " FROM (SELECT 1 AS ONE_ROW) ONE_ROW LEFT JOIN " + stored + ")";
    statement->AddSQLTable(table.TableName(), kRowAlias, false, "", true, source);
    return statement;
  }
};

}  // namespace

void RegisterCalcFieldEvalServant(ServantRegistry& registry) {
  registry.Register(
      protocol::kCalcFieldEvalClass,
      [](protocol::TCommandStream&, ClientContext&) {
        return std::make_unique<TCalcFieldEvalServant>();
      },
      {{{protocol::cmdEvaluateCalcFields, "EvaluateCalcFields", CommandGuard::LoggedOn}}});
}

}  // namespace kov::appserver
