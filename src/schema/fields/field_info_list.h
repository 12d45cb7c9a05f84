#pragma once

// A list of columns (not owning them) with optional indexes by name and by
// description, both compared without regard to case.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  // Takes the indexes other has (and only those), for a list of the same
  // elements' copies in the same order: what building them again would
  // give, without the sorting. The two lists share them.
  void CopyIndexesFrom(const TFieldInfoList& other);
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
  // The keys side by side in one buffer and their entries sorted by key
  // (ignoring case, one entry per key: the first position): two
  // allocations a list, where a tree took one per column.
  struct Index {
    struct Entry {
      uint32_t offset;
      uint32_t length;
      int32_t position;
    };
    std::string keys;
    std::vector<Entry> entries;
    // Every key is ASCII (then ordered by its folded bytes).
    bool ascii = false;
    // The longest name Find folds on the stack; a longer one takes the
    // folding comparison.
    static constexpr size_t kFoldedKeyBytes = 64;

    std::string_view Key(const Entry& e) const { return {keys.data() + e.offset, e.length}; }
    // The key's position, -1 when absent.
    int32_t Find(std::string_view key) const;
  };
  template <class KeyOf>
  // keyBytes: the keys' total size when known beforehand, else 0.
  static std::unique_ptr<Index> BuildIndex(const std::vector<TFieldInfo*>& items, KeyOf keyOf,
                                           size_t keyBytes = 0);
  TFieldInfo* FromIndex(const Index& index, const std::string& key) const;

  std::vector<TFieldInfo*> items_;
  // Never changed once built, so a copy of the list shares them (every
  // logon's schema copies every table's column lists).
  std::shared_ptr<const Index> byName_;
  std::shared_ptr<const Index> byDescription_;
};

}  // namespace kov::schema
