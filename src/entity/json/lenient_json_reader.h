#pragma once

// The JSON reader for what browsers and controllers send: standard JSON,
// and in addition object keys written as bare identifiers ({idlistchanged:
// true}) and strings in single quotes ({insertedNote: ''}). Anything else
// (trailing text, comments, trailing commas, raw control characters in
// strings, nesting deeper than 512 levels) is refused.

#include <string_view>

#include "core/json/json_fwd.h"
#include "platform/exception.h"

namespace kov::entity {

// A text that is not JSON in the lenient sense: "Invalid JSON at offset N:
// ..." saying what was expected.
class EJsonParseError : public Exception {
 public:
  KOV_ERROR_NAME("EJsonParseError")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// A value may sit at most this many containers deep (the top level is
// depth 0): an empty container at the limit's last level still reads.
inline constexpr int kMaxJsonDepth = 512;

// JSON that nests deeper than kMaxJsonDepth: refused by the reader, and by
// the writer at the offset where the reader would refuse the text written.
class EJsonTooDeep : public EJsonParseError {
 public:
  KOV_ERROR_NAME("EJsonTooDeep")
  explicit EJsonTooDeep(size_t offset);
};

// Integers are 64-bit (unsigned beyond that, a double beyond both); other
// numbers doubles; \u escapes (surrogate pairs joined) become UTF-8.
core::Json ParseLenientJson(std::string_view text);
// False (and `value` unchanged) when the text is not JSON. A text nesting
// too deep still raises EJsonTooDeep: it is JSON, and no fallback form
// (a string, or nothing) would be its value.
bool TryParseLenientJson(std::string_view text, core::Json& value);

}  // namespace kov::entity
