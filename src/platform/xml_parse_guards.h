#pragma once

// For code that drives libxml2 itself (schema validation needs the raw
// document): the same refusal of document type declarations that
// XmlDocument's parser applies, so a DTD stops the parse where it starts
// instead of being read in full first.
struct _xmlSAXHandler;

namespace kov::platform {

// Makes the parser stop, marking the text not well-formed, at a document
// type declaration.
void RefuseDocTypeDeclarations(_xmlSAXHandler& sax);

}  // namespace kov::platform
