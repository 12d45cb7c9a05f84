#pragma once

// Table codes that arrive from outside (request bodies, stored rows) are
// checked before they name a table or enter a condition text.

#include <string>

namespace kov::entity {

// Three ASCII letters or digits, the form of every table code.
bool IsTableCodeForm(const std::string& ACode);
// Of that form and a table of the calling thread's session's schema.
bool IsKnownTableCode(const std::string& ACode);
// The schema's own spelling of a table code of the calling thread's
// session's schema, whatever the letter case it came in; any other code as
// it is. Every code that binds an entity passes through it, so that "res"
// finds the class, the verb logic and the validators of RES.
std::string SchemaTableCode(const std::string& ACode);
// "_prm('<text>', s)": the text as a bound string parameter of a condition,
// each apostrophe doubled so that it stays inside the literal.
std::string StringParamMacro(const std::string& AText);

}  // namespace kov::entity
