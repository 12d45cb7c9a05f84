/*
 * Routes a call-back to one live control and returns the script it builds. DecodeCallBack resolves
 * the name first, then lets the control's OnCallBack fill a fresh reply, so statements never carry
 * over between calls. A control that does not override OnCallBack raises.
 */
#include "web/call_back.h"

#include "web/control.h"
#include "web/escaping.h"
#include "web/live_controls.h"
#include "web/web_errors.h"

namespace kov::web {

void CallBackReply::Add(std::string_view statement) {
  statements_.push_back(ScriptStatement(statement));
}

std::string CallBackReply::Script() const {
  std::string script;
  for (const std::string& statement : statements_) script += statement + "\n";
  return script;
}

void Control::OnCallBack(const PostedFields& /*params*/, CallBackReply& /*reply*/) {
  throw EWebPostBack("\"" + HtmlName() + "\" takes no call-backs");
}

std::string DecodeCallBack(Form& form, std::string_view control_name, const PostedFields& params) {
  Control& control = LiveControl(LiveControls(form), control_name);
  CallBackReply reply;
  control.OnCallBack(params, reply);
  return reply.Script();
}

}  // namespace kov::web
