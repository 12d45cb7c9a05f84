// TTableEntity: the files attached to the entity's row, read from the
// session on first use and written with the row's store or delete.

#include "database/attachments/attachment_list.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/attributes/attachment_list_impl.h"
#include "entity/entity_log.h"
#include "entity/impl/table_entity.h"
#include "schema/tables/table_info.h"

namespace kov::entity {

std::shared_ptr<IAttachmentList> TTableEntity::getAttachments() {
  if (FAttachmentsListImpl || FEntityTable.empty()) return FAttachmentsListImpl;
  database::TQ3Database* session = database::CurrentSession();
  // A schema without the attachment table keeps no files for any row, and a
  // user who may not read it reaches none (a delete then has none to take).
  schema::TTableInfo* files = session != nullptr ? session->GetSchemaTableInfo("ATT") : nullptr;
  if (files == nullptr || !files->TableSecurity().Contains(core::scRead)) return nullptr;
  const int32_t id = getId();
  FAttachmentsListImpl = std::make_shared<TAttachmentListImpl>(
      id > 0 ? session->GetAttachmentList(FEntityTable, id)
             : session->NewAttachmentList(FEntityTable));
  return FAttachmentsListImpl;
}

void TTableEntity::setAttachments(const std::shared_ptr<IAttachmentList>& AAttachmentList) {
  FAttachmentsListImpl = AAttachmentList;
}

void TTableEntity::releaseAttachments() { FAttachmentsListImpl.reset(); }

int32_t TTableEntity::getAttachmentCount() {
  database::TAttachmentList* list = TAttachmentListImpl::ListOf(getAttachments());
  if (list == nullptr) {
    EntityLogError("getAttachmentCount for an empty attachment list");
    return 0;
  }
  return list->GetAttachmentCount();
}

int32_t TTableEntity::addAttachment(const std::string& fileName, platform::TStream& Data) {
  database::TAttachmentList* list = TAttachmentListImpl::ListOf(getAttachments());
  if (list == nullptr) {
    EntityLogError("addAttachment for an empty attachment list");
    return -1;
  }
  const int32_t index = list->AddReplaceAttachment(fileName, &Data);
  setDirty(true);
  return index;
}

void TTableEntity::replaceAttachment(const std::string& fileName, platform::TStream& Data) {
  database::TAttachmentList* list = TAttachmentListImpl::ListOf(getAttachments());
  if (list == nullptr) {
    EntityLogError("replaceAttachment for an empty attachment list");
    return;
  }
  list->AddReplaceAttachment(fileName, &Data);
  setDirty(true);
}

void TTableEntity::deleteAttachment(const std::string& fileName) {
  database::TAttachmentList* list = TAttachmentListImpl::ListOf(getAttachments());
  if (list == nullptr) {
    EntityLogError("deleteAttachment for an empty attachment list");
    return;
  }
  list->DeleteAttachment(fileName);
  setDirty(true);
}

void TTableEntity::StoreAttachments() {
  database::TAttachmentList* list = TAttachmentListImpl::ListOf(FAttachmentsListImpl);
  if (list == nullptr) return;
  list->SetTbl(FEntityTable);
  list->SetID(getId());
  list->SaveChanges();
  // Read again on demand, with the ids the save gave the new files.
  releaseAttachments();
}

void TTableEntity::DeleteAttachments() {
  // The list is read when it was not, so that no file outlives its row.
  database::TAttachmentList* list = TAttachmentListImpl::ListOf(getAttachments());
  if (list == nullptr) return;
  list->DeleteAll();
  list->SaveChanges();
  releaseAttachments();
}

}  // namespace kov::entity
