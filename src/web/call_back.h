#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/post_back.h"

namespace kov::web {

class Form;

// The script a call-back answers with: statements the browser runs in
// order. Program-written text; user text enters it as a JsLiteral.
class CallBackReply {
 public:
  // Raises EWebPage for text that would end a script element.
  void Add(std::string_view statement);
  // The statements, each ended with ";", one a line.
  std::string Script() const;

 private:
  std::vector<std::string> statements_;
};

// Hands an asynchronous call-back to the form's control of that HTML name,
// which must be visible with its owners and enabled (see DecodePostBack);
// raises EWebPostBack otherwise (a control of another form, a stale page),
// before the control sees anything. Answers the control's script.
std::string DecodeCallBack(Form& form, std::string_view control_name, const PostedFields& params);

}  // namespace kov::web
