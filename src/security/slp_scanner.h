#pragma once

// Scanner of the security logic language: turns the text, held as UTF-16
// code units, into symbols. Characters are seen upper-cased (a-z only) for
// token recognition and keyword checks; token texts are read back unfolded.
// Lines: a CR starts a new line, an LF one unless it follows a CR; a
// column is the position minus that of the line break that began the line,
// the text behaving as if a two-character break stood before it.

#include <cstdint>
#include <string>
#include <string_view>

#include "security/slp_symbols.h"

namespace kov::security::slp {

struct TSymbolPosition {
  int32_t Line = 0;
  int32_t Col = 0;
  int32_t Pos = 0;
  int32_t Len = 0;
};

class TSLPScanner {
 public:
  // Takes the text and appends the end mark; the text must stay unchanged
  // while the scanner uses it.
  void Reset(const std::u16string& source);

  // Scans the next token into the look-ahead position and answers its
  // symbol; the previous look-ahead becomes the current token.
  int32_t Get();

  const TSymbolPosition& CurrSymbol() const { return curr_; }
  const TSymbolPosition& NextSymbol() const { return next_; }
  // The unfolded text of the look-ahead token.
  std::u16string_view NextText() const;
  // The folded look-ahead text equals s (upper-case ASCII) exactly.
  bool Equal(std::u16string_view s) const;
  // The buffer with its end mark.
  const std::u16string& Buffer() const { return buf_; }

  static bool CharInIgnoreSet(char16_t c) { return c >= 1 && c <= 32; }

 private:
  char16_t CharAt(int32_t pos) const;
  void NextCh();
  bool Comment();
  int32_t CheckLiteral(int32_t sym) const;
  int32_t ScanIdent(bool underscore);
  int32_t ScanNumber();
  int32_t ScanDelimited(char16_t close, int32_t sym);

  std::u16string buf_;
  int32_t bp_ = 0;       // position of ch_
  char16_t ch_ = 0;      // folded current character
  char16_t lastCh_ = 0;  // raw previous character
  int32_t line_ = 1;
  int32_t lineStart_ = -2;  // position of the line break that began the line
  TSymbolPosition curr_, next_;
};

}  // namespace kov::security::slp
