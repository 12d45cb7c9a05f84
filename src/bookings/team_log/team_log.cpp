/*
 * Builds team log entries, stores them as TRL rows and ties them to the record they are about
 * through a link row. Both status change paths and the domain hook start from NewEntry, and
 * storeToRepository then writes the entry and its link in one transaction. The parent is held
 * weakly, so it must still be alive at the store, or the entry is written without a link.
 * RegisterTeamLog connects the class to the entity registry and to the domain's hooks.
 */
#include "bookings/team_log/team_log.h"

#include <mutex>

#include "database/session.h"
#include "domain/request/team_log_hook.h"
#include "entity/dataset/field_helpers.h"
#include "entity/need/need_helpers.h"
#include "entity/registry/entity_registries.h"
#include "entity/store/own_transaction.h"
#include "entity/store/row_query.h"
#include "schema/dataset/q3_dataset.h"

namespace kov::bookings {

const entity::TEntityClass& TTeamLog::StaticClass() {
  // Built on the first call and shared from then on. ParentEntity is listed with a getter alone,
  // while the three columns also have setters.
  static const entity::TEntityClass cls = entity::TEntityClass::Of<TTeamLog>(
      "TTeamLog", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<TTeamLog>& p) {
        p.String("TRL_LOG", &TTeamLog::TRL_LOG, &TTeamLog::setLog);
        p.String("TRL_TYPE", &TTeamLog::TRL_TYPE, &TTeamLog::setType);
        p.Integer("TRL_TSA_ID", &TTeamLog::TRL_TSA_ID, &TTeamLog::setTsaId);
        p.Interface<IKovaniTableEntity>("ParentEntity", "IKovaniTableEntity",
                                        &TTeamLog::ParentEntity);
      });
  return cls;
}

TTeamLog::TTeamLog() { FEntityTable = "TRL"; }

std::shared_ptr<IKovaniTableEntity> TTeamLog::NewInstance() {
  return CreateTableEntity<TTeamLog>("TRL", -1);
}

std::shared_ptr<TTeamLog> TTeamLog::GetTeamLog(const IKovaniEntityRef& entity) {
  return entity::EntityAs<TTeamLog>(entity);
}

std::string TTeamLog::GetLogStatusChangeMessage(const std::string& AStatusDescr) {
  return "Status - " + AStatusDescr;
}

void TTeamLog::setLog(const std::string& value) { entity::ChangeField(*this, FLog, value); }
void TTeamLog::setType(const std::string& value) { entity::ChangeField(*this, FType, value); }
void TTeamLog::setTsaId(int32_t value) { entity::ChangeField(*this, fTSA_ID, value); }

namespace {

// Returns the entry unsaved. The parent is set here because storeToRepository reads it to choose
// and fill the link row.
std::shared_ptr<TTeamLog> NewEntry(const std::shared_ptr<IKovaniTableEntity>& parent,
                                   const std::string& type, const std::string& text) {
  std::shared_ptr<TTeamLog> entry = TTeamLog::GetTeamLog(TTeamLog::NewInstance());
  entry->SetParentEntity(parent);
  entry->setType(type);
  entry->setLog(text);
  return entry;
}

}  // namespace

void TTeamLog::LogStatusChange(const std::shared_ptr<IKovaniTableEntity>& Entity,
                               const std::string& StatusDescr) {
  // Without a positive id there is nothing for a link row to point at, so no entry is made either.
  if (!Entity || Entity->getId() <= 0) return;
  NewEntry(Entity, "S", GetLogStatusChangeMessage(StatusDescr))->storeToRepository(true);
}

void TTeamLog::LogStatusChange(int32_t AID, const std::shared_ptr<IKovaniTableEntity>& Entity) {
  std::string descr;
  {
    // The block ends the status query before the entry is stored; the description is copied out
    // first because the row goes with it. An unknown id leaves it empty, and the text is then just
    // "Status - ".
    entity::TRowQuery status(entity::ThreadSession(), "TSA",
                             "TSA_ID=_PRM(" + std::to_string(AID) + ",i)");
    schema::TQ3DataSet& row = status.Open();
    if (!row.Eof()) descr = row.FieldByName("TSA_DESCR").AsString();
    status.Close();
  }
  if (!Entity || Entity->getId() <= 0) return;
  std::shared_ptr<TTeamLog> entry = NewEntry(Entity, "S", GetLogStatusChangeMessage(descr));
  // Must precede the store so that populateDataset can write the id: status 7 described as
  // "Approved" gives the text "Status - Approved" with TRL_TSA_ID 7.
  entry->setTsaId(AID);
  entry->storeToRepository(true);
}

void TTeamLog::storeToRepository(bool) {
  // An entry is written once; a stored one (its parent stored again) adds
  // no second link row.
  if (!isRepositoryDirty()) return;
  database::TQ3Database& session = entity::ThreadSession();
  // Taken before any transaction is started here, since afterwards the session could no longer
  // tell whose it is.
  const bool ownTransaction = !session.GetInTransaction();
  entity::RunInOwnTransaction(
      session, ownTransaction,
      [&] {
        // The entry goes first because the link row carries its id, and a new entry has only -1.
        TTableEntity::storeToRepository(false);
        std::shared_ptr<IKovaniTableEntity> parent = ParentEntity();
        if (parent && parent->getId() > 0) {
          const std::string table = parent->getTable();
          // A BRQ parent with id 12 and an entry with id 40 give an RLL row holding 12 and 40; a
          // parent from another table gets a TLL row.
          storeParentLinkToRepository(table == "BRQ" ? "RLL" : "TLL", table, parent->getId());
        }
      },
      "TTeamLog.storeToRepository: Rolling back", [this] { rolledBack(); });
  // Inside a caller's transaction the outcome is still open, so the entry is not told that it was
  // committed.
  if (ownTransaction) committed();
}

void TTeamLog::storeParentLinkToRepository(const std::string& AParentEntityLinkTable,
                                           const std::string& AParentEntityTbl,
                                           int32_t AParentEntityId) {
  // The condition matches no row: the dataset opens empty and serves only to append.
  entity::TRowQuery links(entity::ThreadSession(), AParentEntityLinkTable, "(1=0)");
  schema::TQ3DataSet& ds = links.Open();
  ds.Append();
  ds.FieldByName(AParentEntityLinkTable + "_" + AParentEntityTbl + "_ID").SetAsInteger(AParentEntityId);
  ds.FieldByName(AParentEntityLinkTable + "_TRL_ID").SetAsInteger(getId());
  ds.Post();
  links.Close();
}

void TTeamLog::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  entity::setIfExistsField(DS, "TRL_LOG", FLog);
  entity::setIfExistsField(DS, "TRL_TYPE", FType);
  entity::setIfExistsField(DS, "TRL_TSA_ID", fTSA_ID);
}

// The base runs even for a null dataset, and its count is returned before the fields below would
// dereference it. Otherwise the same counter passes through each field, so the result covers base
// and own changes together.
int32_t TTeamLog::populateFromDataset(schema::TQ3DataSet* ds) {
  setTable("TRL", false);
  int32_t changes = TTableEntity::populateFromDataset(ds);
  if (ds == nullptr) return changes;
  entity::populateFieldFromDataset(*ds, "TRL_LOG", FLog, changes);
  entity::populateFieldFromDataset(*ds, "TRL_TYPE", FType, changes);
  entity::populateFieldFromDataset(*ds, "TRL_TSA_ID", fTSA_ID, changes);
  return changes;
}

void RegisterTeamLog() {
  static std::once_flag once;
  // Repeated calls do nothing, so the class and the hooks are installed once.
  std::call_once(once, [] {
    entity::RegisterEntityClass("TRL", &TTeamLog::StaticClass());
    domain::TTeamLogHooks hooks;
    // Hands back an entry that is not yet stored; whoever calls the hook has to store it.
    hooks.NewEntry = [](const std::shared_ptr<IKovaniTableEntity>& parent, const std::string& type,
                        const std::string& text) -> std::shared_ptr<IKovaniTableEntity> {
      return NewEntry(parent, type, text);
    };
    // The string argument selects the overload that takes a finished description, so entries made
    // this way have no status id set.
    hooks.LogStatusChange = [](const std::shared_ptr<IKovaniTableEntity>& parent,
                               const std::string& statusText) {
      TTeamLog::LogStatusChange(parent, statusText);
    };
    domain::SetTeamLogHooks(std::move(hooks));
  });
}

}  // namespace kov::bookings
