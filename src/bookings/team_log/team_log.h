#pragma once

// TTeamLog: one entry of a team log, a row of TRL: a status change or a
// note about a booking request or a team request. The entry is tied to the
// record it is about by a link row, in RLL for a booking request (RLL_BRQ_ID,
// RLL_TRL_ID) and in TLL for any other parent (TLL_<parent table>_ID,
// TLL_TRL_ID).

#include <cstdint>
#include <memory>
#include <string>

#include "entity/impl/table_entity.h"

namespace kov::bookings {

using entity::IKovaniEntityRef;
using entity::IKovaniTableEntity;

// Not thread-safe: one thread at a time, on the thread of its session.
class TTeamLog : public entity::TTableEntity {
  KOV_ENTITY_CLASS(TTeamLog)
 public:
  TTeamLog();

  // A new entry bound to TRL, id -1, without a parent.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  // The team log behind an entity, or null.
  static std::shared_ptr<TTeamLog> GetTeamLog(const IKovaniEntityRef& entity);
  // "Status - " followed by the description.
  static std::string GetLogStatusChangeMessage(const std::string& AStatusDescr);
  // A stored status entry (type "S") with that description, linked to the
  // entity; nothing for an entity whose id is not above 0.
  static void LogStatusChange(const std::shared_ptr<IKovaniTableEntity>& Entity,
                              const std::string& StatusDescr);
  // The same for a team status id: TRL_TSA_ID the id, the text from the
  // status's TSA_DESCR.
  static void LogStatusChange(int32_t AID, const std::shared_ptr<IKovaniTableEntity>& Entity);

  const std::string& TRL_LOG() const { return FLog; }
  const std::string& TRL_TYPE() const { return FType; }
  int32_t TRL_TSA_ID() const { return fTSA_ID; }
  void setLog(const std::string& value);
  void setType(const std::string& value);
  void setTsaId(int32_t value);
  // The record the entry is about, held weakly (a parent may hold its
  // entries among its dependents).
  std::shared_ptr<IKovaniTableEntity> ParentEntity() const { return FParentEntity.lock(); }
  void SetParentEntity(const std::shared_ptr<IKovaniTableEntity>& parent) { FParentEntity = parent; }

  // Writes the entry and, when the parent has an id above 0, its link row,
  // in the open transaction or else in one of its own (the flag is not
  // used). A failure rolls back only a transaction this call started; the
  // caller owns and rolls back its own.
  void storeToRepository(bool startTransaction) override;
  // Appends one link row: <link>_<parent table>_ID the parent's id and
  // <link>_TRL_ID the entry's id, in the caller's transaction.
  void storeParentLinkToRepository(const std::string& AParentEntityLinkTable,
                                   const std::string& AParentEntityTbl, int32_t AParentEntityId);
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;

 private:
  std::string FLog;
  std::string FType;
  int32_t fTSA_ID = 0;
  std::weak_ptr<IKovaniTableEntity> FParentEntity;
};

// Start-up (once per process, after the domain's registration): TTeamLog
// for TRL with the entity registry, and the team log the booking request
// uses (domain::SetTeamLogHooks).
void RegisterTeamLog();

}  // namespace kov::bookings
