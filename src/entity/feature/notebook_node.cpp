/*
 * Maps an NTN row to a node of a notebook tree and keeps the order of nodes under one parent. The
 * tree exists twice: as the stored parent id, and as in-memory links between node objects that the
 * row copy does not touch. AddChildNode and InsertChildNode set only the links, so the ids have to
 * be set separately. SetSortOrder works on the stored siblings through a query and needs a current
 * session.
 */
#include "entity/feature/notebook_node.h"

#include "core/text/string_list.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/command/repository_commands.h"
#include "entity/dataset/field_helpers.h"
#include "entity/feature/shared_notebook.h"
#include "entity/list/entity_list.h"
#include "entity/need/need_helpers.h"
#include "schema/dataset/q3_dataset.h"
#include "sql/param_macro.h"

namespace kov::entity {

namespace {
constexpr const char* kNodeTable = "NTN";
}

const TEntityClass& TNotebookNode::StaticClass() {
  using C = TNotebookNode;
  static const TEntityClass cls = TEntityClass::Of<C>(
      "TNotebookNode", TTableEntity::StaticClass(), [](core::TPropertyTableBuilder<C>& p) {
        p.String("NTN_DESCR", &C::Descr, &C::setDescr);
        p.Integer("NTN_PAR_NTN_ID", &C::ParentNodeId, &C::setParentNodeId);
        p.Integer("NTN_NTB_ID", &C::NotebookId, &C::setNotebookId);
        p.Integer("NTN_RES_ID", &C::ResId, &C::setResId);
        p.Integer("NTN_PUBLISHED_TO", &C::PublishedTo, &C::setPublishedTo);
        p.Integer("NTN_SORTORDER", &C::SortOrder, &C::setSortOrder);
        p.String("NTN_TYPE", &C::NodeType, &C::setNodeType);
      });
  return cls;
}

TNotebookNode::TNotebookNode() { FEntityTable = kNodeTable; }

std::shared_ptr<IKovaniTableEntity> TNotebookNode::NewInstance() {
  return CreateTableEntity<TNotebookNode>(kNodeTable, -1);
}

std::shared_ptr<TNotebookNode> TNotebookNode::GetNoteBookNode(const IKovaniEntityRef& Entity) {
  return EntityAs<TNotebookNode>(Entity);
}

void TNotebookNode::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  TTableEntity::CreateEmptyEntity(AParentEntity);
  FDescr.clear();
  FParentNodeId = 0;
  // Drops the links along with the values, so that an emptied node no longer points into its
  // former tree.
  FParentNode = nullptr;
  FNotebookId = 0;
  FResId = 0;
  FPublishedTo = pPrivate;
  FSortOrder = 0;
  FType.clear();
  FNotebook.reset();
  FChildNodes.clear();
}

void TNotebookNode::setDescr(const std::string& value) { ChangeField(*this, FDescr, value); }
void TNotebookNode::setParentNodeId(int32_t value) { ChangeField(*this, FParentNodeId, value); }
void TNotebookNode::setNotebookId(int32_t value) { ChangeField(*this, FNotebookId, value); }
void TNotebookNode::setResId(int32_t value) { ChangeField(*this, FResId, value); }
void TNotebookNode::setPublishedTo(int32_t value) { ChangeField(*this, FPublishedTo, value); }
void TNotebookNode::setSortOrder(int32_t value) { ChangeField(*this, FSortOrder, value); }
void TNotebookNode::setNodeType(const std::string& value) { ChangeField(*this, FType, value); }

void TNotebookNode::AddChildNode(const std::shared_ptr<TNotebookNode>& ANode) {
  FChildNodes.push_back(ANode);
  // The parent shares ownership of the child, but the child gets only a plain pointer back, which
  // is valid only while this parent lives. FParentNodeId stays as it was.
  if (ANode) ANode->FParentNode = this;
}

void TNotebookNode::InsertChildNode(const std::shared_ptr<TNotebookNode>& ANode, int32_t AIndex) {
  if (AIndex < 0) return;
  // Puts the node into a fixed slot and does not shift the others: a node already at AIndex is
  // replaced. With two children and AIndex 4 the list grows to five, and slots 2 and 3 hold null.
  if (static_cast<size_t>(AIndex) >= FChildNodes.size()) FChildNodes.resize(AIndex + 1);
  FChildNodes[AIndex] = ANode;
  if (ANode) ANode->FParentNode = this;
}

std::shared_ptr<TNotebookNode> TNotebookNode::GetChildNode(int32_t AIndex) const {
  // Null can mean an index out of range or an empty slot left by InsertChildNode.
  if (AIndex < 0 || AIndex >= GetChildCount()) return nullptr;
  return FChildNodes[AIndex];
}

std::string TNotebookNode::getDescription() const {
  // A linked notebook's description wins over the node's own; the row still stores FDescr.
  return FNotebook ? FNotebook->Descr() : FDescr;
}

// Gives this node its position and renumbers the stored siblings around it. The siblings are
// saved, but this node is only changed in memory and must be saved by the caller. The result is
// null without a session, in which case nothing changes, and also when there are no siblings to
// save.
IKOFeedbackRef TNotebookNode::SetSortOrder(int32_t ASortOrder, int32_t AParentNodeId) {
  database::TQ3Database* session = database::CurrentSession();
  if (session == nullptr) return nullptr;
  setSortOrder(ASortOrder);
  const bool publicAdmin = session->HasRequiredFunctionalAccess("notebooksAdmin", "Public", -1, false);
  // Takes the siblings under the given parent except this node: those of the session's resource,
  // plus the global ones if the user may administer them. Without that right "(1=0)" makes the
  // global branch match nothing, so those nodes keep their order.
  const std::string condition =
      "(NTN_PAR_NTN_ID = " + sql::IntegerParamMacro(AParentNodeId) +
      " and (NTN_RES_ID = " + sql::IntegerParamMacro(session->GetResID()) +
      " or (NTN_PUBLISHED_TO = " + sql::IntegerParamMacro(pGlobal) + " and " +
      (publicAdmin ? "(1=1)" : "(1=0)") + ")) and (NTN_ID != " + sql::IntegerParamMacro(getId()) +
      "))";
  core::TStringList order;
  order.Add("NTN_SORTORDER");
  std::shared_ptr<IKovaniEntityCollection> siblings =
      TEntityList::findTableEntities(kNodeTable, condition, &order, core::q3oAsc, false, nullptr);
  IKOFeedbackRef result;
  int32_t position = 0;
  for (int32_t i = 0; i < siblings->getCount(); ++i) {
    std::shared_ptr<TNotebookNode> sibling = GetNoteBookNode(siblings->getItem(i));
    if (!sibling) continue;
    // Leaves the requested place free. With ASortOrder 1 and three siblings they get 0, 2 and 3;
    // with -1 no place is skipped and they get 0, 1 and 2.
    if (position == ASortOrder) ++position;
    sibling->setSortOrder(position++);
    sibling->setDirty(true);
    auto save = std::make_shared<TCmdTableEntitySaveToRepository>(sibling);
    // The save starts no transaction of its own and does not commit, so the renumbering belongs to
    // the caller's transaction.
    save->FStartTransaction = false;
    IKOFeedbackRef feedback = save->execute(false, true);
    // The first feedback becomes the result and later ones are merged into it, so the messages of
    // all saves reach the caller.
    if (!result)
      result = feedback;
    else if (feedback)
      result->mergeMessages(feedback);
  }
  // -1 asks for the end of the list: after three siblings numbered 0 to 2 this node gets 3.
  if (ASortOrder == -1) setSortOrder(siblings->getCount());
  return result;
}

void TNotebookNode::populateDataset(schema::TQ3DataSet& DS) {
  TTableEntity::populateDataset(DS);
  setIfExistsField(DS, "NTN_DESCR", FDescr);
  setIfExistsField(DS, "NTN_PAR_NTN_ID", FParentNodeId);
  // A node without a notebook stores null here, whereas a parent id of 0 is written as 0.
  setDSNullOrId(DS, "NTN_NTB_ID", FNotebookId);
  setIfExistsField(DS, "NTN_RES_ID", FResId);
  setIfExistsField(DS, "NTN_PUBLISHED_TO", FPublishedTo);
  setIfExistsField(DS, "NTN_SORTORDER", FSortOrder);
  setIfExistsField(DS, "NTN_TYPE", FType);
}

int32_t TNotebookNode::populateFromDataset(schema::TQ3DataSet* ds) {
  setTable(kNodeTable, false);
  int32_t changes = TTableEntity::populateFromDataset(ds);
  if (ds == nullptr) return changes;
  populateFieldFromDataset(*ds, "NTN_DESCR", FDescr, changes);
  populateFieldFromDataset(*ds, "NTN_PAR_NTN_ID", FParentNodeId, changes);
  populateFieldFromDataset(*ds, "NTN_NTB_ID", FNotebookId, changes);
  populateFieldFromDataset(*ds, "NTN_RES_ID", FResId, changes);
  populateFieldFromDataset(*ds, "NTN_PUBLISHED_TO", FPublishedTo, changes);
  populateFieldFromDataset(*ds, "NTN_SORTORDER", FSortOrder, changes);
  populateFieldFromDataset(*ds, "NTN_TYPE", FType, changes);
  return changes;
}

}  // namespace kov::entity
