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

// One registered field's cached result and the driving values it came from.
struct RCFElementCachedResult {
  core::Variant Result;
  // The field's place in the last request; -1 when it was not sent.
  int32_t ResultIndex = -1;
  // The driving values of the latest run and of the run before, in the
  // order of the field's driving-field list.
  std::vector<core::Variant> drivingFieldValues;
  std::vector<core::Variant> OlddrivingFields;
  bool EvaluatedBefore = false;
};

struct RFieldValuePair {
  std::string Field;
  core::Variant Value;
};

// Not thread-safe: one thread at a time, the thread that uses the session
// and its communicator; the session outlives it.
class TEditRecordCalcFieldEval : public TBaseCSObject {
 public:
  // Creates the remote object on the thread's current connection and looks
  // the table up in the session's schema (none when the schema does not
  // know it: every registration and run then raises).
  TEditRecordCalcFieldEval(database::TQ3Database& session, const std::string& tableName);
  TEditRecordCalcFieldEval(database::TQ3Database& session, const std::string& tableName,
                           const std::vector<std::string>& fieldNames);

  // Registers the table's calculated field of that name (any case); raises
  // ECalcFieldEval when the table has none.
  void AddCFField(const std::string& name);

  // Evaluates the registered fields for the record: fields whose cached
  // result still holds are not sent; when none is to be sent, nothing goes
  // to the server. A refusal by the server, or a reply whose number of
  // results is not the number of fields sent, raises "Error while
  // evaluating a calculated field"; after any failure the fields sent read
  // as null and are sent again by the next run. A callback that raises
  // leaves every cached result and the driving values it came from as
  // they were, and nothing is sent.
  void RunEvaluations(int32_t id, const TFieldEvaluationFn& callback);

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

  int32_t GetCFCount() const { return static_cast<int32_t>(fCFArray.size()); }
  schema::TTableFunctionFieldInfo* GetCF(int32_t index) const;

 private:
  schema::TTableInfo& RequireTable() const;
  // Reads field i's driving values through the callback and queues the
  // field (and its driving values not yet queued) when it needs sending.
  void CollectDrivingValues(size_t i, int32_t id, int32_t ticker,
                            const TFieldEvaluationFn& callback, std::vector<std::string>& added);
  void RestoreDrivingValues(size_t last);
  void InternalDoEvaluations(int32_t id);
  void DelayedGetValues(protocol::TCommandStream& reply);
  void ForgetSentFields();
  void FillCachedResults();

  database::TQ3Database* fDB;
  std::string fTableName;
  schema::TTableInfo* fTbl;
  std::vector<schema::TTableFunctionFieldInfo*> fCFArray;
  std::vector<RCFElementCachedResult> fCachedResultsArray;
  std::vector<RFieldValuePair> fDrivingValues;
  std::vector<std::string> fFieldsToEvaluate;
  std::vector<core::Variant> EvaluatedResultsArray;
  bool fNeedToFillCachedResults = false;
  int32_t fCachedTransactionTicker = 0;
};

}  // namespace kov::appclient
