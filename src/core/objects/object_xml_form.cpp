/*
 * Stores an object's published properties as child elements of an XML node and reads them back
 * through the same property walk as the INI form. Writing escapes the bytes of a text that XML 1.0
 * cannot carry, and reading undoes it. For an object array, ArraySize must be called before
 * ArrayElement, because it collects the nodes that the later calls index. Array elements are
 * created by the class name in their node, while a nested object is filled in place.
 */
#include "core/objects/object_xml_form.h"

#include <limits>

#include "core/objects/class_registry.h"
#include "core/objects/class_writer_ini.h"
#include "core/ini/ini_file.h"
#include "core/objects/object_form_support.h"
#include "core/objects/property_walk.h"
#include "core/variant/variant_text.h"
#include "core/xml/xml_support.h"

namespace kov::core {

namespace {

// The INI form's integer rule (ReadInteger), so that one text reads as the
// same number in both forms.
int32_t IntegerOrZero(const std::string& text) {
  int32_t value = 0;
  return TextToInteger32(text, value) ? value : 0;
}

double FloatOrZero(const std::string& text) {
  double value = 0;
  return LocaleTextToFloat(text, value) ? value : 0;
}

// The length of the UTF-8 sequence at text[i] when it encodes a character
// XML 1.0 can carry (Char of the XML 1.0 grammar), else 0.
size_t XmlCharLength(std::string_view text, size_t i) {
  // Goes through unsigned char because plain char may be signed, and bytes from 0x80 up would then
  // compare as negative.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return (c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D) ? 1 : 0;
  size_t length;
  uint32_t code;
  // The lead byte gives the length, and the mask keeps its data bits. 0xC0 and 0xC1 could only
  // open overlong forms and 0xF5 upwards only codes above 0x10FFFF, so they end in the last branch
  // together with stray continuation bytes.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    code = c & 0x07;
  } else {
    return 0;
  }
  // Tested before the following bytes are touched, so a sequence cut off by the end of the text is
  // invalid and nothing is read past it.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for E2 82 AC the code goes from 0x2 to 0x82 to 0x20AC,
    // the euro sign.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // The smallest code that needs this length. E0 80 AF decodes to 0x2F, which is below 0x800, so
  // it is refused as overlong.
  const uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < minimum || code > 0x10FFFF) return 0;               // overlong or too large
  if (code >= 0xD800 && code <= 0xDFFF) return 0;                // surrogate
  if (code == 0xFFFE || code == 0xFFFF) return 0;                // not characters
  return length;
}

// Also true for an empty text, which XmlFormEscape rules out before it asks.
bool IsBlankOnly(std::string_view text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// The first element child named "ArrayEl" + j for each j below count (null
// nodes where there is none), in one walk over the children.
std::vector<platform::XmlNode> ArrayElementNodes(const platform::XmlNode& parent, size_t count) {
  std::vector<platform::XmlNode> nodes(count);
  const std::string_view prefix = kArrayElement;
  for (platform::XmlNode node = parent.FirstChild(); node; node = node.NextSibling()) {
    if (node.Kind() != platform::XmlNodeKind::Element) continue;
    const std::string nodeName = node.Name();
    if (!std::string_view(nodeName).starts_with(prefix)) continue;
    const std::string_view digits = std::string_view(nodeName).substr(prefix.size());
    // Accepts only the spelling std::to_string gives, so "ArrayEl01" is not taken for element 1.
    // The limit of nine digits keeps j from overflowing.
    if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) continue;
    size_t j = 0;
    bool ok = true;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      j = j * 10 + static_cast<size_t>(c - '0');
    }
    // An index from count upwards is dropped, and a slot already filled is kept, so the first of
    // two equal names wins.
    if (ok && j < count && !nodes[j]) nodes[j] = node;
  }
  return nodes;
}

void AppendByteEscape(std::string& out, unsigned char byte) {
  // Decimal without padding: byte 1 gives "#1;" and 0xFF gives "#255;", within the three digits
  // that XmlFormUnEscape accepts.
  out += '#';
  out += std::to_string(byte);
  out += ';';
}

}  // namespace

std::string XmlFormEscape(std::string_view AValue) {
  // XML readers may drop text that consists of blanks alone, so such a value is escaped as a
  // whole.
  const bool blankOnly = !AValue.empty() && IsBlankOnly(AValue);
  bool needed = blankOnly || AValue.starts_with(EscapedPrefix);
  // An invalid sequence has length 0 and would not move i; setting needed is what ends the loop
  // there.
  for (size_t i = 0; !needed && i < AValue.size();) {
    const size_t length = XmlCharLength(AValue, i);
    if (length == 0) needed = true;
    i += length;
  }
  if (!needed) return std::string(AValue);
  std::string result(EscapedPrefix);
  result.reserve(EscapedPrefix.size() + AValue.size() + 16);
  for (size_t i = 0; i < AValue.size();) {
    // Length 0 sends each byte of a blank-only text to the escape branch, so a single space
    // becomes the prefix and "#32;".
    const size_t length = blankOnly ? 0 : XmlCharLength(AValue, i);
    // A literal "#" is escaped so that it cannot be read as the start of a code. An invalid byte
    // is escaped alone and the scan resumes at the next one, which keeps valid characters after it
    // whole: "a#" and byte 1 give "a#35;#1;".
    if (length == 0 || AValue[i] == '#') {
      AppendByteEscape(result, static_cast<unsigned char>(AValue[i]));
      ++i;
    } else {
      result.append(AValue.substr(i, length));
      i += length;
    }
  }
  return result;
}

std::string XmlFormUnEscape(std::string_view AValue) {
  if (!AValue.starts_with(EscapedPrefix)) return std::string(AValue);
  std::string_view rest = AValue.substr(EscapedPrefix.size());
  std::string result;
  result.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '#') {
      size_t k = i + 1;
      unsigned value = 0;
      // k - i is 1 at the first digit, so at most three are taken and value stays below 1000.
      while (k < rest.size() && k - i <= 3 && rest[k] >= '0' && rest[k] <= '9')
        value = value * 10 + static_cast<unsigned>(rest[k++] - '0');
      // Anything that is not a complete code for one byte, such as "#;" or "#999;", keeps its "#"
      // as an ordinary character. After a code, i is set to the ";" and the loop's increment steps
      // over it.
      if (k > i + 1 && k < rest.size() && rest[k] == ';' && value <= 255) {
        result += static_cast<char>(value);
        i = k;
        continue;
      }
    }
    result += rest[i];
  }
  return result;
}

void TStreamableObject::WriteToXml(const platform::XmlNode& AXmlNode) {
  // The child that CreateStreamableObjectFromXml looks up to choose the class.
  AssignValueToXmlChildNode(AXmlNode, kClassKey, Variant(ClassName()));
  WritePersistentToXml(*this, AXmlNode);
}

void TStreamableObject::ReadFromXml(const platform::XmlNode& AXmlNode) {
  ReadPersistentFromXml(*this, AXmlNode);
}

namespace {

// The XML medium: values as child elements of the object's element.
class XmlFormWriter final : public IPropertyFormWriter {
 public:
  explicit XmlFormWriter(const platform::XmlNode& node) : node_(node) {}

  void Ordinal(const std::string& name, int64_t ordinal) override {
    // Zero gets no child, and one left from an earlier write to the same node is removed.
    if (ordinal != 0)
      AssignValueToXmlChildNode(node_, name, Variant(std::to_string(ordinal)));
    else
      DeleteXmlChildNode(node_, name);
  }
  void Float(const std::string& name, double value) override {
    // Written in the locale's number format, which is also the one FloatOrZero expects on reading.
    AssignValueToXmlChildNode(node_, name, Variant(LocaleFloatToText(value)));
  }
  void Text(const std::string& name, const std::string& text) override {
    if (!text.empty())
      AssignValueToXmlChildNode(node_, name, Variant(XmlFormEscape(text)));
    else
      DeleteXmlChildNode(node_, name);
  }
  // Any object that is not none gets its child, also one without
  // published properties (which then stays empty).
  void Object(const std::string& name, TPublishedObject* object) override {
    // Added before object is looked at, so a null object leaves an empty child when the node can
    // be made.
    platform::XmlNode child = AddXmlChildNode(node_, name);
    if (!child || !object) return;
    if (TStreamableObject* streamable = AsStreamable(object))
      streamable->WriteToXml(child);
    else
      WritePersistentToXml(*object, child);
  }
  void ObjectArray(const std::string& name,
                   const std::vector<TPublishedObject*>& elements) override {
    platform::XmlNode child = AddXmlChildNode(node_, name);
    if (!child) return;
    AssignValueToXmlChildNode(child, kArraySizeKey, Variant(std::to_string(elements.size())));
    for (size_t j = 0; j < elements.size(); ++j) {
      // The child was made just now and holds only "ArraySize": the
      // element names are new, so they are appended without a search.
      platform::XmlNode elementNode =
          AppendXmlChildNode(child, std::string(kArrayElement) + std::to_string(j));
      // A null or non-streamable element leaves its numbered node empty, so the later ones keep
      // their index.
      if (TStreamableObject* element = AsStreamable(elements[j])) element->WriteToXml(elementNode);
    }
  }
  void Unknown(const std::string& name) override {
    AssignValueToXmlChildNode(node_, name, Variant(kWhoKnows));
  }

 private:
  const platform::XmlNode& node_;
};

class XmlFormReader final : public IPropertyFormReader {
 public:
  explicit XmlFormReader(const platform::XmlNode& node) : node_(node) {}

  int32_t Integer(const std::string& name) override {
    return IntegerOrZero(GetXmlNodeValAsStr(node_, name));
  }
  double Float(const std::string& name) override {
    return FloatOrZero(GetXmlNodeValAsStr(node_, name));
  }
  std::string Text(const std::string& name) override {
    return XmlFormUnEscape(GetXmlNodeValAsStr(node_, name));
  }
  void Object(const std::string& name, TStreamableObject& object) override {
    // Without a child of that name the object keeps its present values.
    if (const platform::XmlNode child = node_.FindChildElement(name)) object.ReadFromXml(child);
  }
  // One pass over the children finds every "ArrayEl" + j (the first of
  // each name), so reading stays linear in the number of elements.
  int64_t ArraySize(const std::string& name) override {
    // Cleared before the early return, so that the nodes of a previously read array cannot serve
    // this one.
    elementNodes_.clear();
    const platform::XmlNode child = node_.FindChildElement(name);
    if (!child) return 0;
    const int64_t count = IntegerOrZero(GetXmlNodeValAsStr(child, kArraySizeKey));
    // A count outside the range collects no nodes and reserves no room for them, yet it is
    // returned unchanged so that the caller can judge it.
    if (count > 0 && count <= MaxObjectArrayCount())
      elementNodes_ = ArrayElementNodes(child, static_cast<size_t>(count));
    return count;
  }
  TObjectRef ArrayElement(const std::string&, size_t j) override {
    // The name is not needed, as the nodes belong to the array sized last. A gap in the numbering
    // left a null node, for which the creation returns nullptr.
    return j < elementNodes_.size() ? CreateStreamableObjectFromXml(elementNodes_[j]) : nullptr;
  }

 private:
  const platform::XmlNode& node_;
  std::vector<platform::XmlNode> elementNodes_;
};

}  // namespace

void WritePersistentToXml(const TPublishedObject& APersistent, platform::XmlNode AXmlNode) {
  // The form refers to this call's own copy of the node, so it must stay local to the call.
  XmlFormWriter form(AXmlNode);
  WritePublishedProperties(APersistent, form);
}

void ReadPersistentFromXml(TPublishedObject& APersistent, const platform::XmlNode& AXmlNode) {
  XmlFormReader form(AXmlNode);
  ReadPublishedProperties(APersistent, form);
}

std::unique_ptr<TStreamableObject> CreateStreamableObjectFromXml(
    const platform::XmlNode& AXmlNode) {
  if (!AXmlNode) return nullptr;
  const std::string className = GetXmlNodeValAsStr(AXmlNode, kClassKey);
  if (className.empty()) return nullptr;
  std::unique_ptr<TStreamableObject> object =
      StreamableFactory().CreateObjectFromClassName(className);
  // An unregistered class name gives nullptr, and the node's other children are not read.
  if (object) object->ReadFromXml(AXmlNode);
  return object;
}

}  // namespace kov::core
