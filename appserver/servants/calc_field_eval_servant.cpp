#include "appserver/servants/calc_field_eval_servant.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "appserver/db/client_session.h"
#include "appserver/db/read_only_select.h"
#include "appserver/db/row_access.h"
#include "appserver/db/table_rows.h"
#include "appserver/dispatch/client_context.h"
#include "appserver/servants/servant_input.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/db/params.h"
#include "core/text/ascii_case.h"
#include "protocol/command_stream.h"
#include "protocol/commands/calc_field_eval_codec.h"
#include "protocol/remote_classes.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/security_violation.h"
#include "schema/tables/table_info.h"
#include "sql/query.h"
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

// The calculated fields asked for, each at most once: every column of
// the statement is a sub-query, so a request is bounded by the table's
// own calculated fields. A field that reads parameters is refused, as a
// request carries none to bind.
std::vector<schema::TTableFunctionFieldInfo*> RequestedFields(schema::TTableInfo& table,
                                                              const std::vector<std::string>& names) {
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

// The calculated fields of one table over rows standing for edited
// records, for one list of driving fields: the statement is made and
// rendered once and run with each record's values bound, so that many
// records of one request cost one generation of the SQL. A request of
// many records runs them kRecordsAStatement at a time in one statement,
// each record a row of its own, instead of one statement run per record.
// Every check is made once, before any record is run: the table's read
// right, the driving fields (stored columns of the table), the fields
// (see RequestedFields). Not thread-safe: one command's.
class TEditedRowEvaluation {
 public:
  using TRecords = std::vector<protocol::TEvaluateCalcFieldsBatchRequest::TRecord>;

  TEditedRowEvaluation(TSqliteDatabase& session, const std::string& tableName,
                       const std::vector<std::string>& drivingNames,
                       const std::vector<std::string>& fieldNames)
      : session_(session) {
    const TRowAccess access(session);
    schema::TTableInfo& table = access.Table(tableName);
    access.RequireRight(table.TableName(), core::scRead);
    table_ = &table;
    tableName_ = table.TableName();
    // The stored columns by upper-cased name; driving values may name only
    // these, and the first value of a column counts.
    for (schema::TTableFieldInfo* column : DatabaseColumns(table))
      columns_.emplace(core::UpperAscii(column->FieldName()), column);
    for (const std::string& name : drivingNames) {
      const auto column = columns_.find(core::UpperAscii(name));
      if (column == columns_.end())
        throw EServantInput("Field " + name + " is not a stored field of table " +
                            table.TableName());
      driven_.push_back(column->second);
    }
    fields_ = RequestedFields(table, fieldNames);
    if (fields_.empty()) return;
    idField_ = table.IDFieldName();
    if (idField_.empty())
      throw EServantInput("Table " + table.TableName() +
                          " has no record IDs, so no record of it can be evaluated");
  }

  int32_t FieldCount() const { return static_cast<int32_t>(fields_.size()); }

  // The results for the record whose driving values are `values`, one per
  // driving field in the order they were named; none without fields.
  std::vector<core::Variant> Evaluate(int32_t id, const std::vector<core::Variant>& values) {
    if (fields_.empty()) return {};
    TStatement& statement = StatementFor(0);
    statement.ids.front()->SetValue(core::Variant(id));
    SetValues(statement.values.front(), values);
    Run(statement, 1);
    return Results(statement, 0);
  }

  // The results of each record, in the order of the records.
  std::vector<std::vector<core::Variant>> EvaluateAll(const TRecords& records) {
    std::vector<std::vector<core::Variant>> results;
    results.reserve(records.size());
    if (fields_.empty()) {
      results.resize(records.size());
      return results;
    }
    for (size_t first = 0; first < records.size(); first += kRecordsAStatement) {
      const size_t count = std::min(kRecordsAStatement, records.size() - first);
      TStatement& statement = StatementFor(count);
      for (size_t row = 0; row < count; ++row) {
        statement.ids[row]->SetValue(core::Variant(records[first + row].recordID));
        SetValues(statement.values[row], records[first + row].values);
      }
      Run(statement, count);
      // Each result goes to the record of its row's number: the rows are
      // placed by it, not by the order the database answers them in.
      std::vector<std::vector<core::Variant>> chunk(count);
      std::vector<bool> placed(count, false);
      for (size_t at = 0; at < count; ++at) {
        const core::Variant number = statement.rows.Value(at, statement.rowColumn);
        const int64_t row = number.IsNull() ? -1 : static_cast<int64_t>(number.AsDouble());
        if (row < 0 || row >= static_cast<int64_t>(count) || placed[static_cast<size_t>(row)])
          throw EServantInput("The calculated fields of table " + tableName_ +
                              " gave no single row");
        placed[static_cast<size_t>(row)] = true;
        chunk[static_cast<size_t>(row)] = Results(statement, at);
      }
      for (std::vector<core::Variant>& result : chunk) results.push_back(std::move(result));
    }
    return results;
  }

 private:
  // The most records one statement evaluates: a statement names each
  // record's driving values as parameters of its own, and one for each
  // number of records is compiled.
  static constexpr size_t kRecordsAStatement = 64;

  // One statement over a number of rows: its text and parameters, each
  // row's ID and value parameters (per driving field the parameter its
  // value sets; null for the ID column and for a column named again), the
  // result columns, and its cursor once run.
  struct TStatement {
    std::string text;
    core::TParams params;
    std::vector<core::TParam*> ids;
    std::vector<std::vector<core::TParam*>> values;
    // Whether the rows carry their numbers (several records), and where.
    bool numbered = false;
    int32_t rowColumn = -1;
    std::vector<int32_t> resultColumns;
    TSqliteDataSet rows;
    // Given back to the connection's kept statements when the evaluation
    // ends.
    std::unique_ptr<TReadOnlyCursor> cursor;
  };

  static void SetValues(const std::vector<core::TParam*>& params,
                        const std::vector<core::Variant>& values) {
    for (size_t i = 0; i < values.size() && i < params.size(); ++i)
      if (params[i] != nullptr) params[i]->SetValue(values[i]);
  }

  // Runs the statement (compiled for the first run, or taken from the
  // connection's kept statements, and run again for the others) and reads
  // its rows: one a record.
  void Run(TStatement& statement, size_t records) {
    if (statement.cursor == nullptr)
      statement.cursor = std::make_unique<TReadOnlyCursor>(session_, statement.text,
                                                           statement.params);
    else
      statement.cursor->Rerun(statement.params);
    statement.cursor->ReadBatch(statement.rows, SIZE_MAX);
    if (statement.rows.RowCount() != records || statement.rows.FieldCount() < FieldCount())
      throw EServantInput("The calculated fields of table " + tableName_ +
                          " gave no single row");
    if (statement.resultColumns.empty()) {
      for (size_t i = 0; i < fields_.size(); ++i) {
        const int32_t column = ColumnOf(statement.rows, "R" + std::to_string(i));
        statement.resultColumns.push_back(column < 0 ? static_cast<int32_t>(i) : column);
      }
      if (statement.numbered) {
        statement.rowColumn = ColumnOf(statement.rows, kRowNumberColumn);
        if (statement.rowColumn < 0)
          throw EServantInput("The calculated fields of table " + tableName_ +
                              " gave no row numbers");
      }
    }
  }

  std::vector<core::Variant> Results(TStatement& statement, size_t row) const {
    std::vector<core::Variant> results;
    results.reserve(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i)
      results.push_back(TypedResult(statement.rows.Value(row, statement.resultColumns[i]),
                                    fields_[i]->FieldType()));
    return results;
  }

  // The statement of `records` rows, made at the first need; 0 for the
  // form of a single record.
  TStatement& StatementFor(size_t records) {
    auto found = statements_.find(records);
    if (found == statements_.end())
      found = statements_.emplace(records, std::make_unique<TStatement>()).first;
    TStatement& statement = *found->second;
    if (statement.text.empty()) Prepare(statement, records);
    return statement;
  }

  // Rows standing for the edited records: each driving value bound in its
  // column, the record's ID, and the other columns as the user reads them
  // from the stored record (null for a record not stored yet). The table
  // is read by its own name, which on the user's connection is the view
  // that carries the user's row and column security. The values are
  // parameters, so the text is the same for every run.
  //
  // A single record's row is one row joined to its stored record. Several
  // records' rows are a VALUES list, a row per record: its number (a
  // column of the result, by which its results are placed), its ID and its
  // driving values, each row joined to its stored record.
  void Prepare(TStatement& statement, size_t records) {
    schema::TTableInfo& table = *table_;
    std::unique_ptr<sql::Tq3SQL> sqlObject = session_.GetSQLObject();
    const bool single = records == 0;
    const size_t rows = single ? 1 : records;
    statement.numbered = !single;
    // The driven columns in the order of the select, each once; the ID
    // column takes the record's ID instead.
    std::vector<schema::TTableFieldInfo*> bound;
    for (const auto& [upper, column] : columns_)
      if (!core::SameText(column->FieldName(), idField_) &&
          std::find(driven_.begin(), driven_.end(), column) != driven_.end())
        bound.push_back(column);
    // Each row's parameter markers: its ID, then one per bound column. They
    // are made in the order the text names them, so that they bind in
    // order: the single form's in the order of the columns, the VALUES
    // list's row by row.
    std::vector<std::vector<std::string>> names(rows,
                                                std::vector<std::string>(bound.size() + 1));
    auto make = [&](size_t row, size_t slot) {
      const std::string number = single ? "" : std::to_string(row);
      names[row][slot] =
          slot == 0 ? sqlObject->AddParameter(std::string(kRowIdParam) + number, core::Variant(0),
                                              core::ftInteger)
                    : sqlObject->AddParameter(
                          "CF_VALUE" + (single ? "" : number + "_") + std::to_string(slot - 1),
                          core::Variant::Null(), bound[slot - 1]->FieldType());
    };
    if (single) {
      for (const auto& [upper, column] : columns_) {
        if (core::SameText(column->FieldName(), idField_))
          make(0, 0);
        else if (const auto at = std::find(bound.begin(), bound.end(), column); at != bound.end())
          make(0, static_cast<size_t>(at - bound.begin()) + 1);
      }
      if (names[0][0].empty()) make(0, 0);
    } else {
      for (size_t row = 0; row < rows; ++row)
        for (size_t slot = 0; slot <= bound.size(); ++slot) make(row, slot);
    }
    // The value of each column in the select: the single form's own
    // parameters, or the VALUES list's columns (column1 the row's number,
    // column2 its ID, then the bound columns).
    auto valueOf = [&](size_t slot) {
      return single ? names[0][slot] : "BATCH_ROW.column" + std::to_string(slot + 2);
    };
    std::string select = single ? "" : std::string("BATCH_ROW.column1 AS ") + kRowNumberColumn;
    for (const auto& [upper, column] : columns_) {
      std::string value;
      if (core::SameText(column->FieldName(), idField_)) {
        value = valueOf(0);
      } else if (const auto at = std::find(bound.begin(), bound.end(), column);
                 at != bound.end()) {
        value = valueOf(static_cast<size_t>(at - bound.begin()) + 1);
      } else {
        value = "STORED." + column->FieldName();
      }
      select += (select.empty() ? "" : ", ") + value + " AS " + column->FieldName();
    }
    std::string source;
    if (single) {
      // One row whether or not the record is stored (or readable).
      source = "(SELECT " + select + " FROM (SELECT 1 AS ONE_ROW) ONE_ROW LEFT JOIN " +
               table.TableName() + " STORED ON STORED." + idField_ + " = " + names[0][0] + ")";
    } else {
      std::string values;
      for (size_t row = 0; row < rows; ++row) {
        values += (row == 0 ? "(" : ", (") + std::to_string(row);
        for (const std::string& name : names[row]) values += ", " + name;
        values += ")";
      }
      // One row a record whether or not it is stored (or readable).
      source = "(SELECT " + select + " FROM (VALUES " + values + ") BATCH_ROW LEFT JOIN " +
               table.TableName() + " STORED ON STORED." + idField_ + " = BATCH_ROW.column2)";
    }
    sqlObject->AddSQLTable(table.TableName(), kRowAlias, false, "", true, source);
    for (size_t i = 0; i < fields_.size(); ++i)
      sqlObject->AddSQLField(kRowAlias, "Q3Calcfn_" + fields_[i]->FieldName(),
                             "R" + std::to_string(i));
    if (!single) sqlObject->AddSQLField(kRowAlias, kRowNumberColumn, kRowNumberColumn);

    std::unique_ptr<sql::Tq3Query> query = session_.GetQuery();
    const sql::TQueryReturn release{query};
    query->GenerateSQLFromSqlObject(*sqlObject);
    statement.text = query->SQL().Text();
    statement.params = query->Params();
    // The parameters by name, found once (a statement of many records
    // holds hundreds).
    std::unordered_map<std::string, core::TParam*> byName;
    for (int32_t i = 0; i < statement.params.Count(); ++i)
      byName.emplace(core::UpperAscii(statement.params[i].Name()), &statement.params[i]);
    auto param = [&](const std::string& marker) {
      // AddParameter answers ":Name".
      const std::string name = marker.substr(1);
      const auto found = byName.find(core::UpperAscii(name));
      return found != byName.end() ? found->second : &statement.params.ParamByName(name);
    };
    statement.ids.resize(rows);
    statement.values.assign(rows, {});
    for (size_t row = 0; row < rows; ++row) {
      statement.ids[row] = param(names[row][0]);
      // Per driving field the parameter its value sets: the first value
      // named for a bound column.
      std::vector<schema::TTableFieldInfo*> claimed;
      for (schema::TTableFieldInfo* column : driven_) {
        const auto at = std::find(bound.begin(), bound.end(), column);
        const bool first = at != bound.end() &&
                           std::find(claimed.begin(), claimed.end(), column) == claimed.end();
        if (first) claimed.push_back(column);
        statement.values[row].push_back(
            first ? param(names[row][static_cast<size_t>(at - bound.begin()) + 1]) : nullptr);
      }
    }
  }

  static constexpr const char* kRowIdParam = "CF_ROW_ID";
  // The column of a several-record statement that gives each row's number.
  static constexpr const char* kRowNumberColumn = "CF_BATCH_ROW";

  TSqliteDatabase& session_;
  schema::TTableInfo* table_ = nullptr;
  std::string tableName_;
  std::string idField_;
  // The stored columns by upper-cased name, and the column of each driving
  // field.
  std::map<std::string, schema::TTableFieldInfo*> columns_;
  std::vector<schema::TTableFieldInfo*> driven_;
  std::vector<schema::TTableFunctionFieldInfo*> fields_;
  // The statements made, by their number of records (0: a single record).
  std::map<size_t, std::unique_ptr<TStatement>> statements_;
};

class TCalcFieldEvalServant : public TServant {
 public:
  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    if (commandId != protocol::cmdEvaluateCalcFields &&
        commandId != protocol::cmdEvaluateCalcFieldsBatch)
      throw EUnknownCommand(UnknownCommandMessage(protocol::kCalcFieldEvalClass, commandId));
    const TClientSessionScope scope(context);
    if (commandId == protocol::cmdEvaluateCalcFields)
      Evaluate(scope.Session(), params, reply);
    else
      EvaluateBatch(scope.Session(), params, reply);
  }

 private:
  static void Evaluate(TSqliteDatabase& session, protocol::TCommandStream& params,
                       protocol::TCommandStream& reply) {
    protocol::TEvaluateCalcFieldsRequest request;
    request.Read(params);
    std::vector<std::string> names;
    std::vector<core::Variant> values;
    for (protocol::TEvaluateCalcFieldsRequest::TDrivingValue& value : request.drivingValues) {
      names.push_back(std::move(value.field));
      values.push_back(std::move(value.value));
    }
    TEditedRowEvaluation evaluation(session, request.table, names, request.fields);
    protocol::TEvaluateCalcFieldsReply answer;
    answer.results = evaluation.Evaluate(request.recordID, values);
    answer.Write(reply);
  }

  // Every record is checked to carry one value per driving field before
  // any is run; a failure of any record refuses the whole request with the
  // message the single evaluation gives.
  static void EvaluateBatch(TSqliteDatabase& session, protocol::TCommandStream& params,
                            protocol::TCommandStream& reply) {
    protocol::TEvaluateCalcFieldsBatchRequest request;
    request.Read(params);
    TEditedRowEvaluation evaluation(session, request.table, request.drivingFields,
                                    request.fields);
    for (size_t i = 0; i < request.records.size(); ++i) {
      const size_t carried = request.records[i].values.size();
      if (carried != request.drivingFields.size())
        throw EServantInput("Record " + std::to_string(i + 1) + " of the evaluation carries " +
                            std::to_string(carried) + " values for " +
                            std::to_string(request.drivingFields.size()) + " driving fields");
    }
    protocol::TEvaluateCalcFieldsBatchReply answer;
    answer.answeredFields = evaluation.FieldCount();
    answer.results = evaluation.EvaluateAll(request.records);
    answer.Write(reply);
  }
};

}  // namespace

void RegisterCalcFieldEvalServant(ServantRegistry& registry) {
  registry.Register(
      protocol::kCalcFieldEvalClass,
      [](protocol::TCommandStream&, ClientContext&) {
        return std::make_unique<TCalcFieldEvalServant>();
      },
      {{{protocol::cmdEvaluateCalcFields, "EvaluateCalcFields", CommandGuard::LoggedOn},
        {protocol::cmdEvaluateCalcFieldsBatch, "EvaluateCalcFieldsBatch",
         CommandGuard::LoggedOn}}});
}

}  // namespace kov::appserver
