#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/callback.h"
#include "platform/exception.h"

namespace kov::core {

// Whether Name is a macro the caller can expand.
using TMacroExistsFN = Callback<bool(const std::string& name)>;
// The replacement text of the call Name(Params...); the callback may change
// the arguments in place.
using TMacroReplaceFn =
    Callback<std::string(const std::string& name, std::vector<std::string>& params)>;

// Replacements are rescanned, so a replacement that keeps producing calls
// could expand for ever; the expansion stops with EMacroExpansionLimit after
// this many replacements.
inline constexpr int32_t kMaxMacroExpansions = 10000;

class EMacroExpansionLimit : public Exception {
 public:
  EMacroExpansionLimit();
};

// Replaces, in aString, every call  <prefix>NAME(arg, ...)  that starts
// outside single-quoted text, is not glued to a preceding letter, digit or
// underscore, names a macro that macroExistsFn accepts and has a closing
// parenthesis, by a blank followed by macroReplFn's text. Replacements are
// scanned again, so calls they contain expand too. Calls that do not fit are
// left as written.
void ExpandOutStringMacros(std::string& aString, const TMacroExistsFN& macroExistsFn,
                           const TMacroReplaceFn& macroReplFn, const std::string& examinePrefix);

}  // namespace kov::core
