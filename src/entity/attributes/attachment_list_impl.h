#pragma once

// TAttachmentListImpl: a record's attachment list of the database session,
// handed out by its entity as the IAttachmentList interface.

#include <memory>

#include "entity/contract/entity_interfaces.h"

namespace kov::database {
class TAttachmentList;
}

namespace kov::entity {

// Not thread-safe: one thread at a time, with the list's session.
class TAttachmentListImpl : public IAttachmentList {
 public:
  explicit TAttachmentListImpl(std::unique_ptr<database::TAttachmentList> AAttachmentsList);
  ~TAttachmentListImpl() override;
  TAttachmentListImpl(const TAttachmentListImpl&) = delete;
  TAttachmentListImpl& operator=(const TAttachmentListImpl&) = delete;

  // The wrapped database::TAttachmentList.
  void* GetAttachmentClass() override;
  database::TAttachmentList& List() { return *FAttachmentsList; }

  // The list behind an interface this class implements, else null.
  static database::TAttachmentList* ListOf(const std::shared_ptr<IAttachmentList>& AList);

 private:
  std::unique_ptr<database::TAttachmentList> FAttachmentsList;
};

}  // namespace kov::entity
