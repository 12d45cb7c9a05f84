#include "gateway/inc_request.h"

#include <optional>
#include <utility>

#include "core/xml/xml_helpers.h"
#include "core/xml/xml_settings.h"
#include "platform/xml_document.h"

namespace kov::gateway {

namespace {

// The text of the node's first child of that name (of any kind): its own
// value when it has no children (an element's is empty), else its first
// child's value (empty when that is an element). What XmlChildText reads,
// taken from the document's nodes without a wrapper or list per step.
std::string IncChildText(const platform::XmlNode& AParent, std::string_view AName) {
  for (platform::XmlNode child = AParent.FirstChild(); child; child = child.NextSibling()) {
    if (child.Name() != AName) continue;
    const platform::XmlNode first = child.FirstChild();
    std::optional<std::string> value = first ? first.Value() : child.Value();
    return value ? std::move(*value) : std::string();
  }
  return std::string();
}

}  // namespace

TIncRequest ReadIncRequest(std::string_view AXmlQuery) {
  TIncRequest request;
  // The document as every request text is read (limits, declaration,
  // errors logged); its nodes are then walked directly, since a type-ahead
  // read is small and the wrappers were a good part of reading it.
  const core::IXMLDocumentPtr document = core::GetXmlDocument(AXmlQuery);
  const auto* parsed = dynamic_cast<const core::TKovXMLDocument*>(document.get());
  if (parsed == nullptr || !parsed->FXMLDocument) return request;
  // The top node is the document's last child, of whatever kind.
  const platform::XmlNode root = parsed->FXMLDocument->Node().LastChild();
  if (!root || root.Name() != "query") return request;
  request.isQuery = true;
  // Every child but a text is a column, as the readers' node types have it
  // (a comment or processing instruction too: it names no table).
  for (platform::XmlNode child = root.FirstChild(); child; child = child.NextSibling()) {
    if (child.Kind() == platform::XmlNodeKind::Text) continue;
    request.columns.push_back(
        {IncChildText(child, "table"), IncChildText(child, "field"), IncChildText(child, "value")});
  }
  return request;
}

std::shared_ptr<const TIncRequest> TIncRequestCache::Get(std::string_view AXmlQuery) {
  // The settings a text is read under: the encoding put before a text
  // without a declaration, and the limits that refuse a text.
  std::string encoding = core::XmlHelperEncoding();
  const size_t maxBytes = core::XmlHelperMaxRequestBytes();
  const size_t maxAttributes = core::XmlHelperMaxAttributes();
  for (const Entry& entry : entries_)
    if (entry.text == AXmlQuery && entry.encoding == encoding && entry.maxBytes == maxBytes &&
        entry.maxAttributes == maxAttributes)
      return entry.form;
  auto form = std::make_shared<const TIncRequest>(ReadIncRequest(AXmlQuery));
  if (AXmlQuery.size() > kMaxTextBytes) return form;
  Entry entry{std::string(AXmlQuery), std::move(encoding), maxBytes, maxAttributes, form};
  if (entries_.size() < kMaxEntries) {
    entries_.push_back(std::move(entry));
  } else {
    entries_[next_] = std::move(entry);
    next_ = (next_ + 1) % kMaxEntries;
  }
  return form;
}

}  // namespace kov::gateway
