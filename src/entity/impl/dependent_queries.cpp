/*
 * Borrows one query per dependent set from the session, prepares it, opens them together for a
 * load and gives them back when the holder is destroyed; PositionOnOwner then finds one owner's
 * rows in an opened query.
 */
#include "entity/impl/dependent_queries.h"

#include "core/text/string_list.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/database.h"
#include "sql/query.h"

namespace kov::entity {

TDependentQueries::~TDependentQueries() {
  for (Entry& entry : FQueries) sql::TQueryReturn release{entry.query};
}

void TDependentQueries::Add(const std::string& AName, sql::TQ3Database& ASession,
                            sql::Tq3SQL& ASqlObject) {
  Entry entry{AName, ASession.GetQuery()};
  // Gives the query back when preparing fails; once moved into the list the
  // reference is empty and the list gives it back.
  sql::TQueryReturn release{entry.query};
  entry.query->GenerateSQLFromSqlObject(ASqlObject);
  FQueries.push_back(std::move(entry));
}

sql::Tq3Query* TDependentQueries::Find(const std::string& AName) const {
  for (const Entry& entry : FQueries)
    if (entry.name == AName) return entry.query.get();
  return nullptr;
}

void TDependentQueries::OpenAll() {
  for (Entry& entry : FQueries) entry.query->Open();
}

void TDependentQueries::ListInto(core::TStringList& batch) const {
  for (const Entry& entry : FQueries) batch.AddObject(entry.name, core::Unowned(entry.query.get()));
}

void PositionOnOwner(core::TDataSet& DS, int32_t ownerId) {
  // With owner ids 5, 5, 7 and the cursor on 7, owner 7 needs no move, while owner 5 restarts at
  // the first row. An owner without rows leaves the cursor at the end.
  if (!DS.Eof() && DS.FieldValue(0).AsInteger() == ownerId) return;
  auto* rows = dynamic_cast<schema::TQ3DataSet*>(&DS);
  if (rows == nullptr) return;
  rows->First();
  while (!rows->Eof() && rows->FieldValue(0).AsInteger() != ownerId) rows->Next();
}

}  // namespace kov::entity
