// Error texts translated through the pattern dictionary of the table KVA,
// read through the stand-in server in process and over TCP, and the
// validator registry's priority order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/entity_demo_fixture.h"
#include "entity/validation/exception_validation.h"

namespace kov::entity::testing {
namespace {

// The process's registry and dictionary are made fresh for each test and
// released after it.
class ExceptionValidationTest : public RestoringEntityDemoTest {
 protected:
  ExceptionValidationTest() { releaseExceptionValidation(); }
  ~ExceptionValidationTest() override { releaseExceptionValidation(); }

  static std::string Translate(const std::string& text) {
    std::string translated;
    getExValidationRegistry()->runValidations(text, translated, "Default message");
    return translated;
  }
};

TEST_P(ExceptionValidationTest, AKvaRowTranslatesAnErrorTextAndTheLowestIdWins) {
  // The higher id is written first: the dictionary's order is KVA_ID's.
  Sqlite3Write(
      "INSERT INTO KVA (KVA_ID, KVA_PATTERN, KVA_TRANSLATION, KVA_CASESENSITIVE, KVA_ANYSTRING, "
      "KVA_ANYCHAR, KVA_ESCAPECHAR) VALUES "
      "(20, '%deadlock%', 'Later row', 1, '%', '_', '\\'), "
      "(10, '%deadlock%', 'Please try again', 1, '%', '_', '\\'), "
      "(15, '%UNIQUE constraint%', 'That name is taken', 0, '%', '_', '\\'), "
      "(30, '%anything%', 'After the bad row', 0, '%', '', '\\'), "
      "(40, '%later%', 'Never loaded', 0, '%', '_', '\\')");
  LogOn("Administrator", kAdminPassword);
  LogCapture log;
  EXPECT_EQ(Translate("SQLITE: deadlock detected"), "Please try again");
  // Case sensitivity off: the word's letters may differ in case.
  EXPECT_EQ(Translate("unique Constraint failed: RES.RES_DESCR"), "That name is taken");
  // Case sensitivity on: they may not.
  EXPECT_EQ(Translate("DEADLOCK"), "Default message");
  // The row without an any-char character ended the load.
  EXPECT_EQ(Translate("a later text"), "Default message");
  EXPECT_EQ(getPatternDictionary()->getCount(), 3);
  int errors = 0;
  for (const auto& line : log.lines)
    errors += line.level == TEntityLogLevel::Error &&
              line.text.rfind(R"(Exception in unit "ExceptionValidation" procedure "loadFromRepository": )", 0) == 0;
  EXPECT_EQ(errors, 1);
}

INSTANTIATE_TEST_SUITE_P(Transports, ExceptionValidationTest,
                         ::testing::Values(Transport::InProcess, Transport::Tcp));

// A validator that recognises texts containing its word.
class WordValidator : public IExceptionValidator {
 public:
  WordValidator(std::string word, std::string answer, std::vector<std::string>& asked)
      : word_(std::move(word)), answer_(std::move(answer)), asked_(asked) {}
  bool validate(const std::string& text, std::string& translated) override {
    asked_.push_back(answer_);
    if (text.find(word_) == std::string::npos) return false;
    translated = answer_;
    return true;
  }

 private:
  std::string word_, answer_;
  std::vector<std::string>& asked_;
};

TEST(ExceptionValidationRegistryTest, TheHighestPriorityIsAskedFirstAndTheLatestAmongEquals) {
  std::vector<std::string> asked;
  TExceptionValidationRegistryImpl registry;
  auto low = std::make_shared<WordValidator>("x", "low", asked);
  auto high = std::make_shared<WordValidator>("x", "high", asked);
  auto highLater = std::make_shared<WordValidator>("y", "high later", asked);
  registry.registerValidator(high, 10);
  registry.registerValidator(low, 0);
  registry.registerValidator(highLater, 10);
  std::string translated;
  registry.runValidations("x", translated, "none");
  EXPECT_EQ(translated, "high");
  EXPECT_EQ(asked, (std::vector<std::string>{"high later", "high"}));
  registry.unregisterValidator(high);
  registry.runValidations("x", translated, "none");
  EXPECT_EQ(translated, "low");
  registry.unregisterAllValidators();
  registry.runValidations("x", translated, "none");
  EXPECT_EQ(translated, "none");
}

TEST(ExceptionValidationRegistryTest, ADictionaryIndexOutsideItRaises) {
  TExceptionPatternDictionaryImpl dictionary;
  dictionary.addElement("a%", "A", false, u'%', u'_', u'\\');
  EXPECT_EQ(dictionary.getTranslation(0), "A");
  EXPECT_THROW(dictionary.getPattern(1), ERangeError);
  EXPECT_THROW(dictionary.getPattern(-1), ERangeError);
  int32_t index = -1;
  EXPECT_TRUE(dictionary.patternMatch("Apple", index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(dictionary.patternMatch("pear", index));
}

}  // namespace
}  // namespace kov::entity::testing
