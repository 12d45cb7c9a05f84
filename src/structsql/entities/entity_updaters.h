#pragma once

// Business entities of the entity framework changed, created and deleted
// from entity JSON: loaded through the entity manager, their attributes set,
// their version checked, and stored or deleted by the framework in its own
// transaction with its record security.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "structsql/entities/entity_manager.h"
#include "structsql/update/foreign_key_check.h"
#include "structsql/update/structured_updaters.h"

namespace kov::entity {
class IEntityJsonSerializer;
class IKovaniEntity;
}

namespace kov::structsql {

// Driven only through its data setters and Execute, never through the JSON
// executor's selection steps. Not thread-safe: one run at a time.
class TStructuredSQLEntityUpdater : public TStructuredSQLUpdaterBase {
 public:
  TStructuredSQLEntityUpdater(std::string AEntity, int32_t AId,
                              std::shared_ptr<entity::IEntityJsonSerializer> ASerializer,
                              bool AMandatoryVersionCheck);

  // {"entity": ...} or {"entities": [...]}.
  core::Json Execute() override;
  bool NeedsSelectionData() override { return false; }
  bool NeedsSelectionAfterExecute() override { return false; }

 protected:
  // The entities of the ids; fewer than asked for raises.
  std::shared_ptr<entity::IKovaniEntityCollection> LoadCollection(const std::vector<int32_t>& AIds);
  void PopulateEntityUpdateValues(const std::shared_ptr<entity::IKovaniEntity>& AEntity,
                                  const core::Json& AJson);
  void PopulateSingleEntityUpdateValues(const std::shared_ptr<entity::IKovaniEntity>& AEntity,
                                        const core::Json& AJson);
  void PopulateEntityListUpdateValues(
      const std::shared_ptr<entity::IKovaniEntityCollection>& AEntityList, const core::Json& AJson);
  core::Json Answer(const std::shared_ptr<entity::IKovaniEntity>& AStored);
  // Notes the table entity's foreign keys that name a row (above 0): of
  // ANames only those whose value AValuesBefore does not already hold, or
  // every link column when ANames is null.
  void NoteForeignKeys(entity::IKovaniEntity& AEntity, const std::vector<std::string>* ANames,
                       const std::vector<int64_t>& AValuesBefore);
  // Refuses the store when a noted key names no row. The framework keeps no
  // such check and the server no constraint; the check reads through the
  // thread's session. Virtual so that a test can see where it runs.
  virtual void CheckForeignKeys();
  // Stores the entity in the framework's own transaction, with the key
  // check inside it, after the writes and before the commit: a parent
  // deleted by another session up to then is caught, and the store rolls
  // back.
  void StoreChecked(entity::IKovaniEntity& AEntity);

  std::string FEntity;
  int32_t FId;
  TStructuredSQLEntityManager FEntityManager;
  std::shared_ptr<entity::IEntityJsonSerializer> FSerializer;
  bool FMandatoryVersionCheck;
  std::vector<TForeignKey> FForeignKeysToCheck;
};

// Creates the entities of entity JSON; ids, when given, must be 0 or below.
class TStructuredSQLEntityInserter : public TStructuredSQLEntityUpdater {
 public:
  TStructuredSQLEntityInserter(std::string ATable, int32_t AId,
                               std::shared_ptr<entity::IEntityJsonSerializer> ASerializer)
      : TStructuredSQLEntityUpdater(std::move(ATable), AId, std::move(ASerializer), false) {}
  core::Json Execute() override;
};

// Deletes the entities of {"entity_ids": [...]} or of the path's id.
class TStructuredSQLEntityDeleter : public TStructuredSQLEntityUpdater {
 public:
  TStructuredSQLEntityDeleter(std::string ATable, int32_t AId,
                              std::shared_ptr<entity::IEntityJsonSerializer> ASerializer)
      : TStructuredSQLEntityUpdater(std::move(ATable), AId, std::move(ASerializer), false) {}
  core::Json Execute() override;
};

}  // namespace kov::structsql
