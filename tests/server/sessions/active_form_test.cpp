// The session's active form: a control that replaces the form it sits in
// runs to its end, and the replaced form goes once the request is done.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/sessions/iw_application.h"
#include "sessions/counted_form.h"
#include "web/controls/action_controls.h"
#include "web/frame.h"
#include "web/page_render.h"
#include "web/post_back.h"

namespace kov::server::active_form_test {

using counted_form::CountedForm;

TEST(ActiveForm, AControlReplacingItsOwnFormRunsToTheEnd) {
  int alive = 0;
  {
    TIWApplication session("A1", 30);
    auto form = std::make_unique<CountedForm>(alive);
    web::Button& next = form->Make<web::Button>();
    next.SetName("next");
    std::string after;
    next.SetOnClick([&](std::string_view) {
      session.SetActiveForm(std::make_unique<CountedForm>(alive));
      after = next.HtmlName();  // the old form's control, still in use
    });
    session.SetActiveForm(std::move(form));
    web::Form* first = session.ActiveForm();
    web::DecodePostBack(*first, {{web::kActionField, "NEXT"}});
    EXPECT_EQ(after, "NEXT");
    EXPECT_NE(session.ActiveForm(), first);
    EXPECT_EQ(alive, 2) << "the replaced form went while its control ran";
    session.ReleaseRetiredForms();
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0) << "the session freed its form";
}

}  // namespace kov::server::active_form_test
