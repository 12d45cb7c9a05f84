#include "core/text/format_utils.h"

#include "core/locale/code_pages.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "platform/text/code_page.h"

namespace kov::core {

namespace {

constexpr const char* kCrLf = "\r\n";

void AppendTabbedBlock(std::string& out, const std::string& value) {
  TStringList lines;
  lines.SetText(value);
  for (int32_t i = 0; i < lines.Count(); ++i) {
    if (i > 0) out += kCrLf;
    out.append("\t").append(lines[i]);
  }
}

std::string Render(const HeaderEntries& items, WriteMode mode) {
  std::string out;
  // A failure while rendering ends it silently with the text built so far.
  try {
    if (items.empty()) return out;
    const std::string& heading = items[0].name;
    if (mode == WM_Text) {
      out.append(UpperAscii(heading)).append(kCrLf);
    } else {
      out.append("<").append(heading).append(">").append(kCrLf);
    }
    for (size_t i = 1; i < items.size(); ++i) {
      if (i > 1) out += kCrLf;
      const HeaderEntry& item = items[i];
      if (item.name.empty()) {
        AppendTabbedBlock(out, item.value);
      } else if (mode == WM_Text) {
        out.append(UpperAscii(item.name)).append(": ").append(item.value);
      } else {
        out.append("\t<").append(item.name).append(">").append(item.value);
        out.append("</").append(item.name).append(">");
      }
    }
    if (mode == WM_Xml) out.append(kCrLf).append("</").append(heading).append(">");
  } catch (...) {
  }
  return out;
}

}  // namespace

// The text passes through the process's default 8-bit code page, as the
// buffer it was assembled in held it: a character that code page lacks comes
// back as its default character. A failure gives an empty text.
std::string ThroughCodePage(const std::string& text, uint32_t cp) {
  try {
    return platform::CodePageToUtf8(platform::Utf8ToCodePage(text, cp), cp);
  } catch (...) {
    return std::string();
  }
}

std::string formatGetTextInCodePage(const HeaderEntries& items, uint32_t ACodePage) {
  return ThroughCodePage(Render(items, WM_Text), ACodePage);
}

std::string formatGetXmlInCodePage(const HeaderEntries& items, uint32_t ACodePage) {
  return ThroughCodePage(Render(items, WM_Xml), ACodePage);
}

std::string formatGetText(const HeaderEntries& items) {
  return formatGetTextInCodePage(items, DefaultAnsiCodePage());
}

std::string formatGetXml(const HeaderEntries& items) {
  return formatGetXmlInCodePage(items, DefaultAnsiCodePage());
}

}  // namespace kov::core
