#pragma once

#include <string>
#include <string_view>

#include "web/component.h"
#include "web/post_back.h"

namespace kov::web {

class CallBackReply;

// A component the user acts on or that posts a value: the page posts it
// under its HTML name; a post-back hands the posted text to SetValue and the
// acting control's parameter to Submit (see DecodePostBack); a call-back
// reaches OnCallBack (see DecodeCallBack).
class Control : public Component {
 public:
  using Component::Component;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  // Whether the control takes this posted text; asked of every posted
  // control before any SetValue, so a post-back that one refuses changes
  // nothing.
  virtual bool Accepts(std::string_view /*posted*/) const { return true; }
  // The text the browser posted for this control.
  virtual void SetValue(std::string_view /*posted*/) {}
  // The page posted without this control's field (an unchecked check box).
  virtual void SetValueAbsent() {}
  // Whether Submit takes this parameter; asked before any SetValue, so a
  // post-back with a parameter the control refuses changes nothing.
  virtual bool AcceptsParam(std::string_view /*param*/) const { return true; }
  // The user acted on this control; param is what the page sent with it.
  virtual void Submit(std::string_view /*param*/) {}
  // Whether the control takes uploaded files (a file upload control); the
  // post-back of a file to any other control is refused.
  virtual bool TakesFiles() const { return false; }
  // Whether it takes this file; asked before anything changes.
  virtual bool AcceptsFile(const PostedFile& /*file*/) const { return TakesFiles(); }
  // The file the browser uploaded for this control.
  virtual void SetFile(const PostedFile& /*file*/) {}
  // An asynchronous call-back to this control: adds the statements the
  // browser runs. A control that takes none raises EWebPostBack.
  virtual void OnCallBack(const PostedFields& params, CallBackReply& reply);

 private:
  bool enabled_ = true;
};

}  // namespace kov::web
