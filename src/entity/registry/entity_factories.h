#pragma once

// New entities for a table code or a class name, the stored entity a custom
// function of the logic language names, and the small equality, id-list and
// null-text functions the entity classes share.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "core/variant/variant.h"
#include "entity/contract/entity_interfaces.h"

namespace kov::schema {
class TFieldInfo;
}

namespace kov::entity {

// A new, empty entity for the table: the registered class's new instance,
// else a plain table entity bound to the table with id -1.
std::shared_ptr<IKovaniTableEntity> getNewEntityFromTable(const std::string& table);
// A new, empty entity of the class registered under ClassName (or
// "T" + ClassName); "Unregistered Class: <name>" when there is none.
std::shared_ptr<IKovaniTableEntity> getNewEntityFromClass(const std::string& ClassName);
// The stored entity named by a logic custom function's arguments: (class
// name, id) or (class name, table code, id).
IKovaniEntityRef getEntityForFnParams(const std::vector<core::Variant>& PrmsArray);

// False when either is missing; else AEntity1's Equals.
bool equalEntities(const IKovaniEntityRef& AEntity1, const IKovaniEntityRef& AEntity2);
// True when both are missing, false when one is; else e1's Equals.
bool nullEquals(const IKovaniEntityRef& e1, const IKovaniEntityRef& e2);
// Both table entities of the same table code and id.
bool sameRepositoryItems(const IKovaniEntityRef& AEntity1, const IKovaniEntityRef& AEntity2);
bool EntityDbEquals(const EntityDbIdentity& e1, const EntityDbIdentity& e2);
// The two differ by less than 0.001 day.
bool DateEquals(core::TDateTime d1, core::TDateTime d2);
// "NULL" for 0, else the decimal text.
std::string IntToNullStr(int32_t i);
// "NULL" for 0, else the date as "d-mmm-yyyy hh:nn".
std::string DateToNullStr(core::TDateTime d);
// "1=0" for an empty cond, else "<table>_ID IN _IDARRAY(<cond>)".
std::string getIdArrayCondString(const std::string& table, const std::string& cond);
// Appends "," when condStr is not empty, then the id.
void appendIdToCondString(std::string& condStr, int32_t id);
// The descriptive field of a many-to-one link field ("<link name>.<table>_DESCR",
// "_FULLNAME" for USR), with its information; empty when there is none.
std::string GetMDFieldForField(const std::string& ATableName, const std::string& AFieldName,
                               schema::TFieldInfo*& OutFldInfo);
// GetMDFieldForField of every field of the table that has one, in field
// order, each with the field's information as the line's object.
std::unique_ptr<core::TStringList> GetMDFieldListForTable(const std::string& ATableName);

}  // namespace kov::entity
