/*
 * Feeds hand-written field lists to DecodePostBack over one small form and checks which values
 * reach the controls, in what order, and what a refused post leaves alone. The edits and the
 * button's handler write to one log, so it shows values and submit in sequence; it is empty when a
 * test starts, since building the form goes through SetText, not SetValue.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/controls/action_controls.h"
#include "web/controls/choice_controls.h"
#include "web/controls/text_controls.h"
#include "web/frame.h"
#include "web/page_render.h"
#include "web/post_back.h"
#include "web/region.h"
#include "web/web_errors.h"

namespace kov::web::post_back_test {

// Records the order controls are handed their values and the submit.
class RecordingEdit : public Edit {
 public:
  explicit RecordingEdit(std::vector<std::string>& log) : log_(log) {}
  // Logs, then lets Edit store the value, which the submit handler reads back through Text().
  void SetValue(std::string_view posted) override {
    log_.push_back(Name() + "=" + std::string(posted));
    Edit::SetValue(posted);
  }

 private:
  std::vector<std::string>& log_;
};

// A form in a frame layout: Form > Frame "Main" > (Edit first, Region >
// Edit second, Combo, Button), Form > CheckBox, Form > hidden Edit.
class PostBackTest : public ::testing::Test {
 protected:
  PostBackTest() {
    auto& frame = form_.Make<Frame>();
    frame.SetName("Main");
    first_ = &frame.Make<RecordingEdit>(log_);
    // Controls below the frame are posted with its name appended, here FIRSTMAIN, and second too
    // although it sits in a region; controls directly on the form, such as SECRET, have no suffix.
    first_->SetName("first");
    auto& region = frame.Make<Region>();
    second_ = &region.Make<RecordingEdit>(log_);
    second_->SetName("second");
    combo_ = &frame.Make<Combo>();
    combo_->AddItem("1", "One");
    combo_->AddItem("2", "Two");
    combo_->SetSelected("1");
    save_ = &frame.Make<Button>();
    save_->SetName("save");
    save_->SetOnClick([this](std::string_view param) {
      log_.push_back("submit " + std::string(param) + " after " + first_->Text() + "," +
                     second_->Text());
    });
    check_ = &form_.Make<CheckBox>();
    check_->SetChecked(true);
    hidden_ = &form_.Make<RecordingEdit>(log_);
    hidden_->SetName("secret");
    hidden_->SetText("kept");
    hidden_->SetVisible(false);
  }

  // Declared before the form because its edits hold a reference to it: members are destroyed in
  // reverse order, so the log outlives them.
  std::vector<std::string> log_;
  Form form_;
  RecordingEdit* first_ = nullptr;
  RecordingEdit* second_ = nullptr;
  Combo* combo_ = nullptr;
  Button* save_ = nullptr;
  CheckBox* check_ = nullptr;
  RecordingEdit* hidden_ = nullptr;
};

TEST_F(PostBackTest, ValuesInPreOrderThenSubmitOnTheActingControl) {
  DecodePostBack(form_, {{"SECONDMAIN", "b"},
                         {"FIRSTMAIN", "a"},
                         {"COMBO1MAIN", "2"},
                         {"SECRET", "changed"},
                         {kActionField, "SAVEMAIN"},
                         {kActionParamField, "p1"}});
  const std::vector<std::string> expected = {"first=a", "second=b", "submit p1 after a,b"};
  EXPECT_EQ(log_, expected);
  EXPECT_EQ(combo_->Selected(), "2");
  EXPECT_FALSE(check_->Checked());     // not posted: unchecked
  EXPECT_EQ(hidden_->Text(), "kept");  // hidden: a hand-made post does not set it
}

// A post naming no control, a hidden or disabled one, or giving a control a
// value it does not offer changes nothing on the page.
TEST_F(PostBackTest, BadPostBackIsRefusedAndChangesNothing) {
  auto& disabled = form_.Make<Button>();
  disabled.SetName("off");
  disabled.SetEnabled(false);
  struct Case {
    std::string action, combo;
  } const cases[] = {
      {"NOSUCHCONTROL", "2"}, {"SAVE", "2"},     {"SECRET", "2"},
      {"OFF", "2"},           {"SAVEMAIN", "3"}, {"</script>\r\n", "2"},
  };
  // Each post also changes FIRSTMAIN and omits the check box, so a value set before the refusal
  // would show in the checks. SAVE fails for lack of the frame's suffix; SAVEMAIN is a good
  // action, refused for the combo's unoffered 3.
  for (const Case& c : cases) {
    EXPECT_THROW(
        DecodePostBack(
            form_, {{"FIRSTMAIN", "changed"}, {"COMBO1MAIN", c.combo}, {kActionField, c.action}}),
        EWebPostBack)
        << c.action;
    EXPECT_TRUE(log_.empty()) << c.action;
    EXPECT_EQ(first_->Text(), "") << c.action;
    EXPECT_EQ(combo_->Selected(), "1") << c.action;
    EXPECT_TRUE(check_->Checked()) << c.action;
  }
  try {
    DecodePostBack(form_, {{kActionField, "GONE\n"}});
    FAIL();
  } catch (const EWebPostBack& error) {
    EXPECT_STREQ(error.what(), "The page has no control \"GONE\\x0A\" to act on");
  }
}

TEST_F(PostBackTest, PostWithoutActionOnlySetsValues) {
  DecodePostBack(form_, {{"FIRSTMAIN", "x"}, {"CHECKBOX1", "on"}});
  // The unposted second edit gets no SetValue call, unlike the unposted check box of the first
  // test, which ends up unchecked.
  const std::vector<std::string> expected = {"first=x"};
  EXPECT_EQ(log_, expected);
  EXPECT_TRUE(check_->Checked());
}

}  // namespace kov::web::post_back_test
