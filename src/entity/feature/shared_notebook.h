#pragma once

// The rows of NTB: TSettingsData, a plain settings row found by owner and
// code, and TSharedNoteBook, a notebook that its owner publishes to chosen
// resources (NTR), chosen users (NTU) or everyone. Their published
// properties carry the column names, so they are their attributes and JSON
// keys.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entity/feature/published_to.h"
#include "entity/impl/table_entity.h"

namespace kov::database {
class TQ3Database;
}

namespace kov::entity {

// The refusal of a change to a notebook the user may not change.
inline constexpr const char* kNoNotebookRight =
    "You do not have the required functional access to edit/delete this Notebook";

// The code of the notebook other users post into.
inline constexpr const char* kPlanningInbox = "PlanningInbox";

// Not thread-safe: one thread at a time (a table entity's rule).
class TSettingsData : public TTableEntity {
  KOV_ENTITY_CLASS(TSettingsData)
 public:
  TSettingsData();

  // A new, empty entity bound to NTB with id -1.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  // The settings row of the owner with that code, or null; the code is a
  // bound parameter of the query.
  static std::shared_ptr<TSettingsData> GetNoteBook(database::TQ3Database& ADb, int32_t AOwner,
                                                    const std::string& ACode);

  const std::string& Descr() const { return FDescr; }
  const std::string& Code() const { return FCode; }
  int32_t Owner() const { return FOwner; }
  // Trimmed of surrounding blanks when read and when written.
  const std::string& Data() const { return FData; }
  const std::string& NotebookType() const { return FType; }
  // Each marks the entity dirty when the value changes.
  void setDescr(const std::string& value);
  void setCode(const std::string& value);
  void setOwner(int32_t value);
  void setData(const std::string& value);
  void setNotebookType(const std::string& value);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;

  // The table's write checks, then the stored row's owner: a row of
  // another resource is rewritten or deleted only as MayChangeStoredRow
  // allows, also for a caller that runs no command validators.
  bool HasSecurityToStore(std::string& ErrorMsg) override;
  bool HasSecurityToDelete(std::string& ErrorMsg) override;

 protected:
  // Whether the session's user may write over (or delete) the stored
  // version of this row: here only its owner.
  virtual bool MayChangeStoredRow(TSettingsData& stored, database::TQ3Database& session,
                                  bool deleting);

 private:
  bool StoredRowAllows(bool deleting, std::string& ErrorMsg);

  std::string FDescr;
  std::string FCode;
  int32_t FOwner = 0;
  std::string FData;
  std::string FType;
};

// Not thread-safe: one thread at a time (a table entity's rule).
class TSharedNoteBook : public TSettingsData {
  KOV_ENTITY_CLASS(TSharedNoteBook)
 public:
  // A new, empty notebook bound to NTB with id -1.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  // The notebook behind the interface, or null.
  static std::shared_ptr<TSharedNoteBook> GetNoteBook(const IKovaniEntityRef& Entity);

  TPublishedToOptions GetPublishedToOption() const { return FPublishedTo; }
  int32_t PublishedTo() const { return FPublishedTo; }
  void setPublishedTo(int32_t value);
  // The resource ids (NTR) and user ids (NTU) it is published to.
  const std::vector<int32_t>& Resources() const { return FResources; }
  const std::vector<int32_t>& Users() const { return FUsers; }
  bool IsResourcePublishedTo(int32_t AResId) const;
  void SetResources(const std::vector<int32_t>& AResources);
  void SetUsers(const std::vector<int32_t>& AUsers);
  // Whether this notebook differs from the stored one only in that
  // resource AResId left its share list.
  bool OnlyLeavesShareOf(const TSharedNoteBook& stored, int32_t AResId) const;

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  // Only the notebook's own columns and link fields are written and read:
  // the generic copying of other model attributes is off for notebooks.
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;
  void populatePropertyAttributes(schema::TQ3DataSet& DS) override;
  int32_t populatePropertyAttributesFromDataset(schema::TQ3DataSet& ds) override;

 protected:
  // Besides the owner: anyone with the right to manage public notebooks
  // for a public one, and a resource it is shared with that only leaves the
  // share. A planning inbox is no exception: anyone may start one for
  // another resource (the notebook checks pass it), but only as above may
  // it be rewritten once stored.
  bool MayChangeStoredRow(TSettingsData& stored, database::TQ3Database& session,
                          bool deleting) override;

 private:
  TPublishedToOptions FPublishedTo = pPrivate;
  std::vector<int32_t> FResources;
  std::vector<int32_t> FUsers;
};

}  // namespace kov::entity
