#include "web/escaping.h"

#include "core/text/ascii_case.h"
#include "core/text/web_encoding.h"
#include "web/web_errors.h"

namespace kov::web {

// The XML encoder's five references are all HTML5 ones (&apos; included);
// the core's HTMLEncode also breaks words such as "script" with a joiner,
// which would change what an input posts back, so it is not used here.
std::string HtmlEncode(std::string_view text) { return core::GetXMLString(text); }

void AppendHtmlEncoded(std::string& out, std::string_view text) {
  // One pass over the text (find_first_of searches the set for each
  // character, several times slower on a page's many short values).
  for (char c : text)
    if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') {
      out += HtmlEncode(text);
      return;
    }
  out += text;
}

std::string JsLiteral(std::string_view text) { return "'" + core::JSStringEscape(text) + "'"; }

void CheckScriptText(std::string_view script) {
  const std::string upper = core::UpperAscii(script);
  if (upper.find("</SCRIPT") != std::string::npos || upper.find("<!--") != std::string::npos)
    throw EWebPage("A page script may not hold \"</script\" or \"<!--\": " +
                   std::string(script.substr(0, 80)));
}

std::string ScriptStatement(std::string_view statement) {
  CheckScriptText(statement);
  std::string out(statement);
  while (!out.empty() &&
         (out.back() == ' ' || out.back() == '\n' || out.back() == '\r' || out.back() == '\t'))
    out.pop_back();
  if (!out.empty() && out.back() != ';' && out.back() != '}') out += ';';
  return out;
}

}  // namespace kov::web
