#include "web/escaping.h"

#include <utility>

#include "core/text/web_encoding.h"
#include "web/web_errors.h"

namespace kov::web {

// The XML encoder's five references are all HTML5 ones (&apos; included);
// the core's HTMLEncode also breaks words such as "script" with a joiner,
// which would change what an input posts back, so it is not used here.
std::string HtmlEncode(std::string_view text) { return core::GetXMLString(text); }

void AppendHtmlEncoded(std::string& out, std::string_view text) {
  // The encoder appends the runs between the five characters whole, so a
  // text without any is one append.
  core::AppendXMLString(out, text);
}

std::string JsLiteral(std::string_view text) {
  std::string literal;
  AppendJsLiteral(literal, text);
  return literal;
}

void AppendJsLiteral(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '\'';
  core::AppendJSStringEscaped(out, text);
  out += '\'';
}

namespace {

// Whether the text holds "</script" in any letter case or "<!--", found
// without a copy of the text: every page's every script passes here.
bool HoldsScriptBreak(std::string_view script) {
  static constexpr std::string_view kEnd = "</script";
  for (size_t at = script.find('<'); at != std::string_view::npos; at = script.find('<', at + 1)) {
    const std::string_view rest = script.substr(at);
    if (rest.substr(0, 4) == "<!--") return true;
    if (rest.size() < kEnd.size()) continue;
    // "/" exactly, then the letters in either case.
    bool same = rest[1] == '/';
    for (size_t i = 2; i < kEnd.size() && same; ++i) same = (rest[i] | 0x20) == kEnd[i];
    if (same) return true;
  }
  return false;
}

bool IsTrailingBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The statement, checked, without its trailing blanks, and whether it
// needs a ";".
std::string_view StatementText(std::string_view statement, bool& needs_end) {
  CheckScriptText(statement);
  while (!statement.empty() && IsTrailingBlank(statement.back())) statement.remove_suffix(1);
  needs_end = !statement.empty() && statement.back() != ';' && statement.back() != '}';
  return statement;
}

}  // namespace

void CheckScriptText(std::string_view script) {
  if (HoldsScriptBreak(script))
    throw EWebPage("A page script may not hold \"</script\" or \"<!--\": " +
                   std::string(script.substr(0, 80)));
}

std::string ScriptStatement(std::string_view statement) {
  std::string out;
  AppendScriptStatement(out, statement);
  return out;
}

void AppendScriptStatement(std::string& out, std::string_view statement) {
  bool needs_end = false;
  const std::string_view text = StatementText(statement, needs_end);
  out.reserve(out.size() + text.size() + 1);
  out += text;
  if (needs_end) out += ';';
}

}  // namespace kov::web
