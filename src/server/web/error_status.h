#pragma once

#include <exception>

#include "platform/exception.h"

// The one table from an error's category to the HTTP status the portal
// answers it with, for every place that turns an exception into a reply.
namespace kov::server {

int HttpStatusForCategory(ErrorCategory category);
// A kov::Exception by its category; any other exception is the server's own
// fault (500).
int HttpStatusForError(const std::exception& error);

}  // namespace kov::server
