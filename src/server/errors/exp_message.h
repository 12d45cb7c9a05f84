#pragma once

#include <exception>
#include <string>

namespace kov::server {

// The message a user sees for a failed database operation: a refused table
// operation gets the permission prefix (unless it is about a mandatory
// value), a text-search error of the database a fixed hint, anything else its
// own message.
std::string GetExpMessage(const std::exception& lExp);

// Raises a plain kov::Exception with GetExpMessage of the error being
// handled; call inside a catch block only.
[[noreturn]] void RaiseWithExpMessage(const std::exception& lExp);

}  // namespace kov::server
