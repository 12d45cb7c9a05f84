#include "appserver/servants/calc_field_eval_servant.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appserver/db/client_session.h"
#include "appserver/db/read_only_select.h"
#include "appserver/db/row_access.h"
#include "appserver/db/table_rows.h"
#include "appserver/dispatch/client_context.h"
#include "appserver/servants/edited_row_source.h"
#include "appserver/servants/servant_input.h"
#include "appserver/servants/session_rendering_key.h"
#include "appserver/servants/shared_subqueries.h"
#include "appserver/sqlite/kept_queries.h"
#include "appserver/sqlite/read_snapshot.h"
#include "appserver/sqlite/rendered_selects.h"
#include "appserver/sqlite/sqlite_connection.h"
#include "appserver/sqlite/sqlite_cell.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "core/db/params.h"
#include "core/text/ascii_case.h"
#include "protocol/command_stream.h"
#include "protocol/commands/calc_field_eval_codec.h"
#include "protocol/remote_classes.h"
#include "schema/fields/function_field.h"
#include "schema/record_settings.h"
#include "schema/fields/table_field_info.h"
#include "schema/security_violation.h"
#include "schema/tables/table_info.h"
#include "sql/data_layer_settings.h"
#include "sql/generator/generator.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::appserver {

namespace {

// The alias of the edited row in the statement.
constexpr const char* kRowAlias = "EDITED_ROW";

// A result in the type of its calculated field: SQLite answers dates as
// day numbers and Booleans as numbers.
core::Variant TypedResult(core::Variant value, core::TFieldType type) {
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

// What a value binds as (sqlite_rows.h), its text held: equal cells bind
// the same, a real compared by its bits.
struct TBoundCell {
  TSqliteCell::Kind kind = TSqliteCell::Null;
  int64_t integer = 0;
  uint64_t realBits = 0;
  std::string text;

  bool operator==(const TBoundCell&) const = default;
};

TBoundCell BoundCellOf(core::TFieldType type, const core::Variant& value) {
  TBoundCell bound;
  const TSqliteCell cell = SqliteCellOf(type, value, bound.text);
  bound.kind = cell.kind;
  bound.integer = cell.integer;
  std::memcpy(&bound.realBits, &cell.real, sizeof bound.realBits);
  if (cell.kind != TSqliteCell::Text) bound.text.clear();
  return bound;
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

// The key the session keeps an evaluation's statement under
// (rendered_selects.h): what its rendering depends on besides the schema
// (the session's user, resource and originator, which the fields' macros
// read, and the data layer's settings), then the request's table, driving
// fields and fields as named. Empty when it is not kept: a schema shared by
// other users' sessions, on which each lays its own security.
std::string EvaluationKey(TSqliteDatabase& session, const std::string& table,
                          const std::vector<std::string>& drivingNames,
                          const std::vector<std::string>& fieldNames) {
  // A leading separator no table name holds keeps these keys apart from
  // the other statements the session keeps.
  std::string key = "\x1d" "calculated fields";
  if (!AppendSessionRenderingKey(session, key)) return {};
  key += table;
  for (const std::vector<std::string>* names : {&drivingNames, &fieldNames}) {
    key += '\x1e';
    for (const std::string& name : *names) {
      key += name;
      key += '\x1f';
    }
  }
  return key;
}

// The session's rendering of an evaluation, and the one its connection
// kept for the user's next session there, under the same key: the pool
// hands a connection on with its kept renderings only to a session of the
// schema that admitted them (kept_queries.h, connection_pool.h), and each
// is used only under the schema it was rendered for, so a user who logs on
// for one duplication finds the evaluation rendered by an earlier session.
// The key's leading separator keeps evaluations apart from passed queries
// there.
void LendConnectionRendering(TSqliteDatabase& session, const std::string& key) {
  const std::shared_ptr<const void> schema = session.DatabaseStructure();
  if (session.RenderedSelects().Find(key, schema) != nullptr) return;
  const TKeptRendering* kept = session.Connection().PassedRenderings().Find(key, schema);
  if (kept != nullptr) session.RenderedSelects().Keep(key, {kept->text, kept->params, {}, schema});
}

// Keeps the session's rendering under the key on its connection, when the
// connection keeps none for the schema yet.
void KeepConnectionRendering(TSqliteDatabase& session, const std::string& key) {
  const std::shared_ptr<const void> schema = session.DatabaseStructure();
  const TRenderedSelect* own = session.RenderedSelects().Find(key, schema);
  TKeptRenderings& kept = session.Connection().PassedRenderings();
  if (own != nullptr && kept.Find(key, schema) == nullptr)
    kept.Keep(key, {own->text, own->params, schema});
}

// The calculated fields of one table over a row standing for an edited
// record, for one list of driving fields: the statement is made and
// rendered once and run for each record with that record's values bound,
// so that many records of one request cost one generation of the SQL.
// Every check is made once, before any record is run: the table's read
// right, the driving fields (stored columns of the table), the fields
// (see RequestedFields). Not thread-safe: one command's.
class TEditedRowEvaluation {
 public:
  TEditedRowEvaluation(TSqliteDatabase& session, const std::string& tableName,
                       const std::vector<std::string>& drivingNames,
                       const std::vector<std::string>& fieldNames)
      : session_(session) {
    const TRowAccess access(session);
    schema::TTableInfo& table = access.Table(tableName);
    access.RequireRight(table.TableName(), core::scRead);
    tableName_ = table.TableName();
    // The stored columns by upper-cased name; driving values may name only
    // these, and the first value of a column counts.
    std::map<std::string, schema::TTableFieldInfo*> columns;
    for (schema::TTableFieldInfo* column : DatabaseColumns(table))
      columns.emplace(core::UpperAscii(column->FieldName()), column);
    std::vector<schema::TTableFieldInfo*> driven;
    for (const std::string& name : drivingNames) {
      const auto column = columns.find(core::UpperAscii(name));
      if (column == columns.end())
        throw EServantInput("Field " + name + " is not a stored field of table " +
                            table.TableName());
      driven.push_back(column->second);
    }
    fields_ = RequestedFields(table, fieldNames);
    if (fields_.empty()) return;
    const std::string key = EvaluationKey(session, table.TableName(), drivingNames, fieldNames);
    if (!key.empty()) LendConnectionRendering(session_, key);
    Prepare(table, columns, driven, key);
    // Its statement is one the session keeps (rendered from the schema and
    // the session's user alone), and no parameter takes its type from the
    // first record's value, so that a later request of the same fields
    // under the same schema may run it again as it stands (Release).
    reusable_ = !key.empty() &&
                session_.RenderedSelects().Find(key, session_.DatabaseStructure()) != nullptr &&
                std::none_of(valueParams_.begin(), valueParams_.end(), [](core::TParam* param) {
                  return param != nullptr && param->DataType() == core::ftUnknown;
                });
    if (!key.empty()) KeepConnectionRendering(session_, key);
  }

  int32_t FieldCount() const { return static_cast<int32_t>(fields_.size()); }
  bool Reusable() const { return reusable_; }

  // Ends the records run so far: the statement goes back to the
  // connection's kept statements, and the next record is run as the first
  // of a new evaluation would be, every parameter bound at once. What was
  // checked and prepared stays.
  void Release() {
    cursor_.reset();
    idBound_ = {};
    valuesBound_.clear();
    rebindings_.clear();
    resultColumns_.clear();
    rows_.Clear();
  }

  // The results for the record whose driving values are `values`, one per
  // driving field in the order they were named; none without fields.
  std::vector<core::Variant> Evaluate(int32_t id, const std::vector<core::Variant>& values) {
    std::vector<core::Variant> results;
    if (fields_.empty()) return results;
    const core::Variant idValue(id);
    // The statement is compiled (or taken from the connection's kept
    // statements) for the first record with every parameter bound, and run
    // again for the others with only the ID and the driving values bound
    // anew, each at the index found for it at the first.
    if (cursor_ == nullptr) {
      idParam_->SetValue(idValue);
      for (size_t i = 0; i < values.size() && i < valueParams_.size(); ++i)
        if (valueParams_[i] != nullptr) valueParams_[i]->SetValue(values[i]);
      cursor_ = std::make_unique<TReadOnlyCursor>(session_, text_, params_);
      idBound_ = Bound(*idParam_);
      for (core::TParam* param : valueParams_)
        valuesBound_.push_back(param == nullptr ? TBoundParam{} : Bound(*param));
    } else {
      rebindings_.clear();
      Rebind(idBound_, idParam_->DataType(), idValue);
      for (size_t i = 0; i < values.size() && i < valueParams_.size(); ++i) {
        core::TParam* param = valueParams_[i];
        if (param == nullptr) continue;
        // A parameter of no type takes the type of its first value, as
        // setting its value would give it.
        if (param->DataType() == core::ftUnknown) param->SetValue(values[i]);
        Rebind(valuesBound_[i], param->DataType(), values[i]);
      }
      cursor_->Rerun(rebindings_);
    }
    cursor_->ReadBatch(rows_, SIZE_MAX);
    if (rows_.RowCount() != 1 || rows_.FieldCount() < FieldCount())
      throw EServantInput("The calculated fields of table " + tableName_ +
                          " gave no single row");
    if (resultColumns_.empty()) {
      for (size_t i = 0; i < fields_.size(); ++i) {
        const int32_t column = ColumnOf(rows_, "R" + std::to_string(i));
        resultColumns_.push_back(column < 0 ? static_cast<int32_t>(i) : column);
      }
    }
    results.reserve(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i)
      results.push_back(TypedResult(rows_.Value(0, resultColumns_[i]), fields_[i]->FieldType()));
    return results;
  }

 private:
  // A parameter bound anew for each record: its index in the statement (0
  // for one it does not have) and the cell it holds.
  struct TBoundParam {
    int index = 0;
    TBoundCell cell;
  };

  TBoundParam Bound(const core::TParam& param) const {
    return {cursor_->ParameterIndex(":" + param.Name()),
            BoundCellOf(param.DataType(), param.Value())};
  }

  // Binds the record's value when it binds another cell than the one the
  // parameter holds: the values a run's records share (a copy's resource,
  // rates and minutes) are bound once.
  void Rebind(TBoundParam& bound, core::TFieldType type, const core::Variant& value) {
    if (bound.index == 0) return;
    TBoundCell cell = BoundCellOf(type, value);
    if (cell == bound.cell) return;
    bound.cell = std::move(cell);
    rebindings_.push_back({bound.index, type, &value});
  }

  // The parameter of each driven column other than the ID column, named in
  // the order of the columns: the first value named for a column sets it.
  static std::map<schema::TTableFieldInfo*, std::string> ParameterNames(
      const std::map<std::string, schema::TTableFieldInfo*>& columns,
      const std::vector<schema::TTableFieldInfo*>& driven, const std::string& idField) {
    std::map<schema::TTableFieldInfo*, std::string> parameterOf;
    int32_t bound = 0;
    for (const auto& entry : columns) {
      schema::TTableFieldInfo* column = entry.second;
      if (core::SameText(column->FieldName(), idField)) continue;
      if (std::find(driven.begin(), driven.end(), column) != driven.end())
        parameterOf.emplace(column, "CF_VALUE" + std::to_string(bound++));
    }
    return parameterOf;
  }

  // The statement of the evaluation: the one the session kept for the same
  // request under the same schema, or rendered now (and kept, when its
  // rendering read nothing but the schema and the session's user).
  // Rendering expands every field's definition and the user's security,
  // which costs more than running the statement for a few records.
  void Prepare(schema::TTableInfo& table,
               const std::map<std::string, schema::TTableFieldInfo*>& columns,
               const std::vector<schema::TTableFieldInfo*>& driven, const std::string& key) {
    const std::string idField = table.IDFieldName();
    if (idField.empty())
      throw EServantInput("Table " + table.TableName() +
                          " has no record IDs, so no record of it can be evaluated");
    const std::map<schema::TTableFieldInfo*, std::string> parameterOf =
        ParameterNames(columns, driven, idField);
    const std::shared_ptr<const void> schemaNow = session_.DatabaseStructure();
    TRenderedSelect* kept =
        key.empty() ? nullptr : session_.RenderedSelects().Find(key, schemaNow);
    if (kept != nullptr) {
      text_ = kept->text;
      params_ = kept->params;
    } else {
      const bool repeatable = Render(table, columns, parameterOf, idField);
      if (!key.empty() && repeatable)
        session_.RenderedSelects().Keep(key, {text_, params_, {}, schemaNow});
    }
    idParam_ = &params_.ParamByName(kRowIdParam);
    std::vector<std::string> claimed;
    for (schema::TTableFieldInfo* column : driven) {
      const auto parameter = parameterOf.find(column);
      const bool first = parameter != parameterOf.end() &&
                         std::find(claimed.begin(), claimed.end(), parameter->second) ==
                             claimed.end();
      if (first) claimed.push_back(parameter->second);
      valueParams_.push_back(first ? &params_.ParamByName(parameter->second) : nullptr);
    }
  }

  // One row standing for the edited record: each driving value bound in
  // its column, the record's ID, and the other columns the fields name as
  // the user reads them from the stored record (null for a record not
  // stored yet; see edited_row_source.h). The
  // table is read by its own name, which on the user's connection is the
  // view that carries the user's row and column security. The values are
  // parameters, so the text is the same for every record. An aggregate that
  // several fields' sub-queries compute over the same rows is computed once
  // beside the row (shared_subqueries.h). Whether the
  // rendering read only the schema and the session's user (so that the
  // same request renders the same text while the schema lasts).
  bool Render(schema::TTableInfo& table,
              const std::map<std::string, schema::TTableFieldInfo*>& columns,
              const std::map<schema::TTableFieldInfo*, std::string>& parameterOf,
              const std::string& idField) {
    std::unique_ptr<sql::Tq3SQL> statement = session_.GetSQLObject();
    std::vector<TEditedRowColumn> row;
    for (const auto& entry : columns) {
      schema::TTableFieldInfo* column = entry.second;
      TEditedRowColumn& out = row.emplace_back();
      out.name = column->FieldName();
      out.bound = true;
      const auto parameter = parameterOf.find(column);
      if (core::SameText(column->FieldName(), idField)) {
        out.value = statement->AddParameter(kRowIdParam, core::Variant(0), core::ftInteger);
      } else if (parameter != parameterOf.end()) {
        out.value = statement->AddParameter(parameter->second, core::Variant::Null(),
                                            column->FieldType());
      } else {
        out.value = "STORED." + column->FieldName();
        out.bound = false;
      }
    }
    const std::string stored =
        table.TableName() + " STORED ON STORED." + idField + " = " +
        statement->AddParameter(kRowIdParam, core::Variant(0), core::ftInteger);
    const std::string source = EditedRowSource(row, stored);
    statement->AddSQLTable(table.TableName(), kRowAlias, false, "", true, source);
    for (size_t i = 0; i < fields_.size(); ++i)
      statement->AddSQLField(kRowAlias, "Q3Calcfn_" + fields_[i]->FieldName(),
                             "R" + std::to_string(i));

    std::unique_ptr<sql::Tq3Query> query = session_.GetQuery();
    const sql::TQueryReturn release{query};
    query->GenerateSQLFromSqlObject(*statement);
    text_ = WithSharedAggregates(WithEditedRowNarrowed(query->SQL().Text(), source, row, stored),
                                 kRowAlias);
    params_ = query->Params();
    const auto* generator = dynamic_cast<const sql::TQ3DBSQL*>(statement.get());
    return generator != nullptr && generator->RendersRepeatably();
  }

  static constexpr const char* kRowIdParam = "CF_ROW_ID";

  TSqliteDatabase& session_;
  std::string tableName_;
  std::vector<schema::TTableFunctionFieldInfo*> fields_;
  std::string text_;
  core::TParams params_;
  core::TParam* idParam_ = nullptr;
  // Per driving field, the parameter its value sets (null for the ID
  // column and for a column named again).
  std::vector<core::TParam*> valueParams_;
  // The ID parameter and each driving field's parameter as bound, found
  // when the statement is first compiled.
  TBoundParam idBound_;
  std::vector<TBoundParam> valuesBound_;
  std::vector<TReadOnlyCursor::TRebinding> rebindings_;
  std::vector<int32_t> resultColumns_;
  TSqliteDataSet rows_;
  // The statement of the records run so far; given back to the
  // connection's kept statements when the evaluation ends (or Release).
  std::unique_ptr<TReadOnlyCursor> cursor_;
  bool reusable_ = false;
};

}  // namespace

// The evaluations a client's last requests prepared, their statements
// released, kept for its next requests (ClientContext::keptEvaluation),
// the latest first: one is used again only for the same request key
// (EvaluationKey of the request's names as sent, which holds the session's
// user and settings) while the client's session and that session's schema
// are the very objects it was prepared under. The schema carries the
// user's rights, so a change of rights (a new schema) or another log-on (a
// new session) prepares afresh. Both are compared by identity and never
// dereferenced. A writer of many records asks for few shapes of request
// (its records' fields, another record's now and then), so a few are kept.
class TKeptCalcFieldEvaluation {
 public:
  struct TEntry {
    std::string key;
    std::weak_ptr<database::TQ3Database> session;
    std::weak_ptr<const void> schema;
    std::unique_ptr<TEditedRowEvaluation> evaluation;
  };
  static constexpr size_t kMostKept = 4;
  std::vector<TEntry> entries;
};

namespace {

bool SameObject(const std::weak_ptr<const void>& held, const std::shared_ptr<const void>& now) {
  return !held.owner_before(now) && !now.owner_before(held);
}

// The evaluation of a request: the one the client kept when it was
// prepared for the same key under the session and schema the client has
// now, else one prepared now. A kept one taken (or found stale) is kept no
// longer, so one whose request fails is not used again.
std::unique_ptr<TEditedRowEvaluation> EvaluationFor(ClientContext& context,
                                                    TSqliteDatabase& session,
                                                    const std::string& key,
                                                    const std::string& table,
                                                    const std::vector<std::string>& drivingNames,
                                                    const std::vector<std::string>& fieldNames) {
  TKeptCalcFieldEvaluation* kept = context.keptEvaluation.get();
  if (kept != nullptr && !key.empty()) {
    auto& entries = kept->entries;
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
      if (entry->key != key) continue;
      std::unique_ptr<TEditedRowEvaluation> evaluation;
      if (SameObject(entry->session, context.session) &&
          SameObject(entry->schema, session.DatabaseStructure()))
        evaluation = std::move(entry->evaluation);
      entries.erase(entry);
      if (evaluation != nullptr) return evaluation;
      break;
    }
  }
  return std::make_unique<TEditedRowEvaluation>(session, table, drivingNames, fieldNames);
}

// Keeps the evaluation, its records run, for the client's next request of
// the same key, when it may be run again.
void KeepEvaluation(ClientContext& context, TSqliteDatabase& session, std::string key,
                    std::unique_ptr<TEditedRowEvaluation> evaluation) {
  evaluation->Release();
  if (key.empty() || !evaluation->Reusable()) return;
  if (context.keptEvaluation == nullptr)
    context.keptEvaluation = std::make_shared<TKeptCalcFieldEvaluation>();
  auto& entries = context.keptEvaluation->entries;
  if (entries.size() >= TKeptCalcFieldEvaluation::kMostKept) entries.pop_back();
  entries.insert(entries.begin(), {std::move(key), context.session, session.DatabaseStructure(),
                                   std::move(evaluation)});
}

class TCalcFieldEvalServant : public TServant {
 public:
  void Command(int32_t commandId, protocol::TCommandStream& params, protocol::TCommandStream& reply,
               ClientContext& context) override {
    if (commandId != protocol::cmdEvaluateCalcFields &&
        commandId != protocol::cmdEvaluateCalcFieldsBatch)
      throw EUnknownCommand(UnknownCommandMessage(protocol::kCalcFieldEvalClass, commandId));
    const TClientSessionScope scope(context);
    if (commandId == protocol::cmdEvaluateCalcFields)
      Evaluate(context, scope.Session(), params, reply);
    else
      EvaluateBatch(context, scope.Session(), params, reply);
  }

 private:
  static void Evaluate(ClientContext& context, TSqliteDatabase& session,
                       protocol::TCommandStream& params, protocol::TCommandStream& reply) {
    protocol::TEvaluateCalcFieldsRequest request;
    request.Read(params);
    std::vector<std::string> names;
    std::vector<core::Variant> values;
    for (protocol::TEvaluateCalcFieldsRequest::TDrivingValue& value : request.drivingValues) {
      names.push_back(std::move(value.field));
      values.push_back(std::move(value.value));
    }
    std::string key = EvaluationKey(session, request.table, names, request.fields);
    std::unique_ptr<TEditedRowEvaluation> evaluation =
        EvaluationFor(context, session, key, request.table, names, request.fields);
    protocol::TEvaluateCalcFieldsReply answer;
    answer.results = evaluation->Evaluate(request.recordID, values);
    KeepEvaluation(context, session, std::move(key), std::move(evaluation));
    answer.Write(reply);
  }

  // Every record is checked to carry one value per driving field before
  // any is run; a failure of any record refuses the whole request with the
  // message the single evaluation gives.
  static void EvaluateBatch(ClientContext& context, TSqliteDatabase& session,
                            protocol::TCommandStream& params, protocol::TCommandStream& reply) {
    protocol::TEvaluateCalcFieldsBatchRequest request;
    request.Read(params);
    std::string key =
        EvaluationKey(session, request.table, request.drivingFields, request.fields);
    std::unique_ptr<TEditedRowEvaluation> evaluation = EvaluationFor(
        context, session, key, request.table, request.drivingFields, request.fields);
    for (size_t i = 0; i < request.records.size(); ++i) {
      const size_t carried = request.records[i].values.size();
      if (carried != request.drivingFields.size())
        throw EServantInput("Record " + std::to_string(i + 1) + " of the evaluation carries " +
                            std::to_string(carried) + " values for " +
                            std::to_string(request.drivingFields.size()) + " driving fields");
    }
    protocol::TEvaluateCalcFieldsBatchReply answer;
    answer.answeredFields = evaluation->FieldCount();
    answer.results.reserve(request.records.size());
    // The records read one snapshot, in one read transaction rather than
    // one begun and ended by each record's statement (a lock taken and let
    // go each time); inside the session's own transaction that transaction
    // is the snapshot, its uncommitted rows included.
    const TReadSnapshot snapshot(session.Connection(), "A calculated field evaluation");
    for (const protocol::TEvaluateCalcFieldsBatchRequest::TRecord& record : request.records)
      answer.results.push_back(evaluation->Evaluate(record.recordID, record.values));
    KeepEvaluation(context, session, std::move(key), std::move(evaluation));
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
