#pragma once

// TNotebookNode: a row of NTN, a folder of the notebook tree or the place
// of one notebook in it. Nodes 1 to 4 are the fixed sections (recently
// used, public, shared with the user, private). In memory a node also
// holds its parent, its notebook and its children while a tree is built.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "entity/command/feedback.h"
#include "entity/feature/published_to.h"
#include "entity/impl/table_entity.h"

namespace kov::entity {

class TSharedNoteBook;

// The highest id of the fixed section nodes.
inline constexpr int32_t kLastSectionNode = 4;

// Not thread-safe: one thread at a time (a table entity's rule).
class TNotebookNode : public TTableEntity {
  KOV_ENTITY_CLASS(TNotebookNode)
 public:
  TNotebookNode();

  // A new, empty node bound to NTN with id -1.
  static std::shared_ptr<IKovaniTableEntity> NewInstance();
  // The node behind the interface, or null.
  static std::shared_ptr<TNotebookNode> GetNoteBookNode(const IKovaniEntityRef& Entity);

  const std::string& Descr() const { return FDescr; }
  int32_t ParentNodeId() const { return FParentNodeId; }
  int32_t NotebookId() const { return FNotebookId; }
  int32_t ResId() const { return FResId; }
  int32_t PublishedTo() const { return FPublishedTo; }
  int32_t SortOrder() const { return FSortOrder; }
  const std::string& NodeType() const { return FType; }
  // Each marks the entity dirty when the value changes.
  void setDescr(const std::string& value);
  void setParentNodeId(int32_t value);
  void setNotebookId(int32_t value);
  void setResId(int32_t value);
  void setPublishedTo(int32_t value);
  void setSortOrder(int32_t value);
  void setNodeType(const std::string& value);

  // ---- the tree in memory
  TNotebookNode* ParentNode() const { return FParentNode; }
  const std::shared_ptr<TSharedNoteBook>& Notebook() const { return FNotebook; }
  void SetNotebook(std::shared_ptr<TSharedNoteBook> ANotebook) { FNotebook = std::move(ANotebook); }
  // Appends the child and becomes its parent.
  void AddChildNode(const std::shared_ptr<TNotebookNode>& ANode);
  // Puts the child at the index, replacing what is there; beyond the end
  // the children grow to index + 1 with empty places between.
  void InsertChildNode(const std::shared_ptr<TNotebookNode>& ANode, int32_t AIndex);
  // Null outside the children or at an empty place.
  std::shared_ptr<TNotebookNode> GetChildNode(int32_t AIndex) const;
  int32_t GetChildCount() const { return static_cast<int32_t>(FChildNodes.size()); }

  // The notebook's name for a node with a notebook, else its own.
  std::string getDescription() const;

  // Moves the node to ASortOrder among the children of AParentNodeId (-1:
  // after the last) and renumbers the siblings the session's user owns, and
  // the public ones when the user administers public notebooks, from 0,
  // leaving ASortOrder free. Each sibling is saved without a transaction of
  // its own and without committing; the node itself is not saved. The saves'
  // merged feedback, or null without a session or siblings.
  IKOFeedbackRef SetSortOrder(int32_t ASortOrder, int32_t AParentNodeId);

  void CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) override;
  void populateDataset(schema::TQ3DataSet& DS) override;
  int32_t populateFromDataset(schema::TQ3DataSet* ds) override;

 private:
  std::string FDescr;
  int32_t FParentNodeId = 0;
  TNotebookNode* FParentNode = nullptr;
  int32_t FNotebookId = 0;
  int32_t FResId = 0;
  int32_t FPublishedTo = pPrivate;
  int32_t FSortOrder = 0;
  std::string FType;
  std::shared_ptr<TSharedNoteBook> FNotebook;
  std::vector<std::shared_ptr<TNotebookNode>> FChildNodes;
};

}  // namespace kov::entity
