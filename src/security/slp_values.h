#pragma once

// Objects a logic variable may hold besides entities: a JSON object and an
// XML document. A field path that starts with such a variable reads inside
// it: cfg.limits.max.i reads member limits of the object in cfg, then its
// member max as an integer; doc.Root.Child reads a node's value.

#include <memory>

#include "core/json/json_fwd.h"
#include "core/variant/variant.h"
#include "core/xml/xml_helpers.h"

namespace kov::core {
class TStringList;
}

namespace kov::security {

class TSLPJsonObject : public core::IInterface {
 public:
  explicit TSLPJsonObject(std::shared_ptr<const core::Json> json)
      : Json(std::move(json)) {}
  std::shared_ptr<const core::Json> Json;
};

class TSLPXmlDocument : public core::IInterface {
 public:
  explicit TSLPXmlDocument(core::IXMLDocumentPtr document) : Document(std::move(document)) {}
  core::IXMLDocumentPtr Document;
};

// A value holding a JSON object (type 13).
core::Variant VarJsonObjectCreate(core::Json json);
// A value holding an XML document (type 13).
core::Variant VarXmlDocumentCreate(core::IXMLDocumentPtr document);

std::shared_ptr<TSLPJsonObject> JsonObjectFromVar(const core::Variant& value);
std::shared_ptr<TSLPXmlDocument> XmlDocumentFromVar(const core::Variant& value);

// The value of the path from element `first` on, inside the object: the
// last element is a type letter ("s", "i", "b", "o"), the ones before it
// member names. Fewer than two elements left raise.
core::Variant JsonLookup(const TSLPJsonObject& object, const core::TStringList& path,
                         int32_t first);
// The value of the node reached by the path from element `first` on: a
// top-level node, then child nodes; Null when a node is missing.
core::Variant XmlLookup(const TSLPXmlDocument& document, const core::TStringList& path,
                        int32_t first);

}  // namespace kov::security
