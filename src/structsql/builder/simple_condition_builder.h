#pragma once

// The builder whose condition carries its values in the text, as the
// generator's typed "_PRM(...)" macros, for callers that put the condition
// into SQL of their own. Each value is checked against its field's type
// first, so only a quoted text or a plain number reaches the macro.

#include "structsql/builder/sql_obj_builder.h"

namespace kov::structsql {

// Not thread-safe: one thread at a time.
class TSqlSimpleConditionObjBuilder : public TSQLObjBuilder {
 public:
  using TSQLObjBuilder::TSQLObjBuilder;

 protected:
  // Texts as "_PRM('...', s)" (quotes doubled), integers as "_PRM(n, i)"
  // ("true" 1, "false" 0), floats as "_PRM(x, f)"; dates become bound
  // parameters as in the base builder. An empty number and a value of any
  // other type raise InvalidSQLQueryTypeException.
  std::string GetSQLValue(const std::string& AValue, const schema::TFieldInfo* AField) override;
};

}  // namespace kov::structsql
