/*
 * Renders one form of four labels through a template file and a TemplateCache, and checks how tags
 * are replaced, when the file is read again and which cases throw EWebPage. Each test writes
 * page.html in the fixture's temporary folder before the first render or read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "web/controls/text_controls.h"
#include "web/frame.h"
#include "web/page_context.h"
#include "web/page_render.h"
#include "web/template_cache.h"
#include "web/web_errors.h"
#include "support/temp_folder.h"

namespace kov::web::template_test {

class TemplateTest : public ::testing::Test {
 protected:
  TemplateTest() {
    form_.SetTemplatePath(folder_ / "page.html");
    form_.Make<Label>().SetCaption("one");
    auto& two = form_.Make<Label>();
    two.SetName("Second");
    two.SetCaption("two");
    form_.Make<Label>().SetCaption("loose");
    auto& hidden = form_.Make<Label>();
    hidden.SetName("Hidden");
    hidden.SetVisible(false);
  }

  std::string Render() {
    PageContext page;
    return RenderFormBody(form_, page, &cache_);
  }

  test_support::TempFolder folder_{"web_template"};
  TemplateCache cache_;
  Form form_;
};

TEST_F(TemplateTest, TagsInAnyCaseTakeTheirComponentAndTheRestFollow) {
  // The unclosed {% x stays as text, the hidden label's tag yields nothing, and the label without
  // a tag is appended at the end, with the id LABEL2.
  test_support::TempFolder::Write(folder_ / "page.html",
                                  "<p>{%label1%}</p><p>{%SECOND%}{%hidden%}</p>{% x");
  EXPECT_EQ(Render(),
            "<p><span id=\"LABEL1\">one</span></p><p><span id=\"SECOND\">two</span></p>{% x"
            "<span id=\"LABEL2\">loose</span>");
}

// The cache reads a template again once the file's time or size changes.
TEST_F(TemplateTest, ChangedFileIsReadAgain) {
  const std::string path = folder_ / "page.html";
  test_support::TempFolder::Write(path, "A{%Second%}");
  const auto first = cache_.Get(path);
  EXPECT_EQ(cache_.Get(path), first);  // the same text, not read again
  test_support::TempFolder::Write(path, "B{%Second%}");
  // Both texts are 11 bytes long, so the size doesn't give the change away; moving the time by two
  // seconds does, even if both writes got the same time stamp.
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  EXPECT_EQ(*cache_.Get(path), "B{%Second%}");
  EXPECT_EQ(Render().substr(0, 1), "B");
}

TEST_F(TemplateTest, UnknownTagOrMissingFileIsAClearError) {
  test_support::TempFolder::Write(folder_ / "page.html", "{%Nobody%}");
  EXPECT_THROW(Render(), EWebPage);
  form_.SetTemplatePath(folder_ / "missing.html");
  EXPECT_THROW(Render(), EWebPage);
}

}  // namespace kov::web::template_test
