/*
 * Computes a record's calculated fields by sending the values they depend on to the server, and
 * keeps the answers until something they came from changes. A run reads all driving values, picks
 * the fields whose result no longer holds, sends those in one request and leaves the answers
 * pending; the next run or a pending-aware read moves them into the cache. A run may ask a source
 * before the server: TCalcFieldPrefetch collects requests, has TCalcFieldBatchEval evaluate them
 * in batches, and hands the results out. Collecting and evaluating therefore come before the runs
 * they serve, which ask in the order of collection. Evaluation calls write to the communicator's
 * command stream and hold its lock until the reply is read.
 */
#include "appclient/data/calc_field_eval.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <mutex>
#include <stdexcept>

#include "appclient/communicator.h"
#include "appclient/data/reply_reading.h"
#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "database/session.h"
#include "protocol/command_stream.h"
#include "protocol/commands/calc_field_eval_codec.h"
#include "protocol/commands/command_limits.h"
#include "protocol/protocol_errors.h"
#include "protocol/remote_classes.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"

namespace kov::appclient {

namespace {

// Whether a driving value differs from the one a result was computed from.
// Values that cannot be compared (a text against a number) differ.
bool Differs(const core::Variant& now, const core::Variant& before) {
  // An exception from the comparison counts as a change, so the cost is a field sent once more and
  // not a stale result kept.
  try {
    return !core::VarEqual(now, before);
  } catch (const std::exception&) {
    return true;
  }
}

// A result as a number (null: 0) and as text (null: empty).
double AsNumber(const core::Variant& value) {
  return value.IsNull() || value.IsEmpty() ? 0.0 : value.AsDouble();
}

std::string AsText(const core::Variant& value) {
  return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
}

}  // namespace

TEditRecordCalcFieldEval::TEditRecordCalcFieldEval(database::TQ3Database& session,
                                                   const std::string& tableName,
                                                   ICalcFieldEvalSource* source)
    : fDB(&session),
      fTableName(tableName),
      fTbl(session.GetSchemaTableInfo(tableName)),
      fSource(source) {
  // Without a source every run goes to the server, so the object is made at once. fCreated is set
  // after Create returns, so it is true only when there is an object to free.
  if (fSource == nullptr) {
    Create(protocol::kCalcFieldEvalClass);
    fCreated = true;
  }
}

TEditRecordCalcFieldEval::TEditRecordCalcFieldEval(database::TQ3Database& session,
                                                   const std::string& tableName,
                                                   const std::vector<std::string>& fieldNames)
    : TEditRecordCalcFieldEval(session, tableName) {
  // The delegated constructor has finished by now, so the object counts as constructed: a name
  // that raises here still runs the destructor.
  for (const std::string& name : fieldNames) AddCFField(name);
}

schema::TTableInfo& TEditRecordCalcFieldEval::RequireTable() const {
  // The constructor accepts a table the schema does not know, so the error comes at first use.
  // InternalDoEvaluations and AnsweredBySource use fTbl unchecked, because RunEvaluationsWith has
  // passed through here before them.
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
  // A field registered twice takes two places, and both are sent and computed. GetValue by name
  // finds the first, while a position reaches either.
  fCFArray.push_back(field);
}

void TEditRecordCalcFieldEval::AddCFFields(
    const std::vector<schema::TTableFunctionFieldInfo*>& fields) {
  RequireTable();
  // The pointers are stored without a lookup, so they must belong to this table and outlive the
  // evaluator's use of them.
  fCFArray.insert(fCFArray.end(), fields.begin(), fields.end());
}

schema::TTableFunctionFieldInfo* TEditRecordCalcFieldEval::GetCF(int32_t index) const {
  if (index < 0 || index >= GetCFCount())
    throw ECalcFieldEval("No calculated field at " + std::to_string(index));
  return fCFArray[static_cast<size_t>(index)];
}

void TEditRecordCalcFieldEval::Renew(ICalcFieldEvalSource* source) {
  // Answers still pending belong to the previous record. The array and its flag are cleared
  // together, otherwise the next read would mark the entries as evaluated again.
  EvaluatedResultsArray.clear();
  fNeedToFillCachedResults = false;
  fCachedTransactionTicker = 0;
  // With no entry held, reads raise until the next run. The array keeps its size, so a writer of
  // many records does not allocate it again each time.
  fHeld = 0;
  for (RCFElementCachedResult& entry : fCachedResultsArray) {
    entry.Result = core::Variant();
    entry.ResultIndex = -1;
    // This flag alone makes the next run send the field. The previous record's values stay in
    // fLastValues, but CollectDrivingValues does not compare against them for an entry that was
    // not evaluated before.
    entry.EvaluatedBefore = false;
  }
  fSource = source;
  // A new evaluator talks through the thread's current connection.
  if (!fCreated) fCommunicator = CurrentCommunicator();
  if (fSource == nullptr && !fCreated) {
    Create(protocol::kCalcFieldEvalClass);
    fCreated = true;
  }
}

void TEditRecordCalcFieldEval::EndRecord() noexcept {
  if (!fCreated) return;
  // Cleared before the call, so a free that fails is not tried again by a second EndRecord. The
  // exception is only logged, because one leaving a noexcept function would end the process.
  fCreated = false;
  try {
    FreeOnServer();
  } catch (const std::exception& e) {
    core::Log(std::string("Remote object not freed on the server: ") + e.what());
  }
}

// Turns the fields' lists of driving fields into places. Say field 0 is driven by X and y, and
// field 1 by Y and X: fNames becomes X, y, Y; fGroupOf 0, 1, 1; fSlots 0, 1, 2, 0; and fFirstSlot
// 0, 2, 4.
void TEditRecordCalcFieldEval::EnsureLayout() {
  // Comparing the count is enough, since fields are only ever appended. For the same reason a
  // rebuild gives the earlier spellings their old places, so fLastValues still matches by place.
  if (fHasLayout && fLayoutFields == fCFArray.size()) return;
  fNames.clear();
  fGroupOf.clear();
  fSlots.clear();
  // The leading 0 gives fFirstSlot one element more than there are fields, so the end of field i's
  // range can be read at i + 1 for the last field too.
  fFirstSlot.assign(1, 0);
  for (schema::TTableFunctionFieldInfo* field : fCFArray) {
    const core::TStringList& driving = field->DrivingFields();
    for (int32_t j = 0; j < driving.Count(); ++j) {
      const std::string& name = driving[j];
      const auto same = std::find(fNames.begin(), fNames.end(), name);
      if (same != fNames.end()) {
        fSlots.push_back(static_cast<size_t>(same - fNames.begin()));
        continue;
      }
      const auto other = std::find_if(fNames.begin(), fNames.end(), [&](const std::string& n) {
        return core::SameText(n, name);
      });
      // The group must be pushed before the name: until then fNames.size() is the place the new
      // spelling is about to take, which makes a first spelling its own group.
      fGroupOf.push_back(other != fNames.end() ? fGroupOf[static_cast<size_t>(other - fNames.begin())]
                                               : fNames.size());
      fSlots.push_back(fNames.size());
      fNames.push_back(name);
    }
    fFirstSlot.push_back(fSlots.size());
  }
  fLayoutFields = fCFArray.size();
  // A changed layout does not touch fLastValues. A spelling added by a new field lies past its end
  // and counts as changed in the next run.
  fHasLayout = true;
  // The request's entries name what the new layout names anew.
  fRequestSlots.assign(fRequestSlots.size(), SIZE_MAX);
  // The sizes stay as they are, because both arrays run parallel to the entries of fRequest.
  // SIZE_MAX matches no place, so each name is written afresh when its entry is next used.
  fRequestFieldOf.assign(fRequestFieldOf.size(), SIZE_MAX);
}

const std::vector<std::string>& TEditRecordCalcFieldEval::DrivingFieldNames() {
  EnsureLayout();
  return fNames;
}

void TEditRecordCalcFieldEval::RunEvaluations(int32_t id, const TFieldEvaluationFn& callback) {
  // EnsureLayout has run by the time this lambda is called, so fNames is current and values has
  // exactly one slot for each name.
  RunEvaluationsWith(id, [&](std::vector<core::Variant>& values) {
    for (size_t k = 0; k < fNames.size(); ++k) values[k] = callback(fNames[k], id);
  });
}

void TEditRecordCalcFieldEval::RunEvaluationsWith(
    int32_t id, const std::function<void(std::vector<core::Variant>& values)>& read) {
  RequireTable();
  // Pending answers must be taken in first: this run overwrites both EvaluatedResultsArray and the
  // ResultIndex that says which answer belongs to which field.
  if (fNeedToFillCachedResults) FillCachedResults();
  EnsureLayout();
  // Every driving value is read before any is compared or kept: a read
  // that raises leaves each cached result with the driving values it came
  // from, and sends nothing.
  fValues.resize(fNames.size());
  // The slots hold leftovers, because Evaluate swaps the two value arrays after each run. A slot
  // that read does not assign would pass an older run's value off as the current one.
  read(fValues);
  Evaluate(id);
}

void TEditRecordCalcFieldEval::Evaluate(int32_t id) {
  // The array only grows. Entries added for newly registered fields start as not evaluated, so
  // this run sends them.
  if (fCachedResultsArray.size() < fCFArray.size()) fCachedResultsArray.resize(fCFArray.size());
  // Set before anything is sent, so that after a failed request the fields sent read as null
  // instead of raising as unknown.
  fHeld = fCFArray.size();
  fGroupQueued.assign(fNames.size(), 0);
  fChanged.assign(fNames.size(), 0);
  fRequestValues = 0;
  fRequestFields = 0;
  const int32_t ticker = fDB->TransactionTicker();
  for (size_t i = 0; i < fCFArray.size(); ++i) CollectDrivingValues(i, ticker);
  // The request still has last run's length while it is being filled. Cutting it to what this run
  // filled drops the leftover names and values, and the parallel arrays are cut with it so that
  // their places keep matching.
  fRequest.DrivingValues.resize(fRequestValues);
  fRequestSlots.resize(fRequestValues);
  fRequest.Fields.resize(fRequestFields);
  fRequestFieldOf.resize(fRequestFields);
  // This run's values are now what every field's result comes from (a
  // field not sent had the same values, as far as they compare).
  fLastValues.swap(fValues);
  try {
    InternalDoEvaluations(id);
  } catch (...) {
    ForgetSentFields();
    throw;
  }
  // Reached only when the request succeeded. After a failure the flag stays false, so no read can
  // mark the forgotten fields as evaluated.
  fNeedToFillCachedResults = true;
}

void TEditRecordCalcFieldEval::CollectDrivingValues(size_t i, int32_t ticker) {
  RCFElementCachedResult& entry = fCachedResultsArray[i];
  entry.ResultIndex = -1;
  const size_t first = fFirstSlot[i];
  const size_t count = fFirstSlot[i + 1] - first;
  // A field never evaluated, or any field once the transaction ticker has moved, is sent without
  // comparing a value. Otherwise the loop below stops at the first driving value that differs.
  bool needed = !entry.EvaluatedBefore || ticker != fCachedTransactionTicker;
  for (size_t j = 0; j < count && !needed; ++j) {
    const size_t slot = fSlots[first + j];
    char& changed = fChanged[slot];
    // The outcome is remembered by slot, so a value driving ten fields is compared at most once a
    // run. The condition groups as (new slot or differs) ? 2 : 1.
    if (changed == 0)
      changed = slot >= fLastValues.size() || Differs(fValues[slot], fLastValues[slot]) ? 2 : 1;
    needed = changed == 2;
  }
  if (!needed) return;
  std::vector<RFieldValuePair>& queued = fRequest.DrivingValues;
  for (size_t j = 0; j < count; ++j) {
    // A field is sent once under the first spelling a field sent in this
    // run names it by, with the value read for that spelling.
    const size_t slot = fSlots[first + j];
    // With field 0 driven by X and y and field 1 by Y and X, sending both queues X and y only: Y
    // shares the group of y, and X is already in. Sending field 1 alone queues Y and X.
    char& inRequest = fGroupQueued[fGroupOf[slot]];
    if (inRequest != 0) continue;
    inRequest = 1;
    // An entry that held this name in the last run keeps its text.
    if (fRequestValues < queued.size()) {
      RFieldValuePair& pair = queued[fRequestValues];
      // Only the text is spared when the slot is the same; the value is written every time. If the
      // last run held slots 0, 1 and this one needs 2, 0, both names are rewritten.
      if (fRequestSlots[fRequestValues] != slot) {
        pair.Field = fNames[slot];
        fRequestSlots[fRequestValues] = slot;
      }
      pair.Value = fValues[slot];
    } else {
      queued.push_back({fNames[slot], fValues[slot]});
      fRequestSlots.push_back(slot);
    }
    ++fRequestValues;
  }
  // The place in the request, not in fCFArray: if only field 2 of three is sent, it gets 0 and the
  // others keep -1, and FillCachedResults gives answer 0 to field 2.
  entry.ResultIndex = static_cast<int32_t>(fRequestFields);
  if (fRequestFields < fRequest.Fields.size()) {
    if (fRequestFieldOf[fRequestFields] != i) {
      fRequest.Fields[fRequestFields] = fCFArray[i]->FieldName();
      fRequestFieldOf[fRequestFields] = i;
    }
  } else {
    fRequest.Fields.push_back(fCFArray[i]->FieldName());
    fRequestFieldOf.push_back(i);
  }
  ++fRequestFields;
}

void TEditRecordCalcFieldEval::ForgetSentFields() {
  // The fields of a failed request hold no result: a read gives null
  // rather than a value computed from other driving values, and the next
  // run sends them again whatever their driving values.
  for (RCFElementCachedResult& entry : fCachedResultsArray) {
    // A field that was not sent keeps its result, which still holds.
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
  if (fRequest.Fields.empty()) {
    EvaluatedResultsArray.clear();
    if (core::LogStream().Logging) core::Log("Duplicate ERCF Data");
    return;
  }
  // Asked before the communicator is touched, so a run the source answers needs no remote object.
  if (AnsweredBySource(id)) return;
  if (core::LogStream().Logging) core::Log("Getting ERCF Data");
  TCommunicator& comm = GetCommunicator();
  if (!fCreated) {
    Create(protocol::kCalcFieldEvalClass);
    fCreated = true;
  }
  // Held to the end of the function, so the shared stream is not reused by another call between
  // writing the request and decoding the reply in DelayedGetValues.
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, protocol::TEvaluateCalcFieldsRequest::kCommand);
  protocol::TEvaluateCalcFieldsRequest request;
  request.recordID = id;
  request.table = fTbl->TableName();
  for (const RFieldValuePair& pair : fRequest.DrivingValues)
    request.drivingValues.push_back({pair.Field, pair.Value});
  request.fields.assign(fRequest.Fields.begin(), fRequest.Fields.end());
  request.Write(stream);
  protocol::TCommandStream* reply = nullptr;
  try {
    reply = RequireReply(comm.IssueCommand(stream));
  } catch (const protocol::EServerException& e) {
    throw ECalcFieldEval("Error while evaluating a calculated field: " + e.ExceptionMessage());
  }
  DelayedGetValues(*reply);
}

bool TEditRecordCalcFieldEval::AnsweredBySource(int32_t id) {
  if (fSource == nullptr) return false;
  // The name comes from the schema entry, not from the constructor's argument.
  // TCalcFieldPrefetch::Answer compares it exactly, so collected requests must spell the table the
  // same way.
  fRequest.Table = fTbl->TableName();
  fRequest.ID = id;
  // A local list, so an answer that is turned down leaves nothing behind in EvaluatedResultsArray.
  std::vector<core::Variant> results;
  if (!fSource->Answer(fRequest, results)) return false;
  // A source that answers another number of results than fields asked is
  // not believed: the server is asked instead.
  if (results.size() != fRequest.Fields.size()) return false;
  if (core::LogStream().Logging) core::Log("ERCF Data from the batch");
  EvaluatedResultsArray = std::move(results);
  return true;
}

void TEditRecordCalcFieldEval::DelayedGetValues(protocol::TCommandStream& reply) {
  protocol::TEvaluateCalcFieldsReply answer(static_cast<int32_t>(fRequest.Fields.size()));
  answer.Read(reply);
  // Equal counts are what lets each ResultIndex be used as a place in the answers.
  if (answer.results.size() != fRequest.Fields.size())
    throw ECalcFieldEval("Error while evaluating a calculated field: the server answered " +
                         std::to_string(answer.answered) + " results for " +
                         std::to_string(fRequest.Fields.size()) + " fields");
  EvaluatedResultsArray = std::move(answer.results);
}

void TEditRecordCalcFieldEval::FillCachedResults() {
  fCachedTransactionTicker = fDB->TransactionTicker();
  GetCommunicator().PostAllCommunicationBatches();
  // Runs to fHeld and not to the number of registered fields: a field added since the run has no
  // entry yet.
  for (size_t i = 0; i < fHeld; ++i) {
    RCFElementCachedResult& entry = fCachedResultsArray[i];
    entry.EvaluatedBefore = true;
    // A result the reply did not carry leaves the cached one (no read goes
    // past the results held).
    // Each result sent is one field's: it is taken, not copied.
    if (entry.ResultIndex >= 0 &&
        static_cast<size_t>(entry.ResultIndex) < EvaluatedResultsArray.size())
      entry.Result = std::move(EvaluatedResultsArray[static_cast<size_t>(entry.ResultIndex)]);
  }
  // The answers have been moved out, so they must not be taken a second time.
  fNeedToFillCachedResults = false;
}

core::Variant TEditRecordCalcFieldEval::GetValue(const std::string& name) {
  if (fNeedToFillCachedResults) FillCachedResults();
  // A field registered after the last run lies beyond fHeld and raises like an unknown name until
  // the next run.
  for (size_t i = 0; i < fCFArray.size() && i < fHeld; ++i)
    if (core::SameText(fCFArray[i]->FieldName(), name)) return fCachedResultsArray[i].Result;
  throw ECalcFieldEval("Couldn't find cached result for " + name + " (TEditRecordCalcFieldEval)");
}

core::Variant TEditRecordCalcFieldEval::GetValue(int32_t position) const {
  if (position < 0 || static_cast<size_t>(position) >= fHeld)
    throw ECalcFieldEval("No cached result at " + std::to_string(position) +
                         " (TEditRecordCalcFieldEval)");
  return fCachedResultsArray[static_cast<size_t>(position)].Result;
}

const core::Variant& TEditRecordCalcFieldEval::ValueAt(int32_t position) {
  if (fNeedToFillCachedResults) FillCachedResults();
  if (position < 0 || static_cast<size_t>(position) >= fHeld ||
      static_cast<size_t>(position) >= fCFArray.size())
    throw ECalcFieldEval("No cached result at " + std::to_string(position) +
                         " (TEditRecordCalcFieldEval)");
  // The reference points into the cache: a run that enlarges the array invalidates it, and taking
  // in new answers changes what it shows. Copy the value to keep it.
  return fCachedResultsArray[static_cast<size_t>(position)].Result;
}

double TEditRecordCalcFieldEval::getDoubleValue(const std::string& name) {
  return AsNumber(GetValue(name));
}

std::string TEditRecordCalcFieldEval::getStringValue(const std::string& name) {
  return AsText(GetValue(name));
}

double TEditRecordCalcFieldEval::DoubleAt(int32_t position) { return AsNumber(ValueAt(position)); }

std::string TEditRecordCalcFieldEval::StringAt(int32_t position) {
  return AsText(ValueAt(position));
}

// ---------------------------------------------------------------- batches

namespace {

std::string EvaluationError(const std::string& detail) {
  return "Error while evaluating a calculated field: " + detail;
}

// The server's exception is recognised by its class name, compared exactly. A match switches the
// batch to single requests; any other refusal is raised to the caller.
bool IsUnknownCommand(const protocol::EServerException& e) {
  return e.ExceptionClassName() == "EUnknownCommand";
}

}  // namespace

TCalcFieldBatchEval::TCalcFieldBatchEval(const std::string& tableName) : fTableName(tableName) {}

void TCalcFieldBatchEval::EnsureCreated() {
  if (fCreated) return;
  Create(protocol::kCalcFieldEvalClass);
  // Set after Create, so a creation that raises is tried again by the next call.
  fCreated = true;
}

std::vector<std::vector<core::Variant>> TCalcFieldBatchEval::Evaluate(
    const std::vector<std::string>& fields, const std::vector<std::string>& drivingFields,
    const std::vector<RBatchEvalRecord>& records) {
  return Evaluate(fields, drivingFields, std::vector<RBatchEvalRecord>(records));
}

std::vector<std::vector<core::Variant>> TCalcFieldBatchEval::Evaluate(
    const std::vector<std::string>& fields, const std::vector<std::string>& drivingFields,
    std::vector<RBatchEvalRecord>&& records) {
  // A named rvalue reference is an lvalue, so the caller's own vector is lent here without a copy.
  return EvaluateLent(fields, drivingFields, records);
}

std::vector<std::vector<core::Variant>> TCalcFieldBatchEval::EvaluateLent(
    const std::vector<std::string>& fields, const std::vector<std::string>& drivingFields,
    std::vector<RBatchEvalRecord>& records) {
  std::vector<std::vector<core::Variant>> results;
  results.reserve(records.size());
  const auto most = static_cast<size_t>(protocol::kMaxCalcFieldBatchRecords);
  // Were the limit 100, 250 records would go as 100, 100 and 50. No records means no request and
  // no remote object.
  for (size_t first = 0; first < records.size(); first += most) {
    const size_t count = std::min(most, records.size() - first);
    std::vector<std::vector<core::Variant>> chunk;
    if (!fSingleOnly) chunk = EvaluateChunk(fields, drivingFields, records, first, count);
    // Tested again because EvaluateChunk may just have set it. The same chunk is then evaluated
    // record by record at once, later chunks skip the batch attempt, and results of earlier chunks
    // stand.
    if (fSingleOnly) {
      chunk.clear();
      for (size_t i = first; i < first + count; ++i)
        chunk.push_back(EvaluateOne(fields, drivingFields, records[i]));
    }
    for (std::vector<core::Variant>& row : chunk) results.push_back(std::move(row));
  }
  return results;
}

void TCalcFieldBatchEval::Call(int32_t command,
                               const std::function<void(protocol::TCommandStream&)>& write,
                               const std::function<void(protocol::TCommandStream&)>& read) {
  // Comes before the lock and before InitFunctionCall, which needs the remote object to exist.
  EnsureCreated();
  TCommunicator& comm = GetCommunicator();
  std::lock_guard guard(comm.CommunicationLock());
  protocol::TCommandStream& stream = comm.ClientCommandStream;
  InitFunctionCall(stream, command);
  write(stream);
  // The reply is decoded while the lock is still held, so callers must copy or move out what they
  // need inside read.
  read(*RequireReply(comm.IssueCommand(stream)));
}

std::vector<std::vector<core::Variant>> TCalcFieldBatchEval::EvaluateChunk(
    const std::vector<std::string>& fields, const std::vector<std::string>& drivingFields,
    std::vector<RBatchEvalRecord>& records, size_t first, size_t count) {
  if (core::LogStream().Logging)
    core::Log("Getting ERCF Data for " + std::to_string(count) + " records");
  protocol::TEvaluateCalcFieldsBatchRequest request;
  request.table = fTableName;
  request.drivingFields = drivingFields;
  request.fields = fields;
  request.records.reserve(count);
  // The values go into the request and come back once it is answered, or
  // when the records are asked for one by one.
  for (size_t i = first; i < first + count; ++i)
    request.records.push_back({records[i].ID, std::move(records[i].Values)});
  protocol::TEvaluateCalcFieldsBatchReply answer(static_cast<int32_t>(count),
                                                 static_cast<int32_t>(fields.size()));
  try {
    Call(
        protocol::TEvaluateCalcFieldsBatchRequest::kCommand,
        [&](protocol::TCommandStream& stream) { request.Write(stream); },
        [&](protocol::TCommandStream& reply) { answer.Read(reply); });
  } catch (const protocol::EServerException& e) {
    if (!IsUnknownCommand(e)) throw ECalcFieldEval(EvaluationError(e.ExceptionMessage()));
    fSingleOnly = true;
    // The values must be back before returning, as EvaluateLent goes on to read these same records
    // one by one.
    for (size_t i = 0; i < count; ++i)
      records[first + i].Values = std::move(request.records[i].values);
    return {};
  }
  // Returned before the count is checked, so a reply of the wrong size does not cost the caller
  // the values.
  for (size_t i = 0; i < count; ++i)
    records[first + i].Values = std::move(request.records[i].values);
  if (answer.results.size() != count)
    throw ECalcFieldEval(EvaluationError(
        "the server answered " + std::to_string(answer.answeredRecords) + " records of " +
        std::to_string(answer.answeredFields) + " results for " + std::to_string(count) +
        " records of " + std::to_string(fields.size()) + " fields"));
  // A member of a local is not moved implicitly on return; without std::move all the results would
  // be copied.
  return std::move(answer.results);
}

std::vector<core::Variant> TCalcFieldBatchEval::EvaluateOne(
    const std::vector<std::string>& fields, const std::vector<std::string>& drivingFields,
    const RBatchEvalRecord& record) {
  protocol::TEvaluateCalcFieldsRequest request;
  request.recordID = record.ID;
  request.table = fTableName;
  // Names and values are paired by place up to the shorter list: with three names and two values,
  // the third name is not sent. The values are copied, so the record stays whole.
  for (size_t i = 0; i < drivingFields.size() && i < record.Values.size(); ++i)
    request.drivingValues.push_back({drivingFields[i], record.Values[i]});
  request.fields = fields;
  protocol::TEvaluateCalcFieldsReply answer(static_cast<int32_t>(fields.size()));
  try {
    Call(
        protocol::TEvaluateCalcFieldsRequest::kCommand,
        [&](protocol::TCommandStream& stream) { request.Write(stream); },
        [&](protocol::TCommandStream& reply) { answer.Read(reply); });
  } catch (const protocol::EServerException& e) {
    throw ECalcFieldEval(EvaluationError(e.ExceptionMessage()));
  }
  if (answer.results.size() != fields.size())
    throw ECalcFieldEval(EvaluationError("the server answered " +
                                         std::to_string(answer.answered) + " results for " +
                                         std::to_string(fields.size()) + " fields"));
  return std::move(answer.results);
}

// ---------------------------------------------------------------- prefetch

namespace {

// Whether the request asked is the shape's with those values: the same
// driving field names in order, each with the same value.
bool SameDrivingValues(const RCalcFieldRequest& shape, const std::vector<core::Variant>& values,
                       const std::vector<RFieldValuePair>& asked) {
  // Together with the check in Add, which gives an entry one value for each name of its shape,
  // this keeps values[i] within range.
  if (shape.DrivingValues.size() != asked.size()) return false;
  for (size_t i = 0; i < asked.size(); ++i)
    if (shape.DrivingValues[i].Field != asked[i].Field || !values[i].SameAs(asked[i].Value))
      return false;
  return true;
}

// Whether two requests go in one batch: the same table, fields and driving
// field names in the same order.
bool SameShape(const RCalcFieldRequest& a, const RCalcFieldRequest& b) {
  // Entries added with one shared shape are recognised by address, which spares comparing the
  // names.
  if (&a == &b) return true;
  if (a.Table != b.Table || a.Fields != b.Fields ||
      a.DrivingValues.size() != b.DrivingValues.size())
    return false;
  for (size_t i = 0; i < a.DrivingValues.size(); ++i)
    if (a.DrivingValues[i].Field != b.DrivingValues[i].Field) return false;
  return true;
}

}  // namespace

void TCalcFieldPrefetch::Add(RCalcFieldRequest request) {
  std::vector<core::Variant> values;
  values.reserve(request.DrivingValues.size());
  // The names stay in the request, which becomes the entry's shape; the values move to the entry
  // in the same order.
  for (RFieldValuePair& pair : request.DrivingValues) values.push_back(std::move(pair.Value));
  const int32_t id = request.ID;
  Add(std::make_shared<const RCalcFieldRequest>(std::move(request)), id, std::move(values));
}

void TCalcFieldPrefetch::Add(std::shared_ptr<const RCalcFieldRequest> shape, int32_t id,
                             std::vector<core::Variant> values) {
  if (shape == nullptr || values.size() != shape->DrivingValues.size())
    throw std::invalid_argument("A prefetched request needs one value for each driving field");
  // Entries answered or passed over are no longer wanted: the list holds
  // the pending ones only, so its memory is bounded by what is added
  // between two evaluations.
  if (fNext > 0) {
    // With five entries of which the third was just answered, fNext is 3: three are erased, two
    // remain, and the new one makes three.
    fEntries.erase(fEntries.begin(), fEntries.begin() + static_cast<std::ptrdiff_t>(fNext));
    fNext = 0;
  }
  fEntries.push_back({std::move(shape), id, std::move(values), {}, false});
}

void TCalcFieldPrefetch::EvaluatePending() {
  try {
    for (size_t first = fNext; first < fEntries.size();) {
      if (fEntries[first].Evaluated) {
        ++first;
        continue;
      }
      size_t end = first + 1;
      // Only neighbours are joined, which keeps the entries in order. Shapes S, S, T, S give three
      // batches, of 2, 1 and 1 records, so adding requests of one shape together saves calls.
      while (end < fEntries.size() && !fEntries[end].Evaluated &&
             SameShape(*fEntries[first].Shape, *fEntries[end].Shape))
        ++end;
      const RCalcFieldRequest& shape = *fEntries[first].Shape;
      std::vector<std::string> driving;
      driving.reserve(shape.DrivingValues.size());
      for (const RFieldValuePair& pair : shape.DrivingValues) driving.push_back(pair.Field);
      std::vector<RBatchEvalRecord> records;
      records.reserve(end - first);
      for (size_t i = first; i < end; ++i) {
        RBatchEvalRecord& record = records.emplace_back();
        record.ID = fEntries[i].ID;
        record.Values = std::move(fEntries[i].Values);
      }
      // Keeping the object for the same table also keeps its knowledge of whether the server
      // accepts the batch command, so that is not tried anew each time.
      if (fBatch == nullptr || fBatch->TableName() != shape.Table)
        fBatch = std::make_unique<TCalcFieldBatchEval>(shape.Table);
      // The entries' values are lent to the batch: the evaluators' requests
      // are matched against them afterwards.
      std::vector<std::vector<core::Variant>> results =
          fBatch->EvaluateLent(shape.Fields, driving, records);
      for (size_t i = first; i < end; ++i) {
        fEntries[i].Values = std::move(records[i - first].Values);
        fEntries[i].Results = std::move(results[i - first]);
        fEntries[i].Evaluated = true;
      }
      first = end;
    }
  } catch (...) {
    // The values of the failed run may be lost inside the batch, so its entries could no longer be
    // matched. Everything is dropped, and the evaluators then ask the server themselves.
    fEntries.clear();
    fNext = 0;
    fBatch.reset();
    throw;
  }
}

bool TCalcFieldPrefetch::Answer(const RCalcFieldRequest& request,
                                std::vector<core::Variant>& results) {
  for (size_t i = fNext; i < fEntries.size(); ++i) {
    TEntry& entry = fEntries[i];
    if (!entry.Evaluated || entry.ID != request.ID || entry.Shape->Table != request.Table ||
        entry.Shape->Fields != request.Fields ||
        !SameDrivingValues(*entry.Shape, entry.Values, request.DrivingValues))
      continue;
    // The results leave the entry, so it must not match again; moving fNext past it ensures that.
    results = std::move(entry.Results);
    // Earlier entries are passed over too. With IDs 10, 11 and 12 collected, asking for 11 first
    // sets fNext to 2, and a later request for 10 goes to the server. A request without a match
    // leaves fNext alone.
    fNext = i + 1;
    return true;
  }
  return false;
}

}  // namespace kov::appclient
