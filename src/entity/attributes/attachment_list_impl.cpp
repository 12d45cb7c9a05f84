/*
 * Wraps a session's attachment list so that entities can hand it out as an interface, and finds
 * the list again behind such an interface.
 */
#include "entity/attributes/attachment_list_impl.h"

#include "database/attachments/attachment_list.h"

namespace kov::entity {

TAttachmentListImpl::TAttachmentListImpl(
    std::unique_ptr<database::TAttachmentList> AAttachmentsList)
    : FAttachmentsList(std::move(AAttachmentsList)) {}

// Defined here because unique_ptr needs the complete list type to delete it.
TAttachmentListImpl::~TAttachmentListImpl() = default;

// The wrapper keeps ownership; callers must not delete the pointer.
void* TAttachmentListImpl::GetAttachmentClass() { return FAttachmentsList.get(); }

database::TAttachmentList* TAttachmentListImpl::ListOf(
    const std::shared_ptr<IAttachmentList>& AList) {
  auto* impl = dynamic_cast<TAttachmentListImpl*>(AList.get());
  return impl != nullptr ? &impl->List() : nullptr;
}

}  // namespace kov::entity
