#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/stream/stream.h"  // EFOpenError, shared with the file streams
#include "platform/callback.h"
#include "platform/exception.h"

namespace kov::core {

// Index, sorting and duplicate errors of TStringList.
class EStringListError : public Exception {
 public:
  KOV_ERROR_NAME("EStringListError")
  using Exception::Exception;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// The object attached to an entry. Entries share ownership: a list keeps its
// objects alive and drops its reference when the entry goes, so an object a
// caller took from the list before deleting the entry stays valid. An object
// the list must not keep alive (one owned elsewhere) is attached through
// Unowned(), which holds the address without any ownership.
using TStringListObject = std::shared_ptr<void>;

template <class T>
TStringListObject Unowned(T* object) {
  return TStringListObject(TStringListObject(), static_cast<void*>(object));
}

// An ordered list of UTF-8 strings, each with an optional object; optionally
// sorted (with a duplicates rule), case-sensitive or not (ASCII letters fold),
// with the name=value, delimited-text, comma-text and line-text forms.
// Not thread-safe: one thread at a time.
class TStringList {
 public:
  // Compares the entries at index1 and index2 of list (negative, 0, positive).
  using TStringListSortCompare =
      Callback<int32_t(const TStringList& list, int32_t index1, int32_t index2)>;

  TStringList() = default;
  TStringList(const TStringList&) = default;
  TStringList& operator=(const TStringList&) = default;
  TStringList(TStringList&&) = default;
  TStringList& operator=(TStringList&&) = default;
  virtual ~TStringList() = default;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const std::string& operator[](int32_t index) const { return Get(index); }
  const std::string& Get(int32_t index) const;
  // Replaces a string (not allowed on a sorted list); the object stays.
  void Put(int32_t index, std::string_view s);
  const TStringListObject& GetObject(int32_t index) const;
  void PutObject(int32_t index, TStringListObject object);
  // The attached object as T (the caller knows what it attached).
  template <class T>
  std::shared_ptr<T> ObjectAs(int32_t index) const {
    return std::static_pointer_cast<T>(GetObject(index));
  }

  // Appends (unsorted) or inserts at the sorted place, applying Duplicates on
  // a sorted list. Returns the index of the entry (the existing one when a
  // duplicate is ignored).
  int32_t Add(std::string_view s);
  int32_t AddObject(std::string_view s, TStringListObject object);
  void Append(std::string_view s) { Add(s); }
  void Insert(int32_t index, std::string_view s);
  void InsertObject(int32_t index, std::string_view s, TStringListObject object);
  void AddStrings(const TStringList& strings);
  // Clears, then adds the strings and objects of source.
  void Assign(const TStringList& source);
  virtual void Delete(int32_t index);
  virtual void Clear();
  void Exchange(int32_t index1, int32_t index2);

  int32_t IndexOf(std::string_view s) const;
  int32_t IndexOfName(std::string_view name) const;
  int32_t IndexOfObject(const void* object) const;
  // Binary search of a sorted list: true when found; index is then the
  // first equal entry, otherwise the place where s would be inserted.
  bool Find(std::string_view s, int32_t& index) const;
  // Sorts an unsorted list by CompareStrings; a sorted list is already in order.
  void Sort();
  // Sorts an unsorted list with the caller's comparison (not stable).
  void CustomSort(const TStringListSortCompare& compare);
  int32_t CompareStrings(std::string_view s1, std::string_view s2) const;
  bool Equals(const TStringList& other) const;
  std::vector<std::string> ToStringArray() const;

  bool Sorted() const { return sorted_; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }
  bool CaseSensitive() const { return caseSensitive_; }
  // Changing it re-sorts a sorted list.
  void SetCaseSensitive(bool value);

  // name=value entries. Names(i) is empty for an entry without a separator.
  std::string Names(int32_t index) const;
  std::string Values(std::string_view name) const;
  // Sets the value of the first entry with that name, adding one when
  // missing; an empty value deletes the entry.
  void SetValues(std::string_view name, std::string_view value);
  std::string ValueFromIndex(int32_t index) const;
  void SetValueFromIndex(int32_t index, std::string_view value);
  char16_t NameValueSeparator() const { return nameValueSeparator_; }
  void SetNameValueSeparator(char16_t c) { nameValueSeparator_ = c; }

  // Every entry followed by LineBreak; setting splits at CR, LF or CR LF (or
  // at a custom LineBreak), a final line break adding no empty line.
  std::string Text() const;
  void SetText(std::string_view text);
  const std::string& LineBreak() const { return lineBreak_; }
  void SetLineBreak(std::string value) { lineBreak_ = std::move(value); }

  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  // DelimitedText with "," and the double quote, never strict.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  char16_t Delimiter() const { return delimiter_; }
  void SetDelimiter(char16_t c) { delimiter_ = c; }
  char16_t QuoteChar() const { return quoteChar_; }
  void SetQuoteChar(char16_t c) { quoteChar_ = c; }
  bool StrictDelimiter() const { return strictDelimiter_; }
  void SetStrictDelimiter(bool value) { strictDelimiter_ = value; }

  // Loads the lines of a text file: a UTF-8 or UTF-16 byte-order mark selects
  // that encoding, any other file is read as UTF-8.
  void LoadFromFile(const std::string& fileName);

 protected:
  struct Item {
    std::string str;
    TStringListObject object;
  };
  std::vector<Item>& Items() { return items_; }

 private:
  void CheckIndex(int32_t index) const;
  void InsertItem(int32_t index, std::string_view s, TStringListObject object);
  void QuickSort(int32_t left, int32_t right, const TStringListSortCompare& compare);
  // Replaces entry index by a new string, keeping its object, on sorted
  // lists too (there the entry moves to its sorted place).
  void ReplaceKeepingObject(int32_t index, std::string_view s);
  std::string JoinDelimited(char16_t delimiter, char16_t quote, bool strict) const;
  void SplitDelimited(std::string_view text, char16_t delimiter, char16_t quote, bool strict);

  std::vector<Item> items_;
  bool sorted_ = false;
  TDuplicates duplicates_ = dupIgnore;
  bool caseSensitive_ = false;
  char16_t delimiter_ = u',';
  char16_t quoteChar_ = u'"';
  char16_t nameValueSeparator_ = u'=';
  bool strictDelimiter_ = false;
  std::string lineBreak_ = "\r\n";
};

// A string list that owns the objects attached to its strings: Clear (and the
// destructor) releases them from the last entry to the first.
class TFreeStringList : public TStringList {
 public:
  TFreeStringList() = default;
  ~TFreeStringList() override;
  void Clear() override;
};

// Releases every attached object in index order, then clears the list.
void ClearAndDispose(TStringList& strings);

// Releases every item of a plain list of owned objects in index order, then
// clears it; nothing when list is null.
template <class Pointer>
void ClearAndDispose(std::vector<Pointer>* list) {
  if (list == nullptr) return;
  for (auto& item : *list) {
    if (item) item.reset();
  }
  list->clear();
}

}  // namespace kov::core
