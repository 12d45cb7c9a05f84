#pragma once

// A list of columns (not owning them) with optional indexes by name and by
// description, both compared without regard to case.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "containers/handlers.h"
#include "containers/trees/balanced_tree.h"

namespace kov::schema {

class TFieldInfo;

// Requires: filled and indexed while the schema is built, read-only
// afterwards. The indexes are snapshots: built once the list is complete,
// they do not follow later changes.
class TFieldInfoList {
 public:
  TFieldInfoList();
  ~TFieldInfoList();
  TFieldInfoList(const TFieldInfoList&) = delete;
  TFieldInfoList& operator=(const TFieldInfoList&) = delete;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  int32_t Add(TFieldInfo* AElement);
  void Insert(int32_t Index, TFieldInfo* AElement);
  // The position the element had, -1 when absent.
  int32_t Remove(TFieldInfo* AElement);
  TFieldInfo* GetItem(int32_t Index) const;
  void SetItem(int32_t Index, TFieldInfo* AElement);
  TFieldInfo* operator[](int32_t Index) const { return GetItem(Index); }
  const std::vector<TFieldInfo*>& Items() const { return items_; }
  std::vector<TFieldInfo*>& Items() { return items_; }

  // Build the name index, or the description index in the calling thread's
  // language; raise "Double Index Names" / "Double Index Descriptions" when
  // it exists. A key shared by two elements keeps the first position.
  void IndexNames();
  void IndexDescriptions();
  bool HasNameIndex() const { return byName_ != nullptr; }
  bool HasDescriptionIndex() const { return byDescription_ != nullptr; }

  // Through the name index when it finds the element's name, else by a scan.
  int32_t IndexOf(TFieldInfo* AElement) const;
  // By description through its index when built; else by a scan (the
  // description and then the name when GoByDescription, the name otherwise);
  // else by the name index. Raises "Field Doesn't exist " + name when asked
  // and nothing is found.
  TFieldInfo* GetFieldInfo(const std::string& FieldName, bool GoByDescription = false,
                           bool NilRaiseException = false) const;
  TFieldInfo* LoopGetFieldInfo(const std::string& FieldName, bool GoByDescription) const;

 private:
  using Index = containers::GBalancedTree<int32_t, std::string,
                                          containers::TCaseIndependentStringHandler>;
  TFieldInfo* FromIndex(const Index& index, const std::string& key) const;

  std::vector<TFieldInfo*> items_;
  std::unique_ptr<Index> byName_;
  std::unique_ptr<Index> byDescription_;
};

}  // namespace kov::schema
