#include <gtest/gtest.h>

#include <string>

#include "web/control.h"
#include "web/frame.h"
#include "web/region.h"
#include "web/web_errors.h"

namespace kov::web::html_name_test {

// Form > Frame "summary" > Region "bar" > control "combo": the frame comes
// before the form on the way up, so the control carries the frame's name.
TEST(HtmlName, FrameBeforeFormAddsTheFrameName) {
  Form form;
  form.SetName("MainForm");
  auto& frame = form.Make<Frame>();
  frame.SetName("ResourceSummary");
  auto& region = frame.Make<Region>();
  region.SetName("bar");
  auto& in_region = region.Make<Control>("Ctl");
  in_region.SetName("MySumListCombo");
  auto& in_frame = frame.Make<Control>("Ctl");
  in_frame.SetName("go");
  auto& on_form = form.Make<Control>("Ctl");
  on_form.SetName("Ok");
  auto& form_region = form.Make<Region>();
  form_region.SetName("top");
  auto& in_form_region = form_region.Make<Control>("Ctl");
  in_form_region.SetName("x_1");
  // A form shown inside a frame (a dialog's form): the walk stops at the form.
  auto& inner_form = frame.Make<Form>();
  inner_form.SetName("Dialog");
  auto& in_inner_form = inner_form.Make<Control>("Ctl");
  in_inner_form.SetName("field");
  // Frames inside frames: the nearest one counts.
  auto& inner_frame = frame.Make<Frame>();
  inner_frame.SetName("Detail");
  auto& in_inner_frame = inner_frame.Make<Control>("Ctl");
  in_inner_frame.SetName("name");

  struct Case {
    const Component* component;
    std::string html_name;
  } const cases[] = {
      {&form, "MAINFORM"},
      {&frame, "RESOURCESUMMARY"},
      {&region, "BARRESOURCESUMMARY"},
      {&in_region, "MYSUMLISTCOMBORESOURCESUMMARY"},
      {&in_frame, "GORESOURCESUMMARY"},
      {&on_form, "OK"},
      {&form_region, "TOP"},
      {&in_form_region, "X_1"},
      {&inner_form, "DIALOGRESOURCESUMMARY"},
      {&in_inner_form, "FIELD"},
      {&inner_frame, "DETAILRESOURCESUMMARY"},
      {&in_inner_frame, "NAMEDETAIL"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.component->HtmlName(), c.html_name) << c.component->Name();
}

TEST(HtmlName, UnnamedComponentsGetTheirStemAndTheFirstFreeNumber) {
  Form form;
  auto& first = form.Make<Control>("Edit");
  auto& taken = form.Make<Control>("Edit");
  taken.SetName("edit3");  // any case takes the name
  auto& second = form.Make<Control>("Edit");
  auto& third = form.Make<Control>("Edit");
  auto& other = form.Make<Region>();
  EXPECT_EQ(first.Name(), "Edit1");
  EXPECT_EQ(second.Name(), "Edit2");
  EXPECT_EQ(third.Name(), "Edit4");
  EXPECT_EQ(other.Name(), "Region1");
  EXPECT_EQ(form.Child("EDIT2"), &second);
  // Names are unique per owner only.
  auto& region_edit = other.Make<Control>("Edit");
  EXPECT_EQ(region_edit.Name(), "Edit1");
}

TEST(HtmlName, RepeatedOrNonIdentifierNamesAreRefused) {
  Form form;
  form.Make<Control>("Edit").SetName("Name");
  auto& second = form.Make<Control>("Edit");
  EXPECT_THROW(second.SetName("NAME"), EWebPage);
  EXPECT_EQ(second.Name(), "Edit1");
  auto named = std::make_unique<Control>("Edit");
  named->SetName("name");
  EXPECT_THROW(form.Add(std::move(named)), EWebPage);
  for (const char* bad : {"", "1st", "a b", "x'y", "</script>", "a-b", "na\xC3\xA9me", "a\nb"})
    EXPECT_THROW(second.SetName(bad), EWebPage) << bad;
}

}  // namespace kov::web::html_name_test
