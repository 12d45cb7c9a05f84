/*
 * Checks the markup of the file and link controls for skill documents, first the style alone and
 * then both controls rendered into one writer, so the later checks look for pieces in the joined
 * text.
 */
#include "webctl/skill_docs/skill_doc_controls.h"

#include <gtest/gtest.h>

#include "web/html_writer.h"
#include "web/page_context.h"

namespace kov::webctl {
namespace {

TEST(SkillDocControls, StylesStartHiddenAndPlaced) {
  TsklIWFile file;
  file.SetName("doc");
  file.Width = 120;
  // The width is the one set above, and 25 is the height when none is set.
  EXPECT_EQ(file.RenderStyle(), GetSklStyle() + "width: 120;height:25;");
  TsklIWLink link;
  link.SetName("view");
  link.Caption = "View as HTML";
  link.FColID = 3;
  web::PageContext page;
  web::HtmlWriter out;
  link.RenderHtml(out, page);
  file.RenderHtml(out, page);
  const std::string html = out.Take();
  EXPECT_NE(html.find("style=\"position:absolute;font: Arial;visibility:hidden;\""), std::string::npos);
  EXPECT_NE(html.find(">View as HTML</a>"), std::string::npos);
  EXPECT_NE(html.find("type=\"file\" name=\"DOC\" id=\"DOC\" style=\"position:absolute;"), std::string::npos);
}

}  // namespace
}  // namespace kov::webctl
