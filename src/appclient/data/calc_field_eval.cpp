#include "appclient/data/calc_field_eval.h"

#include <algorithm>
#include <mutex>

#include "appclient/communicator.h"
#include "appclient/data/reply_reading.h"
#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "database/session.h"
#include "protocol/command_stream.h"
#include "protocol/commands/calc_field_eval_codec.h"
#include "protocol/protocol_errors.h"
#include "protocol/remote_classes.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"

namespace kov::appclient {

namespace {

// Whether a driving value differs from the one a result was computed from.
// Values that cannot be compared (a text against a number) differ.
bool Differs(const core::Variant& now, const core::Variant& before) {
  try {
    return !core::VarEqual(now, before);
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace

TEditRecordCalcFieldEval::TEditRecordCalcFieldEval(database::TQ3Database& session,
                                                   const std::string& tableName)
    : fDB(&session), fTableName(tableName), fTbl(session.GetSchemaTableInfo(tableName)) {
  Create(protocol::kCalcFieldEvalClass);
}

TEditRecordCalcFieldEval::TEditRecordCalcFieldEval(database::TQ3Database& session,
                                                   const std::string& tableName,
                                                   const std::vector<std::string>& fieldNames)
    : TEditRecordCalcFieldEval(session, tableName) {
  for (const std::string& name : fieldNames) AddCFField(name);
}

schema::TTableInfo& TEditRecordCalcFieldEval::RequireTable() const {
  if (fTbl == nullptr)
    throw ECalcFieldEval("Table " + fTableName + " not found, so its calculated fields cannot " +
                         "be evaluated");
  return *fTbl;
}

void TEditRecordCalcFieldEval::AddCFField(const std::string& name) {
  schema::TTableFunctionFieldInfo* field = RequireTable().GetFunctionFieldInfo(name);
  if (field == nullptr)
    throw ECalcFieldEval("Field " + name +
                         " not recognised so can not be added to list of evaluatable fields");
  fCFArray.push_back(field);
}

schema::TTableFunctionFieldInfo* TEditRecordCalcFieldEval::GetCF(int32_t index) const {
  if (index < 0 || index >= GetCFCount())
    throw ECalcFieldEval("No calculated field at " + std::to_string(index));
  return fCFArray[static_cast<size_t>(index)];
}

void TEditRecordCalcFieldEval::RunEvaluations(int32_t id, const TFieldEvaluationFn& callback) {
  RequireTable();
  if (fNeedToFillCachedResults) FillCachedResults();
  fCachedResultsArray.resize(fCFArray.size());
  fDrivingValues.clear();
  fFieldsToEvaluate.clear();
  std::vector<std::string> added;
  const int32_t ticker = fDB->TransactionTicker();
  size_t visited = 0;
  try {
    for (; visited < fCFArray.size(); ++visited)
      CollectDrivingValues(visited, id, ticker, callback, added);
  } catch (...) {
    RestoreDrivingValues(visited);
    throw;
  }
  try {
    InternalDoEvaluations(id);
  } catch (...) {
    ForgetSentFields();
    throw;
  }
  fNeedToFillCachedResults = true;
}

void TEditRecordCalcFieldEval::CollectDrivingValues(size_t i, int32_t id, int32_t ticker,
                                                    const TFieldEvaluationFn& callback,
                                                    std::vector<std::string>& added) {
  RCFElementCachedResult& entry = fCachedResultsArray[i];
  entry.ResultIndex = -1;
  entry.OlddrivingFields = entry.drivingFieldValues;
  bool needed = !entry.EvaluatedBefore || ticker != fCachedTransactionTicker;
  const core::TStringList& driving = fCFArray[i]->DrivingFields();
  entry.drivingFieldValues.resize(static_cast<size_t>(driving.Count()));
  for (int32_t j = 0; j < driving.Count(); ++j) {
    const auto at = static_cast<size_t>(j);
    entry.drivingFieldValues[at] = callback(driving[j], id);
    if (at >= entry.OlddrivingFields.size() ||
        Differs(entry.drivingFieldValues[at], entry.OlddrivingFields[at]))
      needed = true;
  }
  if (!needed) return;
  for (int32_t j = 0; j < driving.Count(); ++j) {
    const std::string& name = driving[j];
    const bool known = std::any_of(added.begin(), added.end(),
                                   [&](const std::string& a) { return core::SameText(a, name); });
    if (known) continue;
    added.push_back(name);
    fDrivingValues.push_back({name, entry.drivingFieldValues[static_cast<size_t>(j)]});
  }
  entry.ResultIndex = static_cast<int32_t>(fFieldsToEvaluate.size());
  fFieldsToEvaluate.push_back(fCFArray[i]->FieldName());
}

void TEditRecordCalcFieldEval::RestoreDrivingValues(size_t last) {
  // A run whose driving values could not all be read sends nothing: each
  // field it reached gets back the driving values its cached result came
  // from, so that the next run compares against those and resends every
  // field whose values moved on since.
  for (size_t i = 0; i <= last && i < fCachedResultsArray.size(); ++i) {
    RCFElementCachedResult& entry = fCachedResultsArray[i];
    entry.drivingFieldValues = entry.OlddrivingFields;
    entry.ResultIndex = -1;
  }
  fDrivingValues.clear();
  fFieldsToEvaluate.clear();
}

void TEditRecordCalcFieldEval::ForgetSentFields() {
  // The fields of a failed request hold no result: a read gives null
  // rather than a value computed from other driving values, and the next
  // run sends them again whatever their driving values.
  for (RCFElementCachedResult& entry : fCachedResultsArray) {
    if (entry.ResultIndex < 0) continue;
    entry.Result = core::Variant::Null();
    entry.EvaluatedBefore = false;
    entry.ResultIndex = -1;
  }
  EvaluatedResultsArray.clear();
}

void TEditRecordCalcFieldEval::InternalDoEvaluations(int32_t id) {
  // A field without driving fields that needs evaluation is sent too (alone
  // it would otherwise never be computed); only a run with nothing to
  // evaluate sends nothing.
  if (fFieldsToEvaluate.empty()) {
    EvaluatedResultsArray.clear();
    if (core::LogStream().Logging) core::Log("Duplicate ERCF Data");
    return;
  }
  if (core::LogStream().Logging) core::Log("Getting ERCF Data");
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::TEvaluateCalcFieldsRequest::kCommand);
  protocol::TEvaluateCalcFieldsRequest request;
  request.recordID = id;
  request.table = fTbl->TableName();
  for (const RFieldValuePair& pair : fDrivingValues)
    request.drivingValues.push_back({pair.Field, pair.Value});
  request.fields.assign(fFieldsToEvaluate.begin(), fFieldsToEvaluate.end());
  request.Write(stream);
  protocol::TCommandStream* reply = nullptr;
  try {
    reply = RequireReply(comm.IssueCommand(stream));
  } catch (const protocol::EServerException& e) {
    throw ECalcFieldEval("Error while evaluating a calculated field: " + e.ExceptionMessage());
  }
  DelayedGetValues(*reply);
}

void TEditRecordCalcFieldEval::DelayedGetValues(protocol::TCommandStream& reply) {
  protocol::TEvaluateCalcFieldsReply answer(static_cast<int32_t>(fFieldsToEvaluate.size()));
  answer.Read(reply);
  if (answer.results.size() != fFieldsToEvaluate.size())
    throw ECalcFieldEval("Error while evaluating a calculated field: the server answered " +
                         std::to_string(answer.answered) + " results for " +
                         std::to_string(fFieldsToEvaluate.size()) + " fields");
  EvaluatedResultsArray = std::move(answer.results);
}

void TEditRecordCalcFieldEval::FillCachedResults() {
  fCachedTransactionTicker = fDB->TransactionTicker();
  GetCommunicator().PostAllCommunicationBatches();
  for (RCFElementCachedResult& entry : fCachedResultsArray) {
    entry.EvaluatedBefore = true;
    // A result the reply did not carry leaves the cached one (no read goes
    // past the results held).
    if (entry.ResultIndex >= 0 &&
        static_cast<size_t>(entry.ResultIndex) < EvaluatedResultsArray.size())
      entry.Result = EvaluatedResultsArray[static_cast<size_t>(entry.ResultIndex)];
  }
  fNeedToFillCachedResults = false;
}

core::Variant TEditRecordCalcFieldEval::GetValue(const std::string& name) {
  if (fNeedToFillCachedResults) FillCachedResults();
  for (size_t i = 0; i < fCFArray.size() && i < fCachedResultsArray.size(); ++i)
    if (core::SameText(fCFArray[i]->FieldName(), name)) return fCachedResultsArray[i].Result;
  throw ECalcFieldEval("Couldn't find cached result for " + name + " (TEditRecordCalcFieldEval)");
}

core::Variant TEditRecordCalcFieldEval::GetValue(int32_t position) const {
  if (position < 0 || static_cast<size_t>(position) >= fCachedResultsArray.size())
    throw ECalcFieldEval("No cached result at " + std::to_string(position) +
                         " (TEditRecordCalcFieldEval)");
  return fCachedResultsArray[static_cast<size_t>(position)].Result;
}

double TEditRecordCalcFieldEval::getDoubleValue(const std::string& name) {
  const core::Variant value = GetValue(name);
  return value.IsNull() || value.IsEmpty() ? 0.0 : value.AsDouble();
}

std::string TEditRecordCalcFieldEval::getStringValue(const std::string& name) {
  const core::Variant value = GetValue(name);
  return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
}

}  // namespace kov::appclient
