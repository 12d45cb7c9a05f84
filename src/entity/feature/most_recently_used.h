#pragma once

// TKovMostRecentlyUsed: how often a resource used a record of some table,
// one MRU row per (table code, record id, resource), and a resource's most
// used records of a table, best first.

#include <cstdint>
#include <memory>
#include <string>

#include "entity/command/feedback.h"
#include "entity/impl/table_entity.h"

namespace kov::entity {

// Not thread-safe: one thread at a time (a table entity's rule).
class TKovMostRecentlyUsed : public TTableEntity {
  KOV_ENTITY_CLASS(TKovMostRecentlyUsed)
 public:
  TKovMostRecentlyUsed();

  // A new, empty entity bound to MRU with id -1.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  // The entity behind the interface, or null for another class.
  static std::shared_ptr<TKovMostRecentlyUsed> GetMostRecentlyUsedInstance(
      const IKovaniEntityRef& Entity);

  // Records one use: counts up the stored row of the entity's table, record
  // and resource, or stores the entity as a new row when the used record
  // exists (EEntityNotFound when it does not). A table code that is not a
  // table of the schema gives an error feedback ("Missing entity") and
  // stores nothing. The saves neither commit nor skip the validators.
  static IKOFeedbackRef AddMostRecentlyUsed(const std::shared_ptr<TKovMostRecentlyUsed>& AEntity);
  // At most AMaxResults (at least one) rows of the resource for the table,
  // by the calculated field "MostRecentlyUsedScore" when the schema has it,
  // then by id; ACondition, when given, is joined with " and (...)". Each
  // row's LocalIndex is its rank. A table code that is not of the code's
  // form raises EEntityError.
  static std::shared_ptr<IKovaniEntityCollection> GetMostRecentlyUsed(
      const std::string& AEntityTbl, int32_t AResId, int32_t AMaxResults,
      const std::string& ACondition);

  const std::string& UsedEntityTbl() const { return FUsedEntityTbl; }
  int32_t UsedEntityTblId() const { return FUsedEntityTblId; }
  int32_t UsedCount() const { return FUsedCount; }
  int32_t ResId() const { return FResId; }
  // Each marks the entity dirty when the value changes.
  void setUsedEntityTbl(const std::string& value);
  void setUsedEntityTblId(int32_t value);
  void setUsedCount(int32_t value);
  void setResId(int32_t value);
  // The rank in the last list GetMostRecentlyUsed returned; not stored.
  int32_t LocalIndex() const { return FLocalIndex; }

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;

 private:
  std::string FUsedEntityTbl;
  int32_t FUsedEntityTblId = 0;
  int32_t FUsedCount = 0;
  int32_t FResId = 0;
  int32_t FLocalIndex = -1;
};

}  // namespace kov::entity
