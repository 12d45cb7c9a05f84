#include "protocol/commands/calc_field_eval_codec.h"

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"
#include "protocol/commands/command_limits.h"

namespace kov::protocol {

void TEvaluateCalcFieldsRequest::Write(TCommandStream& stream) const {
  core::writeIntToStream(recordID, stream);
  core::writeStringToStream(table, stream);
  core::writeIntToStream(static_cast<int32_t>(drivingValues.size()), stream);
  for (const TDrivingValue& driving : drivingValues) {
    core::writeStringToStream(driving.field, stream);
    core::writeVariantToStream(driving.value, stream);
  }
  core::writeIntToStream(static_cast<int32_t>(fields.size()), stream);
  for (const std::string& name : fields) core::writeStringToStream(name, stream);
}

void TEvaluateCalcFieldsRequest::Read(TCommandStream& stream) {
  recordID = core::ReadIntFromStream(stream);
  table = core::ReadStringFromStream(stream);
  const int32_t drivingCount = ReadRequestCount(stream, kMinDrivingValueBytes, "driving value");
  drivingValues.clear();
  drivingValues.reserve(static_cast<size_t>(drivingCount));
  for (int32_t i = 0; i < drivingCount; ++i) {
    TDrivingValue& driving = drivingValues.emplace_back();
    driving.field = core::ReadStringFromStream(stream);
    driving.value = core::ReadVariantFromStream(stream);
  }
  const int32_t fieldCount = ReadRequestCount(stream, kMinCalcFieldNameBytes, "calculated field");
  fields.clear();
  fields.reserve(static_cast<size_t>(fieldCount));
  for (int32_t i = 0; i < fieldCount; ++i) fields.push_back(core::ReadStringFromStream(stream));
}

void TEvaluateCalcFieldsReply::Write(TCommandStream& stream) const {
  core::writeIntToStream(static_cast<int32_t>(results.size()), stream);
  for (const core::Variant& result : results) core::writeVariantToStream(result, stream);
}

void TEvaluateCalcFieldsReply::Read(TCommandStream& stream) {
  answered = ReadReplyCount(stream, kMinCalcFieldResultBytes, "calculated field result");
  results.clear();
  if (asked >= 0 && answered != asked) return;
  results.reserve(static_cast<size_t>(answered));
  for (int32_t i = 0; i < answered; ++i) results.push_back(core::ReadVariantFromStream(stream));
}

}  // namespace kov::protocol
