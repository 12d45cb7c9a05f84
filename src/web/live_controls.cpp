/*
 * Flattens a form's component tree into a pre-order list of controls and finds one in that list by
 * a linear scan over HTML names.
 */
#include "web/live_controls.h"

#include <string>

#include "platform/text/log_text.h"
#include "web/control.h"
#include "web/frame.h"
#include "web/web_errors.h"

namespace kov::web {
namespace {

void Collect(Component& component, std::vector<Control*>& live) {
  // Returning here drops the whole subtree, whereas a disabled control below leaves out only
  // itself: its children are still visited.
  if (!component.Visible()) return;
  if (auto* control = dynamic_cast<Control*>(&component); control != nullptr && control->Enabled())
    live.push_back(control);
  for (const auto& child : component.Children()) Collect(*child, live);
}

}  // namespace

std::vector<Control*> LiveControls(Form& form) {
  std::vector<Control*> live;
  for (const auto& child : form.Children()) Collect(*child, live);
  return live;
}

Control& LiveControl(const std::vector<Control*>& live, std::string_view html_name) {
  for (Control* control : live)
    if (control->HtmlName() == html_name) return *control;
  throw EWebPostBack("The page has no control \"" + platform::LogSafeExcerpt(html_name, 80) +
                     "\" to act on");
}

}  // namespace kov::web
