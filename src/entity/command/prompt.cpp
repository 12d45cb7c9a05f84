/*
 * Keeps one list of user questions per thread and matches repeated questions to the answers
 * already held. A request scope sets aside the thread's handler and reason stack, then loads the
 * answered prompts into a new handler. When the operation asks again, the equal prompt is found
 * and returned with its answer; a new question is appended unhandled. The scope's end puts the
 * earlier state back, so the scope must enclose every question of the request.
 */
#include "entity/command/prompt.h"

#include <algorithm>

#include "core/logic/reason_stack.h"
#include "core/thread/thread_state.h"
#include "entity/json/entity_json.h"

namespace kov::entity {

namespace {

thread_local IKOPromptHandlerRef tPromptHandler;

// A function rather than a pointer to the variable, since each call must reach the slot of the
// thread that makes it.
IKOPromptHandlerRef& PromptHandlerSlot() { return tPromptHandler; }
core::TThreadLocalPart<IKOPromptHandlerRef, PromptHandlerSlot> promptHandlerPart(
    "prompt handler");
// The constant exists only so that registration runs during static initialization; its value is
// not read.
[[maybe_unused]] const bool promptHandlerPartRegistered =
    core::RegisterThreadStatePart(promptHandlerPart);

}  // namespace

void TKOPrompt::setPromptValues(const std::string& ATarget, const std::string& AQuestionTitle,
                                const std::string& AQuestionText, const std::string& AnswerType,
                                const std::string& ACode, int32_t AId) {
  F_Target = ATarget;
  F_QuestionTitle = AQuestionTitle;
  F_QuestionText = AQuestionText;
  F_AnswerType = AnswerType;
  F_Code = ACode;
  F_Id = AId;
  F_Handled = false;
  F_Answer.clear();
}

// With codes, the wording is ignored: code "A" and id 5 still match after the title changes.
// Without codes, title and text must match too. If only one code is empty, the final code
// comparison fails.
bool TKOPrompt::equalsTo(const IKOPromptRef& APrompt) {
  if (!APrompt || F_Target != APrompt->Target()) return false;
  const std::string otherCode = APrompt->Code();
  if (F_Code.empty() && otherCode.empty() &&
      (F_QuestionTitle != APrompt->QuestionTitle() || F_QuestionText != APrompt->QuestionText()))
    return false;
  return F_AnswerType == APrompt->AnswerType() && F_Code == otherCode && F_Id == APrompt->Id();
}

IKOPromptRef TKOPromptHandler::AskUser(const std::string& target,
                                       const std::string& question_title,
                                       const std::string& question_text,
                                       const std::string& answer_type, const std::string& code,
                                       int32_t id) {
  auto prompt = std::make_shared<TKOPrompt>();
  prompt->setPromptValues(target, question_title, question_text, answer_type, code, id);
  const int32_t held = indexOf(prompt);
  // This may be a prompt that is still unhandled, so asking twice adds no duplicate; the caller
  // has to check Handled before using the answer.
  if (held >= 0) return F_Prompts[static_cast<size_t>(held)];
  F_Prompts.push_back(prompt);
  return prompt;
}

bool TKOPromptHandler::HasUnhandledPrompt() {
  return std::any_of(F_Prompts.begin(), F_Prompts.end(),
                     [](const IKOPromptRef& p) { return !p->Handled(); });
}

IKOPromptRef TKOPromptHandler::GetPrompt(int32_t Index) {
  if (Index < 0 || Index >= NumberOfPrompt()) return nullptr;
  return F_Prompts[static_cast<size_t>(Index)];
}

// An id of zero or less matches any id. With prompts of one code and ids 3 and 7, asking for 7
// gives the second and asking for 0 the first.
IKOPromptRef TKOPromptHandler::GetPromptByCodeAndId(const std::string& ACode, int32_t AId) {
  for (const IKOPromptRef& p : F_Prompts)
    if (p->Code() == ACode && (AId <= 0 || p->Id() == AId)) return p;
  return nullptr;
}

IKOPromptRef TKOPromptHandler::AddPrompt(const std::string& ATarget,
                                         const std::string& AQuestionTitle,
                                         const std::string& AQuestionText,
                                         const std::string& AAnswerType,
                                         const std::string& AAnswer, bool AHandled,
                                         const std::string& ACode, int32_t AId) {
  auto prompt = std::make_shared<TKOPrompt>();
  prompt->setPromptValues(ATarget, AQuestionTitle, AQuestionText, AAnswerType, ACode, AId);
  // Answer and flag must follow setPromptValues, which resets both.
  prompt->setAnswer(AAnswer);
  prompt->setHandled(AHandled);
  F_Prompts.push_back(prompt);
  return prompt;
}

int32_t TKOPromptHandler::indexOf(const IKOPromptRef& APrompt) {
  if (!APrompt) return -1;
  for (size_t i = 0; i < F_Prompts.size(); ++i)
    if (F_Prompts[i]->equalsTo(APrompt)) return static_cast<int32_t>(i);
  return -1;
}

void TKOPromptHandler::setJson(const std::string& AJson) { PopulatePromptWithJSON(this, AJson); }

std::string TKOPromptHandler::getJson() { return PromptToJSON(*this); }

// The caller shares ownership, so a handler kept across ReleasePromptHandler stays alive but is no
// longer the one this function returns.
IKOPromptHandlerRef GetPromptHandler() {
  if (!tPromptHandler) tPromptHandler = std::make_shared<TKOPromptHandler>();
  return tPromptHandler;
}

void ReleasePromptHandler() { tPromptHandler.reset(); }

TRequestPromptScope::TRequestPromptScope(const std::string& answeredPromptsJson)
    : savedHandler_(promptHandlerPart.Take()), savedReasons_(core::ReasonStackPart().Take()) {
  try {
    if (!answeredPromptsJson.empty()) GetPromptHandler()->setJson(answeredPromptsJson);
  } catch (...) {
    // A constructor that throws never gets its destructor run, so the saved state must be put back
    // here before the exception goes on.
    promptHandlerPart.Restore(std::move(savedHandler_));
    core::ReasonStackPart().Restore(std::move(savedReasons_));
    throw;
  }
}

TRequestPromptScope::~TRequestPromptScope() {
  promptHandlerPart.Restore(std::move(savedHandler_));
  core::ReasonStackPart().Restore(std::move(savedReasons_));
}

}  // namespace kov::entity
