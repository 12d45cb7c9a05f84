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
// could expand for ever. Two bounds stop the expansion with
// EMacroExpansionLimit: the nesting (a call found inside the replacement of
// a call found inside ... more than kMaxMacroNesting deep: a macro that keeps
// producing further calls) and the total number of replacements in one text
// (kMaxMacroExpansions, far above what real texts hold).
inline constexpr int32_t kMaxMacroNesting = 256;
inline constexpr int32_t kMaxMacroExpansions = 100000;

class EMacroExpansionLimit : public Exception {
 public:
  KOV_ERROR_NAME("EMacroExpansionLimit")
  KOV_ERROR_CATEGORY(kLimit)
  explicit EMacroExpansionLimit(const std::string& message);
};

// Replaces, in aString, every call  <prefix>NAME(arg, ...)  that starts
// outside single-quoted text, is not glued to a preceding letter, digit or
// underscore, names a macro that macroExistsFn accepts and has a closing
// parenthesis, by a blank followed by macroReplFn's text. Replacements are
// scanned again, so calls they contain expand too. Calls that do not fit are
// left as written.
// AMaxExpansions bounds the total (kMaxMacroExpansions unless a caller, a
// test say, asks for less).
void ExpandOutStringMacros(std::string& aString, const TMacroExistsFN& macroExistsFn,
                           const TMacroReplaceFn& macroReplFn, const std::string& examinePrefix,
                           int32_t AMaxExpansions = kMaxMacroExpansions);

}  // namespace kov::core
