/*
 * Builds the click script that buttons, links and grid headers share. Texts go through
 * AppendJsLiteral, so a quote in a confirm text cannot end its literal early.
 */
#include "web/controls/submit_script.h"

#include "web/control.h"
#include "web/escaping.h"

namespace kov::web {

std::string SubmitClickScript(const Control& control, std::string_view param, bool validate,
                              std::string_view confirm) {
  std::string script = "SubmitClickConfirm(";
  AppendJsLiteral(script, control.HtmlName());
  script += ',';
  AppendJsLiteral(script, param);
  script += validate ? ",true," : ",false,";
  AppendJsLiteral(script, confirm);
  script += ");return false;";
  return script;
}

}  // namespace kov::web
