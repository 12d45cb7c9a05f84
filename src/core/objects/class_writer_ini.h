#pragma once

// The INI document that carries nested objects inside property-value arrays:
// a memory INI without a file whose string values are escaped, so that a
// value with line breaks stays on one line of the document's text.

#include <string>
#include <string_view>

#include "core/ini/mem_ini.h"

namespace kov::core {

// Opens an escaped value.
inline constexpr std::string_view EscapedPrefix = "qqq_escapedText:";

// A value with a line feed or carriage return becomes EscapedPrefix followed
// by the value with "#" as "#35;", LF as "#10;" and CR as "#13;". A value that
// already begins with EscapedPrefix is escaped too, so that IniUnEscape gives
// it back unchanged; any other value is kept as it is.
std::string IniEscape(std::string_view AValue);
// The reverse: a value beginning with EscapedPrefix loses it and has "#13;",
// "#10;" and "#35;" replaced, in this order; any other value is unchanged.
std::string IniUnEscape(std::string_view AValue);

class TClassWriterIni : public TMemIniFile {
 public:
  TClassWriterIni() : TMemIniFile(std::string()) {}

  // Unescapes what the document holds, or Default when the key is missing.
  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;
  void WriteString(const std::string& Section, const std::string& Ident,
                   const std::string& Value) override;

  // The document as text: per section "[name]", its key=value lines and an
  // empty line, each line ending with CR LF.
  std::string Text();
  // Replaces the content by the text, read as a file is (lines and values
  // trimmed of blanks).
  void SetText(std::string_view AText);
};

}  // namespace kov::core
