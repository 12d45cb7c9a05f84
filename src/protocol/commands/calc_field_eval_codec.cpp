/*
 * Encodes and decodes the evaluation of calculated fields, for one record or for a batch of them.
 * Lists travel as a count followed by their items, and a decoded count is passed through a
 * checking reader before it sizes a vector. The replies also compare the counts received with what
 * the caller says it asked for; on a mismatch they keep the counts and leave the results empty, so
 * the caller must look at the counts before using the results.
 */
#include "protocol/commands/calc_field_eval_codec.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/stream/value_encoding.h"
#include "protocol/command_stream.h"
#include "protocol/commands/command_fields.h"
#include "protocol/commands/command_limits.h"
#include "protocol/protocol_errors.h"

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
  // The least size of one driving value goes along with the count, so that the count can be
  // weighed against the body before reserve allocates for it.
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
  core::writeVariantsToStream(results.data(), results.size(), stream);
}

// The caller sets asked before this call; a negative value accepts whatever count arrives.
void TEvaluateCalcFieldsReply::Read(TCommandStream& stream) {
  answered = ReadReplyCount(stream, kMinCalcFieldResultBytes, "calculated field result");
  results.clear();
  // With asked 3 and answered 2, this returns without raising: answered is 2, results is empty and
  // the values stay unread in the stream.
  if (asked >= 0 && answered != asked) return;
  results.resize(static_cast<size_t>(answered));
  core::ReadVariantsFromStream(stream, results.data(), results.size());
}

namespace {

void WriteNames(const std::vector<std::string>& names, TCommandStream& stream) {
  core::writeIntToStream(static_cast<int32_t>(names.size()), stream);
  for (const std::string& name : names) core::writeStringToStream(name, stream);
}

// The counterpart of WriteNames; `what` names the kind of item for the count check. Names are
// returned in wire order, duplicates included.
std::vector<std::string> ReadNames(TCommandStream& stream, const std::string& what) {
  const int32_t count = ReadRequestCount(stream, kMinCalcFieldNameBytes, what);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) names.push_back(core::ReadStringFromStream(stream));
  return names;
}

}  // namespace

// The field names are sent once for the whole batch, ahead of the records, and each record then
// holds bare values. The position of a value is therefore all that ties it to a driving field.
void TEvaluateCalcFieldsBatchRequest::Write(TCommandStream& stream) const {
  core::writeStringToStream(table, stream);
  WriteNames(drivingFields, stream);
  WriteNames(fields, stream);
  core::writeIntToStream(static_cast<int32_t>(records.size()), stream);
  for (const TRecord& record : records) {
    core::writeIntToStream(record.recordID, stream);
    core::writeIntToStream(static_cast<int32_t>(record.values.size()), stream);
    core::writeVariantsToStream(record.values.data(), record.values.size(), stream);
  }
}

void TEvaluateCalcFieldsBatchRequest::Read(TCommandStream& stream) {
  table = core::ReadStringFromStream(stream);
  drivingFields = ReadNames(stream, "driving field");
  fields = ReadNames(stream, "calculated field");
  const int32_t recordCount =
      ReadRequestCount(stream, kMinCalcFieldBatchRecordBytes, "evaluated record");
  // A count can fit the body and still be over this limit, so it is tested separately, before the
  // reserve. Exactly kMaxCalcFieldBatchRecords records are accepted.
  if (recordCount > kMaxCalcFieldBatchRecords)
    throw EServantInput("A batch evaluation of " + std::to_string(recordCount) +
                        " records passes the most one request may carry, " +
                        std::to_string(kMaxCalcFieldBatchRecords));
  records.clear();
  records.reserve(static_cast<size_t>(recordCount));
  for (int32_t i = 0; i < recordCount; ++i) {
    TRecord& record = records.emplace_back();
    record.recordID = core::ReadIntFromStream(stream);
    // Each record brings its own value count, so its row is sized by that and not by the number of
    // driving fields.
    const int32_t valueCount = ReadRequestCount(stream, kMinCalcFieldValueBytes, "driving value");
    record.values.resize(static_cast<size_t>(valueCount));
    core::ReadVariantsFromStream(stream, record.values.data(), record.values.size());
  }
}

// Only one row width is sent, so every row must hold exactly answeredFields values. For 2 records
// of 3 fields the body is 2, 3 and then six values in a run, which Read cuts after the third; a
// row of another length would shift all values behind it.
void TEvaluateCalcFieldsBatchReply::Write(TCommandStream& stream) const {
  core::writeIntToStream(static_cast<int32_t>(results.size()), stream);
  core::writeIntToStream(answeredFields, stream);
  for (const std::vector<core::Variant>& row : results)
    core::writeVariantsToStream(row.data(), row.size(), stream);
}

void TEvaluateCalcFieldsBatchReply::Read(TCommandStream& stream) {
  // The least size passed is 0 because a record without fields takes no bytes of its own. Whether
  // the values fit can be told only from both counts together, further down.
  answeredRecords = ReadReplyCount(stream, 0, "evaluated record");
  answeredFields = ReadReplyCount(stream, 0, "calculated field");
  results.clear();
  // Either count differing from what was asked ends the read with both counts set and no rows; a
  // negative asked count switches off its half of the test.
  if ((askedRecords >= 0 && answeredRecords != askedRecords) ||
      (askedFields >= 0 && answeredFields != askedFields))
    return;
  // Every result takes at least its type's two bytes: a product of counts
  // that the rest of the reply cannot hold is refused before anything is
  // allocated for it.
  const int64_t cells = static_cast<int64_t>(answeredRecords) * answeredFields;
  // At two bytes a result, 1000 records of 50 fields need at least 100000 bytes left. The 64-bit
  // product matters: 70000 by 70000 is 4.9 billion cells, more than an int32 holds.
  if (cells * kMinCalcFieldResultBytes > BytesLeft(stream))
    throw EMessageFormatError("Invalid reply: " + std::to_string(answeredRecords) + " records of " +
                              std::to_string(answeredFields) + " results do not fit the " +
                              std::to_string(BytesLeft(stream)) + " bytes left");
  results.resize(static_cast<size_t>(answeredRecords));
  for (std::vector<core::Variant>& row : results) {
    row.resize(static_cast<size_t>(answeredFields));
    core::ReadVariantsFromStream(stream, row.data(), row.size());
  }
}

}  // namespace kov::protocol
