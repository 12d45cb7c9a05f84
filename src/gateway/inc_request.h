#pragma once

// The columns a type-ahead request's query text names, and the parsed forms
// of the last texts a gateway met.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kov::gateway {

// One column of the request as its text spells it, not yet checked against
// the schema.
struct TIncRequestColumn {
  std::string table;
  std::string field;
  std::string value;
};

// What the query text says: whether its root is "query", and its element
// children in order.
struct TIncRequest {
  bool isQuery = false;
  std::vector<TIncRequestColumn> columns;
};

// Reads the query text as the XML helpers read a request (a text that does
// not parse has no "query" root); the parser's errors pass on.
TIncRequest ReadIncRequest(std::string_view AXmlQuery);

// A page asks again and again with the same text (a combo opened, a letter
// typed and taken back), and parsing it is a good part of a small look-up,
// so a gateway keeps the parsed forms of the last few texts. A form depends
// on nothing but its text and the XML settings it was read under, which are
// part of its key. Short texts only, and few of them, so a gateway's forms
// stay small. Not thread-safe: owned by one gateway.
class TIncRequestCache {
 public:
  static constexpr size_t kMaxEntries = 8;
  static constexpr size_t kMaxTextBytes = 2048;

  // The parsed form of the text, read again only when not kept.
  std::shared_ptr<const TIncRequest> Get(std::string_view AXmlQuery);

 private:
  struct Entry {
    std::string text;
    std::string encoding;
    size_t maxBytes = 0;
    size_t maxAttributes = 0;
    std::shared_ptr<const TIncRequest> form;
  };
  std::vector<Entry> entries_;
  size_t next_ = 0;  // the entry replaced next once all are in use
};

}  // namespace kov::gateway
