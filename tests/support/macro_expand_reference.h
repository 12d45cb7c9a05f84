/*
 * Finds calls made of a prefix, a name and bracketed arguments, and puts the callback's
 * replacement, led by a space, in their place. The main loop locates the prefix and opening
 * bracket, asks whether the name is known, then steps through the arguments with
 * FindArgumentBreak. Scanning resumes at the start of the replacement, so calls inside it are
 * expanded too, within a nesting limit and a total limit. Positions are 1-based, and 0 means not
 * found.
 */
#pragma once

// The macro expander as it was first written: every text converted to
// UTF-16 and searched there with the general quote-aware search. Kept as
// the oracle of the expander that scans texts in their bytes, which must
// give the same text, the same calls and the same errors.

#include <cstdint>
#include <string>
#include <vector>

#include "core/text/macro_expand.h"
#include "core/text/string_utils.h"
#include "platform/utf16.h"

namespace kov::test_support {

namespace reference_detail {

// lb is the position of the opening bracket or of the previous comma, so depth starts at 1 either
// way. Quoted brackets and commas are ignored, and a doubled quote toggles twice, which changes
// nothing. The result is 0 when the text ends or an unquoted NUL comes first.
inline int64_t FindArgumentBreak(const std::u16string& text, int64_t lb) {
  int depth = 1;
  bool inQuote = false;
  for (int64_t p = lb + 1; p <= static_cast<int64_t>(text.size()); ++p) {
    const char16_t c = text[p - 1];
    if (c == u'\'') {
      inQuote = !inQuote;
      continue;
    }
    if (inQuote) continue;
    switch (c) {
      case u'(':
      case u'[':
        ++depth;
        break;
      case u')':
      case u']':
        --depth;
        break;
      case u',':
        if (depth == 1) --depth;
        break;
      case u'\0':
        return 0;
      default:
        break;
    }
    if (depth == 0) return p;
  }
  return 0;
}

inline std::u16string_view TrimControls(std::u16string_view s) {
  while (!s.empty() && s.front() <= 32) s.remove_prefix(1);
  while (!s.empty() && s.back() <= 32) s.remove_suffix(1);
  return s;
}

}  // namespace reference_detail

inline void ReferenceExpandOutStringMacros(std::string& aString,
                                           const core::TMacroExistsFN& macroExistsFn,
                                           const core::TMacroReplaceFn& macroReplFn,
                                           const std::string& examinePrefix,
                                           int32_t AMaxExpansions = core::kMaxMacroExpansions) {
  using namespace core;
  using reference_detail::FindArgumentBreak;
  using reference_detail::TrimControls;
  std::u16string text = ToUtf16(aString);
  const std::u16string prefix = ToUtf16(examinePrefix);
  std::vector<std::string> args;
  int32_t expansions = 0;
  std::vector<size_t> enclosingTails;
  bool changed = false;
  int64_t reached = 0;
  while (true) {
    if (reached + 1 > kMaxTextPosition) break;
    reached = StrIgnorePos(prefix, text, false, u'\'', static_cast<int32_t>(reached + 1),
                           PriorWordStartChars, kMaxTextPosition, AllChars);
    if (reached == 0) break;
    args.clear();
    int64_t lb = StrIgnorePos(u"(", text, false, u'\'', static_cast<int32_t>(reached + 1), AllChars,
                              kMaxTextPosition, AllChars);
    if (lb == 0) break;
    const int64_t nameStart = reached + static_cast<int64_t>(prefix.size());
    const std::string name =
        lb > nameStart ? FromUtf16(std::u16string_view(text).substr(nameStart - 1, lb - nameStart))
                       : std::string();
    if (!macroExistsFn || !macroExistsFn(name)) {
      ++reached;
      continue;
    }
    while (true) {
      const int64_t b = FindArgumentBreak(text, lb);
      // An unclosed call stays as it is, and the search goes on behind its prefix.
      if (b == 0) break;
      // As a 0-based index, lb is the character after the break. In "F(a, b)" the breaks 2, 4 and
      // 7 give "a" and "b"; "F()" gives one empty argument.
      args.push_back(FromUtf16(TrimControls(std::u16string_view(text).substr(lb, b - lb - 1))));
      lb = b;
      if (text[b - 1] == u')') {
        // Each entry is the length of text behind a replacement, which stays fixed while the text
        // before it changes. With size 4 and tail 2, a call at 3 lies outside that replacement and
        // pops it, while one at 2 is nested.
        while (!enclosingTails.empty() &&
               static_cast<size_t>(reached) > text.size() - enclosingTails.back())
          enclosingTails.pop_back();
        if (enclosingTails.size() >= static_cast<size_t>(kMaxMacroNesting))
          throw EMacroExpansionLimit(
              "Macro expansion stopped at " + std::to_string(kMaxMacroNesting) +
              " nested replacements; a macro keeps producing further macro calls (" + name +
              ")");
        if (++expansions > AMaxExpansions)
          throw EMacroExpansionLimit("Macro expansion stopped after " +
                                     std::to_string(AMaxExpansions) +
                                     " replacements; the text holds too many macro calls");
        const std::string replacement = macroReplFn ? macroReplFn(name, args) : std::string();
        std::u16string rebuilt = text.substr(0, reached - 1);
        rebuilt += u' ';
        rebuilt += ToUtf16(replacement);
        const size_t tail = text.size() - static_cast<size_t>(b);
        rebuilt.append(text, b);
        text.swap(rebuilt);
        enclosingTails.push_back(tail);
        changed = true;
        break;
      }
    }
  }
  // Assigned only here, so an exception leaves the caller's text untouched.
  if (changed) aString = FromUtf16(text);
}

}  // namespace kov::test_support
