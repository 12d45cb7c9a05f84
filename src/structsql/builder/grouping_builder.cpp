/*
 * Slips one extra selection in front of the first one and otherwise passes each call on to the
 * base builder unchanged.
 */
#include "structsql/builder/grouping_builder.h"

namespace kov::structsql {

ISqlBuilder& TSQLForGroupingObjBuilder::AddSelectFieldToObj(
    const std::string& ATable, const std::string& ATableAlias, const std::string& AField,
    const std::string& AAlias, core::TDateTime AStartDate, core::TDateTime AEndDate,
    bool AAddLinkedFieldDescr) {
  if (!FFieldsAdded) {
    TSQLObjBuilder::AddSelectFieldToObj(ATable, ATableAlias, ATable + "_ID", "RecCount", 0, 0,
                                        false);
    // Set after the base call, so a refused id field leaves the next call to try again.
    FFieldsAdded = true;
  }
  return TSQLObjBuilder::AddSelectFieldToObj(ATable, ATableAlias, AField, AAlias, AStartDate,
                                             AEndDate, AAddLinkedFieldDescr);
}

}  // namespace kov::structsql
