/*
 * Copies a template to the writer, replacing each {%name%} tag with the HTML of the form's child
 * of that name, then appends the visible children that no tag named.
 */
#include "web/template_fill.h"

#include <set>

#include "web/frame.h"
#include "web/html_writer.h"
#include "web/web_errors.h"

namespace kov::web {

void FillTemplate(std::string_view template_text, const Form& form, HtmlWriter& out,
                  PageContext& page) {
  std::set<const Component*> placed;
  size_t at = 0;
  while (at < template_text.size()) {
    const size_t open = template_text.find("{%", at);
    const size_t close = open == std::string_view::npos ? open : template_text.find("%}", open + 2);
    // A "{%" without a closing "%}" is no tag: the rest goes out as it stands.
    if (close == std::string_view::npos) {
      out.Raw(template_text.substr(at));
      break;
    }
    out.Raw(template_text.substr(at, open - at));
    // For "ab{%X%}c", open is 2 and close 5, so the name is the one character at 4 and at moves to
    // 7. Blanks inside the tag stay part of the name.
    const std::string_view name = template_text.substr(open + 2, close - open - 2);
    const Component* child = form.Child(name);
    if (child == nullptr)
      throw EWebPage("The template of \"" + form.Name() + "\" names \"" +
                     std::string(name.substr(0, 80)) + "\", which the form does not have");
    if (child->Visible()) child->RenderHtml(out, page);
    placed.insert(child);
    at = close + 2;
  }
  for (const auto& child : form.Children())
    if (child->Visible() && placed.count(child.get()) == 0) child->RenderHtml(out, page);
}

}  // namespace kov::web
