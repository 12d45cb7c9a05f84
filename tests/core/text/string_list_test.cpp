/*
 * Exercises the string list and its object-owning variant: editing, sorted order with its
 * duplicates rules, the delimited, line and name=value text forms, object lifetimes and file
 * loading. Fixed tables pin down the edge cases, while seeded random runs compare the list with
 * standard containers, with its own text read back, or with the key handlers' comparison. Most
 * results are read through ToStringArray, so contents and order are checked together.
 */
#include "core/text/string_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "containers/handlers.h"
#include "support/error_of.h"
#include "support/temp_folder.h"

namespace kov::core {
namespace {

using Strings = std::vector<std::string>;

// Starts from a default list, so the items keep the given order and repeated or empty strings stay
// in.
TStringList ListOf(const Strings& items) {
  TStringList l;
  for (const auto& s : items) l.Add(s);
  return l;
}

// The message of the string-list error f raises, or "no error".
template <class F>
std::string ListErrorOf(F&& f) {
  return test_support::ErrorOf<EStringListError>(std::forward<F>(f));
}

TEST(StringListTest, UnsortedEditingAndLookup) {
  TStringList l = ListOf({"b", "A", "c", "a"});
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l.IndexOf("a"), 1);  // case-insensitive by default: "A" comes first
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf("a"), 3);
  EXPECT_EQ(l.IndexOf("z"), -1);
  l.Insert(0, "first");
  l.Put(1, "B");
  l.Delete(4);
  // Before this swap the list is first, B, A, c: the insert moved every entry up by one, and the
  // delete took the last "a".
  l.Exchange(0, 3);
  EXPECT_EQ(l.ToStringArray(), (Strings{"c", "B", "A", "first"}));
  EXPECT_EQ(l.Add("B"), 4);  // unsorted lists ignore the duplicates rule
  // An index equal to Count is valid for Insert and appends; one past that is an error, as the
  // next test shows.
  l.Insert(l.Count(), "end");
  EXPECT_EQ(l[5], "end");
}

TEST(StringListTest, IndexErrors) {
  TStringList l = ListOf({"x"});
  EXPECT_EQ(ListErrorOf([&] { l.Get(1); }), "List index out of bounds (1)");
  EXPECT_EQ(ListErrorOf([&] { l.Get(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ListErrorOf([&] { l.Delete(5); }), "List index out of bounds (5)");
  EXPECT_EQ(ListErrorOf([&] { l.Insert(2, "y"); }), "List index out of bounds (2)");
  EXPECT_EQ(ListErrorOf([&] { l.PutObject(3, nullptr); }), "List index out of bounds (3)");
  EXPECT_EQ(ListErrorOf([&] { l.ValueFromIndex(7); }), "List index out of bounds (7)");
  // None of the failed calls may have changed the list.
  EXPECT_EQ(l.Count(), 1);
}

TEST(StringListTest, SortedDuplicatesRules) {
  TStringList l;
  l.SetSorted(true);
  l.Add("m");
  l.Add("C");
  EXPECT_EQ(l.Add("c"), 0);  // dupIgnore: the existing entry's index
  EXPECT_EQ(l.ToStringArray(), (Strings{"C", "m"}));
  l.SetDuplicates(dupError);
  EXPECT_EQ(ListErrorOf([&] { l.Add("M"); }), "String list does not allow duplicates");
  l.SetDuplicates(dupAccept);
  // Under dupAccept a new equal entry goes in front of the existing ones, so "c" lands before "C".
  l.Add("c");
  EXPECT_EQ(l.ToStringArray(), (Strings{"c", "C", "m"}));
  EXPECT_EQ(ListErrorOf([&] { l.Insert(0, "a"); }), "Operation not allowed on sorted list");
  EXPECT_EQ(ListErrorOf([&] { l.Put(0, "a"); }), "Operation not allowed on sorted list");
  int32_t index = -1;
  EXPECT_TRUE(l.Find("C", index));
  EXPECT_EQ(index, 0);  // the first equal entry
  EXPECT_FALSE(l.Find("d", index));
  // When nothing is found the index is still set: "d" belongs after "c" and "C" and before "m", at
  // 2.
  EXPECT_EQ(index, 2);  // insertion point
  EXPECT_EQ(l.IndexOf("M"), 2);
}

TEST(StringListTest, SortingOrderAndCaseSensitivityChange) {
  TStringList l = ListOf({"b", "_x", "B", "a", "\xC3\xA9", "A"});
  l.SetCaseSensitive(true);
  l.SetSorted(true);
  // Case-sensitive: UTF-16 ordinal order.
  EXPECT_EQ(l.ToStringArray(), (Strings{"A", "B", "_x", "a", "b", "\xC3\xA9"}));
  // Folding to upper case puts "_" (0x5F) after every letter, since "Z" is 0x5A. The four letters
  // therefore fill places 0 to 3 and "_x" comes fifth.
  l.SetCaseSensitive(false);  // re-sorts with ASCII letters folded to upper case
  const Strings folded = l.ToStringArray();
  EXPECT_EQ(folded.back(), "\xC3\xA9");
  EXPECT_EQ(folded[4], "_x");
  EXPECT_EQ(l.CompareStrings(folded[0], folded[1]), 0);  // a/A adjacent
}

// Random adds to a sorted, case-sensitive list against std::multiset/std::set.
TEST(StringListTest, SortedAddAgreesWithStdContainers) {
  std::mt19937 rng(3);
  for (TDuplicates dup : {dupIgnore, dupAccept}) {
    TStringList l;
    l.SetCaseSensitive(true);
    l.SetSorted(true);
    l.SetDuplicates(dup);
    std::multiset<std::string> oracle;
    for (int i = 0; i < 2000; ++i) {
      std::string s(1 + rng() % 3, 'a');
      // One to three characters out of four allow just 84 different strings, so 2000 rounds
      // produce many duplicates. With ASCII text, std::string order equals the list's UTF-16
      // order.
      for (auto& c : s) c = "abAB"[rng() % 4];
      if (rng() % 5 == 0 && l.Count() > 0) {
        const int32_t at = static_cast<int32_t>(rng() % l.Count());
        // Erasing through the iterator removes one copy; erasing by value would remove all equal
        // strings, while Delete takes a single entry.
        oracle.erase(oracle.find(l[at]));
        l.Delete(at);
        continue;
      }
      // The multiset would accept repeats, so under dupIgnore the test filters them itself.
      if (dup == dupAccept || oracle.count(s) == 0) oracle.insert(s);
      const int32_t index = l.Add(s);
      // Holds for an ignored duplicate too, because Add then returns the index of the entry
      // already there.
      ASSERT_EQ(l[index], s);
    }
    ASSERT_EQ(l.ToStringArray(), Strings(oracle.begin(), oracle.end()));
    for (const auto& s : oracle) ASSERT_EQ(l[l.IndexOf(s)], s);
  }
}

TEST(StringListTest, CommaTextWriting) {
  // A single empty item is written as a pair of quotes, since empty text would read back as an
  // empty list. With two empty items the comma alone is enough.
  struct Case {
    Strings items;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"", ""}, ","},
      {{"a", "b c", "d,e", "say \"hi\"", "", "\t"}, "a,\"b c\",\"d,e\",\"say \"\"hi\"\"\",,\"\t\""},
      {{"\xC3\xA9t\xC3\xA9"}, "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(ListOf(c.items).CommaText(), c.text);
}

TEST(StringListTest, CommaTextReading) {
  // Outside quotes, blanks and control characters separate items just as commas do. The literal
  // with code 1 is split in two because a hex escape would otherwise take in the following "b" as
  // another digit.
  struct Case {
    const char* text;
    Strings items;
  } cases[] = {
      {"", {}},
      {"  ", {}},
      {"a,b", {"a", "b"}},
      {" a , b ", {"a", "b"}},
      {"a b", {"a", "b"}},  // blanks separate too
      {"a,", {"a", ""}},    // delimiter at the very end
      {"a, ", {"a"}},       // ... but not when followed by blanks
      {",a", {"", "a"}},
      {"a,,b", {"a", "", "b"}},
      {"\"b c\",\"d,e\"", {"b c", "d,e"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"ab\"cd", {"ab", "cd"}},  // text after the closing quote is a new item
      {"\"open", {"open"}},
      {"\"\"", {""}},
      {"a\x01"
       "b",
       {"a", "b"}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetCommaText(c.text);
    EXPECT_EQ(l.ToStringArray(), c.items) << c.text;
  }
  TStringList l;
  // The explicit length keeps the zero code and what follows it in the string; built from the bare
  // literal, the string would already end at "b".
  l.SetCommaText(std::string("a,b\0,c", 6));  // code 0 ends the text
  EXPECT_EQ(l.ToStringArray(), (Strings{"a", "b"}));
}

TEST(StringListTest, DelimitedTextRoundTrips) {
  std::mt19937 rng(11);
  // Holds the delimiters and quote characters of both modes, so that items often need quoting and
  // inner quotes need doubling.
  const std::string chars = "ab \t,;\"'|";
  for (bool strict : {false, true}) {
    for (int iter = 0; iter < 3000; ++iter) {
      Strings items(rng() % 4);
      for (auto& s : items) {
        s.resize(rng() % 4);
        for (auto& c : s) c = chars[rng() % chars.size()];
      }
      TStringList l = ListOf(items);
      l.SetStrictDelimiter(strict);
      l.SetDelimiter(strict ? u';' : u',');
      l.SetQuoteChar(strict ? u'\'' : u'"');
      TStringList back;
      back.SetStrictDelimiter(strict);
      // The reading list needs the same delimiter, quote character and strictness as the writing
      // one, or the text would be split elsewhere.
      back.SetDelimiter(l.Delimiter());
      back.SetQuoteChar(l.QuoteChar());
      back.SetDelimitedText(l.DelimitedText());
      ASSERT_EQ(back.ToStringArray(), items) << l.DelimitedText();
      TStringList comma;
      // A default list reads this back, so CommaText must use commas and double quotes, and must
      // quote blanks, whatever delimiter, quote character and strictness l has.
      comma.SetCommaText(l.CommaText());
      ASSERT_EQ(comma.ToStringArray(), items) << l.CommaText();
    }
  }
}

TEST(StringListTest, StrictDelimiterKeepsBlanks) {
  TStringList l;
  l.SetDelimiter(u'|');
  l.SetStrictDelimiter(true);
  l.SetDelimitedText(" a b | c|");
  // The delimiter at the end yields a last, empty item.
  EXPECT_EQ(l.ToStringArray(), (Strings{" a b ", " c", ""}));
  EXPECT_EQ(l.DelimitedText(), " a b | c|");
  l.SetStrictDelimiter(false);
  // Without strict mode a blank would split an item on reading, so items with blanks are now
  // written in quotes.
  EXPECT_EQ(l.DelimitedText(), "\" a b \"|\" c\"|");
}

TEST(StringListTest, TextLines) {
  // CR, LF and CR LF each end one line, so "a\r\r\nb" has two breaks with an empty line between,
  // and "\n\r" counts as two breaks as well. A break at the very end adds no further line.
  struct Case {
    const char* text;
    Strings lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\n", {"a"}},
      {"a\nb\rc", {"a", "b", "c"}},
      {"\r\n", {""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\r", {"a", ""}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(l.ToStringArray(), c.lines) << c.text;
  }
  EXPECT_EQ(ListOf({"a", "", "b"}).Text(), "a\r\n\r\nb\r\n");
  TStringList custom;
  custom.SetLineBreak("<br>");
  custom.SetText("x<br>y\nz<br>");
  // With a custom line break a plain "\n" no longer ends a line and stays inside the item.
  EXPECT_EQ(custom.ToStringArray(), (Strings{"x", "y\nz"}));
  EXPECT_EQ(custom.Text(), "x<br>y\nz<br>");
}

TEST(StringListTest, NamesAndValues) {
  TStringList l = ListOf({"Host=db1", "plain", "Port=5432=x", "=empty"});
  EXPECT_EQ(l.Names(0), "Host");
  EXPECT_EQ(l.Names(1), "");
  EXPECT_EQ(l.Values("HOST"), "db1");
  EXPECT_EQ(l.Values("port"), "5432=x");
  EXPECT_EQ(l.Values("plain"), "");
  EXPECT_EQ(l.ValueFromIndex(1), "");
  EXPECT_EQ(l.ValueFromIndex(3), "empty");
  // The empty name finds "=empty" at 3 and passes over "plain" at 1, because an entry without a
  // separator has no name to compare.
  EXPECT_EQ(l.IndexOfName(""), 3);
  l.SetValues("host", "db2");
  // The entry is rewritten with the name as the caller spelled it, so "Host" turns into "host".
  EXPECT_EQ(l[0], "host=db2");
  l.SetValues("New", "1");
  EXPECT_EQ(l[4], "New=1");
  // Setting an empty value deletes the entry instead of leaving "Port=".
  l.SetValues("Port", "");
  EXPECT_EQ(l.IndexOfName("Port"), -1);
  l.SetValueFromIndex(0, "db3");
  EXPECT_EQ(l[0], "host=db3");
  l.SetNameValueSeparator(u':');
  l.Add("k:v");
  EXPECT_EQ(l.Values("K"), "v");
}

TEST(StringListTest, ValuesOnASortedListKeepTheObjectAndTheOrder) {
  TStringList l;
  l.SetSorted(true);
  auto obj = std::make_shared<int>(7);
  l.AddObject("b=1", obj);
  l.Add("c=1");
  l.SetValues("b", "9");
  l.SetValues("a", "2");
  EXPECT_EQ(l.ToStringArray(), (Strings{"a=2", "b=9", "c=1"}));
  // Adding "a=2" moved the changed entry from 0 to 1, and its object moved along with it.
  EXPECT_EQ(l.ObjectAs<int>(1), obj);
  // A change that would break the duplicates rule leaves the list as it was.
  l.SetDuplicates(dupAccept);
  l.Add("x=1");
  l.Add("x=1");
  l.SetDuplicates(dupError);
  // The new text equals the old one, yet it still collides with the other "x=1" at index 3.
  EXPECT_THROW(l.SetValueFromIndex(4, "1"), EStringListError);
  EXPECT_EQ(l.ToStringArray(), (Strings{"a=2", "b=9", "c=1", "x=1", "x=1"}));
}

TEST(StringListTest, CustomSortMovesObjectsWithTheirStrings) {
  TStringList l;
  for (const char* s : {"ccc", "a", "bb", "dddd", ""}) {
    // Each object holds a copy of its own string, so a pair torn apart by the sort shows up in the
    // loop below.
    l.AddObject(s, std::make_shared<std::string>(s));
  }
  l.CustomSort([](const TStringList& list, int32_t a, int32_t b) {
    // The sizes are cast before subtracting because size_t is unsigned and could not give a
    // negative result.
    return static_cast<int32_t>(list[a].size()) - static_cast<int32_t>(list[b].size());
  });
  EXPECT_EQ(l.ToStringArray(), (Strings{"", "a", "bb", "ccc", "dddd"}));
  for (int32_t i = 0; i < l.Count(); ++i) EXPECT_EQ(*l.ObjectAs<std::string>(i), l[i]);
  // An inconsistent comparison must not run off the list.
  TStringList many;
  for (int i = 0; i < 200; ++i) many.Add(std::to_string(i));
  // This claims that a precedes b and also that b precedes a, which std::sort does not permit.
  // Just the count is checked, as no order can be expected.
  many.CustomSort([](const TStringList&, int32_t, int32_t) { return -1; });
  EXPECT_EQ(many.Count(), 200);
}

TEST(StringListTest, AssignAddStringsAndEquals) {
  TStringList a = ListOf({"x", "y"});
  // Adding a list to itself must take the two original items once and not follow the growing end.
  a.AddStrings(a);
  EXPECT_EQ(a.ToStringArray(), (Strings{"x", "y", "x", "y"}));
  TStringList b;
  b.SetSorted(true);
  b.Assign(a);
  // The target's sorted state and default dupIgnore rule apply during Assign, so the repeated
  // strings are dropped.
  EXPECT_EQ(b.ToStringArray(), (Strings{"x", "y"}));
  EXPECT_FALSE(a.Equals(b));
  EXPECT_TRUE(b.Equals(ListOf({"x", "y"})));
}

// Records the order in which objects are destroyed.
struct Mortal {
  Mortal(std::vector<int>& log, int id) : log(log), id(id) {}
  ~Mortal() { log.push_back(id); }
  // A reference, so the log has to outlive every object that writes to it; the tests declare it
  // first for that reason.
  std::vector<int>& log;
  int id;
};

TEST(FreeStringListTest, ClearReleasesObjectsLastToFirst) {
  std::vector<int> log;
  {
    TFreeStringList l;
    // The list holds the sole reference to each object, so an id is logged at the moment the list
    // lets go of it.
    for (int i = 0; i < 4; ++i) l.AddObject(std::to_string(i), std::make_shared<Mortal>(log, i));
    l.Clear();
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(l.Count(), 0);
    log.clear();
    for (int i = 0; i < 2; ++i) l.AddObject("x", std::make_shared<Mortal>(log, i));
  }
  EXPECT_EQ(log, (std::vector<int>{1, 0}));  // the destructor clears
}

TEST(FreeStringListTest, DeletedObjectStaysAliveWhileHeldAndUnownedIsNeverFreed) {
  std::vector<int> log;
  Mortal outside(log, 99);
  TFreeStringList l;
  l.AddObject("a", std::make_shared<Mortal>(log, 1));
  // This handle does not own its target: "outside" lives on the stack and logs 99 when the test's
  // scope ends, after all the checks.
  l.AddObject("b", Unowned(&outside));
  auto held = l.ObjectAs<Mortal>(0);
  l.Delete(0);
  // Delete gave up the list's reference, but "held" still keeps the object alive until its reset
  // below.
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(held->id, 1);
  EXPECT_EQ(l.IndexOfObject(&outside), 0);
  l.Clear();
  EXPECT_TRUE(log.empty());
  held.reset();
  EXPECT_EQ(log, (std::vector<int>{1}));
}

TEST(ClearAndDisposeTest, ReleasesInIndexOrder) {
  std::vector<int> log;
  TStringList l;
  for (int i = 0; i < 3; ++i) l.AddObject("s", std::make_shared<Mortal>(log, i));
  l.Add("no object");
  ClearAndDispose(l);
  // Index order, the reverse of what TFreeStringList::Clear does; the entry without an object is
  // passed over.
  EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(l.Count(), 0);

  log.clear();
  std::vector<std::unique_ptr<Mortal>> plain;
  plain.push_back(std::make_unique<Mortal>(log, 5));
  plain.push_back(nullptr);
  plain.push_back(std::make_unique<Mortal>(log, 6));
  ClearAndDispose(&plain);
  EXPECT_EQ(log, (std::vector<int>{5, 6}));
  EXPECT_TRUE(plain.empty());
  // A null container pointer is accepted; the cast gives nullptr the vector type.
  ClearAndDispose(static_cast<std::vector<std::unique_ptr<Mortal>>*>(nullptr));
}

TEST(StringListTest, LoadFromFileHonoursByteOrderMarks) {
  const test_support::TempFolder temp("string_list");
  const auto& dir = temp.path();
  // The bytes are a std::string with an explicit length where UTF-16 text holds zero bytes. Both
  // byte orders are covered, and a file without a mark is read as UTF-8.
  struct Case {
    std::string bytes;
    Strings lines;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "a\r\n\xC3\xA9",
       {"a", "\xC3\xA9"}},
      {std::string("\xFF\xFE"
                   "a\0\n\0\xE9\0",
                   8),
       {"a", "\xC3\xA9"}},
      {std::string("\xFE\xFF\0a\0\r\0b", 8), {"a", "b"}},
      {"plain\nutf8 \xE2\x82\xAC", {"plain", "utf8 \xE2\x82\xAC"}},
  };
  for (const auto& c : cases) {
    const auto path = dir / "lines.txt";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // it is loaded. Binary mode keeps the line breaks as given.
    std::ofstream(path, std::ios::binary) << c.bytes;
    TStringList l;
    l.LoadFromFile(path.string());
    EXPECT_EQ(l.ToStringArray(), c.lines);
  }
  TStringList l;
  EXPECT_THROW(l.LoadFromFile((dir / "missing.txt").string()), EFOpenError);
}

}  // namespace
}  // namespace kov::core

namespace kov::core {
namespace {

// The ASCII fast path of CompareStrings must order exactly as the full
// UTF-16 comparisons of the key handlers.
TEST(StringListTest, CompareStringsAgreesWithKeyHandlerComparison) {
  std::mt19937 rng(5);
  // U+FF41 and U+1F600 sort differently by bytes and by UTF-16 units: the surrogate 0xD83D is
  // below 0xFF41, while the UTF-8 lead byte 0xF0 is above 0xEF.
  const std::vector<std::string> pieces = {
      "a", "A", "z", "_", "0", "\xC3\xA9", "\xEF\xBD\x81", "\xF0\x9F\x98\x80", ""};
  // The two comparisons need to agree in sign, not in magnitude.
  const auto sign = [](int32_t v) { return (v > 0) - (v < 0); };
  for (bool caseSensitive : {false, true}) {
    TStringList l;
    l.SetCaseSensitive(caseSensitive);
    for (int iter = 0; iter < 20000; ++iter) {
      std::string a, b;
      for (int k = rng() % 4; k > 0; --k) a += pieces[rng() % pieces.size()];
      // Half of the time b starts with a piece of a, so that the difference comes late or one
      // string is a prefix of the other. The cut counts bytes and may split a character, which
      // brings in invalid UTF-8 as well.
      b = rng() % 2 ? a.substr(0, rng() % (a.size() + 1)) : std::string();
      for (int k = rng() % 3; k > 0; --k) b += pieces[rng() % pieces.size()];
      const int32_t expected = caseSensitive ? containers::CompareUtf16Ordinal(a, b)
                                             : containers::CompareUtf16OrdinalNoCase(a, b);
      ASSERT_EQ(sign(l.CompareStrings(a, b)), sign(expected)) << a << " <> " << b;
    }
  }
}

}  // namespace
}  // namespace kov::core
