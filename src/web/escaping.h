#pragma once

#include <string>
#include <string_view>

// The page layer's two escapers. Every text that reaches a page goes through
// one of them: text and attribute values through HtmlEncode, text inside a
// script through JsLiteral. Both are the core's encoders, so the portal has
// one of each.
namespace kov::web {

// & < > " ' as character references: safe as element text and as a quoted
// attribute value.
std::string HtmlEncode(std::string_view text);
// Appends HtmlEncode(text) to out; text without any of the five characters
// is appended as it is, without a copy.
void AppendHtmlEncoded(std::string& out, std::string_view text);

// The text as a single-quoted script literal ('…'), safe inside a script
// element and, once HTML-encoded, inside an event attribute.
std::string JsLiteral(std::string_view text);
// Appends JsLiteral(text) to out.
void AppendJsLiteral(std::string& out, std::string_view text);

// Raises EWebPage when the script text would end its script element early
// ("</script" in any case) or open a comment that changes how the browser
// parses the rest ("<!--"). Program-written statements only; user text in
// them is already a JsLiteral, which cannot hold either.
void CheckScriptText(std::string_view script);

// One statement, checked as CheckScriptText does, trailing blanks dropped
// and ended with ";" unless it ends a block, so joined statements never run
// into each other.
std::string ScriptStatement(std::string_view statement);
// Appends ScriptStatement(statement) to out.
void AppendScriptStatement(std::string& out, std::string_view statement);

}  // namespace kov::web
