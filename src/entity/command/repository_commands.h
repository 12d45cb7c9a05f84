#pragma once

// The repository operations of entities as commands: load table entities
// into a collection, save or delete one table entity, save a list, and
// refresh. Each reports in its feedback, runs the validation phases, and
// keeps what it needs to undo the stored change.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sql_order.h"
#include "core/text/string_list.h"
#include "entity/command/command.h"

namespace kov::entity {

// A command whose target is an entity that may be replaced.
// Not thread-safe: one thread at a time, as every command.
class TBaseCmdEntity : public TBaseCommandImplementation {
 public:
  using TBaseCommandImplementation::TBaseCommandImplementation;
  void setEntityTargetModel(const IKovaniEntityRef& AEntity) { F_Model = AEntity; }
  IKovaniEntityRef getEntityTargetModel() const { return F_Model; }
};

// Stores or deletes one table entity, remembering the version stored
// before it. Undo deletes an entity the command created and writes the
// previous version back otherwise.
// Not thread-safe: one thread at a time, as every command.
class TCmdTableEntityRepositoryChange : public TBaseCmdEntity {
 public:
  TCmdTableEntityRepositoryChange(const TCmdTableEntityRepositoryChange& ACommand);
  // True: the entity stores or deletes in a transaction of its own.
  bool FStartTransaction = true;

 protected:
  TCmdTableEntityRepositoryChange(const IKovaniEntityRef& AEntity, std::string AClassName,
                                  CKOCommandType ACommandType);
  // The store or delete itself.
  virtual void Apply(IKovaniTableEntity& target) = 0;
  // Whether Apply on the target writes to the database at all.
  virtual bool Writes(IKovaniTableEntity& target) = 0;
  void internalExecute() override;
  // Takes back only what the command wrote: a refused, failed or empty
  // store or delete leaves the database as it is.
  void internalUndo() override;

 private:
  IKovaniEntityRef FRepositoryPreviousEntity;
  bool FWritten = false;
};

// Not thread-safe: one thread at a time, as every command.
class TCmdTableEntitySaveToRepository : public TCmdTableEntityRepositoryChange {
 public:
  explicit TCmdTableEntitySaveToRepository(const IKovaniEntityRef& AEntity);
  IKOCommandRef clone() override;

 protected:
  void Apply(IKovaniTableEntity& target) override;
  bool Writes(IKovaniTableEntity& target) override;
};

// Not thread-safe: one thread at a time, as every command.
class TCmdTableEntityDeleteFromRepository : public TCmdTableEntityRepositoryChange {
 public:
  explicit TCmdTableEntityDeleteFromRepository(const IKovaniEntityRef& AEntity);
  IKOCommandRef clone() override;

 protected:
  void Apply(IKovaniTableEntity& target) override;
  bool Writes(IKovaniTableEntity& target) override;
};

// Reloads a table entity or a collection from the database.
// Not thread-safe: one thread at a time, as every command.
class TCmdRefreshFromRepository : public TBaseCmdEntity {
 public:
  explicit TCmdRefreshFromRepository(const IKovaniEntityRef& AEntity);
  TCmdRefreshFromRepository(const TCmdRefreshFromRepository&) = default;
  IKOCommandRef clone() override;

 protected:
  void internalExecute() override;
};

// Stores a list of table entities in one transaction, remembering the
// stored versions of its stored members. Undo removes the members the save
// created and writes the previous versions of the others back.
// Not thread-safe: one thread at a time, as every command.
class TCmdEntityListSaveToRepository : public TBaseCmdEntity {
 public:
  explicit TCmdEntityListSaveToRepository(const IKovaniEntityRef& AEntity);
  TCmdEntityListSaveToRepository(const TCmdEntityListSaveToRepository& ACommand);
  IKOCommandRef clone() override;

 protected:
  void internalExecute() override;
  void internalUndo() override;

 private:
  std::shared_ptr<IKovaniEntityCollection> FRepositoryPreviousEntries;
  bool FStoredToRespository = false;
};

// Loads table entities by ids and conditions into the target collection
// and selects them.
// Not thread-safe: one thread at a time, as every command.
class TCmdLoadFromRepository : public TBaseCmdEntity {
 public:
  explicit TCmdLoadFromRepository(const IKovaniEntityRef& AEntity);
  TCmdLoadFromRepository(const TCmdLoadFromRepository& ACommand);
  IKOCommandRef clone() override;

  void addEntityIds(const std::vector<int32_t>& AEntityIdList);
  void addEntityId(int32_t AEntityId);
  int32_t getEntityIdCount() const { return static_cast<int32_t>(FIdEntities.size()); }
  // -1 (with a debug line) outside the ids.
  int32_t getEntityId(int32_t AIndex) const;
  int32_t getSqlConditionCount() const { return FConditions.Count(); }
  // "" (with a debug line) outside the conditions.
  std::string getSqlCondition(int32_t AIndex) const;
  void addSqlCondition(const std::string& ASqlCondition);
  void setCleanPreviousEntries(bool ACleanPreviousEntries);
  bool getCleanPreviousEntries() const { return FCleanPreviusEntries; }
  void setTargetEntityTable(const std::string& ATable) { FTargetModelTable = ATable; }
  std::string getTargetEntityTable() const { return FTargetModelTable; }
  // Each appends to the names held.
  void setTableFields(const core::TStringList& AFields) { FTableFields.AddStrings(AFields); }
  void setCalcFields(const core::TStringList& AFields) { FCalcFields.AddStrings(AFields); }
  void setSortFields(const core::TStringList& ASortFields) { FSortFields.AddStrings(ASortFields); }
  void setSortOrder(core::TSQLOrder ASortOrder) { FSortOrder = ASortOrder; }
  // Runs the query first when the input changed since.
  std::shared_ptr<IKovaniEntityCollection> getToLoadEntities();
  // The condition the ids and conditions give, "" for none.
  std::string BuildCondition() const;

 protected:
  void preProcessInputData() override;
  void internalExecute() override;

 private:
  void ReadBookingRoles();

  std::vector<int32_t> FIdEntities;
  core::TStringList FTableFields;
  core::TStringList FCalcFields;
  core::TStringList FConditions;
  core::TStringList FSortFields;
  core::TSQLOrder FSortOrder = core::q3oAsc;
  bool FCleanPreviusEntries = false;
  std::string FTargetModelTable;
  std::shared_ptr<IKovaniEntityCollection> FToLoadEntities;
};

// Registers the repository command classes for their interface pairs.
// Start-up only.
void RegisterRepositoryCommands();

}  // namespace kov::entity
