/*
 * Keeps an ordered list of strings, each with an optional object, and converts it to and from
 * line, delimited and name-value text. Loading clears the list and adds the pieces one by one
 * through AddObject, so a sorted list places them and applies its duplicates rule. While sorted_
 * is set, the entries must stay in CompareStrings order, because Find searches by halving; calls
 * that set a string by position are therefore refused, and a change of case sensitivity sorts
 * again. TFreeStringList and ClearAndDispose additionally let go of the objects in a fixed order
 * before the entries disappear.
 */
#include "core/text/string_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "containers/handlers.h"
#include "core/text/unicode_case.h"
#include "platform/files/read_all.h"
#include "platform/utf16.h"

namespace kov::core {

namespace {

constexpr const char* kSortedListError = "Operation not allowed on sorted list";
constexpr const char* kDuplicateString = "String list does not allow duplicates";

[[noreturn]] void IndexError(int32_t index) {
  throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Position of the first separator character in s, npos when absent.
size_t FindSeparator(std::string_view s, char16_t sep) {
  // An ASCII byte never occurs inside a multi-byte UTF-8 character, so a byte search is enough;
  // other separators are searched for in their encoded form.
  if (sep < 0x80) return s.find(static_cast<char>(sep));
  std::string encoded;
  AppendUtf8(encoded, sep);
  return s.find(encoded);
}

std::string Utf8Of(char16_t c) {
  std::string out;
  AppendUtf8(out, c);
  return out;
}

// Code 0 is left out because SplitDelimited treats it as the end of the text, not as a blank.
bool IsBlankOrControl(char16_t c) { return c >= 1 && c <= 32; }

}  // namespace

void TStringList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Count()) IndexError(index);
}

const std::string& TStringList::Get(int32_t index) const {
  CheckIndex(index);
  return items_[index].str;
}

void TStringList::Put(int32_t index, std::string_view s) {
  if (sorted_) throw EStringListError(kSortedListError);
  CheckIndex(index);
  items_[index].str = std::string(s);
}

const TStringListObject& TStringList::GetObject(int32_t index) const {
  CheckIndex(index);
  return items_[index].object;
}

// Allowed on a sorted list too, since the order depends on the strings alone.
void TStringList::PutObject(int32_t index, TStringListObject object) {
  CheckIndex(index);
  items_[index].object = std::move(object);
}

int32_t TStringList::Add(std::string_view s) { return AddObject(s, nullptr); }

int32_t TStringList::AddObject(std::string_view s, TStringListObject object) {
  int32_t index = Count();
  // An unsorted list keeps index at Count() and appends without looking at duplicates_. In a
  // sorted one Find sets index to the insertion point even when it returns false; an accepted
  // duplicate goes in front of its equals, and an ignored one leaves the existing entry and its
  // object unchanged.
  if (sorted_ && Find(s, index)) {
    switch (duplicates_) {
      case dupIgnore:
        return index;
      case dupError:
        throw EStringListError(kDuplicateString);
      case dupAccept:
        break;
    }
  }
  InsertItem(index, s, std::move(object));
  return index;
}

void TStringList::Insert(int32_t index, std::string_view s) { InsertObject(index, s, nullptr); }

void TStringList::InsertObject(int32_t index, std::string_view s, TStringListObject object) {
  if (sorted_) throw EStringListError(kSortedListError);
  // An index equal to Count() is valid here and appends.
  if (index < 0 || index > Count()) IndexError(index);
  InsertItem(index, s, std::move(object));
}

void TStringList::InsertItem(int32_t index, std::string_view s, TStringListObject object) {
  items_.insert(items_.begin() + index, Item{std::string(s), std::move(object)});
}

void TStringList::AddStrings(const TStringList& strings) {
  // Adding to items_ while the loop below walks it would invalidate the iteration, so the list's
  // own entries are taken from a copy.
  if (&strings == this) {
    const TStringList copy = strings;
    AddStrings(copy);
    return;
  }
  for (const Item& item : strings.items_) AddObject(item.str, item.object);
}

void TStringList::Assign(const TStringList& source) {
  // Clearing first would empty the source as well if both were the same list.
  if (&source == this) return;
  Clear();
  AddStrings(source);
}

void TStringList::Delete(int32_t index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

void TStringList::Clear() { items_.clear(); }

void TStringList::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[index1], items_[index2]);
}

namespace {

// Case-insensitive comparison of two UTF-8 texts, character by character
// after Unicode upper-casing, in UTF-16 order; texts that differ
// differ only in letter case compare equal.
int32_t CompareNoCaseUnicode(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = UnicodeUpper(kov::DecodeUtf8(a, i));
    const char32_t y = UnicodeUpper(kov::DecodeUtf8(b, j));
    // The order key matters above U+FFFF: such characters are surrogate pairs in UTF-16 and sort
    // before U+E000 there, although their code points are larger.
    if (x != y) return containers::Utf16OrderKey(x) < containers::Utf16OrderKey(y) ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

int32_t TStringList::CompareStrings(std::string_view s1, std::string_view s2) const {
  // ASCII fast path: bytes below 0x80 are whole characters and compare as
  // their UTF-16 units; the first non-ASCII byte hands over to the full
  // comparison.
  const size_t n = std::min(s1.size(), s2.size());
  size_t i = 0;
  for (; i < n; ++i) {
    auto a = static_cast<unsigned char>(s1[i]);
    auto b = static_cast<unsigned char>(s2[i]);
    if ((a | b) >= 0x80) break;
    if (!caseSensitive_) {
      // Folding to upper case also decides the order against the characters between the two
      // alphabets: "a" counts as 65 and sorts before "_" (95), while case-sensitively it is 97 and
      // sorts after it.
      if (a >= 'a' && a <= 'z') a -= 32;
      if (b >= 'a' && b <= 'z') b -= 32;
    }
    if (a != b) return a < b ? -1 : 1;
  }
  if (i == n) return s1.size() == s2.size() ? 0 : (s1.size() < s2.size() ? -1 : 1);
  // Everything before i was ASCII and equal in both texts, so both remainders start at a character
  // boundary and decide the result alone.
  s1.remove_prefix(i);
  s2.remove_prefix(i);
  return caseSensitive_ ? containers::CompareUtf16Ordinal(s1, s2) : CompareNoCaseUnicode(s1, s2);
}

int32_t TStringList::IndexOf(std::string_view s) const {
  if (sorted_) {
    int32_t index;
    return Find(s, index) ? index : -1;
  }
  for (int32_t i = 0; i < Count(); ++i) {
    if (CompareStrings(items_[i].str, s) == 0) return i;
  }
  return -1;
}

// Scans from the start even in a sorted list, because the order covers whole entries and not just
// names. Entries without a separator have no name and are passed over.
int32_t TStringList::IndexOfName(std::string_view name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string& s = items_[i].str;
    const size_t sep = FindSeparator(s, nameValueSeparator_);
    if (sep != std::string::npos && CompareStrings(std::string_view(s).substr(0, sep), name) == 0) {
      return i;
    }
  }
  return -1;
}

int32_t TStringList::IndexOfObject(const void* object) const {
  for (int32_t i = 0; i < Count(); ++i) {
    // A null argument finds the first entry that has no object.
    if (items_[i].object.get() == object) return i;
  }
  return -1;
}

// Finds the first entry not less than s, which is also where s belongs if absent. In a, c, c, e a
// search for c narrows to index 1 and returns true; one for d ends at index 3 with false. The
// result means something only if the entries are in CompareStrings order.
bool TStringList::Find(std::string_view s, int32_t& index) const {
  int32_t lo = 0;
  int32_t hi = Count();
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (CompareStrings(items_[mid].str, s) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  index = lo;
  return lo < Count() && CompareStrings(items_[lo].str, s) == 0;
}

void TStringList::Sort() {
  CustomSort([](const TStringList& list, int32_t a, int32_t b) {
    return list.CompareStrings(list.items_[a].str, list.items_[b].str);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  // Another order would break Find, so a sorted list is left as it is. Sort comes through here as
  // well and is therefore without effect once sorted_ is set.
  if (sorted_ || Count() < 2 || !compare) return;
  QuickSort(0, Count() - 1, compare);
}

// In-place quicksort, so the comparison sees the entries at the indices it is
// given. The bounds on i and j keep an inconsistent comparison from running
// off the range; it then merely leaves the order unspecified. Recursing into
// the smaller part bounds the depth by log2 of the count.
void TStringList::QuickSort(int32_t left, int32_t right, const TStringListSortCompare& compare) {
  while (left < right) {
    int32_t i = left;
    int32_t j = right;
    // The comparison takes indices, so the pivot is remembered by position and must follow its
    // entry whenever a swap moves it; otherwise the rest of the pass would compare against a
    // different string.
    int32_t pivot = left + (right - left) / 2;
    do {
      while (i < right && compare(*this, i, pivot) < 0) ++i;
      while (j > left && compare(*this, j, pivot) > 0) --j;
      if (i <= j) {
        if (i != j) {
          std::swap(items_[i], items_[j]);
          if (pivot == i) {
            pivot = j;
          } else if (pivot == j) {
            pivot = i;
          }
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - left < right - i) {
      if (left < j) QuickSort(left, j, compare);
      left = i;
    } else {
      if (i < right) QuickSort(i, right, compare);
      right = j;
    }
  }
}

// Compares the strings byte for byte, whatever the case setting, and ignores the objects.
bool TStringList::Equals(const TStringList& other) const {
  if (Count() != other.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i) {
    if (items_[i].str != other.items_[i].str) return false;
  }
  return true;
}

std::vector<std::string> TStringList::ToStringArray() const {
  std::vector<std::string> out;
  out.reserve(items_.size());
  for (const Item& item : items_) out.push_back(item.str);
  return out;
}

void TStringList::SetSorted(bool value) {
  if (value == sorted_) return;
  // Sorting has to come before the flag is set, because CustomSort returns at once on a sorted
  // list. Duplicates already present stay, whatever duplicates_ says.
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == caseSensitive_) return;
  caseSensitive_ = value;
  if (sorted_) {
    // The case setting changes the order, so the flag is dropped to let SetSorted sort again
    // instead of returning early.
    sorted_ = false;
    SetSorted(true);
  }
}

std::string TStringList::Names(int32_t index) const {
  const std::string& s = Get(index);
  const size_t sep = FindSeparator(s, nameValueSeparator_);
  return sep == std::string::npos ? std::string() : s.substr(0, sep);
}

std::string TStringList::Values(std::string_view name) const {
  const int32_t index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  const int32_t index = IndexOfName(name);
  // An empty value removes the first entry with that name, or does nothing if there is none.
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  const std::string line = std::string(name) + Utf8Of(nameValueSeparator_) + std::string(value);
  if (index < 0) {
    Add(line);
  } else {
    ReplaceKeepingObject(index, line);
  }
}

std::string TStringList::ValueFromIndex(int32_t index) const {
  const std::string& s = Get(index);
  const size_t sep = FindSeparator(s, nameValueSeparator_);
  if (sep == std::string::npos) return {};
  // The separator can take several bytes in UTF-8, so its encoded length is skipped. Only the
  // first separator counts: with "=" the entry a=b=c has the name a and the value b=c.
  return s.substr(sep + Utf8Of(nameValueSeparator_).size());
}

void TStringList::SetValueFromIndex(int32_t index, std::string_view value) {
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  if (index < 0) {
    Add(Utf8Of(nameValueSeparator_) + std::string(value));
    return;
  }
  ReplaceKeepingObject(index, Names(index) + Utf8Of(nameValueSeparator_) + std::string(value));
}

void TStringList::ReplaceKeepingObject(int32_t index, std::string_view s) {
  if (!sorted_) {
    Put(index, s);
    return;
  }
  // A sorted list cannot take a string in place: the entry moves to where
  // the new string sorts, with the duplicates rule of Add.
  CheckIndex(index);
  // The old entry leaves the list first so that the new string cannot collide with it as a
  // duplicate. If adding fails, it returns to its old index, which restores the order. Under
  // dupIgnore an equal entry elsewhere absorbs it, and that entry keeps its own object.
  Item old = std::move(items_[index]);
  items_.erase(items_.begin() + index);
  try {
    AddObject(s, old.object);
  } catch (...) {
    items_.insert(items_.begin() + index, std::move(old));
    throw;
  }
}

std::string TStringList::Text() const {
  std::string out;
  // The break follows the last entry too; SetText does not turn such a final break into an extra
  // empty entry.
  for (const Item& item : items_) out.append(item.str).append(lineBreak_);
  return out;
}

void TStringList::SetText(std::string_view text) {
  Clear();
  // With a standard or empty line break, CR, LF and CR LF all end a line, even mixed in one text.
  // An empty break must not reach the search loop below, where start would stop advancing.
  const bool standardBreak = lineBreak_ == "\r\n" || lineBreak_ == "\n" || lineBreak_ == "\r";
  if (!standardBreak && !lineBreak_.empty()) {
    size_t start = 0;
    while (start < text.size()) {
      const size_t at = text.find(lineBreak_, start);
      if (at == std::string_view::npos) {
        Add(text.substr(start));
        break;
      }
      Add(text.substr(start, at - start));
      start = at + lineBreak_.size();
    }
    return;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    Add(text.substr(start, end - start));
    // CR LF counts as one break, so "a", CR, LF, "b" gives two entries and not an empty one
    // between them.
    if (end < text.size() && text[end] == '\r') {
      ++end;
      if (end < text.size() && text[end] == '\n') ++end;
    } else if (end < text.size()) {
      ++end;
    }
    start = end;
  }
}

std::string TStringList::JoinDelimited(char16_t delimiter, char16_t quote, bool strict) const {
  const std::string quoteText = Utf8Of(quote);
  // A single empty string is written as a pair of quotes to tell it apart from an empty list,
  // which gives empty text.
  if (Count() == 1 && items_[0].str.empty()) return quoteText + quoteText;
  std::string out;
  for (int32_t i = 0; i < Count(); ++i) {
    if (i > 0) AppendUtf8(out, delimiter);
    const std::u16string s = ToUtf16(items_[i].str);
    bool needsQuotes = false;
    for (const char16_t c : s) {
      // Blanks need quotes only when not strict, because only then does SplitDelimited break items
      // at them. With a comma and double quotes, a"b becomes "a""b".
      if (c == quote || c == delimiter || (!strict && IsBlankOrControl(c))) {
        needsQuotes = true;
        break;
      }
    }
    if (!needsQuotes) {
      out += items_[i].str;
      continue;
    }
    std::u16string quoted(1, quote);
    for (const char16_t c : s) {
      quoted += c;
      if (c == quote) quoted += c;
    }
    quoted += quote;
    out += FromUtf16(quoted);
  }
  return out;
}

// Items are separated by the delimiter and, unless strict, by runs of
// characters 1 to 32 as well; an item that starts with the quote character
// runs to the matching quote (a doubled quote standing for one). A code-0
// character ends the text.
void TStringList::SplitDelimited(std::string_view text, char16_t delimiter, char16_t quote,
                                 bool strict) {
  Clear();
  const std::u16string u = ToUtf16(text);
  const size_t n = u.find(u'\0') == std::u16string::npos ? u.size() : u.find(u'\0');
  size_t p = 0;
  const auto skipBlanks = [&] {
    if (strict) return;
    while (p < n && IsBlankOrControl(u[p])) ++p;
  };
  skipBlanks();
  // Each pass must start past any blanks unless strict: an unquoted item stops at a blank without
  // consuming it, so the loop would otherwise add empty items without moving on. Not strict, a b,c
  // gives three items; strict, it gives "a b" and "c".
  while (p < n) {
    std::u16string item;
    if (u[p] == quote) {
      ++p;
      while (p < n) {
        if (u[p] == quote) {
          if (p + 1 < n && u[p + 1] == quote) {
            item += quote;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += u[p++];
      }
    } else {
      const size_t start = p;
      while (p < n && u[p] != delimiter && (strict || u[p] > 32)) ++p;
      item.assign(u, start, p - start);
    }
    Add(FromUtf16(item));
    skipBlanks();
    if (p < n && u[p] == delimiter) {
      // A delimiter at the very end stands before one more, empty item, which the loop would not
      // reach: "a," gives "a" and "".
      if (p + 1 == n) Add("");
      ++p;
      skipBlanks();
    }
  }
}

std::string TStringList::DelimitedText() const {
  return JoinDelimited(delimiter_, quoteChar_, strictDelimiter_);
}

void TStringList::SetDelimitedText(std::string_view text) {
  SplitDelimited(text, delimiter_, quoteChar_, strictDelimiter_);
}

// Uses fixed settings, so the list's own delimiter, quote character and strictness play no part.
std::string TStringList::CommaText() const { return JoinDelimited(u',', u'"', false); }

void TStringList::SetCommaText(std::string_view text) { SplitDelimited(text, u',', u'"', false); }

void TStringList::LoadFromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  // A failed open throws before SetText clears anything, so the list keeps its entries.
  if (!in) {
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  }
  const std::string bytes = platform::ReadRemainingBytes(in);
  const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // A byte order mark selects the decoding and is not part of the text; without one the bytes are
  // taken unchanged.
  if (bytes.size() >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) {
    SetText(std::string_view(bytes).substr(3));
  } else if (bytes.size() >= 2 && ((byteAt(0) == 0xFF && byteAt(1) == 0xFE) ||
                                   (byteAt(0) == 0xFE && byteAt(1) == 0xFF))) {
    const bool littleEndian = byteAt(0) == 0xFF;
    std::u16string u;
    u.reserve(bytes.size() / 2);
    // Takes whole pairs after the mark, so an odd last byte is dropped. FF FE 41 00 is
    // little-endian and yields the single unit 0x0041.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      u += littleEndian ? static_cast<char16_t>(byteAt(i) | (byteAt(i + 1) << 8))
                        : static_cast<char16_t>((byteAt(i) << 8) | byteAt(i + 1));
    }
    SetText(FromUtf16(u));
  } else {
    SetText(bytes);
  }
}

TFreeStringList::~TFreeStringList() { TFreeStringList::Clear(); }

void TFreeStringList::Clear() {
  auto& items = Items();
  // Objects go from the last entry to the first, while all the strings are still in place.
  for (auto it = items.rbegin(); it != items.rend(); ++it) it->object.reset();
  TStringList::Clear();
}

void ClearAndDispose(TStringList& strings) {
  // Here the objects go from first to last, each detached through PutObject, which also works on a
  // sorted list, before the entries are removed.
  for (int32_t i = 0; i < strings.Count(); ++i) {
    if (strings.GetObject(i)) strings.PutObject(i, nullptr);
  }
  strings.Clear();
}

}  // namespace kov::core
