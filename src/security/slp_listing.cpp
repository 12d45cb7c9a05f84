// Error messages and the error listing of a run.

#include <cstdio>

#include "platform/utf16.h"
#include "security/slp.h"

namespace kov::security {

namespace {

std::u16string Right5(int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%5d", n);
  return kov::ToUtf16(buf);
}

}  // namespace

std::string TSLP::ErrorStr(int32_t ErrorCode, const std::string& Data) {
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

void TSLP::WriteListing() {
  // Each source line numbered, each error under its line with a caret under
  // its column, then the count.
  bool crlfRead = false;
  auto writeErrors = [&](int32_t line) {
    for (const TSLPErrorEntry& e : errors_) {
      if (e.Line != line) continue;
      const int32_t blanks = std::max(0, e.Col - (crlfRead ? 2 : 1));
      listing_ += u"*****  " + std::u16string(static_cast<size_t>(blanks), u' ') + u"^ " +
                  kov::ToUtf16(ErrorStr(e.Code)) + u"\r\n";
    }
  };
  const std::u16string& src = source16_;
  int32_t line = 0;
  size_t i = 0;
  while (i < src.size()) {
    size_t end = i;
    while (end < src.size() && src[end] != u'\r' && src[end] != u'\n') ++end;
    size_t next = end;
    if (next < src.size()) {
      if (src[next] == u'\r' && next + 1 < src.size() && src[next + 1] == u'\n') {
        crlfRead = true;
        next += 2;
      } else {
        ++next;
      }
    }
    ++line;
    listing_ += Right5(line) + u"  " + src.substr(i, end - i) + u"\r\n";
    writeErrors(line);
    i = next;
  }
  writeErrors(line + 1);
  const int32_t count = static_cast<int32_t>(errors_.size());
  listing_ += u"\r\n" + Right5(count) + u" error";
  if (count != 1) listing_ += u"s\r\n";
}

}  // namespace kov::security
