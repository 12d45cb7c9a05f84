#include "core/text/macro_expand.h"

#include <string_view>
#include <vector>

#include "core/text/string_utils.h"
#include "platform/utf16.h"

namespace kov::core {

EMacroExpansionLimit::EMacroExpansionLimit(const std::string& message) : Exception(message) {}

namespace {

// The scan works on UTF-16 units, as positions and the prefix test count
// them. A text that is all ASCII is scanned in its bytes, which are its
// UTF-16 units: most SQL texts are, and most hold no call at all, so they
// are neither converted nor copied. Every character the scan looks for is
// ASCII.

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool AllAscii(std::string_view s) {
  unsigned char seen = 0;
  for (const char c : s) seen |= static_cast<unsigned char>(c);
  return seen < 0x80;
}

// Whether some unit of the text that is the prefix (a character no case
// folding touches) starts the text or follows a character that is no word
// character: without one the text holds no call. Quotes are not looked at,
// since they only ever rule a place out. Most SQL texts have underscores
// only inside names ("RES.RES_ID"), so this is all their scan costs.
bool MayHoldCall(std::string_view text, char prefix) {
  for (size_t at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1))
    if (at == 0 || PriorWordStartChars.Contains(static_cast<unsigned char>(text[at - 1])))
      return true;
  return false;
}

std::string TextOf(std::string_view units) { return std::string(units); }
std::string TextOf(std::u16string_view units) { return FromUtf16(units); }

// The 1-based position, after lb, of the character that ends the current
// argument: a "," or closing bracket at the outer level, or the ")" that
// closes the call. 0 when the text ends (or holds a code-0 character) first.
template <typename Char>
int64_t FindArgumentBreak(std::basic_string_view<Char> text, int64_t lb) {
  int depth = 1;
  bool inQuote = false;
  for (int64_t p = lb + 1; p <= static_cast<int64_t>(text.size()); ++p) {
    const Char c = text[p - 1];
    if (c == Char('\'')) {
      inQuote = !inQuote;
      continue;
    }
    if (inQuote) continue;
    switch (c) {
      case Char('('):
      case Char('['):
        ++depth;
        break;
      case Char(')'):
      case Char(']'):
        --depth;
        break;
      case Char(','):
        if (depth == 1) --depth;
        break;
      case Char('\0'):
        return 0;
      default:
        break;
    }
    if (depth == 0) return p;
  }
  return 0;
}

template <typename Char>
std::basic_string_view<Char> TrimControls(std::basic_string_view<Char> s) {
  while (!s.empty() && s.front() <= 32) s.remove_prefix(1);
  while (!s.empty() && s.back() <= 32) s.remove_suffix(1);
  return s;
}

// StrIgnorePos(prefix, text, false, '\'', start, PriorWordStartChars) for a
// one-unit prefix, without its general matching machinery: the first unit
// from `start` that matches the prefix (ASCII letters in either case),
// lies outside quotes counted from `start` and follows a unit that is no
// word character (the start itself counting as code 0). 0 when none.
template <typename Char>
int64_t FindUnitPrefix(std::basic_string_view<Char> text, char16_t prefix, int64_t start) {
  bool inQuote = false;
  bool priorOk = PriorWordStartChars.Contains(0);
  for (int64_t i = start; i <= static_cast<int64_t>(text.size()); ++i) {
    const auto c = static_cast<char16_t>(text[i - 1]);
    if (c == u'\'') inQuote = !inQuote;
    if (!inQuote && priorOk && CharsMatch(c, prefix, false)) return i;
    priorOk = PriorWordStartChars.Contains(c);
  }
  return 0;
}

// The first "(" from `start` outside quotes counted from there; 0 when none.
template <typename Char>
int64_t FindOpenBracket(std::basic_string_view<Char> text, int64_t start) {
  bool inQuote = false;
  for (int64_t i = start; i <= static_cast<int64_t>(text.size()); ++i) {
    const Char c = text[i - 1];
    if (c == Char('\'')) inQuote = !inQuote;
    if (!inQuote && c == Char('(')) return i;
  }
  return 0;
}

// One expansion of a text: its counters and the replacements it is inside
// of, kept when the scan moves from bytes to UTF-16 units.
class Expansion {
 public:
  Expansion(const TMacroExistsFN& exists, const TMacroReplaceFn& replace, int32_t maxExpansions)
      : exists_(exists), replace_(replace), maxExpansions_(maxExpansions) {}

  void Run(std::string& aString, const std::string& examinePrefix) {
    if (examinePrefix.empty() || !AllAscii(examinePrefix) || !AllAscii(aString)) {
      RunWide(ToUtf16(aString), ToUtf16(examinePrefix), aString);
      return;
    }
    if (examinePrefix.size() == 1 && !IsLetter(examinePrefix[0]) &&
        !MayHoldCall(aString, examinePrefix[0]))
      return;
    // Bytes: the text is only copied once a call in it is replaced.
    std::string owned;
    std::string_view text = aString;
    bool owning = false;
    std::string replacement;
    while (Next(text, std::string_view(examinePrefix), replacement)) {
      const std::string_view tail = text.substr(callEnd_);
      if (!AllAscii(replacement)) {
        // The rest is scanned in UTF-16 units; what lies before and after
        // the replacement is ASCII and keeps its positions.
        std::u16string wide = ToUtf16(text.substr(0, reached_ - 1));
        wide += u' ';
        wide += ToUtf16(replacement);
        wide += ToUtf16(tail);
        RunWide(std::move(wide), ToUtf16(examinePrefix), aString);
        return;
      }
      std::string rebuilt;
      rebuilt.reserve(reached_ + replacement.size() + tail.size());
      rebuilt.append(text.substr(0, reached_ - 1));
      rebuilt += ' ';
      rebuilt += replacement;
      rebuilt.append(tail);
      owned.swap(rebuilt);
      text = owned;
      owning = true;
    }
    if (owning) aString.swap(owned);
  }

 private:
  // Scans the UTF-16 text from where the scan has reached to its end, and
  // writes it back to aString when a call was replaced.
  void RunWide(std::u16string text, const std::u16string& prefix, std::string& aString) {
    std::string replacement;
    while (Next(std::u16string_view(text), std::u16string_view(prefix), replacement)) {
      std::u16string rebuilt = text.substr(0, reached_ - 1);
      rebuilt += u' ';
      rebuilt += ToUtf16(replacement);
      rebuilt.append(text, callEnd_);
      text.swap(rebuilt);
    }
    if (changed_) aString = FromUtf16(text);
  }

  // Finds the next call to replace from where the scan has reached, and
  // answers its replacement; false when the text holds no further call.
  // On true, the call runs from reached_ to callEnd_ (its closing bracket,
  // 1-based), and the replacement is counted as entered.
  template <typename Char>
  bool Next(std::basic_string_view<Char> text, std::basic_string_view<Char> prefix,
            std::string& replacement) {
    while (true) {
      if (reached_ + 1 > kMaxTextPosition) return false;
      reached_ = prefix.size() == 1
                     ? FindUnitPrefix(text, static_cast<char16_t>(prefix[0]), reached_ + 1)
                     : StrIgnorePos(prefix, text, false, u'\'', static_cast<int32_t>(reached_ + 1),
                                    PriorWordStartChars, kMaxTextPosition, AllChars);
      if (reached_ == 0) return false;
      int64_t lb = FindOpenBracket(text, reached_ + 1);
      if (lb == 0) return false;
      const int64_t nameStart = reached_ + static_cast<int64_t>(prefix.size());
      const std::string name =
          lb > nameStart ? TextOf(text.substr(nameStart - 1, lb - nameStart)) : std::string();
      if (!exists_ || !exists_(name)) {
        ++reached_;
        continue;
      }
      args_.clear();
      while (true) {
        const int64_t b = FindArgumentBreak(text, lb);
        if (b == 0) break;
        args_.push_back(TextOf(TrimControls(text.substr(lb, b - lb - 1))));
        lb = b;
        if (text[b - 1] == Char(')')) {
          Enter(name, text.size());
          replacement = replace_ ? replace_(name, args_) : std::string();
          const size_t tail = text.size() - static_cast<size_t>(b);
          enclosingTails_.push_back(tail);
          callEnd_ = static_cast<size_t>(b);
          changed_ = true;
          return true;
        }
      }
    }
  }

  // Checks the bounds before the call at reached_ is replaced.
  void Enter(const std::string& name, size_t textSize) {
    // Leave the replacements the call lies beyond.
    while (!enclosingTails_.empty() &&
           static_cast<size_t>(reached_) > textSize - enclosingTails_.back())
      enclosingTails_.pop_back();
    if (enclosingTails_.size() >= static_cast<size_t>(kMaxMacroNesting))
      throw EMacroExpansionLimit(
          "Macro expansion stopped at " + std::to_string(kMaxMacroNesting) +
          " nested replacements; a macro keeps producing further macro calls (" + name + ")");
    if (++expansions_ > maxExpansions_)
      throw EMacroExpansionLimit("Macro expansion stopped after " + std::to_string(maxExpansions_) +
                                 " replacements; the text holds too many macro calls");
  }

  const TMacroExistsFN& exists_;
  const TMacroReplaceFn& replace_;
  const int32_t maxExpansions_;
  std::vector<std::string> args_;
  int32_t expansions_ = 0;
  // The replacements the scan is inside of, innermost last, each as the
  // length of the text after it (unchanged by replacements within it).
  std::vector<size_t> enclosingTails_;
  bool changed_ = false;
  int64_t reached_ = 0;
  size_t callEnd_ = 0;
};

}  // namespace

void ExpandOutStringMacros(std::string& aString, const TMacroExistsFN& macroExistsFn,
                           const TMacroReplaceFn& macroReplFn, const std::string& examinePrefix,
                           int32_t AMaxExpansions) {
  Expansion(macroExistsFn, macroReplFn, AMaxExpansions).Run(aString, examinePrefix);
}

}  // namespace kov::core
