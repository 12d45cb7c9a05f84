/*
 * Recognises a refused connection by the exception's class name alone; the message text plays no
 * part.
 */
#include "protocol/protocol_errors.h"

#include "core/text/ascii_case.h"

namespace kov::protocol {

bool IsConnectionRejection(const EServerException& e) {
  return core::SameText(e.ExceptionClassName(), kConnectionRejectionClass) ||
         core::SameText(e.ExceptionClassName(), kConnectionRejectionMisspeltClass);
}

}  // namespace kov::protocol
