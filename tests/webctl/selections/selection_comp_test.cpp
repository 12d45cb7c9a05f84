// The search selections control's page output: the hidden input's value
// and the statements that make the browser's Selections object. Node checks
// that the statements are JavaScript whatever the selection holds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/render_support.h"
#include "core/xml/xml_helpers.h"
#include "web/frame.h"
#include "web/region.h"
#include "webctl/selections/selection_comp.h"

namespace kov::webctl {
namespace {

std::string Joined(const std::vector<std::string>& statements) {
  std::string all;
  for (const std::string& s : statements) all += s + "\n";
  return all;
}

TEST(SelectionComp, RendersTheSelectionIntoTheInputAndTheScript) {
  web::Region region;
  TSelections selections(region, 10, 40, 500);
  TSelectionComp& comp = selections.Control();
  // An empty selection.
  std::string script = Joined(comp.InitStatements());
  EXPECT_NE(script.find(".compsXml = recoverquote('');"), std::string::npos) << script;
  EXPECT_NE(script.find("= new Selections('SELECTION', 10, 40, 500, false, false, '', ' Fields', false, true, "
                        "false, true, false);"),
            std::string::npos)
      << script;
  EXPECT_EQ(script.find("selTbls"), std::string::npos);

  // A posted selection: the declaration goes whatever its case, the
  // apostrophe travels as the placeholder, a backslash is doubled and a
  // non-ASCII letter percent-encoded in the input.
  std::string decl = core::GetXmlEnc();
  for (char& c : decl) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  comp.SetValue("<selection><quicksel>O'Neil \\ \xc3\xa9 </script></quicksel></selection>");
  comp.FXmlVal = decl + comp.FXmlVal.substr(core::GetXmlEnc().size());
  comp.FJsWidth = "searchWinGetWidth()";
  selections.SetTables({});
  test::Rendered r = test::Render(comp);
  EXPECT_EQ(comp.FXmlVal, "<selection><quicksel>O'Neil \\ \xc3\xa9 </script></quicksel></selection>");
  EXPECT_NE(r.html.find("%3Cselection%3E%3Cquicksel%3EO&apos;Neil%20%5C%5C%20%C3%A9%20%3C/script%3E"),
            std::string::npos)
      << r.html;
  script = test::PageScript(r.page);
  EXPECT_NE(script.find("xxwowaquotexx"), std::string::npos);
  EXPECT_EQ(script.find("</script>"), std::string::npos) << script;
  EXPECT_NE(script.find(", searchWinGetWidth(), "), std::string::npos);
  EXPECT_NE(script.find(".selTbls = new Array();"), std::string::npos);
  EXPECT_NE(script.find("var SelectionsObjSELECTION = null; "), std::string::npos);
  const std::string check = test::NodeCheck(script);
  EXPECT_NE(check.find("rc=0"), std::string::npos) << check;
}

TEST(SelectionComp, ForbiddingEditsAndHidingTheActionButtonAreOneSwitch) {
  web::Region region;
  TSelections selections(region, 0, 0, 100);
  selections.SetActionButtonVisible(false);
  const std::string hidden = Joined(selections.Control().InitStatements());
  selections.SetActionButtonVisible(true);
  selections.SetAllowEdit(false);
  EXPECT_EQ(Joined(selections.Control().InitStatements()), hidden);
  EXPECT_NE(hidden.find("false, false, true, false);"), std::string::npos) << hidden;
}

}  // namespace
}  // namespace kov::webctl
