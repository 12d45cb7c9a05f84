/*
 * Maps an error to an HTTP status by finding the category of the program's own exceptions with a
 * dynamic cast and looking it up in one switch.
 */
#include "server/web/error_status.h"

namespace kov::server {

int HttpStatusForCategory(ErrorCategory category) {
  switch (category) {
    case ErrorCategory::kInternal: return 500;
    case ErrorCategory::kInvalidInput: return 400;
    case ErrorCategory::kNotLoggedOn: return 401;
    case ErrorCategory::kRefused: return 403;
    case ErrorCategory::kNotFound: return 404;
    case ErrorCategory::kConflict: return 409;
    case ErrorCategory::kLimit: return 413;
    case ErrorCategory::kUnavailable: return 503;
  }
  // Reached only by a value outside the cases above. Without a default case, a compiler can warn
  // about a category added without a status.
  return 500;
}

int HttpStatusForError(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Exception*>(&error))
    return HttpStatusForCategory(own->Category());
  return 500;
}

}  // namespace kov::server
