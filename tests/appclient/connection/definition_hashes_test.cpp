/*
 * Checks that CachedDefinitionHash calls the function it is given only for a form not yet kept
 * under the current structure version, and otherwise answers with the hash kept earlier.
 * KeptOrComputedHash counts those calls. The tests offer a different value at each lookup of a
 * form, so the number that comes back tells which lookup worked it out.
 */
#include "appclient/connection/definition_hashes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/stream/stream_version.h"

namespace {

using kov::appclient::CachedDefinitionHash;

// Forms of this test run's own: hashes kept by other tests of the process,
// or by an earlier repeat of this one, never answer for them.
class DefinitionHashesTest : public ::testing::Test {
 protected:
  std::string HashTestForm(const std::string& text) const { return prefix_ + text; }

 private:
  // Goes up with each fixture object: in the second one, "table A" becomes
  // "definition_hashes_test:2:table A".
  static inline std::atomic<int> runs_{0};
  const std::string prefix_ = "definition_hashes_test:" + std::to_string(++runs_) + ":";
};

// The value comes back only if the function runs; a kept hash leaves both value and computed
// unused.
int32_t KeptOrComputedHash(const std::string& form, int32_t value, int& computed) {
  return CachedDefinitionHash(form, [&] {
    ++computed;
    return value;
  });
}

TEST_F(DefinitionHashesTest, BytesSeenBeforeAnswerTheKeptHash) {
  int computed = 0;
  EXPECT_EQ(KeptOrComputedHash(HashTestForm("table A"), 11, computed), 11);
  // 99 would come back if the form were worked out a second time.
  EXPECT_EQ(KeptOrComputedHash(HashTestForm("table A"), 99, computed), 11);
  EXPECT_EQ(computed, 1);
}

TEST_F(DefinitionHashesTest, OtherBytesAreWorkedOut) {
  struct Case {
    const char* name;
    std::string first;
    std::string second;
  };
  // Long forms, as a schema's definitions are: ones that differ in a single
  // byte anywhere are told apart.
  const std::string longForm = HashTestForm("table L" + std::string(5000, 'x'));
  // All the positions used fall in the run of x, so the y is a real change and the length stays
  // the same.
  const auto changedAt = [&longForm](size_t at) {
    std::string changed = longForm;
    changed[at] = 'y';
    return changed;
  };
  // The digits added to longForm keep the cases from meeting each other's kept hashes. Strings
  // with a zero byte are given their length, since without it they would end at that byte.
  const std::vector<Case> cases = {
      {"same length, last byte differs", HashTestForm("table B1"), HashTestForm("table B2")},
      {"long, one byte differs in the middle", longForm, changedAt(2500)},
      {"long, one byte differs near the start", longForm + "1", changedAt(70) + "1"},
      {"long, one byte differs near the end", longForm + "2",
       changedAt(longForm.size() - 70) + "2"},
      {"long, one a prefix of the other", longForm + "3", longForm + "3 "},
      {"one a prefix of the other", HashTestForm("table C"), HashTestForm("table C ")},
      {"differs in a zero byte", HashTestForm(std::string("D\0x", 3)),
       HashTestForm(std::string("D\0y", 3))},
      {"one a zero byte longer", HashTestForm("table F"),
       HashTestForm(std::string("table F\0", 8))},
      {"long, one a zero byte longer", longForm + "4", longForm + std::string("4\0", 2)},
      {"long, last byte differs", longForm + "5x", longForm + "5y"},
      {"long, the two last eight bytes swapped", longForm + "6AAAAAAAABBBBBBBB",
       longForm + "6BBBBBBBBAAAAAAAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int computed = 0;
    EXPECT_EQ(KeptOrComputedHash(c.first, 1, computed), 1);
    EXPECT_EQ(KeptOrComputedHash(c.second, 2, computed), 2);
    // Looking up the first form again shows that the second did not replace it: 1 returns, not 3.
    EXPECT_EQ(KeptOrComputedHash(c.first, 3, computed), 1);
    EXPECT_EQ(computed, 2);
  }
}

TEST_F(DefinitionHashesTest, AnotherStructureVersionIsWorkedOutAgain) {
  const int32_t version = kov::core::StreamStructureVersion();
  int computed = 0;
  EXPECT_EQ(KeptOrComputedHash(HashTestForm("table E"), 5, computed), 5);
  // The version is part of what a hash is kept under, so the same bytes count as new here.
  kov::core::SetStreamStructureVersion(version - 1);
  EXPECT_EQ(KeptOrComputedHash(HashTestForm("table E"), 6, computed), 6);
  kov::core::SetStreamStructureVersion(version);
  // The hash of the first version was kept beside the other one, so 5 returns and the count stays
  // at 2.
  EXPECT_EQ(KeptOrComputedHash(HashTestForm("table E"), 7, computed), 5);
  EXPECT_EQ(computed, 2);
}

// Logons side by side look up the same forms: each thread gets each form's
// own hash, never another form's.
TEST_F(DefinitionHashesTest, ThreadsLookingUpTheSameFormsGetTheirOwnHashes) {
  std::vector<std::string> forms;
  for (int i = 0; i < 16; ++i) forms.push_back(HashTestForm("shared table " + std::to_string(i)));
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // Form i must give 100 + i, for example 103 for form 3, so a hash that belongs to another
      // form shows up at once.
      for (int round = 0; round < 200; ++round)
        for (size_t i = 0; i < forms.size(); ++i)
          if (CachedDefinitionHash(forms[i], [i] { return static_cast<int32_t>(100 + i); }) !=
              static_cast<int32_t>(100 + i))
            wrong = true;
    });
  // The threads use the locals above by reference, so they must end before the result is read.
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(wrong);
}

}  // namespace
