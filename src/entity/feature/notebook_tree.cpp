/*
 * Collects the notebooks a user may see and the NTN nodes that hold them, links them into a tree
 * and writes that tree as JSON. GenerateTree does the reading: GetNTBCondition picks the
 * notebooks, nodes are matched to them by notebook id, and a notebook without a node gets one in
 * memory. TreeAsJson walks the roots that GenerateTree left behind, so called before it the result
 * is an empty array.
 */
#include "entity/feature/notebook_tree.h"

#include <functional>

#include "core/json/json.h"
#include "core/text/string_list.h"
#include "database/thread_state.h"
#include "entity/contract/entity_errors.h"
#include "entity/feature/most_recently_used.h"
#include "entity/feature/notebook_node.h"
#include "entity/feature/shared_notebook.h"
#include "entity/json/json_writer.h"
#include "entity/list/entity_list.h"
#include "entity/registry/table_codes.h"
#include "sql/param_macro.h"

namespace kov::entity {

namespace {

constexpr int32_t kRecentSection = 1;
constexpr int32_t kPublicSection = 2;
constexpr int32_t kSharedSection = 3;
constexpr int32_t kPrivateSection = 4;

std::string P(int64_t value) { return sql::IntegerParamMacro(value); }

std::shared_ptr<IKovaniEntityCollection> Rows(const std::string& table, const std::string& condition,
                                              const std::string& orderBy) {
  core::TStringList order;
  order.Add(orderBy);
  return TEntityList::findTableEntities(table, condition, &order, core::q3oAsc, false, nullptr);
}

// Both kinds of sharing end up in one section: publications 1 and 2 give section 3, while 3 gives
// section 2 and 0 gives section 4. Another value throws, which ends GenerateTree.
int32_t SectionOf(int32_t publishedTo) {
  switch (publishedTo) {
    case pToResources:
    case pToUsers:
      return kSharedSection;
    case pGlobal:
      return kPublicSection;
    case pPrivate:
      return kPrivateSection;
    default:
      throw EEntityError("A notebook without NTN that is not shared should not happen");
  }
}

// Nodes made in memory have id -1, so the notebook part is what tells them apart. For notebook 12
// an unsaved node gives "NTN:-1:NTB:12" and its copy under the recent section "-1_NTN:-1:NTB:12",
// which keeps the two keys different.
std::string NodeKey(TNotebookNode& node) {
  const std::string id = std::to_string(node.getId());
  TNotebookNode* parent = node.ParentNode();
  std::string key = parent != nullptr && parent->getId() == kRecentSection ? id + "_NTN:" + id
                                                                          : "NTN:" + id;
  if (node.Notebook()) key += ":NTB:" + std::to_string(node.NotebookId());
  return key;
}

}  // namespace

// The four ways to see a notebook are joined by "or" inside one pair of parentheses, so the type
// test applies to them all. A row in NTR or NTU counts only while the publication is of that kind:
// a private notebook that still has NTR rows is found for its owner alone.
std::string GetNTBCondition(int32_t R, int32_t U, const std::string& T) {
  return "((NTB_RES_ID = " + P(R) + ") or (NTB_PUBLISHED_TO = " + P(pGlobal) +
         ") or (NTB_PUBLISHED_TO = " + P(pToResources) +
         " and (exists (select 1 from NTR where (NTR_RES_ID = " + P(R) +
         " and NTR_NTB_ID = NTB_ID) ) )) or (NTB_PUBLISHED_TO = " + P(pToUsers) +
         " and (exists (select 1 from NTU where (NTU_USR_ID = " + P(U) +
         " and NTU_NTB_ID = NTB_ID) ) ))) and (NTB_TYPE = " + StringParamMacro(T) + ")";
}

TKovNotebookTreeBuilder::TKovNotebookTreeBuilder(int32_t AResId, int32_t AUsrId,
                                                 std::string ANotebookType)
    : FResId(AResId), FUsrId(AUsrId), FNotebookType(std::move(ANotebookType)) {}

void TKovNotebookTreeBuilder::ClearNodes() {
  FRootNodes.clear();
  FNodesList.clear();
  FNotebooks.clear();
}

void TKovNotebookTreeBuilder::GenerateTree() {
  ClearNodes();
  if (database::CurrentSession() == nullptr) return;
  const std::string visible = GetNTBCondition(FResId, FUsrId, FNotebookType);
  const std::string nodeCondition = "((NTN_ID <= " + P(kLastSectionNode) + ") or (NTN_TYPE = " +
                                    StringParamMacro(FNotebookType) + " and (NTN_RES_ID = " +
                                    P(FResId) + " or NTN_PUBLISHED_TO = " + P(pGlobal) + ")))";
  // The most used visible notebooks by notebook id, each with its rank.
  std::map<int32_t, int32_t> recent;
  std::shared_ptr<IKovaniEntityCollection> used = TKovMostRecentlyUsed::GetMostRecentlyUsed(
      "NTB", FResId, FRecentCount,
      "(exists (select 1 from NTB where (" + visible +
          ") and NTB_ID = MRU_TBL_ID and MRU_TBL = " + StringParamMacro("NTB") + "))");
  for (int32_t i = 0; i < used->getCount(); ++i)
    if (auto row = TKovMostRecentlyUsed::GetMostRecentlyUsedInstance(used->getItem(i)))
      recent.emplace(row->UsedEntityTblId(), row->LocalIndex());

  // Holds only nodes read from NTN. The nodes made below share the id -1 and cannot be looked up
  // as parents, so they stay out.
  std::map<int32_t, std::shared_ptr<TNotebookNode>> stored;
  std::map<int32_t, std::shared_ptr<TNotebookNode>> nodeOfNotebook;
  std::shared_ptr<IKovaniEntityCollection> nodes = Rows("NTN", nodeCondition, "NTN_SORTORDER");
  for (int32_t i = 0; i < nodes->getCount(); ++i) {
    std::shared_ptr<TNotebookNode> node = TNotebookNode::GetNoteBookNode(nodes->getItem(i));
    if (!node) continue;
    stored.emplace(node->getId(), node);
    FNodesList.push_back(node);
    // The first visible node naming a notebook stands for it; later ones
    // are left out of the tree.
    if (node->NotebookId() > 0) nodeOfNotebook.emplace(node->NotebookId(), node);
  }
  std::shared_ptr<IKovaniEntityCollection> notebooks = Rows("NTB", visible, "NTB_DESCR");
  for (int32_t i = 0; i < notebooks->getCount(); ++i) {
    std::shared_ptr<TSharedNoteBook> notebook = TSharedNoteBook::GetNoteBook(notebooks->getItem(i));
    if (!notebook) continue;
    FNotebooks.push_back(notebook);
    auto mapped = nodeOfNotebook.find(notebook->getId());
    if (mapped != nodeOfNotebook.end()) {
      mapped->second->SetNotebook(notebook);
      continue;
    }
    // The made node gets the viewing resource, not the notebook's owner, and is not saved here.
    // Such nodes follow the stored ones, in order of notebook name.
    auto node = std::dynamic_pointer_cast<TNotebookNode>(TNotebookNode::NewInstance());
    node->setParentNodeId(SectionOf(notebook->PublishedTo()));
    node->setNotebookId(notebook->getId());
    node->setResId(FResId);
    node->setPublishedTo(notebook->PublishedTo());
    node->setNodeType(notebook->NotebookType());
    node->SetNotebook(notebook);
    FNodesList.push_back(node);
  }

  // Linking needs a pass of its own: stored nodes come sorted by NTN_SORTORDER, so a child may
  // stand before its parent.
  auto recentSection = stored.find(kRecentSection);
  for (const std::shared_ptr<TNotebookNode>& node : FNodesList) {
    // A node of a notebook that is not visible, or that another node took.
    if (node->NotebookId() >= 1 && !node->Notebook()) continue;
    if (node->ParentNodeId() < 1) {
      FRootNodes.push_back(node);
    } else {
      auto parent = stored.find(node->ParentNodeId());
      // A node whose parent was not read stays out of the tree, and so does everything below it;
      // it gets no recent copy either.
      if (parent == stored.end()) continue;
      parent->second->AddChildNode(node);
    }
    if (!node->Notebook() || recentSection == stored.end()) continue;
    auto rank = recent.find(node->NotebookId());
    if (rank == recent.end()) continue;
    // The copy keeps the real folder's id in ParentNodeId although it hangs in the recent section.
    // It is placed by rank because this loop does not run in order of use: if rank 2 comes first,
    // places 0 and 1 stay empty until their notebooks turn up, if they do. It is not added to
    // FNodesList, which the loop is walking.
    auto copy = std::dynamic_pointer_cast<TNotebookNode>(TNotebookNode::NewInstance());
    copy->setParentNodeId(node->ParentNodeId());
    copy->setNotebookId(node->NotebookId());
    copy->setResId(node->ResId());
    copy->SetNotebook(node->Notebook());
    recentSection->second->InsertChildNode(copy, rank->second);
  }
}

core::Json TKovNotebookTreeBuilder::TreeAsJson() const {
  core::Json array = core::Json::array();
  // A std::function, as the lambda has to call itself. A node is added before its children, so a
  // reader of the flat array meets the parent first.
  std::function<void(TNotebookNode&)> write = [&](TNotebookNode& node) {
    core::Json object = core::Json::object();
    object["key"] = NodeKey(node);
    object["name"] = node.getDescription();
    object["rel"] = node.Notebook() ? "child" : "root";
    // With a notebook, the notebook's publication counts; the recent copies are not given one of
    // their own.
    object["custom"] =
        std::to_string(node.Notebook() ? node.Notebook()->PublishedTo() : node.PublishedTo());
    TNotebookNode* parent = node.ParentNode();
    std::string parentKey = "-1";
    if (parent != nullptr) {
      parentKey = "NTN:" + std::to_string(parent->getId());
      if (parent->Notebook()) parentKey += ":NTB:" + std::to_string(parent->NotebookId());
    }
    object["parentkey"] = parentKey;
    array.push_back(std::move(object));
    for (int32_t i = 0; i < node.GetChildCount(); ++i)
      if (std::shared_ptr<TNotebookNode> child = node.GetChildNode(i)) write(*child);
  };
  for (const std::shared_ptr<TNotebookNode>& root : FRootNodes) write(*root);
  return array;
}

std::string GetNotebookTreeAsJson(int32_t R, int32_t U, const std::string& T) {
  TKovNotebookTreeBuilder builder(R, U, T);
  builder.GenerateTree();
  return WriteJsonText(builder.TreeAsJson());
}

}  // namespace kov::entity
