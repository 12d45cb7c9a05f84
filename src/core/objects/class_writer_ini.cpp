/*
 * Escapes string values on their way into an in-memory INI document and unescapes them on the way
 * out, so that a text with line breaks can be stored on one line. The overrides wrap the base
 * class's read and write of single values, while Text and SetText exchange the whole document
 * through a list of lines.
 */
#include "core/objects/class_writer_ini.h"

#include "core/text/string_list.h"
#include "core/text/text_utils.h"

namespace kov::core {

std::string IniEscape(std::string_view AValue) {
  const bool lineBreak = AValue.find_first_of("\r\n") != std::string_view::npos;
  // A plain value that happens to begin with the prefix would lose it on
  // reading; escaping it keeps the round trip exact.
  if (!lineBreak && !AValue.starts_with(EscapedPrefix)) return std::string(AValue);
  std::string result(AValue);
  // "#" has to go first, or the "#" of the line break codes would be escaped again. "a#", LF, "b"
  // becomes "a#35;#10;b" after the prefix.
  result = ReplaceAll(result, "#", "#35;");
  result = ReplaceAll(result, "\n", "#10;");
  result = ReplaceAll(result, "\r", "#13;");
  return std::string(EscapedPrefix) + result;
}

std::string IniUnEscape(std::string_view AValue) {
  if (!AValue.starts_with(EscapedPrefix)) return std::string(AValue);
  std::string result(AValue.substr(EscapedPrefix.size()));
  // "#" comes back last: the stored "#35;10;" means the text "#10;", and restoring "#" earlier
  // would turn it into a line feed.
  result = ReplaceAll(result, "#13;", "\r");
  result = ReplaceAll(result, "#10;", "\n");
  result = ReplaceAll(result, "#35;", "#");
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
