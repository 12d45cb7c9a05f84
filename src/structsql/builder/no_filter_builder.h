#pragma once

// The builder that leaves the filter's conditions out, for callers that set
// the SQL object's condition themselves afterwards. The group brackets and
// words still reach the condition, which such a caller replaces.

#include "structsql/builder/sql_obj_builder.h"

namespace kov::structsql {

// Not thread-safe: one thread at a time; serves one SQL object and one query.
class TSQLNoFilterObjBuilder : public TSQLObjBuilder {
 public:
  using TSQLObjBuilder::TSQLObjBuilder;

  // Both forms do nothing: no checks, no text.
  ISqlBuilder& AddSingleCondition(const std::string&, const std::string&, const std::string&,
                                  const std::string&, const std::string&, const std::string&,
                                  const RMacroInfoArray&) override {
    return *this;
  }
  ISqlBuilder& AddSingleCondition(const std::string&, const std::string&, const std::string&,
                                  const std::string&, const std::string&,
                                  const std::vector<std::string>&,
                                  const RMacroInfoArray&) override {
    return *this;
  }
};

}  // namespace kov::structsql
