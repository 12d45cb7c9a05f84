#pragma once

// The notebooks a user may see and the tree they form for the browser:
// the fixed sections, the user's and the public folders, and every visible
// notebook in its folder or, without one, in the section of its
// publication; the user's most used notebooks again under "recently used".

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json/json_fwd.h"

namespace kov::entity {

class TNotebookNode;
class TSharedNoteBook;

// The condition selecting the notebooks of type T that resource R owns or
// that are published to everyone, to R through NTR or to user U through
// NTU. T is a bound string parameter (apostrophes doubled).
std::string GetNTBCondition(int32_t R, int32_t U, const std::string& T);

// Lives for one tree; owns every node and notebook it made.
// Not thread-safe: one thread at a time, on the thread whose session it reads.
class TKovNotebookTreeBuilder {
 public:
  TKovNotebookTreeBuilder(int32_t AResId, int32_t AUsrId, std::string ANotebookType);

  // Reads the tree over the thread's session (empty without one). A stored
  // notebook without a node whose publication is none of the four raises
  // EEntityError.
  void GenerateTree();
  void ClearNodes();
  const std::vector<std::shared_ptr<TNotebookNode>>& RootNodes() const { return FRootNodes; }
  // The flat array of {"key", "name", "rel", "custom", "parentkey"}, depth
  // first, empty places skipped.
  core::Json TreeAsJson() const;

 private:
  int32_t FResId;
  int32_t FUsrId;
  std::string FNotebookType;
  std::vector<std::shared_ptr<TNotebookNode>> FRootNodes;
  std::vector<std::shared_ptr<TNotebookNode>> FNodesList;
  std::vector<std::shared_ptr<TSharedNoteBook>> FNotebooks;
  int32_t FRecentCount = 3;
};

// The tree of resource R, user U and notebook type T as compact JSON text
// ("[]" when empty).
std::string GetNotebookTreeAsJson(int32_t R, int32_t U, const std::string& T);

}  // namespace kov::entity
