#pragma once

// Questions that server code needs the user to answer. A request cannot ask
// the browser midway, so questions travel as data: code asks through the
// calling thread's prompt handler; an unanswered question stops the
// operation with outcome CVO_prompt and goes to the client in the reply's
// "prompt" part; the client repeats the request with the answers, which are
// loaded into the handler before the operation runs again.

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kov::entity {

class IKOPrompt;
using IKOPromptRef = std::shared_ptr<IKOPrompt>;

class IKOPrompt {
 public:
  virtual ~IKOPrompt() = default;
  virtual std::string Target() = 0;
  virtual bool Handled() = 0;
  virtual std::string Answer() = 0;
  virtual std::string QuestionTitle() = 0;
  virtual std::string QuestionText() = 0;
  virtual std::string AnswerType() = 0;
  virtual std::string Code() = 0;
  virtual int32_t Id() = 0;
  // Sets the question; the prompt becomes unhandled with an empty answer.
  virtual void setPromptValues(const std::string& ATarget, const std::string& AQuestionTitle,
                               const std::string& AQuestionText, const std::string& AnswerType,
                               const std::string& ACode, int32_t AId) = 0;
  // The handled flag is not changed.
  virtual void setAnswer(const std::string& AAnswer) = 0;
  // Same target, answer type, code and id; title and text too when both
  // codes are empty. Handled flags and answers play no part.
  virtual bool equalsTo(const IKOPromptRef& APrompt) = 0;
};

// Not thread-safe: one thread at a time.
class TKOPrompt : public IKOPrompt {
 public:
  std::string Target() override { return F_Target; }
  bool Handled() override { return F_Handled; }
  std::string Answer() override { return F_Answer; }
  std::string QuestionTitle() override { return F_QuestionTitle; }
  std::string QuestionText() override { return F_QuestionText; }
  std::string AnswerType() override { return F_AnswerType; }
  std::string Code() override { return F_Code; }
  int32_t Id() override { return F_Id; }
  void setPromptValues(const std::string& ATarget, const std::string& AQuestionTitle,
                       const std::string& AQuestionText, const std::string& AnswerType,
                       const std::string& ACode, int32_t AId) override;
  void setAnswer(const std::string& AAnswer) override { F_Answer = AAnswer; }
  void setHandled(bool AHandled) { F_Handled = AHandled; }
  bool equalsTo(const IKOPromptRef& APrompt) override;

 private:
  std::string F_Target;
  bool F_Handled = false;
  std::string F_Answer;
  std::string F_QuestionTitle;
  std::string F_QuestionText;
  std::string F_AnswerType;
  std::string F_Code;
  int32_t F_Id = 0;
};

class IKOPromptHandler {
 public:
  virtual ~IKOPromptHandler() = default;
  // The held prompt equal to the question (with its answer), or the new
  // question appended unhandled.
  virtual IKOPromptRef AskUser(const std::string& target, const std::string& question_title,
                               const std::string& question_text, const std::string& answer_type,
                               const std::string& code, int32_t id) = 0;
  virtual int32_t NumberOfPrompt() = 0;
  virtual bool HasUnhandledPrompt() = 0;
  // Null for an index outside the prompts.
  virtual IKOPromptRef GetPrompt(int32_t Index) = 0;
  // The first prompt of that code (exact) and, when AId > 0, that id.
  virtual IKOPromptRef GetPromptByCodeAndId(const std::string& ACode, int32_t AId) = 0;
  // Appends a prompt of all eight values, without looking for an equal one.
  virtual IKOPromptRef AddPrompt(const std::string& ATarget, const std::string& AQuestionTitle,
                                 const std::string& AQuestionText,
                                 const std::string& AAnswerType, const std::string& AAnswer,
                                 bool AHandled, const std::string& ACode, int32_t AId) = 0;
  virtual void clearPrompts() = 0;
  // Adds each prompt of a JSON array (lenient text); anything else adds
  // nothing.
  virtual void setJson(const std::string& AJson) = 0;
  // The JSON array of the prompts (HTML-escaped form).
  virtual std::string getJson() = 0;
};

using IKOPromptHandlerRef = std::shared_ptr<IKOPromptHandler>;

// Not thread-safe: one thread at a time (the request that owns it).
class TKOPromptHandler : public IKOPromptHandler {
 public:
  IKOPromptRef AskUser(const std::string& target, const std::string& question_title,
                       const std::string& question_text, const std::string& answer_type,
                       const std::string& code, int32_t id) override;
  int32_t NumberOfPrompt() override { return static_cast<int32_t>(F_Prompts.size()); }
  bool HasUnhandledPrompt() override;
  IKOPromptRef GetPrompt(int32_t Index) override;
  IKOPromptRef GetPromptByCodeAndId(const std::string& ACode, int32_t AId) override;
  IKOPromptRef AddPrompt(const std::string& ATarget, const std::string& AQuestionTitle,
                         const std::string& AQuestionText, const std::string& AAnswerType,
                         const std::string& AAnswer, bool AHandled, const std::string& ACode,
                         int32_t AId) override;
  void clearPrompts() override { F_Prompts.clear(); }
  void setJson(const std::string& AJson) override;
  std::string getJson() override;
  // -1 when none (or for null).
  int32_t indexOf(const IKOPromptRef& APrompt);

 private:
  std::vector<IKOPromptRef> F_Prompts;
};

// The calling thread's handler, made on first use. The slot is a part of
// the thread's request state (core/thread/thread_state.h).
IKOPromptHandlerRef GetPromptHandler();
// Empties the calling thread's slot; the next GetPromptHandler makes a new
// handler.
void ReleasePromptHandler();

// The per-thread state of one page-action or REST request: while it lives
// the thread has a new, empty prompt handler (loaded with the request's
// answered prompts when given) and an empty reason stack; at its end,
// however the request ends, what the request left is dropped and what the
// thread held before is put back, so a pooled thread never hands one
// request's prompts or reasons to the next.
// Not thread-safe: made and destroyed on one thread.
class TRequestPromptScope {
 public:
  explicit TRequestPromptScope(const std::string& answeredPromptsJson = std::string());
  ~TRequestPromptScope();
  TRequestPromptScope(const TRequestPromptScope&) = delete;
  TRequestPromptScope& operator=(const TRequestPromptScope&) = delete;

 private:
  std::any savedHandler_;
  std::any savedReasons_;
};

}  // namespace kov::entity
