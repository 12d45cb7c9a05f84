/*
 * Checks how calculated-field script text is turned into the lines a parser sees: comments
 * dropped, conditions decided, references expanded and implied properties set aside. A fake
 * session supplies the database code, code values, table and field checks and replacements that
 * conditions and references ask for. Tests that need only the resulting lines go through one
 * joining helper; those about collected properties or open blocks drive the reader call by call.
 */
#include "database/scripts/calc_script_lines.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "script_lines.h"
#include "support/error_of.h"

namespace kov::database {
namespace {

class FakeSession : public ICalcScriptSession {
 public:
  std::string GetUnderlyingDBCode() override { return dbCode; }
  uint32_t ApplicationCodePage() override { return 1252; }
  std::string GetCodeValue(const std::string& Category, const std::string& Code) override {
    // The key is category, slash, code, so ?CDE_FLAG=Y passes through the entry "FFD/FLAG". A
    // missing entry gives an empty string, which is why ?CDE_OTHER=Y fails.
    const auto it = codes.find(Category + "/" + Code);
    return it == codes.end() ? std::string() : it->second;
  }
  bool HasTable(const std::string& Table) override { return Table == "RES"; }
  bool HasField(const std::string& Table, const std::string& Field) override {
    return Table == "RES" && Field == "RES_DESCR";
  }
  std::string StringOverride(const std::string& Key) override {
    // The key is upper-cased before the search, so entries of `overrides` must have upper-case
    // keys to be found; repl(k) then reaches K.
    const auto it = overrides.find(core::UpperAscii(Key));
    return it == overrides.end() ? std::string() : it->second;
  }

  std::string dbCode = "ORA";
  std::map<std::string, std::string> codes = {{"FFD/FLAG", "Y"}};
  std::map<std::string, std::string> overrides = {{"K", "val"}, {"TBL", "RES"}};
};

// Every line the reader hands over at the main level, joined by "|".
std::string ReadAll(const std::vector<std::string>& lines, FakeSession& session) {
  const core::TStringList list = testing::Lines(lines);
  TCalcScriptLineReader reader(list, session);
  std::string out, line;
  while (reader.ReadLine(true, line)) out += (out.empty() ? "" : "|") + line;
  return out;
}

TEST(CalcScriptReferences, ExpandOutPropertyString) {
  // An ordinary reference keeps the text around it, and an unknown one becomes empty. The built-in
  // names also drop the text before them, so "a REPL(UseCachedOwnLine)b" gives "Yb". A reference
  // without its closing bracket stays as written.
  const std::pair<const char*, const char*> cases[] = {
      {"plain text", "plain text"},
      {"x REPL(K) y", "x val y"},
      {"repl(k)repl(TBL)", "valRES"},
      {"REPL(MISSING)!", "!"},
      {"aREPL(USEONCOMMIT)", "Y"},
      {"a REPL(UseCachedOwnLine)b", "Yb"},
      {"x REPL(SupportsStreamVersion129)", "Y"},
      {"x REPL(supportsstreamversion256)", "N"},
      {"a REPL(K", "a REPL(K"},
      {"REPL(K) REPL(K", "val REPL(K"},
  };
  FakeSession session;
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(ExpandOutPropertyString(text, session), expected) << text;
  EXPECT_EQ(test_support::ErrorOf(
                [&] { ExpandOutPropertyString("REPL(SupportsStreamVersionX)", session); }),
            "'X' is not a valid integer value");
}

// In `read` a bar separates the lines handed over; in `lines` a leading bar starts the else
// branch.
struct ReaderCase {
  const char* what;
  std::vector<std::string> lines;
  const char* read;
};

TEST(CalcScriptLines, CommentsConditionsAndElseBranches) {
  // Inside a failed condition the reader still has to count nested ones. In the XYZ case with ORA
  // inside, the first bar and the first "/?" belong to the inner condition, so A, B and C are all
  // skipped, and only the second bar opens the outer else branch with E. A name the reader does
  // not know stands for itself, so ?X=X passes and ?X=Y fails.
  const ReaderCase cases[] = {
      {"comments and blank lines",
       {"// c", "/ x", "/* a", "b */ TABLE=RES", "/* one */", "/**/", "{", "", "  Calc = 1  ", "}"},
       "TABLE=RES|{|Calc = 1|}"},
      {"an unclosed comment ends the file", {"A", "/* open", "B"}, "A"},
      {"a condition on a name of its own", {"?X=X", "A", "/?", "?X=Y", "B", "/?"}, "A"},
      {"a condition line without '=' is skipped", {"?nothing", "A"}, "A"},
      {"a failed condition's else text is read",
       {"?DB_CODE=XYZ", "A", "| B", "C", "/?", "D"},
       "B|C|D"},
      {"conditions nested in a failed one are skipped whole",
       {"?DB_CODE=XYZ", "?DB_CODE=ORA", "A", "|", "B", "/?", "C", "|", "E", "/?", "F"},
       "E|F"},
      {"the else branch of a passed condition is skipped with its nesting",
       {"?DB_CODE=ORA", "A", "|", "?DB_CODE=ORA", "B", "/?", "C", "/?", "D"},
       "A|D"},
      {"computed names",
       {"?CDE_FLAG=Y",
        "1",
        "/?",
        "?CDE_OTHER=Y",
        "2",
        "/?",
        "?HASTABLE_RES=Y",
        "3",
        "/?",
        "?HASTABLE_JOB=N",
        "4",
        "/?",
        "?HASFIELD_RES.RES_DESCR=Y",
        "5",
        "/?",
        "?HASFIELD_RES=Y",
        "6",
        "/?",
        "?CODEPAGE=1252",
        "7",
        "/?"},
       "1|3|4|5|7"},
      {"references in conditions",
       {"?REPL(K)=VAL", "A", "/?", "?HASTABLE_REPL(TBL)=y", "B"},
       "A|B"},
  };
  for (const ReaderCase& c : cases) {
    FakeSession session;
    EXPECT_EQ(ReadAll(c.lines, session), c.read) << c.what;
  }
}

// Every value but the last is a pattern; the last is compared exactly.
TEST(CalcScriptLines, DatabaseCodeConditions) {
  // Case is ignored: ORACLE passes through the pattern ora*, while SQLSERVER fails because sql,
  // being last, must match whole.
  const std::pair<const char*, bool> cases[] = {
      {"ORA", true}, {"ORACLE", true}, {"SQL", true}, {"SQLSERVER", false}, {"DB2", false}};
  for (const auto& [code, passes] : cases) {
    FakeSession session;
    session.dbCode = code;
    EXPECT_EQ(ReadAll({"?DB_CODE=ora*, sql", "IN", "|", "OUT", "/?"}, session),
              passes ? "IN" : "OUT")
        << code;
  }
}

TEST(CalcScriptLines, ImpliedPropertiesAreCollected) {
  FakeSession session;
  const core::TStringList list = testing::Lines({"%Category = Costs", "FUNCTIONFIELD", "% Hidden=True"});
  TCalcScriptLineReader reader(list, session);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(true, line));
  EXPECT_EQ(line, "FUNCTIONFIELD");
  // This call finds no further line but still takes in the trailing % line, so the implied
  // properties are complete only once the end is reached.
  EXPECT_FALSE(reader.ReadLine(true, line));
  EXPECT_EQ(reader.ImpliedProperties(),
            (std::vector<std::string>{"Category = Costs", "Hidden=True"}));
}

TEST(CalcScriptLines, TheEndClosesOpenBlocks) {
  FakeSession session;
  const core::TStringList list = testing::Lines({"TABLE=RES", "{", "FUNCTIONFIELD", "{"});
  TCalcScriptLineReader reader(list, session);
  std::string line;
  for (const char* expected : {"TABLE=RES", "{", "FUNCTIONFIELD", "{"}) {
    ASSERT_TRUE(reader.ReadLine(false, line));
    EXPECT_EQ(line, expected);
  }
  // Below the main level the end of the text is reported as a closing brace, one for each call, so
  // a parser inside two unclosed blocks can leave both normally. At the main level the end is a
  // plain false.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(reader.ReadLine(false, line));
    EXPECT_EQ(line, "}");
  }
  EXPECT_FALSE(reader.ReadLine(true, line));
}

}  // namespace
}  // namespace kov::database
