#pragma once

// The requests and replies of TEditRecordCalcFieldEval commands 0 (one
// record) and 1 (many records of one table), shared by the
// portal (src/appclient/data/calc_field_eval.cpp) and the servant
// (appserver/servants/calc_field_eval_servant.cpp).

#include <cstdint>
#include <string>
#include <vector>

#include "core/variant/variant.h"
#include "protocol/remote_classes.h"

namespace kov::protocol {

class TCommandStream;

// The calculated fields of an edited record, evaluated over the record's
// stored values with the driving values put in.
struct TEvaluateCalcFieldsRequest {
  static constexpr int32_t kCommand = cmdEvaluateCalcFields;
  struct TDrivingValue {
    std::string field;
    core::Variant value;
  };
  int32_t recordID = 0;
  std::string table;
  std::vector<TDrivingValue> drivingValues;
  std::vector<std::string> fields;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// One result per field asked for, in that order. A reader that names the
// count it asked for (`asked`) reads no result of a reply that answers
// another count: `answered` tells it, `results` stays empty.
struct TEvaluateCalcFieldsReply {
  explicit TEvaluateCalcFieldsReply(int32_t asked = -1) : asked(asked) {}

  int32_t asked;
  int32_t answered = 0;
  std::vector<core::Variant> results;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// The same calculated fields of many records of one table: the driving
// fields are named once and each record carries its ID and one value per
// driving field, in that order. The decoder refuses more than
// kMaxCalcFieldBatchRecords records (EServantInput), before reading them.
struct TEvaluateCalcFieldsBatchRequest {
  static constexpr int32_t kCommand = cmdEvaluateCalcFieldsBatch;
  struct TRecord {
    int32_t recordID = 0;
    std::vector<core::Variant> values;
  };
  std::string table;
  std::vector<std::string> drivingFields;
  std::vector<std::string> fields;
  std::vector<TRecord> records;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

// The records' results in the order of the request: the number of records
// and of fields, then each record's results in the order of the fields. A
// reader that names the counts it asked for reads no result of a reply that
// answers others: `answeredRecords` and `answeredFields` tell it, `results`
// stays empty. The writer gives each record answeredFields results.
struct TEvaluateCalcFieldsBatchReply {
  TEvaluateCalcFieldsBatchReply() = default;
  TEvaluateCalcFieldsBatchReply(int32_t askedRecords, int32_t askedFields)
      : askedRecords(askedRecords), askedFields(askedFields) {}

  int32_t askedRecords = -1;
  int32_t askedFields = -1;
  int32_t answeredRecords = 0;
  int32_t answeredFields = 0;
  std::vector<std::vector<core::Variant>> results;

  void Write(TCommandStream& stream) const;
  void Read(TCommandStream& stream);
};

}  // namespace kov::protocol
