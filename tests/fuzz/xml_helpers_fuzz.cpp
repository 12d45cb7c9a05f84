// libFuzzer target for the XML parsing entry points: the document parser, the
// wrappers over it, the event reader and the readers of the portal's small
// XML texts (the type-ahead's request among them).
// Built for libFuzzer by scripts/build-fuzz.sh; the test run replays the
// seeds in corpus/xml_helpers_fuzz/.
#include <cstdint>
#include <exception>
#include <string>

#include "core/xml/xml_dates.h"
#include "core/xml/xml_readers.h"
#include "core/xml/xml_support.h"
#include "gateway/inc_request.h"
#include "platform/convert_error.h"

namespace xml_helpers_fuzz {

namespace {

// Walks every node through the wrappers, as readers do.
void Walk(const kov::core::IXMLNodePtr& node, int depth) {
  if (!node || depth > 300) return;
  node->GetXML();
  node->NodeValAsString();
  node->GetNodeType();
  node->GetAttributeValAsStr("a");
  kov::core::GetNodeValAsStr(node, "name");
  kov::core::IXMLNodeListPtr children = node->ChildNodes();
  if (!children) return;
  for (int32_t i = 0, count = children->GetCount(); i < count; ++i)
    Walk(children->GetNode(i), depth + 1);
  for (auto child = node->firstChild(); child; child = child->nextSibling()) child->GetNodeName();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using namespace kov::core;
  Walk(GetTopNodeFromXml(text), 0);
  kov::gateway::ReadIncRequest(text);
  GetSortList(text);
  GetListFromXml(text);
  TFieldTableArray ids;
  GetFieldTableList(text, ids);
  std::string table;
  int32_t id = 0;
  GetTableIdRecord(text, table, id);
  try {
    GetHistXmlAsSql(text, true, "-");
  } catch (const kov::EConvertError&) {
    // refused ids are expected
  }
  GetHistXmlAsSql(text, false, "-");
  GetHistXmlAsList(text);
  GetHistXmlAsSqlForDisplay(text, "[", "]");
  try {
    GetDateFromXmlString(text);
  } catch (const kov::EConvertError&) {
  }
  if (auto doc = GetStandardXmlDocument(text, "UTF-8")) {
    kov::platform::XmlNode root = doc->Node().LastChild();
    GetXmlNodeValAsStr(root, "a");
    if (root.Kind() == kov::platform::XmlNodeKind::Element)
      AssignValueToXmlChildNode(root, "a", kov::core::Variant(std::string("v")));
    DeleteXmlChildNode(root, "a");
    doc->Node().Xml();
  }
  return 0;
}

}  // namespace xml_helpers_fuzz
