#include "platform/web/post_back.h"

#include <vector>

#include "platform/text/log_text.h"
#include "platform/web/control.h"
#include "platform/web/frame.h"
#include "platform/web/page_render.h"
#include "platform/web/web_errors.h"

namespace kov::web {
namespace {

// The controls the user can reach, owners before children: visible with
// every owner, and enabled. Only they take posted values, since a browser
// posts nothing for the others and a hand-made post must not set them.
void CollectLive(Component& component, std::vector<Control*>& live) {
  if (!component.Visible()) return;
  if (auto* control = dynamic_cast<Control*>(&component); control != nullptr && control->Enabled())
    live.push_back(control);
  for (const auto& child : component.Children()) CollectLive(*child, live);
}

}  // namespace

void DecodePostBack(Form& form, const PostedFields& fields) {
  std::vector<Control*> live;
  for (const auto& child : form.Children()) CollectLive(*child, live);

  Control* acting = nullptr;
  const auto action = fields.find(kActionField);
  if (action != fields.end() && !action->second.empty()) {
    for (Control* control : live)
      if (control->HtmlName() == action->second) acting = control;
    if (acting == nullptr)
      throw EWebPostBack("The page has no control \"" + platform::LogSafeExcerpt(action->second, 80) +
                         "\" to act on");
  }
  for (Control* control : live) {
    const auto posted = fields.find(control->HtmlName());
    if (posted != fields.end() && !control->Accepts(posted->second))
      throw EWebPostBack("\"" + control->HtmlName() + "\" does not take the value \"" +
                         platform::LogSafeExcerpt(posted->second, 80) + "\"");
  }

  for (Control* control : live) {
    const auto posted = fields.find(control->HtmlName());
    if (posted != fields.end())
      control->SetValue(posted->second);
    else
      control->SetValueAbsent();
  }
  if (acting != nullptr) {
    const auto param = fields.find(kActionParamField);
    acting->Submit(param == fields.end() ? std::string() : param->second);
  }
}

}  // namespace kov::web
