/*
 * Checks the helpers that prepare text, paths, file names, dates and script URLs for pages. The
 * first tests call plain functions with fixed input. The later ones depend on what is current at
 * the time of the call: the server globals decide the script URLs, and the web session decides
 * where a message or a help script is kept. Those tests therefore set up globals or sessions in a
 * scope, and the order of their calls matters.
 */
#include "webctl/script_helpers/script_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "server/logon/user_session.h"
#include "server/sessions/iw_application.h"
#include "server/settings/server_globals.h"
#include "server/web/temp_files.h"
#include "support/temp_folder.h"
#include "web/frame.h"

namespace kov::webctl {
namespace {

// Turns the list into a vector, which the test macros can compare and print.
std::vector<std::string> HelperFields(const core::TStringList& list) { return list.ToStringArray(); }

TEST(ScriptHelpers, CommaNumberGroupsFromTheRight) {
  // Groups of three are cut from the right: 1234567 becomes 1, 234 and 567. A length that divides
  // by three, such as 123456, must get no comma in front.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"123", "123"}, {"1234", "1,234"}, {"123456", "123,456"}, {"1234567", "1,234,567"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(GetCommaNumber(in), out) << in;
}

// Every quoting routine is the one literal escaper: a quote, a backslash,
// a line end or a script end tag can end neither the literal nor the script.
TEST(ScriptHelpers, QuotingEscapesWhatWouldEndALiteralOrTheScript) {
  // GetJSString adds the surrounding quotes itself; the other routines return only the inside of a
  // literal.
  EXPECT_EQ(GetJSString("it's"), "'it\\'s'");
  EXPECT_EQ(CheckAllQuotesJSChar("\\\""), "\\\\\\\"");
  EXPECT_EQ(CheckQuotedJSChar("a\"b"), "a\\\"b");
  const std::string hostile = "a\\b'c\"d\r\ne</script>";
  for (const std::string& escaped :
       {TextToJSStringLiteral(hostile), CheckQuotedJSChar(hostile), CheckAllQuotesJSChar(hostile)}) {
    EXPECT_EQ(escaped.find('\r'), std::string::npos);
    EXPECT_EQ(escaped.find('\n'), std::string::npos);
    EXPECT_EQ(escaped.find("</"), std::string::npos);
    // The backslash must be doubled as well, or it would join with the character after it into an
    // escape.
    EXPECT_NE(escaped.find("a\\\\b"), std::string::npos) << escaped;
  }
  // This one prepares text for HTML, so it uses entities and not backslashes.
  EXPECT_EQ(GetGridString("<b>"), "&lt;b&gt;");
}

TEST(ScriptHelpers, SpacePlaceholderGoesBothWays) {
  // Each blank is replaced on its own, so two in a row give two placeholders and decoding restores
  // both.
  EXPECT_EQ(EncodeSpace("a b  c"), "a_space_b_space__space_c");
  EXPECT_EQ(DecodeSpace(EncodeSpace("a b  c")), "a b  c");
}

TEST(ScriptHelpers, SplitKeepsEmptyFieldsAndReadsQuotedOnes) {
  core::TStringList list;
  // Empty text has no fields, yet a comma at the end adds an empty one: "a,,b," gives four. Blanks
  // are kept. Within quotes a comma is plain text and a doubled quote stands for one.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {"a,b", {"a", "b"}},
      {"a,,b,", {"a", "", "b", ""}},
      {" a , b", {" a ", " b"}},
      {"\"x,\"\"y\",z", {"x,\"y", "z"}},
  };
  // The same list serves every case, so Split has to drop the fields of the case before.
  for (const auto& [text, fields] : cases) {
    Split(',', text, list);
    EXPECT_EQ(HelperFields(list), fields) << text;
  }
}

TEST(ScriptHelpers, SplitPathAndRelativePath) {
  core::TStringList list;
  // The parts come back in lower case, and the query and the outer slashes are dropped. Only a
  // doubled slash inside the path gives an empty part.
  SplitPath("/Rest/Table/BKG/?x=1", list);
  EXPECT_EQ(HelperFields(list), (std::vector<std::string>{"rest", "table", "bkg"}));
  SplitPath("/", list);
  EXPECT_EQ(list.Count(), 0);
  SplitPath("a//b", list);
  EXPECT_EQ(HelperFields(list), (std::vector<std::string>{"a", "", "b"}));
  // Filled beforehand to show that a path that does not match clears the result. The prefix is
  // compared without regard to case, and the rest is handed back after it.
  std::string relative = "left over";
  EXPECT_TRUE(GetRelativePath("/REST/table/x", "/rest/", relative));
  EXPECT_EQ(relative, "table/x");
  EXPECT_FALSE(GetRelativePath("/REST/table/x", "/mobile/", relative));
  EXPECT_EQ(relative, "");
}

TEST(ScriptHelpers, UniqueFileNameReservesItsNumber) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kov_unique_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The extension may be given with or without its dot. Only the first three letters of the prefix
  // are checked in the name.
  const std::string first = MakeUniqueFilename("pdf", folder.string(), "sklxyz");
  const std::string second = MakeUniqueFilename(".pdf", folder.string(), "skl");
  EXPECT_NE(first, second);
  const std::filesystem::path made(first);
  EXPECT_EQ(made.extension(), ".pdf");
  EXPECT_EQ(made.filename().string().substr(0, 3), "skl");
  // The number is held by an empty place-holder with the ending .tmp. The .pdf itself is left for
  // the caller to create.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(first).replace_extension(".tmp")));
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_THROW(MakeUniqueFilename("pdf", (folder / "missing").string(), "skl"), std::runtime_error);
  std::filesystem::remove_all(folder);
}

TEST(ScriptHelpers, DateFromDayMonthYear) {
  // A text without three parts gives 0, while three parts that form no real date throw.
  EXPECT_EQ(GetDateFromStr("1/2"), 0.0);
  // Days are counted from 30/12/1899, so the next day is 1.
  EXPECT_EQ(GetDateFromStr("31/12/1899"), 1.0);
  EXPECT_ANY_THROW(GetDateFromStr("31/02/2020"));
  EXPECT_ANY_THROW(GetDateFromStr("x/02/2020"));
}

TEST(ScriptHelpers, HelpAndImagesWithoutSettings) {
  // No server globals exist here, so the help file name is empty and the URLs start with the
  // built-in folder.
  EXPECT_EQ(GetJSHelp("nothing"), "openHelpFile('');");
  EXPECT_EQ(GetPlusImage(), "/Files/static/images/plus.gif");
  EXPECT_EQ(ClientScriptUrl("KovWebGrid", "kov_webgrid.js"), "/Files/static/js/kov_webgrid.js");
}

// With settings: the URL base, the script folder given without its "/",
// then the file the [extfiles] key maps to, else the control's own file;
// the builder a render reuses gives the same URLs, a long file name before
// a short one included.
TEST(ScriptHelpers, ScriptUrlsFollowTheSettings) {
  test_support::TempFolder program("script_urls");
  // Both files are written before the globals are made from this folder.
  test_support::TempFolder::Write((program.path() / "KovaniGlobal.ini").string(), "");
  test_support::TempFolder::Write((program.path() / "KovaniStaticFileMappingGlobal.ini").string(),
                                  "[extfiles]\nKovWebGrid=grids/grid_v2.js\nKovDialogs=\n");
  server::TKovServerGlobals globals(program.str(), nullptr, false);
  ASSERT_EQ(server::ServerGlobals(), &globals);
  globals.FURLBase = "/portal";
  globals.FJsPath = "/scripts";
  const struct {
    const char* key;
    const char* fallback;
    const char* url;
  } cases[] = {
      {"KovWebGrid", "kov_webgrid.js", "/portal/scripts/grids/grid_v2.js"},
      {"KovDialogs", "kov_dialogs.js", "/portal/scripts/kov_dialogs.js"},  // mapped to nothing
      {"KovMenu", "m.js", "/portal/scripts/m.js"},                         // not mapped
  };
  // One builder is used for all rows. The names get shorter, from grids/grid_v2.js to m.js, so
  // leftovers of a longer one would show at the end of the URL.
  TClientScriptUrls urls;
  for (const auto& c : cases) {
    EXPECT_EQ(ClientScriptUrl(c.key, c.fallback), c.url) << c.key;
    EXPECT_EQ(urls.Url(c.key, c.fallback), c.url) << c.key;
  }
}

// A message waits on the session's active page for its next render, once.
TEST(ScriptHelpers, MessageGoesToTheActivePageOnce) {
  // The calls go from no session to a session without a page and then to one with a page. Only the
  // last two messages may be found later.
  ShowMessage("no session: nothing happens");
  server::TIWApplication session("S1", 30);
  server::TCurrentWebSessionScope current(&session);
  ShowMessage("no page: nothing happens");
  session.SetActiveForm(std::make_unique<web::Form>());
  ShowMessage("first");
  ShowMessage("it's </script>");
  // Messages are kept in order and unescaped. Taking them empties the store, so a second render
  // would show none.
  EXPECT_EQ(session.ActiveForm()->TakeMessages(), (std::vector<std::string>{"first", "it's </script>"}));
  EXPECT_TRUE(session.ActiveForm()->TakeMessages().empty());
}

// The help script is kept in the calling request's user session, and only
// in that one.
TEST(ScriptHelpers, HelpScriptIsKeptInTheCallersSession) {
  server::TIWApplication first("S1", 30);
  server::TIWApplication second("S2", 30);
  first.SetData(std::make_unique<server::TIWUserSession>());
  second.SetData(std::make_unique<server::TIWUserSession>());
  // The cast to a reference throws if the session holds other data, so a wrong setup cannot pass
  // as an empty script.
  const auto help = [](server::TIWApplication& session) {
    return dynamic_cast<server::TIWUserSession&>(*session.Data()).FJSHelp;
  };
  {
    // The scope ends with this block, so the call for "other" further down runs without a session.
    server::TCurrentWebSessionScope current(&first);
    EXPECT_EQ(GetJSHelp("search"), "openHelpFile('');");
  }
  EXPECT_EQ(help(first), "openHelpFile('');");
  EXPECT_EQ(help(second), "");
  // Without a session (a call outside a request) nothing is kept.
  EXPECT_EQ(GetJSHelp("other"), "openHelpFile('');");
  EXPECT_EQ(help(second), "");
}

}  // namespace
}  // namespace kov::webctl
