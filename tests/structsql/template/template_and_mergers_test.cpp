// Configured queries filled from request parameters and merged into the
// request's query; Python's json module reads every filled text.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/json/json.h"
#include "core/text/string_list.h"
#include "platform/convert_error.h"
#include "structsql/errors/engine_exceptions.h"
#include "structsql/template/json_mergers.h"
#include "structsql/template/template_processor.h"
#include "support/run_command.h"

namespace kov::structsql {
namespace {

using core::Json;

// Each pair is one "name=value" line. The format shapes the name into the placeholder looked for
// in the query, and the value goes in its place: "{%s}" with "limit=25" looks for "{limit}" and
// puts 25 there. The processor is handed a pointer to the local list, so the list has to live
// until Process returns.
std::string FillTemplate(const std::string& format, const std::string& query,
                 const std::vector<std::string>& pairs) {
  core::TStringList replacements;
  for (const std::string& pair : pairs) replacements.Add(pair);
  TStructuredSQLTemplateProcessor processor;
  processor.SetFormat(format);
  processor.SetReplacements(&replacements);
  return processor.Process(query);
}

// What Python reads from the text, written back compactly.
std::string PythonReads(const std::string& text) {
  // ShellQuoted keeps the quotes of the JSON text away from the shell. With 2>&1 a parse error of
  // Python becomes part of the answer, so unreadable JSON shows up as a mismatch with its
  // traceback.
  return test_support::RunCommand(
      "/usr/bin/python3 -c 'import json,sys; print(json.dumps(json.loads(sys.argv[1]), "
      "separators=(\",\", \":\"), ensure_ascii=False))' " +
      test_support::ShellQuoted(text) + " 2>&1");
}

TEST(TemplateProcessorTest, PlaceholdersTakeTheirValuesAsDataOnly) {
  // Two rows need working out. With "PARAM" both pairs have the same placeholder, and the first,
  // x=true, takes both places, leaving none for y=1. With "<%-3.2s>" the precision cuts abcdef to
  // "ab" and the width pads it on the right to three characters, giving "<ab >".
  struct Case {
    const char* what;
    std::string format;
    std::string query;
    std::vector<std::string> pairs;
    std::string python;
  } cases[] = {
      {"a number, letter case ignored", "{%s}", R"({"limit": {LIMIT}, "v": "{Limit}"})",
       {"limit=25"}, R"({"limit":25,"v":"25"})"},
      {"a quote inside a string stays in the string", ":%s",
       R"({"filter": {"field": "RES_DESCR", "value": ":who"}})",
       {R"(who=x"}, "or": [{"table": "USR)"},
       R"({"filter":{"field":"RES_DESCR","value":"x\"}, \"or\": [{\"table\": \"USR"}})"},
      {"an empty value removes the placeholder", "$%s$", R"({"v": "a$gone$b"})", {"gone="},
       R"({"v":"ab"})"},
      {"a format without directive", "PARAM", R"({"a": PARAM, "b": "PARAM"})", {"x=true", "y=1"},
       R"({"a":true,"b":"true"})"},
      {"width and precision", "<%-3.2s>", R"({"v": "<ab >"})", {"abcdef=ok"}, R"({"v":"ok"})"},
  };
  for (const Case& c : cases) {
    // Python's print ends its output with a newline, which the expected texts leave out.
    EXPECT_EQ(PythonReads(FillTemplate(c.format, c.query, c.pairs)), c.python + "\n") << c.what;
  }
}

TEST(TemplateProcessorTest, RefusesBadFormatsAndValuesThatWouldChangeTheQuery) {
  // The query "{}" holds no placeholder, so these errors come from the format alone: two
  // directives, a number directive for a text name, and an argument index beyond the first.
  EXPECT_THROW(FillTemplate("%s%s", "{}", {"a=1"}), EConvertError);
  EXPECT_THROW(FillTemplate("%d", "{}", {"a=1"}), EConvertError);
  EXPECT_THROW(FillTemplate("%1:s", "{}", {"a=1"}), EConvertError);
  try {
    // Outside a string the value would become query text: put in as it stands, this one would
    // close the limit at 5 and add a "select" member of its own.
    FillTemplate("{%s}", R"({"limit": {n}})", {R"(n=5, "select": {"table": "USR"})"});
    ADD_FAILURE();
  } catch (const InvalidSQLQueryWrongFormat& e) {
    EXPECT_EQ(e.Message(), "The value of template parameter n is not a JSON number, true, false or null");
  }
}

TEST(JsonMergersTest, EachMergerSetsItsPart) {
  const Json a = Json{{"table", "RES"}, {"field", "RES_ID"}};
  const Json b = Json{{"table", "RES"}, {"field", "RES_DESCR"}};
  struct Case {
    const char* what;
    std::shared_ptr<ISqlMerger> merger;
    // The request's query, which Merge changes in place; "from" is the configured one.
    Json to;
    Json from;
    Json expected;
  } cases[] = {
      {"replace takes the configured part", std::make_shared<TSqlSortReplaceMerger>(),
       Json{{"sort", a}}, Json{{"sort", b}}, Json{{"sort", b}}},
      {"replace without a configured part removes it", std::make_shared<TSqlSelectionReplaceMerger>(),
       Json{{"select", a}, {"limit", 1}}, Json{{"filter", b}}, Json{{"limit", 1}}},
      {"default keeps the request's part", std::make_shared<TSqlGroupDefaultMerger>(),
       Json{{"group", a}}, Json{{"group", b}}, Json{{"group", a}}},
      {"default fills a missing part", std::make_shared<TSqlDateOptionsDefaultMerger>(),
       Json::object(), Json{{"dateOptions", b}}, Json{{"dateOptions", b}}},
      {"and combines two filters", std::make_shared<TSqlFilterAndMerger>(), Json{{"filter", a}},
       Json{{"filter", b}}, Json{{"filter", {{"and", Json::array({a, b})}}}}},
      {"and takes the configured filter", std::make_shared<TSqlFilterAndMerger>(), Json::object(),
       Json{{"filter", b}}, Json{{"filter", b}}},
      {"and keeps the request's filter alone", std::make_shared<TSqlFilterAndMerger>(),
       Json{{"filter", a}}, Json::object(), Json{{"filter", a}}},
      {"nothing for a source that is no object", std::make_shared<TSqlFilterReplaceMerger>(),
       Json{{"filter", a}}, Json::array(), Json{{"filter", a}}},
  };
  // Not const, since Merge writes into the row's own "to". In the "and" row the order counts too:
  // the request's filter a comes before the configured b.
  for (Case& c : cases) {
    c.merger->Merge(c.to, c.from);
    EXPECT_EQ(c.to, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace kov::structsql
