#pragma once

#include <string>
#include <string_view>

namespace kov::web {

class Control;

// The statement that posts the page with this control acting:
// SubmitClickConfirm('NAME', 'param', validate, 'confirm'), every text a
// JsLiteral, followed by "return false;" so a link does not also navigate.
// Written into an event attribute, it is HTML-encoded there as well.
std::string SubmitClickScript(const Control& control, std::string_view param, bool validate,
                              std::string_view confirm);

}  // namespace kov::web
