/*
 * Creates empty entities through the class registries, finds stored ones from function arguments,
 * and offers small comparison and condition-text helpers. A table name is first turned into the
 * schema's spelling, then looked up as a registered class, with the plain table entity as the
 * fallback; a class name has no such fallback and must be registered. The two descriptive-field
 * functions at the end read the schema through the calling thread's session and give empty results
 * when there is none.
 */
#include "entity/registry/entity_factories.h"

#include <cstdio>

#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/base/entity_class.h"
#include "entity/entity_log.h"
#include "entity/impl/table_entity.h"
#include "entity/registry/entity_registries.h"
#include "entity/registry/table_codes.h"
#include "schema/fields/field_link.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"

namespace kov::entity {

std::shared_ptr<IKovaniTableEntity> getNewEntityFromTable(const std::string& ATable) {
  // The registry's table keys are case-sensitive, so the spelling is settled first: "res" becomes
  // "RES" when the schema resolves it, and then finds the class registered under that code.
  const std::string table = SchemaTableCode(ATable);
  std::shared_ptr<IKovaniTableEntity> entity;
  if (CEntity registered = getEntityClassFromTable(table))
    entity = registered->GetNewInstance();
  else
    entity = TTableEntity::CreateTableEntity(table, -1, nullptr);
  // Also catches a registered class whose GetNewInstance gave null, so a caller gets an entity or
  // an exception.
  if (!entity) {
    const std::string text = "getNewEntityFromTable: No constructor defined for table " + table;
    EntityLogError(text);
    throw EEntityNotFound(text);
  }
  return entity;
}

std::shared_ptr<IKovaniTableEntity> getNewEntityFromClass(const std::string& ClassName) {
  CEntity registered = getEntityClassFromClass(ClassName);
  if (registered == nullptr) throw EEntityError("Unregistered Class: " + ClassName);
  std::shared_ptr<IKovaniTableEntity> entity = registered->GetNewInstance();
  if (!entity) {
    const std::string text = "getNewEntityFromTable: No constructor defined for class " + ClassName;
    EntityLogError(text);
    throw EEntityNotFound(text);
  }
  return entity;
}

IKovaniEntityRef getEntityForFnParams(const std::vector<core::Variant>& PrmsArray) {
  if (PrmsArray.size() < 2) throw EEntityError("Entity functions take a class name and an id");
  const std::string className = core::VarToStr(PrmsArray[0]);
  if (PrmsArray.size() == 2) {
    // Two arguments carry no table code, so a throwaway instance is created just to ask for its
    // table; an unregistered class name raises here. With three, the code comes straight from the
    // arguments.
    const std::string table = getNewEntityFromClass(className)->getTable();
    return TTableEntity::findTableEntity(table, PrmsArray[1].AsInteger());
  }
  return TTableEntity::findTableEntity(core::VarToStr(PrmsArray[1]), PrmsArray[2].AsInteger());
}

bool equalEntities(const IKovaniEntityRef& AEntity1, const IKovaniEntityRef& AEntity2) {
  if (!AEntity1 || !AEntity2) return false;
  return AEntity1->Equals(AEntity2);
}

bool nullEquals(const IKovaniEntityRef& e1, const IKovaniEntityRef& e2) {
  if (!e1 && !e2) return true;
  if (!e1 || !e2) return false;
  return e1->Equals(e2);
}

bool sameRepositoryItems(const IKovaniEntityRef& AEntity1, const IKovaniEntityRef& AEntity2) {
  // The cast gives null for a null reference and for an entity that is not a table entity, and
  // either makes the answer false.
  auto t1 = std::dynamic_pointer_cast<IKovaniTableEntity>(AEntity1);
  auto t2 = std::dynamic_pointer_cast<IKovaniTableEntity>(AEntity2);
  return t1 && t2 && t1->getTable() == t2->getTable() && t1->getId() == t2->getId();
}

bool EntityDbEquals(const EntityDbIdentity& e1, const EntityDbIdentity& e2) {
  return e1.EntityId == e2.EntityId && e1.EntityTable == e2.EntityTable;
}

bool DateEquals(core::TDateTime d1, core::TDateTime d2) {
  const double difference = d1 - d2;
  // The window is 86.4 seconds either way (0.001 of 86,400), both ends excluded.
  return difference < 0.001 && difference > -0.001;
}

std::string IntToNullStr(int32_t i) { return i == 0 ? "NULL" : std::to_string(i); }

std::string DateToNullStr(core::TDateTime d) {
  if (d == 0) return "NULL";
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const core::DateParts p = core::DecodeDateTime(d);
  char text[48];
  // Months count from 1, hence the - 1. Day 5 of month 3 at 9:07 begins "5-Mar-" and ends "09:07":
  // the day is not padded, the time is.
  std::snprintf(text, sizeof text, "%d-%s-%04d %02d:%02d", p.day, kMonths[p.month - 1],
                p.year, p.hour, p.minute);
  return text;
}

std::string getIdArrayCondString(const std::string& table, const std::string& cond) {
  // With no ids the condition must match no row, which "1=0" does. Table "BKG" with "4,7" gives
  // "BKG_ID IN _IDARRAY(4,7)".
  return cond.empty() ? "1=0" : table + "_ID IN _IDARRAY(" + cond + ")";
}

void appendIdToCondString(std::string& condStr, int32_t id) {
  if (!condStr.empty()) condStr += ",";
  condStr += std::to_string(id);
}

std::string GetMDFieldForField(const std::string& ATableName, const std::string& AFieldName,
                               schema::TFieldInfo*& OutFldInfo) {
  database::TQ3Database* session = database::CurrentSession();
  schema::TFieldInfo* info = session ? session->GetFieldInfo(ATableName, AFieldName) : nullptr;
  schema::TTableFieldInfo* field = info ? info->AsTableField() : nullptr;
  // Exactly one link is required; a field with none or several gives the empty string.
  if (field == nullptr || field->LinkCount() != 1) return std::string();
  const schema::TFieldLink& link = field->Link(0);
  if (link.GetLinkType() != schema::ltManyToOne) return std::string();
  const std::string candidate = link.LinkTable() + (link.LinkTable() == "USR" ? "_FULLNAME" : "_DESCR");
  schema::TFieldInfo* described = session->GetFieldInfo(link.LinkTable(), candidate);
  if (described == nullptr) return std::string();
  // Written only after every test has passed, so on an empty result the caller's pointer keeps its
  // old value.
  OutFldInfo = described;
  return link.LinkName() + "." + candidate;
}

std::unique_ptr<core::TStringList> GetMDFieldListForTable(const std::string& ATableName) {
  auto list = std::make_unique<core::TStringList>();
  database::TQ3Database* session = database::CurrentSession();
  schema::TTableInfo* table = session ? session->GetSchemaTableInfo(ATableName) : nullptr;
  if (table == nullptr) return list;
  for (schema::TFieldInfo* field : table->FieldsList().Items()) {
    if (field == nullptr) continue;
    schema::TFieldInfo* described = nullptr;
    const std::string line = GetMDFieldForField(ATableName, field->FieldName(), described);
    // The object attached is the linking field of this table, not the descriptive field found in
    // the linked one.
    if (!line.empty()) list->AddObject(line, core::Unowned(field));
  }
  return list;
}

}  // namespace kov::entity
