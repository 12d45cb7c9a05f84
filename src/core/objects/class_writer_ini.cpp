#include "core/objects/class_writer_ini.h"

#include "core/text/string_list.h"

namespace kov::core {

namespace {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::string result;
  size_t start = 0;
  for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    result.append(text, start, at - start);
    result += to;
  }
  result.append(text, start, std::string::npos);
  text = std::move(result);
}

}  // namespace

std::string IniEscape(std::string_view AValue) {
  const bool lineBreak = AValue.find_first_of("\r\n") != std::string_view::npos;
  // A plain value that happens to begin with the prefix would lose it on
  // reading; escaping it keeps the round trip exact.
  if (!lineBreak && !AValue.starts_with(EscapedPrefix)) return std::string(AValue);
  std::string result(AValue);
  ReplaceAll(result, "#", "#35;");
  ReplaceAll(result, "\n", "#10;");
  ReplaceAll(result, "\r", "#13;");
  return std::string(EscapedPrefix) + result;
}

std::string IniUnEscape(std::string_view AValue) {
  if (!AValue.starts_with(EscapedPrefix)) return std::string(AValue);
  std::string result(AValue.substr(EscapedPrefix.size()));
  ReplaceAll(result, "#13;", "\r");
  ReplaceAll(result, "#10;", "\n");
  ReplaceAll(result, "#35;", "#");
  return result;
}

std::string TClassWriterIni::ReadString(const std::string& Section, const std::string& Ident,
                                        const std::string& Default) {
  return IniUnEscape(TMemIniFile::ReadString(Section, Ident, Default));
}

void TClassWriterIni::WriteString(const std::string& Section, const std::string& Ident,
                                  const std::string& Value) {
  TMemIniFile::WriteString(Section, Ident, IniEscape(Value));
}

std::string TClassWriterIni::Text() {
  TStringList lines;
  GetStrings(lines);
  lines.SetLineBreak("\r\n");
  return lines.Text();
}

void TClassWriterIni::SetText(std::string_view AText) {
  TStringList lines;
  lines.SetText(AText);
  SetStrings(lines);
}

}  // namespace kov::core
