#include "web/controls/submit_script.h"

#include "web/control.h"
#include "web/escaping.h"

namespace kov::web {

std::string SubmitClickScript(const Control& control, std::string_view param, bool validate,
                              std::string_view confirm) {
  return "SubmitClickConfirm(" + JsLiteral(control.HtmlName()) + "," + JsLiteral(param) + "," +
         (validate ? "true" : "false") + "," + JsLiteral(confirm) + ");return false;";
}

}  // namespace kov::web
