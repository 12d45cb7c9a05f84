// TEntityList: the batched store of a list of needs. The rows of the five
// tables a need writes (its own table, NED, TRN, NLK, LTY) are read with
// one query each, the ids of all new rows are reserved in one call, and
// every write goes through those queries.

#include <map>
#include <set>

#include "appclient/data/data_connection.h"
#include "appclient/data/id_reserve.h"
#include "core/text/string_list.h"
#include "database/session.h"
#include "entity/entity_log.h"
#include "entity/list/entity_list.h"
#include "entity/need/need.h"
#include "entity/registry/entity_factories.h"
#include "entity/store/own_transaction.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::entity {

namespace {

// The five tables of a batched need store, the needs' own table first.
std::vector<std::string> NeedStoreTables(const std::string& table) {
  return {table, "NED", "TRN", "NLK", "LTY"};
}

std::shared_ptr<TNeed> NeedOf(const IKovaniEntityRef& entity, const std::string& table) {
  std::shared_ptr<TNeed> need = TNeed::getNeed(entity);
  if (!need || need->getTable() != table)
    throw EEntityError("The batched store of table " + table + " holds an entity that is not a need of that table");
  return need;
}

}  // namespace

core::TStringList TEntityList::getNeedStoreQueriesConditions(const std::string& table,
                                                             core::TStringList& tablesIdCounts) {
  TNeedStoreIdLists ids;
  for (int32_t i = 0; i < F_Count; ++i)
    NeedOf(F_Entities[static_cast<size_t>(i)], table)->addIdsToConditions(ids);
  for (const IKovaniEntityRef& removed : F_Deleted) NeedOf(removed, table)->addIdsToConditions(ids);
  const std::vector<std::string> names = NeedStoreTables(table);
  const std::string idLists[] = {ids.TableIds, ids.NedIds, ids.TransIds, ids.NeedLinksIds,
                                 ids.LinkTypeIds};
  const int32_t counts[] = {ids.TableInsertCount, ids.NedInsertCount, ids.trnInsertCount,
                            ids.nlkInsertCount, ids.ltyInsertCount};
  core::TStringList conditions;
  tablesIdCounts.Clear();
  for (size_t i = 0; i < names.size(); ++i) {
    conditions.Add(names[i] + "=" + getIdArrayCondString(names[i], idLists[i]));
    tablesIdCounts.Add(names[i] + "=" + std::to_string(counts[i]));
  }
  return conditions;
}

TDependentQueries TEntityList::prepareNeedStoreQueries(const std::string& table,
                                                       const core::TStringList& tablesConditions) {
  database::TQ3Database& session = ThreadSession();
  std::unique_ptr<sql::Tq3SQL> select = session.GetSQLObject();
  // A query already made goes back to the cache with the holder when a
  // later one fails.
  TDependentQueries queries;
  for (const std::string& name : NeedStoreTables(table)) {
    select->Clear();
    select->AddSQLTableandAllFields(name, "", false, "", false, "", "");
    select->SetCondition(tablesConditions.Values(name));
    queries.Add(name, session, *select);
  }
  return queries;
}

void TEntityList::makeTablesIdsReservations(const core::TStringList& tablesIdCounts) {
  appclient::AIDReservations reservations;
  for (int32_t i = 0; i < tablesIdCounts.Count(); ++i) {
    const int32_t count = std::stoi(tablesIdCounts.ValueFromIndex(i));
    if (count > 0) reservations.push_back({tablesIdCounts.Names(i), count});
  }
  if (reservations.empty()) return;
  appclient::IDataConnection* connection = appclient::CurrentDataConnection();
  if (connection == nullptr)
    throw ERepositoryError("No server connection on this thread to reserve ids with");
  connection->IDReserves().ReserveIDsForBatchInsert(reservations);
}

void TEntityList::storeToRepository(const std::string& table, bool startTransaction) {
  if (!isRepositoryDirty()) return;
  const size_t removedCount = F_Deleted.size();
  core::TStringList counts;
  const core::TStringList conditions = getNeedStoreQueriesConditions(table, counts);
  // Every store and delete check before the first write.
  CheckStoreSecurity();
  TDependentQueries queries = prepareNeedStoreQueries(table, conditions);
  makeTablesIdsReservations(counts);
  WriteAll(startTransaction, "Error while storing collection to the repository: ", [&] {
    if (startTransaction) saveDataEvents(ThreadSession());
    queries.OpenAll();
    core::TStringList batch;
    queries.ListInto(batch);
    std::set<int32_t> removedIds;
    for (size_t i = 0; i < removedCount; ++i)
      if (F_Deleted[i]) removedIds.insert(NeedOf(F_Deleted[i], table)->getId());
    // The existing rows in the order the table's query holds them, so each
    // store finds its row where the query stands.
    std::map<int32_t, IKovaniEntityRef> stored;
    for (int32_t i = 0; i < F_Count; ++i) {
      const IKovaniEntityRef& item = F_Entities[static_cast<size_t>(i)];
      const int32_t id = item ? item->getId() : -1;
      if (id > 0 && removedIds.count(id) == 0) stored.emplace(id, item);
    }
    auto* rows = dynamic_cast<schema::TQ3DataSet*>(&queries.Find(table)->DS());
    if (rows == nullptr) throw ERepositoryError("The query of table " + table + " gives no dataset");
    const std::string idField = table + "_ID";
    for (; !rows->Eof(); rows->Next()) {
      auto it = stored.find(rows->FieldByName(idField).AsInteger());
      if (it == stored.end()) continue;
      it->second->storeToRepository(batch);
      stored.erase(it);
    }
    // A stored need whose row has gone raises rather than being passed
    // over as written.
    for (auto& [id, item] : stored) item->storeToRepository(batch);
    for (int32_t i = 0; i < F_Count; ++i) {
      const IKovaniEntityRef& item = F_Entities[static_cast<size_t>(i)];
      if (item && item->getId() < 1) item->storeToRepository(batch);
    }
    // Each delete finds its own row, so a missing one raises and the walk
    // never stands still on a row it left in place.
    for (size_t i = 0; i < removedCount; ++i)
      if (F_Deleted[i]) F_Deleted[i]->deleteFromRepository(batch);
    setDirty(true);
  }, [this] {
    // The commit carried the items' data events: a later store must not
    // hand them on again.
    clearDataEvents();
    committed();
  });
}

}  // namespace kov::entity
