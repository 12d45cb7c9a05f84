#pragma once

// The client side of the server's "TEditRecordCalcFieldEval": the values a
// table's calculated fields would take for a record while it is edited,
// before anything is saved. The caller registers the fields it wants and
// asks for a record, giving the current value of every driving field
// through a callback; the server computes the fields from those values.
// Each field's last result is kept with the driving values it was computed
// from, and only fields whose driving values changed (or that a
// transaction boundary made stale) are sent again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appclient/remote_object.h"
#include "core/variant/variant.h"
#include "platform/exception.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::schema {
class TTableFunctionFieldInfo;
class TTableInfo;
}  // namespace kov::schema

namespace kov::appclient {

// A field name that is no calculated field of the table, or a result asked
// for by a name that was not registered.
class ECalcFieldEval : public Exception {
 public:
  KOV_ERROR_NAME("ECalcFieldEval")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// The caller's current (edited) value of a field for a record.
using TFieldEvaluationFn = std::function<core::Variant(const std::string& field, int32_t id)>;

// One registered field's cached result. The driving values it came from
// are those of the latest run that read them all, which the evaluator
// keeps once for all its fields.
struct RCFElementCachedResult {
  core::Variant Result;
  // The field's place in the last request; -1 when it was not sent.
  int32_t ResultIndex = -1;
  bool EvaluatedBefore = false;
};

struct RFieldValuePair {
  std::string Field;
  core::Variant Value;
};

// What an evaluator would send for a record: the table, the record's ID,
// the driving values (each field once, in the order first read) and the
// calculated fields, in the order of the results.
struct RCalcFieldRequest {
  std::string Table;
  int32_t ID = 0;
  std::vector<RFieldValuePair> DrivingValues;
  std::vector<std::string> Fields;
};

// Answers an evaluator's request in place of the server: a writer of many
// records that had their fields evaluated in one batch beforehand lends one
// to each record's evaluator. Answer fills one result per field and returns
// true, or returns false and the evaluator asks the server as usual.
class ICalcFieldEvalSource {
 public:
  virtual ~ICalcFieldEvalSource() = default;
  virtual bool Answer(const RCalcFieldRequest& request, std::vector<core::Variant>& results) = 0;
};

// Not thread-safe: one thread at a time, the thread that uses the session
// and its communicator; the session outlives it.
class TEditRecordCalcFieldEval : public TBaseCSObject {
 public:
  // Creates the remote object on the thread's current connection and looks
  // the table up in the session's schema (none when the schema does not
  // know it: every registration and run then raises). With a source (see
  // SetSource) the remote object is made only with the first request the
  // source does not answer, so that an evaluator whose runs it answers
  // costs the server nothing.
  TEditRecordCalcFieldEval(database::TQ3Database& session, const std::string& tableName,
                           ICalcFieldEvalSource* source = nullptr);
  TEditRecordCalcFieldEval(database::TQ3Database& session, const std::string& tableName,
                           const std::vector<std::string>& fieldNames);

  // Registers the table's calculated field of that name (any case); raises
  // ECalcFieldEval when the table has none.
  void AddCFField(const std::string& name);
  // Registers, in order, fields that AddCFField found in this evaluator's
  // table (GetCF of an earlier evaluator of the same table): a writer of
  // many records finds its fields once.
  void AddCFFields(const std::vector<schema::TTableFunctionFieldInfo*>& fields);
  // The table the fields are found in; null when the schema does not know it.
  const schema::TTableInfo* Table() const { return fTbl; }

  // Makes the evaluator what a new one of its table and registered fields
  // would be, with that source: every cached result is forgotten (the next
  // run sends every field) and, without a source, the remote object is
  // made now, as the constructor makes it. What was found about the
  // fields' driving fields is kept. A writer of many records of one table
  // renews one evaluator for each record instead of building one.
  void Renew(ICalcFieldEvalSource* source);
  // Frees the remote object on the server, as the destructor does, when
  // one was made; raises nothing. A renewed evaluator makes it again when
  // it needs it.
  void EndRecord() noexcept;

  // Evaluates the registered fields for the record: fields whose cached
  // result still holds are not sent; when none is to be sent, nothing goes
  // to the server. A refusal by the server, or a reply whose number of
  // results is not the number of fields sent, raises "Error while
  // evaluating a calculated field"; after any failure the fields sent read
  // as null and are sent again by the next run. A callback that raises
  // leaves every cached result and the driving values it came from as
  // they were, and nothing is sent. The callback is asked once a run for
  // each driving field, however many of the fields it drives, in the order
  // of DrivingFieldNames.
  void RunEvaluations(int32_t id, const TFieldEvaluationFn& callback);
  // The driving fields of the registered fields, each spelling once, in
  // the order the fields name them: what a run asks the callback for.
  const std::vector<std::string>& DrivingFieldNames();
  // RunEvaluations with the driving values read by the caller: `read`
  // fills every values[k] with the value of DrivingFieldNames()[k] (values
  // holds one slot a name, each holding some earlier value). A caller that found the names' columns once reads
  // them without a search by name.
  void RunEvaluationsWith(int32_t id,
                          const std::function<void(std::vector<core::Variant>& values)>& read);

  // The cached result of the first registered field of that name (any
  // case), pending results taken in first; raises ECalcFieldEval "Couldn't
  // find cached result for <name> (TEditRecordCalcFieldEval)" when none.
  core::Variant GetValue(const std::string& name);
  // The cached result at the position, as it is (pending results are not
  // taken in).
  core::Variant GetValue(int32_t position) const;
  // GetValue as a number (null: 0) and as text (null: empty).
  double getDoubleValue(const std::string& name);
  std::string getStringValue(const std::string& name);
  // The cached result of the field registered at the position, pending
  // results taken in first (GetValue by name without the search), as it
  // is, as a number and as text; raises ECalcFieldEval when no field was
  // registered there.
  const core::Variant& ValueAt(int32_t position);
  double DoubleAt(int32_t position);
  std::string StringAt(int32_t position);

  int32_t GetCFCount() const { return static_cast<int32_t>(fCFArray.size()); }
  schema::TTableFunctionFieldInfo* GetCF(int32_t index) const;

 private:
  schema::TTableInfo& RequireTable() const;
  // Finds, for the fields registered, their driving fields' spellings and
  // which of them name the same field in another case (once; again only
  // when fields were registered since).
  void EnsureLayout();
  // The run once fValues holds every driving value: compares, queues and
  // sends.
  void Evaluate(int32_t id);
  // Queues field i (and its driving values not yet queued) when its cached
  // result no longer holds, and keeps the driving values it is given.
  void CollectDrivingValues(size_t i, int32_t ticker);
  void InternalDoEvaluations(int32_t id);
  bool AnsweredBySource(int32_t id);
  void DelayedGetValues(protocol::TCommandStream& reply);
  void ForgetSentFields();
  void FillCachedResults();

  database::TQ3Database* fDB;
  std::string fTableName;
  schema::TTableInfo* fTbl;
  std::vector<schema::TTableFunctionFieldInfo*> fCFArray;
  std::vector<RCFElementCachedResult> fCachedResultsArray;
  // What the run under way sends: its driving values (each field once,
  // whatever its case) and the fields to evaluate; the table and ID are
  // filled in when a source is asked. Its entries are overwritten run
  // after run, so that their room (and the names' text) is reused.
  RCalcFieldRequest fRequest;
  // The layout of the driving fields (EnsureLayout), for the first
  // fLayoutFields registered fields: each spelling once in the order the
  // fields' lists name them (fNames), the first spelling of the same
  // field in any case (fGroupOf, a place in fNames), and each field's
  // driving values as places in fNames (fSlots[fFirstSlot[i]] on, up to
  // fFirstSlot[i + 1]).
  std::vector<std::string> fNames;
  std::vector<size_t> fGroupOf;
  std::vector<size_t> fSlots;
  std::vector<size_t> fFirstSlot;
  size_t fLayoutFields = 0;
  bool fHasLayout = false;
  // The run's driving values and those of the latest run that read them
  // all (what every cached result came from), by place in fNames; whether
  // a value differs from the latest run's (0 not compared yet, 1 the same,
  // 2 differs); and whether the request holds a field's value yet, by the
  // place of its first spelling.
  std::vector<core::Variant> fValues;
  std::vector<core::Variant> fLastValues;
  std::vector<char> fChanged;
  std::vector<char> fGroupQueued;
  // The entries of fRequest the run under way has filled, and for each
  // entry the place in fNames (driving values) or in fCFArray (fields)
  // whose name it holds (SIZE_MAX: none known).
  size_t fRequestValues = 0;
  size_t fRequestFields = 0;
  std::vector<size_t> fRequestSlots;
  std::vector<size_t> fRequestFieldOf;
  // The entries of fCachedResultsArray that hold a result or its absence:
  // none before the first run (and after Renew), whose room is kept.
  size_t fHeld = 0;
  std::vector<core::Variant> EvaluatedResultsArray;
  bool fNeedToFillCachedResults = false;
  int32_t fCachedTransactionTicker = 0;
  // May answer the runs' requests (not owned; null: none): a request it
  // answers is not sent, and its results are taken as the server's.
  ICalcFieldEvalSource* fSource = nullptr;
  bool fCreated = false;
};

// One record of a batch evaluation: its ID and one value per driving field
// of the batch, in that order.
struct RBatchEvalRecord {
  int32_t ID = 0;
  std::vector<core::Variant> Values;
};

// The calculated fields of many records of one table evaluated in few
// requests ("TEditRecordCalcFieldEval" command 1): the fields and driving
// fields named once, every record's values, and each record's results in
// one reply, up to protocol::kMaxCalcFieldBatchRecords records a request.
// The results are those the single evaluation gives each record. A server
// that does not know the command (an older one) is asked record by record.
// Not thread-safe: one thread at a time, the thread that uses the session;
// the session outlives it.
class TCalcFieldBatchEval : public TBaseCSObject {
 public:
  explicit TCalcFieldBatchEval(const std::string& tableName);

  // Each record's results, one per field in the order of `fields`. A
  // refusal by the server raises ECalcFieldEval "Error while evaluating a
  // calculated field: " and its message; a reply with other counts than
  // asked raises it with the counts.
  std::vector<std::vector<core::Variant>> Evaluate(const std::vector<std::string>& fields,
                                                   const std::vector<std::string>& drivingFields,
                                                   const std::vector<RBatchEvalRecord>& records);
  // The same, the records' values moved into the requests instead of
  // copied.
  std::vector<std::vector<core::Variant>> Evaluate(const std::vector<std::string>& fields,
                                                   const std::vector<std::string>& drivingFields,
                                                   std::vector<RBatchEvalRecord>&& records);
  // The same, the records' values lent to the requests: moved in, and back
  // into `records` once every request is answered (after a failure they
  // may be gone), so a caller that keeps them copies none.
  std::vector<std::vector<core::Variant>> EvaluateLent(const std::vector<std::string>& fields,
                                                       const std::vector<std::string>& drivingFields,
                                                       std::vector<RBatchEvalRecord>& records);
  const std::string& TableName() const { return fTableName; }

 private:
  void EnsureCreated();
  // Sends the request `write` writes as the object's command and reads the
  // reply with `read`, under the connection's lock; the server's refusal
  // passes on as protocol::EServerException.
  void Call(int32_t command, const std::function<void(protocol::TCommandStream&)>& write,
            const std::function<void(protocol::TCommandStream&)>& read);
  std::vector<std::vector<core::Variant>> EvaluateChunk(
      const std::vector<std::string>& fields, const std::vector<std::string>& drivingFields,
      std::vector<RBatchEvalRecord>& records, size_t first, size_t count);
  std::vector<core::Variant> EvaluateOne(const std::vector<std::string>& fields,
                                         const std::vector<std::string>& drivingFields,
                                         const RBatchEvalRecord& record);

  std::string fTableName;
  bool fCreated = false;
  // The server answered the batch command as unknown: records go one by one.
  bool fSingleOnly = false;
};

// Requests of evaluators collected beforehand (Add), evaluated together
// (EvaluatePending: one batch per run of requests with the same table,
// fields and driving fields), and handed to the evaluators as their source:
// a request is answered only when one collected has the same table, ID,
// fields and driving values (same names, same types and values), so an
// evaluator sees exactly what the server would have answered it; any other
// goes to the server. Requests answered or passed over are dropped; Pending
// tells how many are not evaluated yet or not yet asked for.
class TCalcFieldPrefetch : public ICalcFieldEvalSource {
 public:
  void Add(RCalcFieldRequest request);
  // A request of the shape's table, fields and driving field names (the
  // shape's own values are not looked at) with its ID and driving values,
  // one for each of the shape's names: a writer of many requests of one
  // shape shares its names among them. Raises std::invalid_argument where
  // the values do not match the names.
  void Add(std::shared_ptr<const RCalcFieldRequest> shape, int32_t id,
           std::vector<core::Variant> values);
  // Raises as TCalcFieldBatchEval::Evaluate; then nothing is kept.
  void EvaluatePending();
  size_t Pending() const { return fEntries.size() - fNext; }
  bool Answer(const RCalcFieldRequest& request, std::vector<core::Variant>& results) override;

 private:
  struct TEntry {
    // The table, fields and driving field names; Values are the driving
    // values, in the order of the shape's.
    std::shared_ptr<const RCalcFieldRequest> Shape;
    int32_t ID = 0;
    std::vector<core::Variant> Values;
    std::vector<core::Variant> Results;
    bool Evaluated = false;
  };
  std::vector<TEntry> fEntries;
  size_t fNext = 0;  // the first entry not yet answered or passed over
  // The server's object of the last batch, for the next batch of its
  // table: one object for the prefetch's batches, made once, and freed
  // with the prefetch or when a batch fails.
  std::unique_ptr<TCalcFieldBatchEval> fBatch;
};

}  // namespace kov::appclient
