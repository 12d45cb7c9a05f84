#include "web/html_writer.h"

#include <array>

#include "web/escaping.h"
#include "web/web_errors.h"

namespace kov::web {
namespace {

// Tags and attribute names are the program's, never outside text: a name
// that is not plain letters, digits and hyphens is a program error. Every
// tag and attribute of a page passes here, so the characters are a table.
constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  return table;
}();

void CheckName(std::string_view name) {
  bool ok = !name.empty();
  for (const char c : name) ok &= kNameChars[static_cast<unsigned char>(c)];
  if (!ok) throw EWebPage("Not a tag or attribute name: \"" + std::string(name) + "\"");
}

}  // namespace

void HtmlWriter::FinishStartTag() {
  if (in_start_tag_) out_ += '>';
  in_start_tag_ = false;
}

HtmlWriter& HtmlWriter::Open(std::string_view tag) {
  CheckName(tag);
  FinishStartTag();
  out_ += '<';
  out_ += tag;
  in_start_tag_ = true;
  return *this;
}

HtmlWriter& HtmlWriter::Attr(std::string_view name, std::string_view value) {
  CheckName(name);
  if (!in_start_tag_) throw EWebPage("Attribute \"" + std::string(name) + "\" outside a start tag");
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  AppendHtmlEncoded(out_, value);
  out_ += '"';
  return *this;
}

HtmlWriter& HtmlWriter::Flag(std::string_view name) {
  CheckName(name);
  if (!in_start_tag_) throw EWebPage("Attribute \"" + std::string(name) + "\" outside a start tag");
  out_ += ' ';
  out_ += name;
  return *this;
}

HtmlWriter& HtmlWriter::Text(std::string_view text) {
  FinishStartTag();
  AppendHtmlEncoded(out_, text);
  return *this;
}

HtmlWriter& HtmlWriter::Raw(std::string_view html) {
  FinishStartTag();
  out_ += html;
  return *this;
}

HtmlWriter& HtmlWriter::End(std::string_view tag) {
  CheckName(tag);
  FinishStartTag();
  out_ += "</";
  out_ += tag;
  out_ += '>';
  return *this;
}

std::string HtmlWriter::Take() {
  FinishStartTag();
  std::string html = std::move(out_);
  out_.clear();
  return html;
}

const std::string& HtmlWriter::Html() {
  FinishStartTag();
  return out_;
}

}  // namespace kov::web
