#include "gateway/outputter/structured_outputter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "core/text/ascii_case.h"
#include "core/text/web_encoding.h"
#include "platform/exception.h"
#include "server/settings/server_globals.h"

namespace kov::gateway {

// A child added to a node that is not a collection.
class EAssertionFailed : public Exception {
 public:
  KOV_ERROR_NAME("EAssertionFailed")
  using Exception::Exception;
};

namespace {

// The kinds of node the writers tell apart, worked out once per node from
// its type text (the writers ask it of every node).
enum class TNodeKind : uint8_t {
  String, Error, Integer, Double, Boolean, IntBool, Date, Collection, Array, Other
};

TNodeKind KindOf(std::string_view type) {
  switch (type.size()) {
    case 4:
      if (type == "Date") return TNodeKind::Date;
      break;
    case 5:
      if (type == "Error") return TNodeKind::Error;
      if (type == "Array") return TNodeKind::Array;
      break;
    case 6:
      if (type == "String") return TNodeKind::String;
      if (type == "Double") return TNodeKind::Double;
      break;
    case 7:
      if (type == "Integer") return TNodeKind::Integer;
      if (type == "Boolean") return TNodeKind::Boolean;
      if (type == "IntBool") return TNodeKind::IntBool;
      break;
    case 10:
      if (type == "Collection") return TNodeKind::Collection;
      break;
    default:
      break;
  }
  return TNodeKind::Other;
}

bool IsContainer(TNodeKind kind) {
  return kind == TNodeKind::Collection || kind == TNodeKind::Array;
}

bool IsText(TNodeKind kind) { return kind == TNodeKind::String || kind == TNodeKind::Error; }

// The reply's text, written through a cursor into room made ahead in large
// steps: a reply is thousands of short pieces (tags, names, values), each
// then one bounds check and one copy instead of a call into the string's
// append. The room is a buffer of its own, grown without being filled first
// (a string can only grow by writing every new character), and the text is
// copied out once at the end.
class TTextSink {
 public:
  explicit TTextSink(std::string_view start) { Append(start); }
  TTextSink(const TTextSink&) = delete;
  TTextSink& operator=(const TTextSink&) = delete;
  ~TTextSink() { std::free(data_); }

  std::string Text() const { return std::string(data_ == nullptr ? "" : data_, used_); }

  [[gnu::always_inline]] void Append(char c) {
    if (used_ == size_) Grow(1);
    data_[used_++] = c;
  }
  [[gnu::always_inline]] void Append(std::string_view text) {
    const size_t n = text.size();
    if (size_ - used_ < n) Grow(n);
    CopyText(data_ + used_, text.data(), n);
    used_ += n;
  }
  // Room for n more characters at once: the pieces written after it up to
  // n characters in all go through AppendUnchecked.
  [[gnu::always_inline]] void Reserve(size_t n) {
    if (size_ - used_ < n) Grow(n);
  }
  [[gnu::always_inline]] void AppendUnchecked(char c) { data_[used_++] = c; }
  [[gnu::always_inline]] void AppendUnchecked(std::string_view text) {
    CopyText(data_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  // A piece of at most kMaxShort characters written by `write` into the
  // room it is given; `write` answers how many it wrote.
  static constexpr size_t kMaxShort = 32;
  template <typename Write>
  void AppendShort(Write write) {
    if (size_ - used_ < kMaxShort) Grow(kMaxShort);
    used_ += write(data_ + used_);
  }

 private:
  // Most pieces are a few characters (tags, names, numbers): copied as two
  // overlapping words rather than through a call.
  [[gnu::always_inline]] static void CopyText(char* to, const char* from, size_t n) {
    if (n >= 8 && n <= 16) {
      uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
      uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else if (n < 4) {
      for (size_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(to, from, n);
    }
  }
  [[gnu::noinline]] void Grow(size_t n) {
    const size_t size = std::max(size_ * 2, used_ + n + 4096);
    void* grown = std::realloc(data_, size);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    size_ = size;
  }

  char* data_ = nullptr;
  size_t used_ = 0;
  size_t size_ = 0;
};

std::string ValueText(const core::Variant& value) {
  return value.IsNull() ? std::string() : core::VarToStr(value);
}

void AppendInteger(int64_t value, TTextSink& out) {
  out.AppendShort([value](char* to) {
    return static_cast<size_t>(std::to_chars(to, to + TTextSink::kMaxShort, value).ptr - to);
  });
}

// The value of a number, boolean or date node as text (the same in XML and
// JSON); false for a kind that has none.
bool AppendNumberPart(const RNode& node, TNodeKind kind, TTextSink& out) {
  switch (kind) {
    case TNodeKind::Integer:
      AppendInteger(node.value.AsInt64(), out);
      return true;
    case TNodeKind::Double:
      out.Append(core::VarToStr(core::Variant(node.value.AsDouble())));
      return true;
    case TNodeKind::Boolean:
      out.Append(node.value.AsBoolean() ? std::string_view("true") : std::string_view("false"));
      return true;
    case TNodeKind::IntBool:
      out.Append(node.value.AsBoolean() ? '1' : '0');
      return true;
    default:
      return false;
  }
}

// The characters at which a text may stop encoding to itself: the markup
// characters and the first letters of the words the HTML encoding breaks up.
constexpr std::array<bool, 256> kXmlWatched = [] {
  std::array<bool, 256> watched{};
  for (const unsigned char c : std::string_view("&<>\"'sSwWaA")) watched[c] = true;
  return watched;
}();

// Whether the encoding of a text value would leave it as it stands: it holds
// no markup character and none of the words the HTML encoding breaks up
// ("script", "window", "alert" in any letter case). Most values are such,
// and are then written without the encoders' copies. One pass: only a
// watched character is looked at further.
bool EncodesToItself(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!kXmlWatched[c]) [[likely]]
      continue;
    // A word's first letter is common in text: its second letter is
    // compared first (either case), so most cost no call.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) | 0x20 : 0;
    switch (c) {
      case 's': case 'S':
        if (next == 'c' && core::StartsWithNoCase(text.substr(i), "script")) return false;
        break;
      case 'w': case 'W':
        if (next == 'i' && core::StartsWithNoCase(text.substr(i), "window")) return false;
        break;
      case 'a': case 'A':
        if (next == 'l' && core::StartsWithNoCase(text.substr(i), "alert")) return false;
        break;
      default:
        return false;  // a markup character
    }
  }
  return true;
}

void AppendEncodedText(std::string_view text, TTextSink& out) {
  if (EncodesToItself(text)) {
    out.Append(text);
  } else {
    out.Append(core::GetXMLString(core::HTMLEncode(text)));
  }
}

void AppendXmlValuePart(const RNode& node, TNodeKind kind, TTextSink& out) {
  if (IsText(kind)) {
    if (node.value.IsString()) {
      AppendEncodedText(node.value.RawString(), out);
    } else {
      AppendEncodedText(ValueText(node.value), out);
    }
  } else if (kind == TNodeKind::Date) {
    out.Append(GetDateAsUKStr(node.value.AsDate()));
  } else {
    AppendNumberPart(node, kind, out);
  }
}

// A node without attributes holding a native text that encodes to itself
// (most values of a long read), written in one step: one bounds check for
// its tags and text. False, having written nothing, for any other node.
bool AppendPlainTextNode(const RNode& node, TNodeKind kind, TTextSink& out) {
  if (!IsText(kind) || !node.Attributes.empty() || node.value.VarType() != core::varUString)
    return false;
  const std::string& text = node.value.RawString();
  if (!EncodesToItself(text)) return false;
  const std::string& name = node.NodeName;
  out.Reserve(2 * name.size() + text.size() + 5);
  out.AppendUnchecked('<');
  out.AppendUnchecked(name);
  out.AppendUnchecked('>');
  out.AppendUnchecked(text);
  out.AppendUnchecked("</");
  out.AppendUnchecked(name);
  out.AppendUnchecked('>');
  return true;
}

void RenderXml(const RNode& node, TTextSink& out) {
  const TNodeKind kind = KindOf(node.valueType);
  if (AppendPlainTextNode(node, kind, out)) return;
  out.Append('<');
  out.Append(node.NodeName);
  for (const RNode& attribute : node.Attributes) {
    out.Append(' ');
    out.Append(attribute.NodeName);
    out.Append("=\"");
    AppendXmlValuePart(attribute, KindOf(attribute.valueType), out);
    out.Append('"');
  }
  out.Append('>');
  if (IsContainer(kind)) {
    for (const RNode& child : node.Children) RenderXml(child, out);
  } else {
    AppendXmlValuePart(node, kind, out);
  }
  out.Append("</");
  out.Append(node.NodeName);
  out.Append('>');
}

// Whether GetJSONString would give the text back as it stands in quotes: it
// holds nothing the XML escaping or JSON's own escapes change.
bool JsonStringAsItStands(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) return false;
    switch (c) {
      case '&': case '<': case '>': case '"': case '\'': case '\\':
        return false;
      default:
        break;
    }
  }
  return true;
}

void AppendJsonString(std::string_view text, TTextSink& out) {
  if (JsonStringAsItStands(text)) {
    out.Append('"');
    out.Append(text);
    out.Append('"');
  } else {
    out.Append(GetJSONString(std::string(text)));
  }
}

// JSON strings: a date as its XML text, an error as a string; a kind with no
// value form is null, so the reply always parses.
void RenderJson(const RNode& node, TTextSink& out) {
  out.Append("{\"");
  out.Append(node.NodeName);
  out.Append("\":");
  const TNodeKind kind = KindOf(node.valueType);
  if (IsContainer(kind)) {
    out.Append(" [");
    for (size_t i = 0; i < node.Children.size(); ++i) {
      if (i > 0) out.Append(", ");
      RenderJson(node.Children[i], out);
    }
    out.Append(" ]");
  } else if (IsText(kind)) {
    if (node.value.IsString()) {
      AppendJsonString(node.value.RawString(), out);
    } else {
      AppendJsonString(ValueText(node.value), out);
    }
  } else if (kind == TNodeKind::Date) {
    AppendJsonString(GetDateAsUKStr(node.value.AsDate()), out);
  } else if (!AppendNumberPart(node, kind, out)) {
    out.Append("null");
  }
  out.Append('}');
}

std::vector<std::pair<std::string, CBaseStructuredOutputter>>& Registry() {
  static std::vector<std::pair<std::string, CBaseStructuredOutputter>> registry{
      {TXMLStructuredOutputter::dataoutputtype(),
       [] { return std::make_unique<TXMLStructuredOutputter>(); }},
      {TJSONStructuredOutputter::dataoutputtype(),
       [] { return std::make_unique<TJSONStructuredOutputter>(); }},
  };
  return registry;
}

}  // namespace

// Each node is made in place from its parts, rather than made empty and
// then assigned to, and an empty list of attributes is not copied (the tree
// of a long read is thousands of nodes).
namespace {
ARNode CopyOf(const ARNode& nodes) { return nodes.empty() ? ARNode() : nodes; }
}  // namespace

RNode TBaseStructuredOutputter::GetValueNode(const std::string& ANodeName,
                                             const core::Variant& AValue, const std::string& AType,
                                             const ARNode& AAttributes) {
  return RNode{ANodeName, CopyOf(AAttributes), {}, AValue, AType};
}

RNode TBaseStructuredOutputter::GetValueNode(const std::string& ANodeName, core::Variant&& AValue,
                                             const std::string& AType, const ARNode& AAttributes) {
  return RNode{ANodeName, CopyOf(AAttributes), {}, std::move(AValue), AType};
}

RNode TBaseStructuredOutputter::GetCollectionNode(const std::string& AName, ARNode&& ANodes,
                                                  const ARNode& AAttributes) {
  return RNode{AName, CopyOf(AAttributes), std::move(ANodes), {}, "Collection"};
}

RNode TBaseStructuredOutputter::GetCollectionNode(const std::string& AName, const ARNode& ANodes,
                                                  const ARNode& AAttributes) {
  return RNode{AName, CopyOf(AAttributes), ARNode(ANodes.begin(), ANodes.end(), ListAllocator()),
               {}, "Collection"};
}

RNode TBaseStructuredOutputter::GetArrayNode(const std::string& AName, const ARNode& ANodes,
                                             const ARNode& AAttributes) {
  RNode node = GetCollectionNode(AName, ANodes, AAttributes);
  node.valueType = "Array";
  return node;
}

void TBaseStructuredOutputter::AddAttributesToNode(RNode& ANode, const ARNode& AAttributes) {
  ANode.Attributes = AAttributes;
}

void TBaseStructuredOutputter::AddAdditionalAttributesToNode(RNode& ANode,
                                                             const ARNode& AAttributes) {
  AppendRNodes(ANode.Attributes, AAttributes);
}

void TBaseStructuredOutputter::AddNode(const RNode& ANode) { fNodes.push_back(ANode); }

void TBaseStructuredOutputter::AddNode(RNode&& ANode) { fNodes.push_back(std::move(ANode)); }

namespace {

// Asked for every node a long read adds: the type's length is compared
// first and the text as one fixed-size comparison, with no call to the
// string's compare.
inline void RequireCollectionParent(const RNode& AParent) {
  constexpr std::string_view kCollection = "Collection";
  if (AParent.valueType.size() != kCollection.size() ||
      std::memcmp(AParent.valueType.data(), kCollection.data(), kCollection.size()) != 0)
    throw EAssertionFailed("Assertion failed: children are added to collection nodes only (shared/StructuredDataOutputter)");
}

}  // namespace

void TBaseStructuredOutputter::AddNode(RNode& AParent, const RNode& AChild) {
  RequireCollectionParent(AParent);
  AParent.Children.push_back(AChild);
}

// The node is made empty in its place and its parts set there: made from
// its parts, it took temporary lists and texts that were moved in and then
// destroyed, which was a good part of adding a node.
RNode& TBaseStructuredOutputter::AddValueNode(RNode& AParent, const std::string& ANodeName,
                                              core::Variant&& AValue, const std::string& AType) {
  RequireCollectionParent(AParent);
  RNode& node = AParent.Children.emplace_back();
  node.NodeName = ANodeName;
  node.value = std::move(AValue);
  node.valueType = AType;
  return node;
}

RNode& TBaseStructuredOutputter::AddCollectionNode(RNode& AParent, const std::string& AName) {
  RequireCollectionParent(AParent);
  RNode& node = AParent.Children.emplace_back();
  node.NodeName = AName;
  node.Children = ARNode(ListAllocator());
  node.valueType = "Collection";
  return node;
}

TBaseStructuredOutputter::~TBaseStructuredOutputter() {
  if (arena_ != nullptr) arena_->Release();
}

TNodeAllocator<RNode> TBaseStructuredOutputter::ListAllocator() {
  if (arena_ == nullptr) arena_ = TNodeArena::Make();
  return TNodeAllocator<RNode>(arena_);
}

void TBaseStructuredOutputter::AddNodes(const ARNode& Children) {
  for (const RNode& child : Children) AddNode(child);
}

void TBaseStructuredOutputter::AddNodes(RNode& AParent, const ARNode& Children) {
  for (const RNode& child : Children) AddNode(AParent, child);
}

std::string TXMLStructuredOutputter::GetData(bool AIncludeComment) {
  TTextSink sink(AIncludeComment ? getxmlInitialString() : std::string());
  for (const RNode& node : fNodes) RenderXml(node, sink);
  return sink.Text();
}

std::string TJSONStructuredOutputter::GetData(bool) {
  TTextSink sink{std::string_view()};
  for (const RNode& node : fNodes) RenderJson(node, sink);
  return sink.Text();
}

void RegisterStructuredOutputter(const std::string& format, CBaseStructuredOutputter create) {
  Registry().emplace_back(format, std::move(create));
}

std::unique_ptr<IStructuredOutputter> GetStructuredOutputterForFormat(const std::string& AFormat) {
  for (const auto& [format, create] : Registry())
    if (core::SameText(format, AFormat)) return create();
  return nullptr;
}

std::shared_ptr<IStructuredOutputter> InterfaceStructuredOutputterForFormat(
    const std::string& AFormat) {
  return GetStructuredOutputterForFormat(AFormat);
}

void AppendRNodes(ARNode& target, const ARNode& nodes) {
  target.insert(target.end(), nodes.begin(), nodes.end());
}

// The XML escaping leaves no double quote; the backslash and the control
// characters still need JSON's own escapes to make a valid string.
std::string GetJSONString(const std::string& AStr) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : core::GetXMLString(AStr)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string GetDateAsUKStr(core::TDateTime ADate) {
  const core::DateParts parts = core::DecodeDateTime(ADate);
  return std::to_string(parts.day) + "/" + std::to_string(parts.month) + "/" +
         std::to_string(parts.year);
}

std::string getxmlInitialString() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  if (globals != nullptr && !globals->FXMLEncoding.empty())
    return "<?xml version=\"1.0\" encoding=\"" + globals->FXMLEncoding + "\"?>";
  return "<?xml version=\"1.0\" ?>";
}

}  // namespace kov::gateway
