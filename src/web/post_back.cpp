/*
 * Applies one post-back to a form in two passes over a single list of live controls. The first
 * pass resolves the acting control and checks its parameter, every posted value and every file,
 * throwing on the first refusal. The second calls the setters and finally Submit, so a refused
 * post-back reaches none of them.
 */
#include "web/post_back.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/text/log_text.h"
#include "web/control.h"
#include "web/live_controls.h"
#include "web/page_render.h"
#include "web/web_errors.h"

namespace kov::web {

void DecodePostBack(Form& form, const PostedFields& fields, const PostedFiles& files) {
  const std::vector<Control*> live = LiveControls(form);
  Control* acting = nullptr;
  const auto action = fields.find(kActionField);
  if (action != fields.end() && !action->second.empty())
    acting = &LiveControl(live, action->second);
  const auto param = fields.find(kActionParamField);
  // Named so that param_text has a string to refer to when the field is missing; an absent
  // parameter is thus checked and submitted as empty text.
  const std::string no_param;
  const std::string& param_text = param == fields.end() ? no_param : param->second;
  if (acting != nullptr && !acting->AcceptsParam(param_text))
    throw EWebPostBack("\"" + acting->HtmlName() + "\" does not take the parameter \"" +
                       platform::LogSafeExcerpt(param_text, 80) + "\"");
  // Each live control's posted field (or none), found once.
  std::vector<PostedFields::const_iterator> posted_of;
  // Runs parallel to live: entry i belongs to live[i], so each control pushes exactly one entry,
  // fields.end() included.
  posted_of.reserve(live.size());
  for (Control* control : live) {
    const auto posted = fields.find(control->HtmlName());
    if (posted != fields.end() && !control->Accepts(posted->second))
      throw EWebPostBack("\"" + control->HtmlName() + "\" does not take the value \"" +
                         platform::LogSafeExcerpt(posted->second, 80) + "\"");
    posted_of.push_back(posted);
  }
  std::vector<std::pair<Control*, const PostedFile*>> uploads;
  for (const auto& [field, file] : files) {
    Control& control = LiveControl(live, field);
    if (!control.TakesFiles())
      throw EWebPostBack("\"" + control.HtmlName() + "\" takes no files");
    if (!control.AcceptsFile(file))
      throw EWebPostBack("\"" + control.HtmlName() + "\" does not take the file \"" +
                         platform::LogSafeExcerpt(file.client_name, 80) + "\" (" +
                         std::to_string(file.size) + " bytes)");
    uploads.emplace_back(&control, &file);
  }

  // The list was taken before any setter ran, so a control that a setter hides or disables still
  // gets its value here.
  for (size_t i = 0; i < live.size(); ++i) {
    if (posted_of[i] != fields.end())
      live[i]->SetValue(posted_of[i]->second);
    else
      live[i]->SetValueAbsent();
  }
  for (auto& [control, file] : uploads) control->SetFile(*file);
  if (acting != nullptr) acting->Submit(param_text);
}

}  // namespace kov::web
