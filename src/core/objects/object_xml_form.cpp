#include "core/objects/object_xml_form.h"

#include <limits>

#include "core/objects/class_registry.h"
#include "core/objects/class_writer_ini.h"
#include "core/ini/ini_file.h"
#include "core/objects/object_form_support.h"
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
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return (c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D) ? 1 : 0;
  size_t length;
  uint32_t code;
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
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  const uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < minimum || code > 0x10FFFF) return 0;               // overlong or too large
  if (code >= 0xD800 && code <= 0xDFFF) return 0;                // surrogate
  if (code == 0xFFFE || code == 0xFFFF) return 0;                // not characters
  return length;
}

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
    if (ok && j < count && !nodes[j]) nodes[j] = node;
  }
  return nodes;
}

void AppendByteEscape(std::string& out, unsigned char byte) {
  out += '#';
  out += std::to_string(byte);
  out += ';';
}

}  // namespace

std::string XmlFormEscape(std::string_view AValue) {
  const bool blankOnly = !AValue.empty() && IsBlankOnly(AValue);
  bool needed = blankOnly || AValue.starts_with(EscapedPrefix);
  for (size_t i = 0; !needed && i < AValue.size();) {
    const size_t length = XmlCharLength(AValue, i);
    if (length == 0) needed = true;
    i += length;
  }
  if (!needed) return std::string(AValue);
  std::string result(EscapedPrefix);
  result.reserve(EscapedPrefix.size() + AValue.size() + 16);
  for (size_t i = 0; i < AValue.size();) {
    const size_t length = blankOnly ? 0 : XmlCharLength(AValue, i);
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
      while (k < rest.size() && k - i <= 3 && rest[k] >= '0' && rest[k] <= '9')
        value = value * 10 + static_cast<unsigned>(rest[k++] - '0');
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
  AssignValueToXmlChildNode(AXmlNode, kClassKey, Variant(ClassName()));
  WritePersistentToXml(*this, AXmlNode);
}

void TStreamableObject::ReadFromXml(const platform::XmlNode& AXmlNode) {
  ReadPersistentFromXml(*this, AXmlNode);
}

void WritePersistentToXml(const TPublishedObject& APersistent, platform::XmlNode AXmlNode) {
  for (const TPropertyInfo* info : APersistent.PublishedProperties().Properties()) {
    const std::string& name = info->Name;
    switch (info->Kind) {
      case TPropertyKind::Integer:
      case TPropertyKind::Enumeration: {
        if (!info->Get) break;
        const int64_t ordinal = OrdinalOf(info->Get(APersistent));
        if (ordinal != 0) {
          AssignValueToXmlChildNode(AXmlNode, name, Variant(std::to_string(ordinal)));
        } else {
          DeleteXmlChildNode(AXmlNode, name);
        }
        break;
      }
      case TPropertyKind::Float:
        if (info->Get)
          AssignValueToXmlChildNode(AXmlNode, name,
                                    Variant(LocaleFloatToText(info->Get(APersistent).AsDouble())));
        break;
      case TPropertyKind::ShortString:
      case TPropertyKind::NarrowString:
      case TPropertyKind::NativeString: {
        if (!info->Get) break;
        const std::string text = VarToStr(info->Get(APersistent));
        if (!text.empty()) {
          AssignValueToXmlChildNode(AXmlNode, name, Variant(XmlFormEscape(text)));
        } else {
          DeleteXmlChildNode(AXmlNode, name);
        }
        break;
      }
      case TPropertyKind::Object: {
        TPublishedObject* object = info->GetObject ? info->GetObject(APersistent) : nullptr;
        // Any object that is not none gets its child, also one without
        // published properties (which then stays empty).
        const bool present =
            object || (info->HasForeignObject && info->HasForeignObject(APersistent));
        if (!present) break;
        platform::XmlNode child = AddXmlChildNode(AXmlNode, name);
        if (!child || !object) break;
        if (TStreamableObject* streamable = AsStreamable(object)) {
          streamable->WriteToXml(child);
        } else {
          WritePersistentToXml(*object, child);
        }
        break;
      }
      case TPropertyKind::DynArray: {
        if (!IsObjectArray(*info) || !info->GetObjects) break;
        const std::vector<TPublishedObject*> elements = info->GetObjects(APersistent);
        if (elements.empty()) break;
        platform::XmlNode child = AddXmlChildNode(AXmlNode, name);
        if (!child) break;
        AssignValueToXmlChildNode(child, kArraySizeKey, Variant(std::to_string(elements.size())));
        for (size_t j = 0; j < elements.size(); ++j) {
          // The child was made just now and holds only "ArraySize": the
          // element names are new, so they are appended without a search.
          platform::XmlNode elementNode =
              AppendXmlChildNode(child, std::string(kArrayElement) + std::to_string(j));
          if (TStreamableObject* element = AsStreamable(elements[j]))
            element->WriteToXml(elementNode);
        }
        break;
      }
      default:
        AssignValueToXmlChildNode(AXmlNode, name, Variant(kWhoKnows));
        break;
    }
  }
}

void ReadPersistentFromXml(TPublishedObject& APersistent, const platform::XmlNode& AXmlNode) {
  for (const TPropertyInfo* info : APersistent.PublishedProperties().Properties()) {
    const std::string& name = info->Name;
    switch (info->Kind) {
      case TPropertyKind::Integer:
      case TPropertyKind::Enumeration:
        if (info->Set)
          info->Set(APersistent, Variant(IntegerOrZero(GetXmlNodeValAsStr(AXmlNode, name))));
        break;
      case TPropertyKind::Float:
        if (info->Set)
          info->Set(APersistent, Variant(FloatOrZero(GetXmlNodeValAsStr(AXmlNode, name))));
        break;
      case TPropertyKind::ShortString:
      case TPropertyKind::NarrowString:
      case TPropertyKind::NativeString:
        if (info->Set)
          info->Set(APersistent, Variant(XmlFormUnEscape(GetXmlNodeValAsStr(AXmlNode, name))));
        break;
      case TPropertyKind::Object: {
        platform::XmlNode child = AXmlNode.FindChildElement(name);
        if (!child || !info->GetObject) break;
        if (TStreamableObject* object = AsStreamable(info->GetObject(APersistent)))
          object->ReadFromXml(child);
        break;
      }
      case TPropertyKind::DynArray: {
        if (!IsObjectArray(*info)) {
          ClearValueArray(APersistent, *info);
          break;
        }
        const platform::XmlNode child = AXmlNode.FindChildElement(name);
        // One pass over the children finds every "ArrayEl" + j (the first of
        // each name), so reading stays linear in the number of elements.
        std::vector<platform::XmlNode> elementNodes;
        RebuildObjectArray(
            APersistent, *info,
            [&]() -> int64_t {
              if (!child) return 0;
              const int64_t count = IntegerOrZero(GetXmlNodeValAsStr(child, kArraySizeKey));
              if (count > 0 && count <= MaxObjectArrayCount())
                elementNodes = ArrayElementNodes(child, static_cast<size_t>(count));
              return count;
            },
            [&](size_t j) -> TObjectRef {
              return j < elementNodes.size() ? CreateStreamableObjectFromXml(elementNodes[j])
                                             : nullptr;
            });
        break;
      }
      default:
        break;
    }
  }
}

std::unique_ptr<TStreamableObject> CreateStreamableObjectFromXml(
    const platform::XmlNode& AXmlNode) {
  if (!AXmlNode) return nullptr;
  const std::string className = GetXmlNodeValAsStr(AXmlNode, kClassKey);
  if (className.empty()) return nullptr;
  std::unique_ptr<TStreamableObject> object =
      StreamableFactory().CreateObjectFromClassName(className);
  if (object) object->ReadFromXml(AXmlNode);
  return object;
}

}  // namespace kov::core
