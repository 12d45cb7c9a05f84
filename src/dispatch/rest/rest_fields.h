#pragma once

#include <string>

#include "core/text/string_list.h"
#include "platform/exception.h"

// Field names a REST client sends (sort fields, field lists) reach the SQL
// the entity framework builds only when they are fields of the table.
namespace kov::dispatch {

// Raised for a field name the client gives that the table does not have.
class ERestFieldError : public Exception {
 public:
  KOV_ERROR_NAME("ERestFieldError")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// Raises ERestFieldError "The table <T> has no field "<name>"" for the
// first name that is not a stored or calculated field of the table in the
// calling thread's session.
void RequireTableFields(const std::string& ATable, const core::TStringList& ANames);
// The same for sort fields, where a stored field the user may not read is
// no field to him either: a list sorted by it would tell him how its hidden
// values compare.
void RequireSortFields(const std::string& ATable, const core::TStringList& ANames);

}  // namespace kov::dispatch
