#pragma once

// The request and reply of TEditRecordCalcFieldEval command 0, shared by the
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

}  // namespace kov::protocol
