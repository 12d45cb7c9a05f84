#pragma once

#include <string>
#include <string_view>

namespace kov::web {

// Builds HTML with every text and attribute value encoded (HtmlEncode).
// Tags and attribute names are the program's own and must be plain names.
// A start tag stays open for attributes until the next element, text or end.
// Not thread-safe.
class HtmlWriter {
 public:
  // A start tag, closed later by End(tag).
  HtmlWriter& Open(std::string_view tag);
  // A void element (input, img, meta, link): no end tag.
  HtmlWriter& Void(std::string_view tag) { return Open(tag); }
  HtmlWriter& Attr(std::string_view name, std::string_view value);
  // An attribute without a value (checked, selected, disabled).
  HtmlWriter& Flag(std::string_view name);
  HtmlWriter& Text(std::string_view text);
  // HTML the program wrote or rendered already (a child's HTML, a template).
  HtmlWriter& Raw(std::string_view html);
  HtmlWriter& End(std::string_view tag);

  // The HTML so far, any open start tag finished.
  const std::string& Html();
  // The HTML written, moved out; the writer is left empty.
  std::string Take();
  void Reserve(size_t bytes) { out_.reserve(bytes); }

 private:
  void FinishStartTag();

  std::string out_;
  bool in_start_tag_ = false;
};

}  // namespace kov::web
