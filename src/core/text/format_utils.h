#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kov::core {

// One line of an entity's text or XML form: a name and its value.
struct HeaderEntry {
  std::string name;
  std::string value;
};
using HeaderEntries = std::vector<HeaderEntry>;

enum WriteMode { WM_Text = 0, WM_Xml = 1 };

// Item 0 is the heading, the others its lines. Text: the upper-cased heading,
// then "NAME: value" lines; XML: <heading>, a TAB-indented <name>value</name>
// per line, </heading>. A nameless item's value is written as a block of
// TAB-indented lines. Lines are joined by CR LF; values are not escaped. An
// empty list gives an empty text.
// The same rendering passed through code page ACodePage instead of the
// default 8-bit one (characters it lacks become "?").
std::string formatGetTextInCodePage(const HeaderEntries& items, uint32_t ACodePage);
std::string formatGetXmlInCodePage(const HeaderEntries& items, uint32_t ACodePage);
std::string formatGetText(const HeaderEntries& items);
std::string formatGetXml(const HeaderEntries& items);

}  // namespace kov::core
