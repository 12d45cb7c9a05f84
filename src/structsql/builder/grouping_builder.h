#pragma once

// The builder of grouped queries: the first selected table's record id
// under the alias "RecCount" comes first, then the fields the query selects.

#include "structsql/builder/sql_obj_builder.h"

namespace kov::structsql {

// Not thread-safe: one thread at a time; serves one SQL object and one query.
class TSQLForGroupingObjBuilder : public TSQLObjBuilder {
 public:
  using TSQLObjBuilder::TSQLObjBuilder;
  using TSQLObjBuilder::AddSelectFieldToObj;

  // The first call selects <code>_ID of its table as "RecCount" first.
  ISqlBuilder& AddSelectFieldToObj(const std::string& ATable, const std::string& ATableAlias,
                                   const std::string& AField, const std::string& AAlias,
                                   core::TDateTime AStartDate, core::TDateTime AEndDate,
                                   bool AAddLinkedFieldDescr) override;

 private:
  bool FFieldsAdded = false;
};

}  // namespace kov::structsql
