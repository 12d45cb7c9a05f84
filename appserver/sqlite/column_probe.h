#pragma once

// The field type and size of a server-database column, from the type its
// table declares, as the schema model takes them from a probed column:
//
//   declared type (any case)                 field type    size
//   INTEGER, INT                             ftInteger     4
//   SMALLINT                                 ftSmallint    2
//   BIGINT                                   ftLargeint    8
//   BOOLEAN                                  ftBoolean     2
//   DOUBLE, DOUBLE PRECISION, REAL, FLOAT    ftFloat       8
//   TIMESTAMP, DATETIME, DATE                ftDateTime    8  (day numbers)
//   VARCHAR(n), VARCHAR2(n), CHAR(n)         ftString      n  (1..65535)
//   TEXT, CLOB                               ftMemo        0
//   BLOB                                     ftBlob        0
//   none (an expression column)              ftMemo        0
//   any of the fixed-size names above, (n)   its type      n  (its own size..65535)
//
// A fixed-size column declared wider than its type ("INTEGER(24)") stores
// each value in n bytes: the value's own, then zeros.
//
// Any other declared type raises EUnknownColumnType, so that a schema
// cannot silently give a column the wrong kind.

#include <cstdint>
#include <string_view>

#include "core/field_type.h"
#include "platform/exception.h"

namespace kov::appserver {

class EUnknownColumnType : public kov::Exception {
 public:
  KOV_ERROR_NAME("EUnknownColumnType")
  using kov::Exception::Exception;
};

struct ProbedFieldType {
  core::TFieldType type = core::ftUnknown;
  uint16_t size = 0;
};

ProbedFieldType FieldTypeOfDeclaredType(std::string_view declaredType);

}  // namespace kov::appserver
