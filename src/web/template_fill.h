#pragma once

#include <string>
#include <string_view>

namespace kov::web {

class Form;
class HtmlWriter;
class PageContext;

// Writes the template with each "{%NAME%}" tag (the name in any case)
// replaced by the HTML of the form's child of that name (nothing when it is
// hidden), then the HTML of the visible children no tag names, so that no
// component is lost from the form. A tag naming no child raises EWebPage.
void FillTemplate(std::string_view template_text, const Form& form, HtmlWriter& out,
                  PageContext& page);

}  // namespace kov::web
