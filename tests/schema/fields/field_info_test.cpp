// Column descriptions: detail columns, numeric formatting, sizes, query
// columns and the field list's lookups.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "containers/handlers.h"
#include "containers/trees/balanced_tree.h"
#include "core/locale/code_pages.h"
#include "core/locale/locale_info.h"
#include "schema/fields/field_info.h"
#include "schema/fields/field_info_list.h"
#include "schema/fields/table_field_info.h"

namespace kov::schema {
namespace {

// In each detail case the expected master is the three characters before the last three, in the
// name's own letter case. BKG_RES_ID gives RES, and BKG_JOB_ID_X gives B_I, taken from positions 7
// to 9 of its 12 characters.
TEST(FieldInfo, DetailColumnsAndTheirMasterTable) {
  struct Case {
    const char* name;
    bool detail;
    const char* master;
  };
  const Case cases[] = {{"RES_ID", false, ""},       {"BKG_RES_ID", true, "RES"},
                        {"bkg_res_id", true, "res"}, {"ABCDEFG", false, ""},
                        {"X_'_ID'ABC", false, ""},   {"BKG_JOB_ID_X", true, "B_I"}};
  for (const Case& c : cases) {
    TFieldInfo field;
    field.SetFieldName(c.name);
    EXPECT_EQ(field.IsDetailField(), c.detail) << c.name;
    if (c.detail) {
      EXPECT_EQ(field.MasterTable(), c.master) << c.name;
    } else {
      // A column that is no detail field must throw here. ADD_FAILURE records the missing
      // exception without leaving the test, so the remaining cases still run.
      try {
        field.MasterTable();
        ADD_FAILURE() << c.name;
      } catch (const kov::Exception& e) {
        EXPECT_STREQ(e.what(), "Master table doesn't exist- field is not a detail field");
      }
    }
  }
}

TEST(FieldInfo, NumericFormattingFromTheTypeOrSet) {
  TFieldInfo text;
  // A string type offers no numeric format: the resolved and the raw ID are both -1, and the name
  // reads "Undefined".
  text.SetFieldType(core::ftString);
  EXPECT_EQ(text.getNumericFormattingID(), -1);
  EXPECT_EQ(text.NumericFormattingIDRaw(), -1);
  EXPECT_EQ(text.getNumericFormatting(), "Undefined");

  // No format is set here, so ID 1 and the zero digits are derived from the large integer type.
  TFieldInfo large;
  large.SetFieldType(core::ftLargeint);
  EXPECT_EQ(large.getNumericFormattingID(), 1);
  EXPECT_EQ(large.getDecimalDigits(), 0);

  TFieldInfo percent;
  percent.SetFieldType(core::ftInteger);
  // A format set by name wins over the one the integer type would suggest: the ID becomes 4 and
  // the digits come from the locale.
  percent.setNumericFormatting("Percentage");
  EXPECT_EQ(percent.getNumericFormattingID(), 4);
  EXPECT_EQ(percent.getDecimalDigits(), core::CurrentLocale::GetDecimalPlaces());

  TFieldInfo lower;
  // Format names are matched with their case. The lower-case spelling is not recognised, which
  // leaves the raw ID at -1 without raising an exception.
  lower.setNumericFormatting("integer");
  EXPECT_EQ(lower.NumericFormattingIDRaw(), -1);
  TFieldInfo money;
  // Currency takes its digits from the locale's currency setting, which is separate from the
  // decimal places that percentages and floats use.
  money.SetFieldType(core::ftCurrency);
  EXPECT_EQ(money.getNumericFormatting(), "Currency");
  EXPECT_EQ(money.getDecimalDigits(), core::CurrentLocale::GetCurrencyDecimalPlaces());
}

TEST(FieldInfo, SizesFollowTheCharacterCount) {
  TTableFieldInfo wide;
  wide.SetFieldType(core::ftWideString);
  // Until a character limit is set, the data size of a wide column is its plain size, 100. A limit
  // of 30 characters at two bytes each then makes it 60, while GetSize keeps the 100 that was set.
  wide.SetSize(100);
  EXPECT_EQ(wide.GetDataSize(), 100);
  wide.SetCharSetMaxSizeChars(30);
  EXPECT_EQ(wide.GetDataSize(), 60);
  EXPECT_EQ(wide.GetSize(), 100);

  TTableFieldInfo narrow;
  narrow.SetFieldType(core::ftString);
  narrow.SetSize(100);
  // For an 8-bit string the limit changes GetSize itself: 10 characters times the larger byte
  // count per character of the two code pages. The expected value is computed because it depends
  // on the code pages in use; with one byte per character it is 10, with four it is 40.
  narrow.SetCharSetMaxSizeChars(10);
  const int32_t perChar = std::max(core::MBPC(core::APPCP()), core::MBPC(core::StoredCP()));
  EXPECT_EQ(narrow.GetSize(), 10 * perChar);
}

TEST(FieldInfo, HiddenColumnLosesItsReadRight) {
  TFieldInfo field;
  // 14 is binary 1110, so hiding the base column leaves the lowest right off and the next three
  // on. The stored column below keeps 511, all nine low bits, because hiding does not reduce its
  // rights.
  field.SetHidden(true);
  EXPECT_EQ(field.GetFieldSecurity().Bits(), 14);
  TTableFieldInfo stored;
  stored.SetHidden(true);
  EXPECT_EQ(stored.GetFieldSecurity().Bits(), 511);
}

TEST(FieldInfo, DescriptionBracketsAreRepaired) {
  TFieldInfo field;
  // The setter adds the missing closing bracket, so the text read back is one character longer
  // than the text given.
  field.SetFieldDescription("Cost (net");
  EXPECT_EQ(field.GetFieldDescription(), "Cost (net)");
}

TEST(FieldInfo, NumericFormatWorkedOutByManyThreads) {
  // The field is shared and its digits have not been asked for yet, so the first derivation of the
  // format from the type can happen in several threads at once. Each of them must see the finished
  // result.
  TFieldInfo field;
  field.SetFieldType(core::ftFloat);
  std::vector<std::thread> threads;
  std::vector<int32_t> seen(8);
  // The index is captured by value because the loop goes on changing it while threads start. Each
  // thread writes its own element of seen, so the writes need no lock.
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = field.getDecimalDigits(); });
  // All threads must be joined before seen is read, and before seen and field, which they use by
  // reference, go out of scope.
  for (auto& t : threads) t.join();
  for (int32_t digits : seen) EXPECT_EQ(digits, core::CurrentLocale::GetDecimalPlaces());
}

TEST(QueryFieldInfo, WithoutAStoredColumnItAnswersLikeTheBase) {
  TQueryFieldInfo query;
  // The error text starts out filled, so finding it empty afterwards shows that the check clears
  // it rather than leaving it untouched.
  std::string error = "x";
  EXPECT_TRUE(query.FieldDataEligable(nullptr, core::TSecurity{core::scUpdate}, error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(query.GetMandatory());
  EXPECT_EQ(query.GetDefaultValue(), "");
  EXPECT_EQ(query.GetMultiValueTable(), "");
  EXPECT_EQ(query.GetCharSetMaxSizeChars(), 0);

  TTableFieldInfo stored;
  stored.SetMandatory(true);
  stored.SetRawDefaultValue("=X");
  stored.SetCharSetMaxSizeChars(9);
  // The query column keeps the address of the stored column and from here on answers from it. The
  // default comes back as the raw "=X": no evaluator is registered in this test, and none is
  // needed on this path.
  query.SetTableFieldInfo(&stored);
  EXPECT_TRUE(query.GetMandatory());
  EXPECT_EQ(query.GetDefaultValue(), "=X");
  EXPECT_EQ(query.GetCharSetMaxSizeChars(), 9);
}

TEST(TableFieldInfo, DefaultValueNeedsTheRegisteredEvaluator) {
  TTableFieldInfo field;
  // Without a registered evaluator a stored column cannot answer for its default value. This
  // expects that no earlier test has left one registered.
  EXPECT_THROW(field.GetDefaultValue(), kov::EAbstractError);
  struct Fixed : IFieldDefaultsEvaluator {
    std::string GetDefaultValue(TTableFieldInfo& f) override { return "of " + f.FieldName(); }
  } fixed;
  // The evaluator is registered for the whole program, not for this field, and receives the field
  // it is asked about. That is how the answer can contain the name F.
  SetFieldDefaultsEvaluator(&fixed);
  field.SetFieldName("F");
  EXPECT_EQ(field.GetDefaultValue(), "of F");
  // The registration holds the address of a local object, so it has to be withdrawn before this
  // test returns.
  SetFieldDefaultsEvaluator(nullptr);
}

// ---------------------------------------------------------------- the list

class FieldListTest : public ::testing::Test {
 protected:
  // Fills the list with three elements at positions 0 to 2. The last two share a name ignoring
  // case but differ in their descriptions, so lookups by name meet a duplicate and lookups by
  // description do not.
  void SetUp() override {
    for (auto [name, description] :
         {std::pair{"RES_ID", "Identifier"}, {"RES_DESCR", "Name"}, {"res_descr", "Other"}}) {
      auto field = std::make_unique<TFieldInfo>();
      field->SetFieldName(name);
      field->SetFieldDescription(description);
      // The list gets a plain pointer while ownership goes to the vector. Moving the unique_ptr
      // does not move the element, so the pointer stays valid.
      list.Add(field.get());
      fields.push_back(std::move(field));
    }
  }
  // Owns the elements the list points to. Being declared first, it is destroyed after the list.
  std::vector<std::unique_ptr<TFieldInfo>> fields;
  TFieldInfoList list;
};

TEST_F(FieldListTest, NameLookupsIgnoreCaseAndKeepTheFirst) {
  // The same lookup runs before and after the index is built, so the scan and the index must both
  // choose the second element over the third.
  EXPECT_EQ(list.GetFieldInfo("res_DESCR"), fields[1].get());
  list.IndexNames();
  EXPECT_EQ(list.GetFieldInfo("res_DESCR"), fields[1].get());
  EXPECT_EQ(list.IndexOf(fields[2].get()), 1);  // same name as the second
  EXPECT_EQ(list.GetFieldInfo("nothing"), nullptr);
  try {
    // The third argument turns a miss into an exception carrying the name asked for; without it a
    // miss gives nullptr.
    list.GetFieldInfo("nothing", false, true);
    FAIL();
  } catch (const kov::Exception& e) {
    EXPECT_STREQ(e.what(), "Field Doesn't exist nothing");
  }
  try {
    // The name index can be built once per list; a second request throws.
    list.IndexNames();
    FAIL();
  } catch (const kov::Exception& e) {
    EXPECT_STREQ(e.what(), "Double Index Names");
  }
}

TEST_F(FieldListTest, DescriptionLookupWithAndWithoutItsIndex) {
  // Without the description index, a name also answers.
  EXPECT_EQ(list.GetFieldInfo("RES_ID", true), fields[0].get());
  EXPECT_EQ(list.GetFieldInfo("name", true), fields[1].get());
  list.IndexDescriptions();
  // Once descriptions have their index, names no longer answer a description lookup, so the key
  // that was found above now gives nothing.
  EXPECT_EQ(list.GetFieldInfo("RES_ID", true), nullptr);
  EXPECT_EQ(list.GetFieldInfo("NAME", true), fields[1].get());
  EXPECT_THROW(list.IndexDescriptions(), kov::Exception);
}

TEST_F(FieldListTest, IndexesAreSnapshots) {
  list.IndexNames();
  TFieldInfo late;
  late.SetFieldName("LATE");
  list.Add(&late);
  // Add does not update an index that exists already, so the lookup by name misses the new
  // element. IndexOf and Remove still find it at 3, after the three elements from SetUp.
  EXPECT_EQ(list.GetFieldInfo("LATE"), nullptr);
  EXPECT_EQ(list.IndexOf(&late), 3);
  EXPECT_EQ(list.Remove(&late), 3);
  EXPECT_EQ(list.Remove(&late), -1);
}

// Builds a list from the names, indexes it, and compares each lookup with a plain front-to-back
// scan over the same elements.
void ExpectLookupsAgreeWithAScan(const std::vector<std::string>& names,
                                 const std::string& longName) {
  std::vector<std::unique_ptr<TFieldInfo>> fields;
  TFieldInfoList list;
  for (size_t i = 0; i < names.size(); ++i) {
    auto field = std::make_unique<TFieldInfo>();
    field->SetFieldName(names[i]);
    // Descriptions are the names in reverse order, so the two indexes hold the same texts at
    // different positions and a mix-up of the two would show.
    field->SetFieldDescription(names[names.size() - 1 - i]);
    list.Add(field.get());
    fields.push_back(std::move(field));
  }
  // It goes in last, so positions in the list and in the vector stay equal, as the IndexOf check
  // below requires.
  list.Add(nullptr);  // a gap the index passes over
  auto scan = [&](const std::string& key, bool byDescription) -> TFieldInfo* {
    for (const auto& field : fields) {
      const std::string own = byDescription ? field->GetFieldDescription() : field->FieldName();
      if (containers::CompareUtf16OrdinalNoCase(own, key) == 0) return field.get();
    }
    return nullptr;
  };
  // Both indexes are built after the last Add, since neither would pick up later elements.
  list.IndexNames();
  list.IndexDescriptions();
  std::vector<std::string> keys = names;
  // The last two keys are absent from an ASCII list only; in the full list they equal the accented
  // names in another case. RES_I and ZETA_ lie close to existing names, so matching a mere prefix
  // would be noticed.
  for (const char* absent : {"RES_I", "RES_IDXX", "ZETA_", "\xC3\xA9", "zz", "0", "r\xC3\xA9S",
                             "\xC3\xA9T\xC3\xA9"})
    keys.emplace_back(absent);
  keys.push_back(std::string(70, 'l') + "_NAME");  // the long name in another case
  // Equals the name of 64 lower-case letters ignoring case. The key after it is one character
  // longer than the long name and must miss.
  keys.push_back(std::string(64, 'K'));
  keys.push_back(longName + "x");
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(list.GetFieldInfo(key), scan(key, false));
    EXPECT_EQ(list.GetFieldInfo(key, true), scan(key, true));
  }
  // An element whose name an earlier one shares answers that one's place.
  for (const auto& field : fields) {
    // The scan cannot come back empty here, since the element matches at least itself. The
    // position is then found by address, not by name.
    TFieldInfo* first = scan(field->FieldName(), false);
    const auto place = std::find_if(fields.begin(), fields.end(),
                                    [first](const auto& f) { return f.get() == first; });
    EXPECT_EQ(list.IndexOf(field.get()), static_cast<int32_t>(place - fields.begin()));
  }
}

// Every name and description of a list with names that differ only in
// case, share a prefix, run past the short-string size or are not ASCII
// is found through its index as a scan of the list in order finds it: the
// first element equal ignoring case, nothing for a key no element has. A
// list of ASCII names alone (whose index compares folded bytes) is asked
// for keys that are not ASCII and keys longer than the folding's room too.
TEST(FieldListIndex, LookupsAgreeWithAScanInOrder) {
  // 75 characters: 70 letters and the five of "_name".
  const std::string longName = std::string(70, 'L') + "_name";
  const std::vector<std::string> all = {"RES_ID",
                                        "res_id",
                                        "RES_IDX",
                                        "RES",
                                        "",
                                        "A_VERY_LONG_COLUMN_NAME_OF_MANY_BYTES",
                                        "a_very_long_column_name_of_many_bytes",
                                        "Zeta",
                                        "ZETA_2",
                                        "\xC3\xA9t\xC3\xA9",
                                        "\xC3\x89T\xC3\x89",
                                        "_under",
                                        "0digits",
                                        "mIxEd",
                                        "MiXeD",
                                        "r\xC3\xA9s",
                                        std::string(64, 'k'),
                                        longName};
  std::vector<std::string> ascii;
  // Keeps the names in which no byte has its high bit set. The three accented ones drop out, which
  // leaves 15 of the 18 in the same order; the empty name stays.
  for (const std::string& name : all)
    if (std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; }))
      ascii.push_back(name);
  {
    // The enclosing block ends this trace before the second run, so a failure there carries its
    // own label alone.
    SCOPED_TRACE("all names");
    ExpectLookupsAgreeWithAScan(all, longName);
  }
  SCOPED_TRACE("ASCII names");
  ExpectLookupsAgreeWithAScan(ascii, longName);
}

// Lists that come in order, or seem to by their raw bytes but not ignoring
// case ("_" sorts after "Z" and before "a"), or have a key twice at the
// end: every name finds the first element it names, as a scan does.
TEST(FieldListIndex, ListsInOrderOrSeemingSo) {
  // In {"_x", "a"} the raw bytes ascend, 0x5F before 0x61, but with the letter folded to "A",
  // 0x41, the second name belongs first. In {"A", "B", "b"} the key "b" must give the element at
  // position 1, not the one at 2.
  const std::vector<std::vector<std::string>> lists = {
      {"A_ID", "B_ID", "C_ID"},
      {"a_id", "B_ID", "c_id"},
      {"_x", "a"},
      {"Z", "_"},
      {"A", "B", "b"},
      {"b", "B", "a"},
      {"B", "A"},
      {"z", "\xC3\xA9", "\xC3\x89"},
      // Out of order, all ASCII: keys that differ only in case, share a
      // prefix, are empty, or hold digits and "_" around the letters.
      {"RES_ID", "res_id", "RES_IDX", "RES", "", "Zeta", "ZETA_2", "_under", "0digits", "mIxEd",
       "MiXeD", "zeta"},
      {"ONE"},
      {}};
  for (const auto& names : lists) {
    std::vector<std::unique_ptr<TFieldInfo>> fields;
    TFieldInfoList list;
    std::string trace;
    for (const std::string& name : names) {
      auto field = std::make_unique<TFieldInfo>();
      field->SetFieldName(name);
      list.Add(field.get());
      fields.push_back(std::move(field));
      trace += name + " ";
    }
    SCOPED_TRACE(trace);
    list.IndexNames();
    std::vector<std::string> keys = {"_", "_X", "A", "b", "\xC3\xA9", "c_ID", "none", ""};
    for (const std::string& key : keys) {
      SCOPED_TRACE(key);
      // Stays null when no name matches, as for any key in the empty list, and the lookup must
      // then give null too.
      TFieldInfo* first = nullptr;
      for (const auto& field : fields)
        if (containers::CompareUtf16OrdinalNoCase(field->FieldName(), key) == 0) {
          first = field.get();
          break;
        }
      EXPECT_EQ(list.GetFieldInfo(key), first);
    }
  }
}

// The name index answers as a balanced tree keyed by the same comparison
// does, over random names built from pieces that test the comparison's
// edges: letters whose case forms differ in length or have no one-to-one
// counterpart, bytes that are not UTF-8, surrogate and 4-byte sequences, a
// NUL; keys shared ignoring case keep the first position, as in the tree.
TEST(FieldListIndex, NameLookupsAgreeWithATreeOverRandomBytes) {
  using Tree =
      containers::GBalancedTree<int32_t, std::string, containers::TCaseIndependentStringHandler>;
  // The last piece is built by count, because a string made from the literal "\0" would stop at
  // the NUL and be empty.
  const std::vector<std::string> pieces = {"a",
                                           "A",
                                           "\xC3\x9F",
                                           "SS",
                                           "ss",
                                           "\xC5\xBF",
                                           "S",
                                           "s",
                                           "\xE2\x84\xAA",
                                           "k",
                                           "K",
                                           "\xFF",
                                           "\xFE",
                                           "\xC3",
                                           "\xCE\xA3",
                                           "\xCF\x83",
                                           "\xCF\x82",
                                           "\xF0\x9F\x98\x80",
                                           "\xED\xA0\x80",
                                           std::string(1, '\0')};
  // The fixed seed makes every run draw the same names and keys, so a failing round can be
  // repeated.
  std::mt19937 random(7);
  auto someText = [&] {
    std::string text;
    // Joins zero to three pieces. About a quarter of the texts are empty, and short texts from so
    // few pieces often coincide, which gives the duplicates the test needs.
    for (auto n = random() % 4; n > 0; --n) text += pieces[random() % pieces.size()];
    return text;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<std::unique_ptr<TFieldInfo>> fields;
    TFieldInfoList list;
    Tree tree;
    for (int32_t i = 0, n = static_cast<int32_t>(random() % 40); i < n; ++i) {
      auto field = std::make_unique<TFieldInfo>();
      field->SetFieldName(someText());
      // The tree stores the element's position as its value, so a hit leads back to the element in
      // the vector.
      tree.Insert(field->FieldName(), i, false);
      list.Add(field.get());
      fields.push_back(std::move(field));
    }
    list.IndexNames();
    for (int lookup = 0; lookup < 60; ++lookup) {
      const std::string key = someText();
      int32_t position = -1;
      // Get fills in position before the subscript reads it; on a miss the subscript is not
      // evaluated, so the -1 is not used as an index.
      TFieldInfo* wanted = tree.Get(key, position, containers::geEqualOnly)
                               ? fields[static_cast<size_t>(position)].get()
                               : nullptr;
      ASSERT_EQ(list.GetFieldInfo(key), wanted) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace kov::schema
