#include <gtest/gtest.h>

#include <string>

#include "page_oracle.h"
#include "web/call_back.h"
#include "web/control.h"
#include "web/controls/text_controls.h"
#include "web/escaping.h"
#include "web/frame.h"
#include "web/web_errors.h"

namespace kov::web::call_back_test {

// Answers with the posted text put into a label's caption.
class Lookup : public Control {
 public:
  Lookup() : Control("Lookup") {}
  void OnCallBack(const PostedFields& params, CallBackReply& reply) override {
    ++calls;
    const auto text = params.find("text");
    reply.Add("setCaption(" + JsLiteral(HtmlName()) + ", " +
              JsLiteral(text == params.end() ? "" : text->second) + ")");
    reply.Add("done()\n");
  }
  int calls = 0;
};

TEST(CallBack, ReachesTheLiveControlAndAnswersItsScript) {
  Form form;
  auto& frame = form.Make<Frame>();
  frame.SetName("Pane");
  auto& lookup = frame.Make<Lookup>();
  const std::string hostile = "</script>'\"\\\r\n\xE2\x80\xA8";
  const std::string script = DecodeCallBack(form, "LOOKUP1PANE", {{"text", hostile}});
  EXPECT_EQ(lookup.calls, 1);
  EXPECT_EQ(script,
            "setCaption('LOOKUP1PANE', '\\x3C/script\\x3E\\'\\\"\\\\\\r\\n\\u2028');\ndone();\n");
  EXPECT_EQ(page_oracle::NodeSyntaxErrors(script), "");
}

// A call-back for a control of another form, a hidden or disabled one, or a
// control that takes none, is refused before any control sees it.
TEST(CallBack, OtherFormsOrUnreachableControlsAreRefused) {
  Form form;
  auto& lookup = form.Make<Lookup>();
  auto& hidden = form.Make<Lookup>();
  hidden.SetVisible(false);
  auto& disabled = form.Make<Lookup>();
  disabled.SetEnabled(false);
  form.Make<Label>();
  Form other;
  auto& elsewhere = other.Make<Lookup>();
  elsewhere.SetName("Only");
  for (const char* name : {"ONLY", "LOOKUP2", "LOOKUP3", "LABEL1", "lookup1", ""})
    EXPECT_THROW(DecodeCallBack(form, name, {}), EWebPostBack) << name;
  EXPECT_EQ(lookup.calls + hidden.calls + disabled.calls + elsewhere.calls, 0);
}

}  // namespace kov::web::call_back_test
