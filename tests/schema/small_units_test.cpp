// Language strings, view selections and the record-layer settings.

#include <gtest/gtest.h>

#include <thread>

#include "core/ini/mem_ini.h"
#include "schema/language_string.h"
#include "schema/record_settings.h"
#include "schema/view_selection.h"
#include "schema_test_support.h"

namespace kov::schema {
namespace {

using test::Hex;
using test::ReadAt;
using test::WriteAt;

// Sets the calling thread's language for one scope.
class LanguageGuard {
 public:
  // saved_ is initialised before the body runs, so it holds the language from before the switch.
  // The setting belongs to one thread, so a guard must end on the thread that made it.
  explicit LanguageGuard(int32_t id) : saved_(CurrentLanguageID()) { SetCurrentLanguageID(id); }
  ~LanguageGuard() { SetCurrentLanguageID(saved_); }

 private:
  int32_t saved_;
};

TEST(LanguageString, EachThreadReadsItsLanguage) {
  TLanguageString text;
  EXPECT_EQ(text.GetString(), "");
  text.SetString(0, "A");
  {
    LanguageGuard five(5);
    text.SetString(5, "B");
  }
  // Language 5 finds its own "B" and 0 its "A"; 7 has no text and falls back to "A".
  for (auto [language, expected] : {std::pair{5, "B"}, {0, "A"}, {7, "A"}}) {
    std::string seen;
    // A new thread keeps the switch of language away from the test's own thread. The binding is
    // copied by name because C++17 does not let a lambda capture a structured binding directly.
    // The join at the end makes seen complete before it is compared.
    std::thread([&, language = language] {
      SetCurrentLanguageID(language);
      seen = text.GetString();
    }).join();
    EXPECT_EQ(seen, expected) << language;
  }
  // The search ignores case, "b" finding "B". A text that is not found gives 0, which is also the
  // ID "A" is stored under, so 0 alone does not prove a match.
  EXPECT_EQ(text.GetLangID("b"), 5);
  EXPECT_EQ(text.GetLangID("none"), 0);
}

TEST(LanguageString, SetStringReplacesOnlyTheThreadsLanguage) {
  TLanguageString text;
  text.SetString(0, "A");
  text.SetString(0, "A2");
  EXPECT_EQ(text.Elements().size(), 1u);
  EXPECT_EQ(text.GetString(), "A2");
  LanguageGuard seven(7);
  // The thread's language picks the entry, not the first argument: language 0 already holds "A2",
  // so going by the argument would replace it and leave one element. Two elements show that "C"
  // was added beside it.
  text.SetString(0, "C");
  EXPECT_EQ(text.Elements().size(), 2u);
}

// A copy and its source each keep their own texts from the copy on,
// whichever of them is changed, by a text of a language or a whole form.
TEST(LanguageString, CopiesAndSourcesChangeApart) {
  TLanguageString source;
  source.SetString(0, "A");
  TLanguageString copy(source);
  copy.SetString(0, "copy");
  EXPECT_EQ(source.GetString(), "A");
  EXPECT_EQ(copy.GetString(), "copy");

  // Taken while copy holds a single text, so the text added below for language 5 must make two in
  // copy and leave one here.
  TLanguageString second(copy);
  {
    LanguageGuard five(5);
    copy.SetString(5, "five");
  }
  EXPECT_EQ(copy.Elements().size(), 2u);
  EXPECT_EQ(second.Elements().size(), 1u);

  TLanguageString empty;
  // A copy of an object without texts is a case of its own: the first text put into the copy must
  // not turn up in the empty source.
  TLanguageString emptyCopy(empty);
  emptyCopy.SetString(0, "late");
  EXPECT_EQ(empty.GetString(), "");
  EXPECT_TRUE(empty.Elements().empty());

  // A form read into the source leaves its copies as they were.
  const auto form = WriteAt(copy, 129);
  // The form holds two texts, "copy" and "five", and replaces the "A" the source held.
  ReadAt(source, form, 129);
  EXPECT_EQ(WriteAt(source, 129), form);
  EXPECT_EQ(WriteAt(second, 129),
            Hex("01 00 00 00 | 00 00 00 00 | 04 00 00 00 63 00 6F 00 70 00 79 00"));
  // Copied before the source reads an empty form: that read clears the source's texts, while this
  // copy must still write both of them.
  TLanguageString fromSource(source);
  ReadAt(source, WriteAt(empty, 129), 129);
  EXPECT_TRUE(source.Elements().empty());
  EXPECT_EQ(WriteAt(fromSource, 129), form);
}

// Copies made on some threads while others change the source: each copy
// holds one whole state of the source, and the source ends as last set.
TEST(LanguageString, CopiedWhileChanged) {
  TLanguageString text;
  text.SetString(0, "0:0");
  constexpr int kRounds = 2000;
  std::string fault;
  std::thread writer([&text] {
    for (int round = 1; round <= kRounds; ++round) text.SetString(0, "0:" + std::to_string(round));
  });
  std::thread copier([&text, &fault] {
    for (int round = 0; round < kRounds; ++round) {
      TLanguageString copy(text);
      // Both checks below look at this one list, so they judge a single state of the copy. One
      // element is expected because a new thread's text goes to the same entry as the main
      // thread's.
      const std::vector<TIDString> seen = copy.Elements();
      if (seen.size() != 1 || seen[0].IDString.rfind("0:", 0) != 0) fault = "torn copy";
    }
  });
  writer.join();
  copier.join();
  // Only the copier writes fault, and it is read after the join, so it needs no lock.
  EXPECT_EQ(fault, "");
  EXPECT_EQ(text.GetString(), "0:" + std::to_string(kRounds));
}

TEST(LanguageString, FormBothWaysAndBeforeVersion8) {
  TLanguageString text;
  text.SetString(0, "A");
  {
    LanguageGuard five(5);
    text.SetString(5, "B");
  }
  // The count of texts comes first, then for each its ID, its length in UTF-16 units and the
  // units, low byte first: "A" is length 1 and the bytes 41 00.
  const auto golden =
      Hex("02 00 00 00 | 00 00 00 00 | 01 00 00 00 41 00 | 05 00 00 00 | 01 00 00 00 42 00");
  EXPECT_EQ(WriteAt(text, 129), golden);
  TLanguageString read;
  ReadAt(read, golden, 129);
  EXPECT_EQ(WriteAt(read, 129), golden);

  // Version 7 has neither count nor ID, just the length and units of one text. The thread's "A" is
  // written, "B" is lost, and reading gives the text ID 0.
  const auto old = WriteAt(text, 7);
  EXPECT_EQ(old, Hex("01 00 00 00 41 00"));
  TLanguageString readOld;
  ReadAt(readOld, old, 7);
  ASSERT_EQ(readOld.Elements().size(), 1u);
  EXPECT_EQ(readOld.Elements()[0].ID, 0);
  EXPECT_EQ(readOld.Elements()[0].IDString, "A");
}

// Threads of different languages each add and replace their own text while
// others read theirs and write the whole form: every read is a text that
// thread set, and the form read back holds each language's last text.
TEST(LanguageString, LanguagesChangedAndWrittenSideBySide) {
  TLanguageString text;
  text.SetString(0, "base");
  constexpr int kThreads = 6, kRounds = 400;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread writes its own slot without a lock and nothing
  // moves the strings.
  std::vector<std::string> faults(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&text, &faults, t] {
      // Languages 10 to 15 leave the "base" text of language 0 untouched.
      const int32_t language = 10 + t;
      SetCurrentLanguageID(language);
      for (int round = 0; round < kRounds; ++round) {
        text.SetString(language, std::to_string(language) + ":" + std::to_string(round));
        const std::string seen = text.GetString();
        if (seen != std::to_string(language) + ":" + std::to_string(round)) faults[t] = seen;
        if (round % 16 == 0) (void)WriteAt(text, 129);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], "") << t;
  TLanguageString read;
  ReadAt(read, WriteAt(text, 129), 129);
  const std::vector<TIDString> elements = read.Elements();
  ASSERT_EQ(elements.size(), static_cast<size_t>(kThreads) + 1);
  // "base" was added before the threads began, so it stays first. The others follow in whatever
  // order the threads came, hence the check by each element's own ID, such as "12:399".
  EXPECT_EQ(elements[0].IDString, "base");
  for (size_t i = 1; i < elements.size(); ++i)
    EXPECT_EQ(elements[i].IDString,
              std::to_string(elements[i].ID) + ":" + std::to_string(kRounds - 1));
}

TEST(LanguageString, ACountBeyondTheStreamIsRefused) {
  TLanguageString read;
  // The first form claims 268,435,455 texts with four bytes left; the second claims one and ends
  // after its ID, before the length.
  EXPECT_THROW(ReadAt(read, Hex("FF FF FF 0F | 00 00 00 00"), 129), core::EReadError);
  EXPECT_THROW(ReadAt(read, Hex("01 00 00 00 | 00 00 00 00"), 129), core::EReadError);
}

TEST(ViewSelection, NamedSectionsOfTheThreeMainTablesWin) {
  core::TMemIniFile ini("");
  ini.WriteString("res", "ViewSelection", "A");
  ini.WriteString("Resource", "ViewSelection", "B");
  ini.WriteString("XYZ", "ViewSelection", "C");
  ini.WriteString("bkg", "ViewSelection", "D");
  ini.WriteString("Filter", "Mine", "E");
  // "res" is answered from the section "Resource" although a section "res" with "A" exists. XYZ
  // and bkg are read from sections of their own names, and JOB, having none, gives an empty text.
  EXPECT_EQ(GetTableViewSelection("res", ini), "B");
  EXPECT_EQ(GetTableViewSelection("XYZ", ini), "C");
  EXPECT_EQ(GetTableViewSelection("bkg", ini), "D");
  EXPECT_EQ(GetTableViewSelection("JOB", ini), "");
  EXPECT_EQ(GetSelectionForFilter("Mine", ini), "E");
  EXPECT_EQ(GetSelectionForFilter("Other", ini), "");
}

TEST(RecordLayerSettings, DefaultsWithoutACacheSection) {
  core::TMemIniFile ini("");
  const TRecordLayerSettings s = ReadRecordLayerSettings(ini, 45000.75);
  EXPECT_FALSE(s.SharedStructure);
  EXPECT_FALSE(s.FullySharedCache);
  EXPECT_EQ(s.DefaultCacheSize, -1);
  EXPECT_EQ(s.DefaultBoundedCacheSize, 16384);
  EXPECT_EQ(s.DefaultBatchSize, 64000);
  EXPECT_TRUE(s.SharedCacheSave);
  EXPECT_EQ(s.HistoryBitAlignedSize, 12);
  // The time of day is cut off: 45000.75 becomes 45000.
  EXPECT_DOUBLE_EQ(s.NowDate, 45000);
  // Must stop the test when it fails: with fewer than nine characters the subtraction below would
  // wrap around and substr would throw.
  ASSERT_GE(s.SharedPersistentCacheDir.size(), 9u);
  EXPECT_EQ(s.SharedPersistentCacheDir.substr(s.SharedPersistentCacheDir.size() - 9), "KVPCache/");
}

TEST(RecordLayerSettings, FullySharedCacheFollowsSharedStructure) {
  core::TMemIniFile ini("");
  ini.WriteBool("Cache", "SharedStructure", true);
  // With no key of its own, FullySharedCache takes the value of SharedStructure; the explicit
  // false below overrides that and leaves SharedStructure on.
  EXPECT_TRUE(ReadRecordLayerSettings(ini, 0).FullySharedCache);
  ini.WriteBool("Cache", "FullySharedCache", false);
  EXPECT_FALSE(ReadRecordLayerSettings(ini, 0).FullySharedCache);
  EXPECT_TRUE(ReadRecordLayerSettings(ini, 0).SharedStructure);
}

TEST(RecordLayerSettings, TidyKeepCountAndBoundedTables) {
  // The results fit 0.5 taken as a percentage of the excess over 4000: 1000 too many drops 5 and
  // keeps 4995, while 1 too many gives 4000.995, cut to 4000.
  EXPECT_EQ(TidyKeepCount(5000, 4000, 0.5f), 4995);
  EXPECT_EQ(TidyKeepCount(4000, 4000, 0.5f), 4000);
  EXPECT_EQ(TidyKeepCount(4001, 4000, 0.5f), 4000);
  EXPECT_TRUE(IsBoundedCacheTable("resbook"));
  EXPECT_FALSE(IsBoundedCacheTable("RES"));
}

}  // namespace
}  // namespace kov::schema
