#pragma once

#include <string>
#include <string_view>

#include "platform/web/component.h"

namespace kov::web {

// A component the user acts on or that posts a value: the page posts it
// under its HTML name; a post-back hands the posted text to SetValue and the
// acting control's parameter to Submit (see DecodePostBack).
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
  // The user acted on this control; param is what the page sent with it.
  virtual void Submit(std::string_view /*param*/) {}

 private:
  bool enabled_ = true;
};

}  // namespace kov::web
