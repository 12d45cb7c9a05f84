#pragma once

// The builder of id lists: the root table's record ids (under the alias
// "RecCount") and change counts, plus only the fields a query names under an
// id of their own; sort and group entries are left out.

#include "structsql/builder/sql_obj_builder.h"

namespace kov::structsql {

// Not thread-safe: one thread at a time; serves one SQL object and one query.
class TSQLListIdObjBuilder : public TSQLObjBuilder {
 public:
  using TSQLObjBuilder::TSQLObjBuilder;
  using TSQLObjBuilder::AddSelectFieldToObj;

  // The first call selects <code>_ID as "RecCount" and <code>_CHANGE_COUNT
  // of its table instead of its field; later calls select their field only
  // when its alias differs from its name.
  ISqlBuilder& AddSelectFieldToObj(const std::string& ATable, const std::string& ATableAlias,
                                   const std::string& AField, const std::string& AAlias,
                                   core::TDateTime AStartDate, core::TDateTime AEndDate,
                                   bool AAddLinkedFieldDescr) override;

 protected:
  void AddSortGroupField(const std::string& ATable, const std::string& ATableAlias,
                         const std::string& AField, const std::string& AAlias,
                         core::TSQLOrder AOrder) override;

 private:
  bool FFieldsAdded = false;
};

}  // namespace kov::structsql
