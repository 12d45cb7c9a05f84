/*
 * Replaces the first selection by two fixed columns and then filters the later ones by their
 * alias.
 */
#include "structsql/builder/list_id_builder.h"

namespace kov::structsql {

ISqlBuilder& TSQLListIdObjBuilder::AddSelectFieldToObj(
    const std::string& ATable, const std::string& ATableAlias, const std::string& AField,
    const std::string& AAlias, core::TDateTime AStartDate, core::TDateTime AEndDate,
    bool AAddLinkedFieldDescr) {
  if (!FFieldsAdded) {
    // Table RES gives RES_ID as "RecCount", then RES_CHANGE_COUNT under its own name.
    TSQLObjBuilder::AddSelectFieldToObj(ATable, ATableAlias, ATable + "_ID", "RecCount", 0, 0,
                                        AAddLinkedFieldDescr);
    const std::string changeCount = ATable + "_CHANGE_COUNT";
    TSQLObjBuilder::AddSelectFieldToObj(ATable, ATableAlias, changeCount, changeCount, 0, 0,
                                        AAddLinkedFieldDescr);
    FFieldsAdded = true;
    return *this;
  }
  if (!AAlias.empty() && AAlias != AField) {
    TSQLObjBuilder::AddSelectFieldToObj(ATable, ATableAlias, AField, AAlias, AStartDate, AEndDate,
                                        AAddLinkedFieldDescr);
  }
  return *this;
}

// Takes the entries that the base class's sort and group calls hand on and drops them; those calls
// still set the sort type, and grouping still turns the record cache off.
void TSQLListIdObjBuilder::AddSortGroupField(const std::string&, const std::string&,
                                             const std::string&, const std::string&,
                                             core::TSQLOrder) {}

}  // namespace kov::structsql
