// TEntityList: loading the rows of a table, and the entities that depend on
// an entity, as new lists of table entities.

#include <exception>
#include <memory>

#include "core/text/string_list.h"
#include "database/code_values.h"
#include "database/session.h"
#include "entity/entity_log.h"
#include "entity/impl/dependent_queries.h"
#include "entity/impl/table_entity.h"
#include "entity/list/entity_list.h"
#include "entity/registry/entity_factories.h"
#include "entity/registry/table_codes.h"
#include "entity/store/own_transaction.h"
#include "schema/dataset/q3_dataset.h"
#include "schema/fields/function_field.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::entity {

namespace {

// Builds a SELECT for one table from the caller's field names, condition and sort names, runs it,
// and turns the rows into table entities in a new list. The short findTableEntities overload
// forwards to the one that composes the query, which hands the finished SQL object to the one that
// runs it. Dependents of the loaded rows come from queries prepared once per load, not once per
// row. The two getDependentEntities overloads collect the dependents of a single entity, either
// with a query of their own or by reading on in a dataset the caller has positioned.
constexpr const char* kCalcPrefix = "Q3Calcfn_";

// A null list counts as holding nothing, so optional lists can be passed in unchecked.
bool Holds(const core::TStringList* list, const std::string& name) {
  return list != nullptr && list->IndexOf(name) >= 0;
}

// The caller's field names become query text: only the table's own columns
// and calculated fields pass.
const std::string& ColumnName(schema::TTableInfo& info, const std::string& table,
                              const std::string& name) {
  if (info.GetFieldInfo(name) == nullptr)
    throw EAttributeNotFound("Table " + table + " has no field named " + name);
  // The caller's own string is returned by reference, so the result lives only as long as that
  // string does.
  return name;
}

const std::string& CalculatedFieldName(schema::TTableInfo& info, const std::string& table,
                                       const std::string& name) {
  if (info.GetFunctionFieldInfo(name) == nullptr)
    throw EAttributeNotFound("Table " + table + " has no calculated field named " + name);
  return name;
}

// The order entries of one order-by name: a foreign key sorts by its
// master's description first (joined under the alias <M>_<name>), then by
// itself; a calculated field not yet selected is selected for the sort;
// any other name is ignored.
void AddOrder(sql::Tq3SQL& select, schema::TTableInfo& info, const std::string& table,
              const std::string& name, core::TSQLOrder order, bool calcSelected) {
  if (schema::TTableFieldInfo* field = info.GetFieldInfo(name)) {
    if (field->IsDetailField()) {
      const std::string master = field->MasterTable();
      // The field name is part of the alias so that two foreign keys to the same master get
      // separate joins. A field OWNER_ID whose master is NED gives the alias NED_OWNER_ID, joined
      // on its NED_ID and sorted by its NED_DESCR.
      const std::string alias = master + "_" + name;
      select.AddSQLTable(master, alias);
      // The outer join keeps rows whose foreign key is null or matches no master; an inner join
      // would drop them from the list merely because of the sort.
      select.AddSQLJoin(table, name, alias, master + "_ID", sql::sjLeftOuter);
      select.AddSQLSortField(alias, master + "_DESCR", order);
    }
    select.AddSQLSortField(table, name, order);
  } else if (info.GetFunctionFieldInfo(name) != nullptr) {
    if (!calcSelected) select.AddSQLField(table, kCalcPrefix + name, name);
    // The table is left empty because the name here is the one the calculated column is selected
    // under, not a column of the table.
    select.AddSQLSortField("", name, order);
  }
}

}  // namespace

std::shared_ptr<IKovaniEntityCollection> TEntityList::findTableEntities(
    const std::string& table, const std::string& condition, const core::TStringList* orderby,
    core::TSQLOrder sortOrder, bool AAddAllCalcFields, const core::TStringList* ACalcFieldsToAdd) {
  // The null field list makes the full overload select all columns; both dates go in as zero, and
  // there are no calculated field parameters.
  return findTableEntities(table, nullptr, condition, orderby, sortOrder, AAddAllCalcFields,
                           ACalcFieldsToAdd, 0, 0, nullptr);
}

std::shared_ptr<IKovaniEntityCollection> TEntityList::findTableEntities(
    const std::string& ATable, const core::TStringList* AFieldsList, const std::string& condition,
    const core::TStringList* orderby, core::TSQLOrder sortOrder, bool AAddAllCalcFields,
    const core::TStringList* ACalcFieldsToAdd, core::TDateTime AStart, core::TDateTime AEnd,
    const core::TStringList* ACalcFieldParams) {
  // Column names such as the id field, and the error texts, are built from this code and not from
  // the caller's spelling.
  const std::string table = SchemaTableCode(ATable);
  database::TQ3Database& session = ThreadSession();
  schema::TTableInfo* info = session.GetSchemaTableInfo(table);
  if (info == nullptr) {
    const std::string text = "Error while retrieving IDs for table: " + table +
                             " with condition " + condition;
    EntityLogDebug(text);
    throw ERepositoryError(text + " Error Reported: the schema has no table " + table);
  }
  std::unique_ptr<sql::Tq3SQL> select = session.GetSQLObject();
  select->Clear();
  select->SetStartDate(AStart);
  select->SetEndDate(AEnd);
  // Null and empty lists differ: null selects all columns, while an empty list adds the table but
  // none of its columns.
  if (AFieldsList != nullptr) {
    select->AddSQLTable(table, table);
    for (int32_t i = 0; i < AFieldsList->Count(); ++i) {
      const std::string& name = ColumnName(*info, table, (*AFieldsList)[i]);
      select->AddSQLField(table, name, name);
    }
  } else {
    select->AddSQLTableandAllFields(table, "", false, "", false, "", "");
  }
  // This flag wins over ACalcFieldsToAdd, which is then not read for the selection. The names come
  // from the schema itself, so they need no check, and the fields are added without dates or
  // parameters of their own.
  if (AAddAllCalcFields) {
    for (int32_t i = 0; i < info->FunctionFieldsList().Count(); ++i) {
      const std::string& name = info->FunctionField(i)->FieldName();
      select->AddSQLField(table, kCalcPrefix + name, name);
    }
  } else if (ACalcFieldsToAdd != nullptr) {
    for (int32_t i = 0; i < ACalcFieldsToAdd->Count(); ++i) {
      const std::string& name = CalculatedFieldName(*info, table, (*ACalcFieldsToAdd)[i]);
      // Parameters are looked up by the calculated field's name; without a parameter list the
      // field gets an empty string.
      select->AddSQLField(table, kCalcPrefix + name, name, AStart, AEnd,
                          ACalcFieldParams ? ACalcFieldParams->Values(name) : std::string());
    }
  }
  select->SetCondition(condition);
  if (orderby != nullptr)
    for (int32_t i = 0; i < orderby->Count(); ++i)
      AddOrder(*select, *info, table, (*orderby)[i], sortOrder,
               AAddAllCalcFields || Holds(ACalcFieldsToAdd, (*orderby)[i]));
  // Rows with equal sort values come out by id.
  select->AddSQLSortField(table, table + "_ID", core::q3oAsc);
  // A calculated field selected only for sorting does not count here: if no other was asked for,
  // its value orders the rows but is not read into the entities.
  const bool addCalcFields =
      AAddAllCalcFields || (ACalcFieldsToAdd != nullptr && ACalcFieldsToAdd->Count() > 0);
  return findTableEntities(table, *select, addCalcFields);
}

std::shared_ptr<IKovaniEntityCollection> TEntityList::findTableEntities(const std::string& ATable,
                                                                        sql::Tq3SQL& ASQL,
                                                                        bool AAddCalcFields) {
  const std::string table = SchemaTableCode(ATable);
  auto result = std::make_shared<TEntityList>();
  result->CreateEmptyEntity(nullptr);
  // Composed before the try block so that the handler can still use it.
  const std::string where =
      "Error while retrieving IDs for table: " + table + " with condition " + ASQL.Condition();
  try {
    database::TQ3Database& session = ThreadSession();
    std::unique_ptr<sql::Tq3Query> query = session.GetQuery();
    sql::TQueryReturn release(query);
    query->GenerateSQLFromSqlObject(ASQL);
    // One query per kind of dependent for the whole list.
    std::shared_ptr<IKovaniTableEntity> prototypeRef = getNewEntityFromTable(table);
    // The prototype never joins the result; it only prepares the dependent queries, under the same
    // condition as the main query. prototypeRef must stay in scope, since this is a raw pointer.
    TTableEntity* prototype = TTableEntity::getTableEntity(prototypeRef);
    if (prototype == nullptr) throw ERepositoryError("No table entity for table " + table);
    TDependentQueries dependents = prototype->prepareDependentEntitiesQueries(ASQL.Condition(), table);
    query->Open();
    dependents.OpenAll();
    auto* ds = dynamic_cast<schema::TQ3DataSet*>(&query->DS());
    if (ds == nullptr) throw ERepositoryError("The query gives no table dataset");
    result->InBatch([&] {
      for (; !ds->Eof(); ds->Next()) {
        std::shared_ptr<IKovaniTableEntity> entity = getNewEntityFromTable(table);
        TTableEntity* row = TTableEntity::getTableEntity(entity);
        row->populateFromDataset(ds);
        row->populatePropertyAttributesFromDataset(*ds);
        if (AAddCalcFields) row->populateFunctionPropertyAttributesFromDataset(*ds);
        row->populateDependentEntities(dependents);
        // Cleared after the populate calls, so that nothing they set leaves a freshly loaded
        // entity counted as waiting to be stored.
        row->setRepositoryDirty(false);
        result->addEntity(entity);
      }
    });
    query->Close();
    // Reset only once the list is filled. storeToRepository returns at once on a list that is not
    // repository dirty, so a list just loaded and left alone writes nothing.
    result->setDirty(false);
    result->setRepositoryDirty(false);
  } catch (const std::exception& e) {
    EntityLogDebug(where);
    throw ERepositoryError(where + " Error Reported: " + e.what());
  }
  return result;
}

std::shared_ptr<IKovaniEntityCollection> TEntityList::getDependentEntities(
    const std::shared_ptr<IKovaniTableEntity>& entity, const std::string& dependentEntityType) {
  std::shared_ptr<IKovaniEntityCollection> result = getEmptyCollection();
  TTableEntity* owner = entity ? TTableEntity::getTableEntity(entity) : nullptr;
  // A null entity, or one that is not a table entity, gives an empty collection and no error.
  if (owner == nullptr) return result;
  try {
    database::TQ3Database& session = ThreadSession();
    std::unique_ptr<sql::Tq3SQL> select = session.GetSQLObject();
    select->Clear();
    owner->setSqlForDerivedEntity(*select, dependentEntityType);
    database::ForEachRowOf(session, *select, [&](const std::vector<core::Variant>& row) {
      // The query set up by the owner must give the dependent's id in column 0 and its table in
      // column 1.
      result->addEntity(TTableEntity::findTableEntity(core::VarToStr(row[1]), row[0].AsInteger()));
    });
  } catch (const std::exception& e) {
    EntityLogWarning("Error while retrieving derived entities of type " + owner->getTable() +
                     " of type " + dependentEntityType + ": " + e.what());
    // The cause goes only to the log; the caller gets a fixed text, and entities collected so far
    // are dropped.
    throw EEntityNotFound("Derived entities not found");
  }
  return result;
}

std::shared_ptr<IKovaniEntityCollection> TEntityList::getDependentEntities(int32_t entityId,
                                                                          core::TDataSet& DS) {
  std::shared_ptr<IKovaniEntityCollection> result = getEmptyCollection();
  try {
    // Columns are owner id, dependent id, dependent table. The walk stops on the first row of
    // another owner and leaves the dataset there, so rows must be grouped by owner and owners
    // asked for in row order. With rows (5,11), (5,12), (7,13), a call for 5 adds 11 and 12 and
    // stops at 7; a call for 6 then adds nothing and moves nothing, and a call for 7 adds 13.
    for (; !DS.Eof() && DS.FieldValue(0).AsInteger() == entityId; DS.Next())
      result->addEntity(TTableEntity::findTableEntity(core::VarToStr(DS.FieldValue(2)),
                                                      DS.FieldValue(1).AsInteger()));
  } catch (const std::exception& e) {
    EntityLogWarning(std::string("Error while retrieving derived entities: ") + e.what());
    throw EEntityNotFound("Derived entities not found");
  }
  return result;
}

}  // namespace kov::entity
