#include "gateway/inc_request.h"

#include <utility>

#include "core/xml/xml_helpers.h"
#include "core/xml/xml_settings.h"
#include "gateway/xml_child_text.h"

namespace kov::gateway {

TIncRequest ReadIncRequest(std::string_view AXmlQuery) {
  TIncRequest request;
  core::IXMLNodePtr root = core::GetTopNodeFromXml(AXmlQuery);
  if (!root || root->NodeName() != "query") return request;
  request.isQuery = true;
  core::IXMLNodeListPtr children = root->ChildNodes();
  for (int32_t i = 0; children && i < children->Count(); ++i) {
    core::IXMLNodePtr child = children->GetNode(i);
    if (!child || child->NodeType() != core::ntElement) continue;
    request.columns.push_back(
        {XmlChildText(*child, "table"), XmlChildText(*child, "field"), XmlChildText(*child, "value")});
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
