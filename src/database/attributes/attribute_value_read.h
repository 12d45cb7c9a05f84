#pragma once

// The long attribute values an updater fetches on demand (a file blob of
// AVB, a long text of AVC), named by a retrieval string in one of two fixed
// forms:
//   "AVB_TBL_ID = n and AVB_ATR_ID = n and AVB_ACF_ID = n and AVB_ATB_ID = n"
//   ":AVC:AVC_VALUE:AVC_TBL_ID = n and AVC_ATR_ID = n and AVC_ACF_ID = n and
//    AVC_ATB_ID = n"
// with decimal integers. The text is read as four integers that are bound
// as parameters, never used as SQL text; anything else is refused.

#include <cstdint>
#include <string>

#include "platform/exception.h"

namespace kov::database {

class TQ3Database;

// A retrieval string that is not one of the fixed forms.
class ERefusedRetrieval : public Exception {
 public:
  KOV_ERROR_NAME("ERefusedRetrieval")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// One value a retrieval string names: the value table and the record,
// attribute, field and set.
struct RAttributeValueRetrieval {
  std::string Table;
  int32_t TblID = 0;
  int32_t AttrID = 0;
  int32_t FieldID = 0;
  int32_t SetID = 0;
};

// The retrieval strings of a file blob and of a long text.
std::string BlobRetrievalString(int32_t TblID, int32_t AttrID, int32_t FieldID, int32_t SetID);
std::string LongTextRetrievalString(int32_t TblID, int32_t AttrID, int32_t FieldID,
                                    int32_t SetID);

// Reads a retrieval string; raises ERefusedRetrieval for any other text.
RAttributeValueRetrieval ParseRetrievalString(const std::string& Retrieval);

// The value's bytes read through the session's queries; empty when there is
// no such row or its value is null.
std::string ReadAttributeValue(TQ3Database& DB, const RAttributeValueRetrieval& Value);

}  // namespace kov::database
