/*
 * Logs the text before raising it, so a swallowed exception still leaves a trace.
 */
#include "entity/need/need_helpers.h"

#include "entity/entity_log.h"
#include "platform/convert_error.h"

namespace kov::entity {

void FailCopyFromOtherClass(const std::string& text) {
  EntityLogError(text);
  throw EConvertError(text);
}

}  // namespace kov::entity
