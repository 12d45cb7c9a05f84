#pragma once

// The failures of the structured SQL engine. Every query fault derives from
// InvalidSQLQueryException, which the REST layer turns into the reply's
// feedback; the classes that build their own message take the facts it
// names. The texts are the engine's own and are compared exactly by callers.

#include <cstdint>
#include <string>

#include "platform/exception.h"

namespace kov::structsql {

// A query that cannot be read, built or answered.
class InvalidSQLQueryException : public Exception {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryException")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// An unknown field id in a filter, sort or group entry, or an alias that is
// not a word.
class InvalidSQLQueryAliasException : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryAliasException")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// A value that does not convert to the type of its field or parameter.
class InvalidSQLQueryTypeException : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryTypeException")
  InvalidSQLQueryTypeException(const std::string& value, const std::string& typeName)
      : InvalidSQLQueryException(value + " is an invalid value for type " + typeName) {}
  // The same for a value of a change request, naming where it stands, as
  // "table BKG, field BKG_START".
  InvalidSQLQueryTypeException(const std::string& value, const std::string& typeName,
                               const std::string& where)
      : InvalidSQLQueryException(value + " is an invalid value for type " + typeName + " (" +
                                 where + ")") {}
  // Such a failure with the request element it came from put in front.
  InvalidSQLQueryTypeException(int64_t element, const InvalidSQLQueryTypeException& failure)
      : InvalidSQLQueryException("values element " + std::to_string(element) + ": " +
                                 failure.Message()) {}
};

// A macro given the wrong number of parameters.
class InvalidSQLQueryParamentersMacroException : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryParamentersMacroException")
  explicit InvalidSQLQueryParamentersMacroException(const std::string& macroName)
      : InvalidSQLQueryException("Invalid number of parameters for " + macroName + " macro") {}
};

// A field the schema does not hold (or the user may not read).
class InvalidSQLQueryFieldNotFoundInDBException : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryFieldNotFoundInDBException")
  KOV_ERROR_CATEGORY(kNotFound)
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// A table unknown to the schema or to the query's metadata.
class InvalidSQLQueryTableNotFoundInDBException : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryTableNotFoundInDBException")
  KOV_ERROR_CATEGORY(kNotFound)
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// A filter, sort or group entry naming a table the query does not select.
class InvalidSQLQueryTableNotFoundInQueryException : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryTableNotFoundInQueryException")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// Such an entry naming a table the query selects more than once.
class InvalidSQLQueryAmbiguousTableReferException : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryAmbiguousTableReferException")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// Two query tables under one alias.
class InvalidSQLQueryDuplicatedTableException : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryDuplicatedTableException")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// Two query fields under one id.
class InvalidSQLQueryFieldAlreadyAddedException : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryFieldAlreadyAddedException")
  explicit InvalidSQLQueryFieldAlreadyAddedException(const std::string& id)
      : InvalidSQLQueryException("Field with alias: " + id + " has been added twice to query") {}
};

// An operator that does not fit its value or field.
class InvalidSQLQueryOperatorException : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryOperatorException")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// A nested table whose id field the query does not select.
class InvalidSQLQueryMissingIdField : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryMissingIdField")
  InvalidSQLQueryMissingIdField(const std::string& table, const std::string& alias)
      : InvalidSQLQueryException("Missing _ID field for table: " + table + " with alias: " +
                                 alias + " from query.") {}
};

// A filter, sort or group entry without a table.
class InvalidSQLQueryTableNotSpecified : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryTableNotSpecified")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// Such an entry without a field.
class InvalidSQLQueryFieldNotSpecified : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryFieldNotSpecified")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// A table a pre-processor needs that the query does not select.
class InvalidSQLQueryTableNotAddedToSelection : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryTableNotAddedToSelection")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// A nested table without the property to nest it under.
class InvalidSQLQueryNoLinkPropertySpecified : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryNoLinkPropertySpecified")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// An outputter that produced nothing.
class InvalidSQLQueryNoOutputGenerated : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryNoOutputGenerated")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// A single-record answer over a result of another size.
class InvalidSQLQueryNoSingleRecordResult : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryNoSingleRecordResult")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// Two output columns under one alias.
class InvalidSQLQueryDuplicatedFieldAlias : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryDuplicatedFieldAlias")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// An entity change that could not be stored.
class StructuredSQLEntityPersistException : public Exception {
 public:
  KOV_ERROR_NAME("StructuredSQLEntityPersistException")
  using Exception::Exception;
};

// A change request naming an entity id that is not a record id.
class InvalidSQLQueryNotValidEntityId : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryNotValidEntityId")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// Entity JSON of the wrong shape.
class InvalidSQLQueryEntityWrongFormat : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryEntityWrongFormat")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// A change request of the wrong shape.
class InvalidSQLQueryWrongFormat : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryWrongFormat")
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// An entity that does not exist.
class InvalidSQLQueryEntityNotFound : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryEntityNotFound")
  KOV_ERROR_CATEGORY(kNotFound)
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// A change request that leaves no row to write.
class StructuredSQLEntityNotValidRecordToUpdate : public Exception {
 public:
  KOV_ERROR_NAME("StructuredSQLEntityNotValidRecordToUpdate")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// An entity whose deletion is not allowed.
class StructuredSQLEntityDeleteNotPermittedException : public Exception {
 public:
  KOV_ERROR_NAME("StructuredSQLEntityDeleteNotPermittedException")
  KOV_ERROR_CATEGORY(kRefused)
  using Exception::Exception;
};

// A change to a row that changed since it was read.
class InvalidSQLQueryEntityNotUpToDate : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryEntityNotUpToDate")
  KOV_ERROR_CATEGORY(kConflict)
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

// A query beyond one of the engine's configured bounds (nesting depth,
// joined tables, filter terms, rows).
class InvalidSQLQueryLimitException : public InvalidSQLQueryException {
 public:
  KOV_ERROR_NAME("InvalidSQLQueryLimitException")
  KOV_ERROR_CATEGORY(kLimit)
  using InvalidSQLQueryException::InvalidSQLQueryException;
};

}  // namespace kov::structsql
