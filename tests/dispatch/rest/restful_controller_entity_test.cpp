// The confirmation round trip of the entity controller: a question asked
// through TActionMsgHandler travels to the client in the envelope's
// "prompt" member, and the client's repeated request carries the answer in
// its field "prompt", which DoBeforeAction loads before the verb runs.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "core/json/json.h"
#include "dispatch/rest/restful_controller_entity.h"
#include "entity/command/prompt.h"
#include "support/request_fixture.h"

namespace kov::dispatch {
namespace restful_controller_entity_test {

using request_fixture::TRequestFixture;

// Asks one confirmation and answers what came of it.
class TConfirmingController : public TKovRestFulControllerEntity {
 public:
  TConfirmingController() : TKovRestFulControllerEntity("BKG") {}
  void Index() override {
    entity::IKOFeedbackRef feedback = entity::TBaseFeedback::Create();
    feedback->setStatus(entity::CVO_Ok);
    TActionMsgHandler handler(feedback, "PROMPT_CODE_TEST");
    const bool confirmed = handler.HandleConfirmationMessage("Change", "Go ahead?");
    WriteEnvelope(confirmed ? "\"confirmed\"" : "\"not confirmed\"", *feedback);
  }
};

std::string UrlEncoded(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// One request, with the client's prompts when given; the envelope.
core::Json Ask(const std::string& prompts) {
  TRequestFixture r({"POST"}, "/kvpajax/Confirm",
                    prompts.empty() ? std::string("x=1") : "prompt=" + UrlEncoded(prompts),
                    {{"kov_http_method", "get"}});
  TConfirmingController controller;
  controller.DoRestAction(nullptr, *r.request, *r.response);
  entity::ReleasePromptHandler();
  return core::Json::parse(r.reply.Body());
}

TEST(EntityControllerPrompts, AConfirmationTravelsToTheClientAndItsAnswerComesBack) {
  const core::Json first = Ask("");
  EXPECT_EQ(first.at("result"), "not confirmed");
  EXPECT_EQ(first.at("feedback").at("outcome"), "prompt");
  ASSERT_EQ(first.at("prompt").size(), 1u) << first.dump();
  const core::Json& asked = first.at("prompt").at(0);
  EXPECT_EQ(asked.at("questionText"), "Go ahead?");
  EXPECT_EQ(asked.at("answerType"), "yesno");
  EXPECT_EQ(asked.at("code"), "PROMPT_CODE_TEST");
  EXPECT_EQ(asked.at("target"), "TActionMsgHandler");
  const struct {
    const char* answer;
    const char* result;
    const char* outcome;
  } cases[] = {{"yes", "confirmed", "ok"}, {"no", "not confirmed", "error"},
               {"Yes", "not confirmed", "error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    core::Json answered = first.at("prompt");
    answered[0]["handled"] = true;
    answered[0]["answer"] = c.answer;
    const core::Json again = Ask(answered.dump());
    EXPECT_EQ(again.at("result"), c.result);
    EXPECT_EQ(again.at("feedback").at("outcome"), c.outcome);
  }
}

}  // namespace restful_controller_entity_test
}  // namespace kov::dispatch
