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
  String, Error, Integer, Double, Boolean, IntBool, Date, Collection, Array, Rendered, Other
};

constexpr std::string_view kRenderedType = "Rendered";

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
    case 8:
      if (type == kRenderedType) return TNodeKind::Rendered;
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

// XML 1.0 has no form at all for the C0 controls other than tab, line feed
// and carriage return, not even a character reference: one stored in a value
// would make the whole reply unreadable.
constexpr bool IsXmlForbiddenControl(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// The characters at which a text may stop encoding to itself: the markup
// characters, the controls XML cannot hold and the first letters of the
// words the HTML encoding breaks up.
constexpr std::array<bool, 256> kXmlWatched = [] {
  std::array<bool, 256> watched{};
  for (const unsigned char c : std::string_view("&<>\"'sSwWaA")) watched[c] = true;
  for (unsigned c = 0; c < 0x20; ++c) watched[c] = IsXmlForbiddenControl(static_cast<unsigned char>(c));
  return watched;
}();

// A value's text as XML: HTML-encoded, then markup-escaped, and each control
// XML cannot hold replaced by U+FFFD, as a byte that is not UTF-8 is.
std::string XmlTextOf(std::string_view text) {
  std::string out = core::GetXMLString(core::HTMLEncode(text));
  if (std::none_of(out.begin(), out.end(),
                   [](char c) { return IsXmlForbiddenControl(static_cast<unsigned char>(c)); }))
    return out;
  std::string clean;
  clean.reserve(out.size() + 8);
  for (const char c : out) {
    if (IsXmlForbiddenControl(static_cast<unsigned char>(c))) {
      clean += "\xEF\xBF\xBD";
    } else {
      clean += c;
    }
  }
  return clean;
}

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
        return false;  // a markup character or a control XML cannot hold
    }
  }
  return true;
}

void AppendEncodedText(std::string_view text, TTextSink& out) {
  if (EncodesToItself(text)) {
    out.Append(text);
  } else {
    out.Append(XmlTextOf(text));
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

// A "Rendered" node's text, written as it stands.
void AppendRendered(const RNode& node, TTextSink& out) {
  if (node.value.IsString()) out.Append(node.value.RawString());
}

void RenderXml(const RNode& node, TTextSink& out) {
  const TNodeKind kind = KindOf(node.valueType);
  if (kind == TNodeKind::Rendered) return AppendRendered(node, out);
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
  const TNodeKind kind = KindOf(node.valueType);
  if (kind == TNodeKind::Rendered) return AppendRendered(node, out);
  out.Append("{\"");
  out.Append(node.NodeName);
  out.Append("\":");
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

// ---------------------------------------------------------------- value rows

// Each piece is written as RenderXml and RenderJson write the node it
// stands for: a row as a collection without attributes, a text as a
// "String" node holding a native text, an integer as an "Integer" node.

TValueRowWriter::TValueRowWriter(IStructuredOutputter& AOut, RNode& AParent)
    : out_(AOut), parent_(AParent), form_(AOut.RenderedForm()) {
  RequireCollectionParent(AParent);
}

void TValueRowWriter::StartRow(std::string_view AName, size_t AValues) {
  rowName_ = AName;
  firstValue_ = true;
  switch (form_) {
    case TRenderedForm::Xml:
      text_.Reserve(AName.size() + 2);
      text_.AppendUnchecked('<');
      text_.AppendUnchecked(AName);
      text_.AppendUnchecked('>');
      break;
    case TRenderedForm::Json:
      if (rows_ > 0) text_.Append(", ");
      text_.Append("{\"");
      text_.Append(AName);
      text_.Append("\": [");
      break;
    case TRenderedForm::None:
      row_ = &out_.AddCollectionNode(parent_, std::string(AName));
      row_->Children.reserve(AValues);
      break;
  }
}

namespace {

// A JSON row's value is an object of one member: its opening, after the
// comma that parts it from the value before.
void OpenJsonValue(TTextSink& text, bool first, std::string_view name) {
  if (!first) text.Append(", ");
  text.Append("{\"");
  text.Append(name);
  text.Append("\":");
}

}  // namespace

void TValueRowWriter::AddText(std::string_view AName, std::string_view AText) {
  switch (form_) {
    case TRenderedForm::Xml:
      if (EncodesToItself(AText)) {
        text_.Reserve(2 * AName.size() + AText.size() + 5);
        text_.AppendUnchecked('<');
        text_.AppendUnchecked(AName);
        text_.AppendUnchecked('>');
        text_.AppendUnchecked(AText);
      } else {
        text_.Append('<');
        text_.Append(AName);
        text_.Append('>');
        text_.Append(XmlTextOf(AText));
        text_.Reserve(AName.size() + 3);
      }
      text_.AppendUnchecked("</");
      text_.AppendUnchecked(AName);
      text_.AppendUnchecked('>');
      break;
    case TRenderedForm::Json:
      OpenJsonValue(text_, firstValue_, AName);
      AppendJsonString(AText, text_);
      text_.Append('}');
      break;
    case TRenderedForm::None:
      out_.AddValueNode(*row_, std::string(AName), std::string(AText), "String");
      break;
  }
  firstValue_ = false;
}

void TValueRowWriter::AddInteger(std::string_view AName, int64_t AValue) {
  switch (form_) {
    case TRenderedForm::Xml:
      text_.Append('<');
      text_.Append(AName);
      text_.Append('>');
      AppendInteger(AValue, text_);
      text_.Append("</");
      text_.Append(AName);
      text_.Append('>');
      break;
    case TRenderedForm::Json:
      OpenJsonValue(text_, firstValue_, AName);
      AppendInteger(AValue, text_);
      text_.Append('}');
      break;
    case TRenderedForm::None:
      out_.AddValueNode(*row_, std::string(AName), AValue, "Integer");
      break;
  }
  firstValue_ = false;
}

void TValueRowWriter::EndRow() {
  switch (form_) {
    case TRenderedForm::Xml:
      text_.Reserve(rowName_.size() + 3);
      text_.AppendUnchecked("</");
      text_.AppendUnchecked(rowName_);
      text_.AppendUnchecked('>');
      break;
    case TRenderedForm::Json:
      text_.Append(" ]}");
      break;
    case TRenderedForm::None:
      row_ = nullptr;
      break;
  }
  ++rows_;
}

void TValueRowWriter::Finish() {
  if (finished_) return;
  finished_ = true;
  // No rows add no node: in JSON it would stand for a child between the
  // separators.
  if (form_ == TRenderedForm::None || rows_ == 0) return;
  RNode& node = parent_.Children.emplace_back();
  node.value = std::string(text_.View());
  node.valueType = kRenderedType;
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
