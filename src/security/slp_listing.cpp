// Error messages and the error listing of a run.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/utf16.h"
#include "security/slp.h"

namespace kov::security {

namespace {

// Right-aligns to five places: 12 gets three blanks in front. Longer numbers are not cut, and the
// buffer has room for the longest int32.
std::u16string Right5(int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%5d", n);
  return kov::ToUtf16(buf);
}

}  // namespace

std::string TSLP::ErrorStr(int32_t ErrorCode, const std::string& Data) {
  // Low codes are the number of the symbol that was expected, which is how Expect reports a
  // missing token. The first seven print their name without quotes.
  if (ErrorCode >= 0 && ErrorCode <= 6)
    return std::string(slp::SymbolName(ErrorCode)) + " expected";
  if (ErrorCode >= 7 && ErrorCode <= 86)
    return '"' + std::string(slp::SymbolName(ErrorCode)) + "\" expected";
  switch (ErrorCode) {
    case 88:
      return "invalid DECODEPAIRSTILLELSE";
    case 91:
      return "invalid FIELD";
    case 94:
      return "invalid VALUE";
    case 95:
      return "invalid EVALUATION";
    case 97:
      return "invalid ANDEXPRESSION";
    case 200:
      return "text after complete expression";
    case 202:
      return "Error Evaluating function";
    case 203:
      return "Unknown Field/Variable";
    case 204:
      return "Error Evaluating Field/Variable";
    default:
      return "Error " + std::to_string(ErrorCode) + (Data.empty() ? "" : ": " + Data);
  }
}

// Appends to listing_, which may already hold the result lines from Parse, and reads source16_, so
// it must run before Execute clears that.
void TSLP::WriteListing() {
  // Each source line numbered, each error under its line with a caret under
  // its column, then the count. Errors are visited once in line order, at
  // most MaxSLPListedErrors of them, and lines and carets are cut at
  // MaxSLPListingWidth, so the listing stays linear in the text and small
  // whatever the errors.
  std::vector<size_t> order(errors_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorting indices leaves errors_ in the order of recording, and the stable sort keeps that order
  // within a line.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return errors_[a].Line < errors_[b].Line; });
  if (order.size() > MaxSLPListedErrors) order.resize(MaxSLPListedErrors);
  size_t next = 0;
  bool crlfRead = false;
  auto writeErrors = [&](int32_t line) {
    for (; next < order.size() && errors_[order[next]].Line <= line; ++next) {
      const TSLPErrorEntry& e = errors_[order[next]];
      // Column 5 needs four blanks, or three once a CR LF pair has been read. The marker in front
      // of them is seven characters wide, like a padded line number with its two blanks.
      const int32_t blanks = std::max(0, e.Col - (crlfRead ? 2 : 1));
      std::u16string message = kov::ToUtf16(ErrorStr(e.Code));
      size_t shown = static_cast<size_t>(blanks);
      if (shown > MaxSLPListingWidth) {
        shown = MaxSLPListingWidth;
        message += u" (column " + kov::ToUtf16(std::to_string(e.Col)) + u")";
      }
      listing_ += u"*****  " + std::u16string(shown, u' ') + u"^ " + message + u"\r\n";
    }
  };
  const std::u16string& src = source16_;
  int32_t line = 0;
  size_t i = 0;
  while (i < src.size()) {
    size_t end = i;
    while (end < src.size() && src[end] != u'\r' && src[end] != u'\n') ++end;
    // CR, LF and CR LF each end one line; the pair is taken together so that it does not count as
    // two.
    size_t after = end;
    if (after < src.size()) {
      if (src[after] == u'\r' && after + 1 < src.size() && src[after + 1] == u'\n') {
        crlfRead = true;
        after += 2;
      } else {
        ++after;
      }
    }
    ++line;
    listing_ += Right5(line) + u"  " + src.substr(i, std::min(end - i, MaxSLPListingWidth));
    if (end - i > MaxSLPListingWidth) listing_ += u"...";
    listing_ += u"\r\n";
    writeErrors(line);
    i = after;
  }
  writeErrors(line + 1);
  const int32_t count = static_cast<int32_t>(errors_.size());
  if (errors_.size() > order.size())
    listing_ += u"*****  " + kov::ToUtf16(std::to_string(errors_.size() - order.size())) +
                u" more errors not listed\r\n";
  listing_ += u"\r\n" + Right5(count) + u" error";
  if (count != 1) listing_ += u"s\r\n";
}

}  // namespace kov::security
