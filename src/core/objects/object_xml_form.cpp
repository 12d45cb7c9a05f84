#include "core/objects/object_xml_form.h"

#include <limits>

#include "core/objects/class_registry.h"
#include "core/ini/ini_file.h"
#include "core/objects/object_form_support.h"
#include "core/variant/variant_text.h"
#include "core/xml/xml_support.h"

namespace kov::core {

namespace {

int32_t IntegerOrZero(const std::string& text) {
  int64_t value = 0;
  if (ParseVariantInteger(text, value) != TextNumber::Ok ||
      value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return 0;
  return static_cast<int32_t>(value);
}

double FloatOrZero(const std::string& text) {
  double value = 0;
  return LocaleTextToFloat(text, value) ? value : 0;
}

}  // namespace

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
          AssignValueToXmlChildNode(AXmlNode, name, Variant(text));
        } else {
          DeleteXmlChildNode(AXmlNode, name);
        }
        break;
      }
      case TPropertyKind::Object: {
        TPublishedObject* object = info->GetObject ? info->GetObject(APersistent) : nullptr;
        if (!object) break;
        platform::XmlNode child = AddXmlChildNode(AXmlNode, name);
        if (!child) break;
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
          platform::XmlNode elementNode =
              AddXmlChildNode(child, std::string(kArrayElement) + std::to_string(j));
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
        if (info->Set) info->Set(APersistent, Variant(GetXmlNodeValAsStr(AXmlNode, name)));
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
        RebuildObjectArray(
            APersistent, *info,
            [&] { return child ? IntegerOrZero(GetXmlNodeValAsStr(child, kArraySizeKey)) : 0; },
            [&](size_t j) -> TObjectRef {
              return CreateStreamableObjectFromXml(
                  child.FindChildElement(std::string(kArrayElement) + std::to_string(j)));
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
