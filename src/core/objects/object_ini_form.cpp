#include "core/objects/object_ini_form.h"

#include "core/objects/class_registry.h"
#include "core/objects/object_form_support.h"

namespace kov::core {

void TStreamableObject::WriteToIni(const std::string& ASection, TCustomIniFile& AIni) {
  AIni.WriteString(ASection, kClassKey, ClassName());
  WritePersistentToIni(*this, ASection, AIni);
}

void TStreamableObject::ReadFromIni(const std::string& ASection, TCustomIniFile& AIni) {
  ReadPersistentFromIni(*this, ASection, AIni);
}

void WritePersistentToIni(const TPublishedObject& APersistent, const std::string& ASection,
                          TCustomIniFile& AIni) {
  for (const TPropertyInfo* info : APersistent.PublishedProperties().Properties()) {
    const std::string& name = info->Name;
    const std::string section = ASection + "_" + name;
    switch (info->Kind) {
      case TPropertyKind::Integer:
      case TPropertyKind::Enumeration: {
        if (!info->Get) break;
        const int64_t ordinal = OrdinalOf(info->Get(APersistent));
        if (ordinal != 0) {
          AIni.WriteString(ASection, name, std::to_string(ordinal));
        } else {
          AIni.DeleteKey(ASection, name);
        }
        break;
      }
      case TPropertyKind::Float:
        if (info->Get) AIni.WriteFloat(ASection, name, info->Get(APersistent).AsDouble());
        break;
      case TPropertyKind::ShortString:
      case TPropertyKind::NarrowString:
      case TPropertyKind::NativeString: {
        if (!info->Get) break;
        const std::string text = VarToStr(info->Get(APersistent));
        if (!text.empty()) {
          AIni.WriteString(ASection, name, text);
        } else {
          AIni.DeleteKey(ASection, name);
        }
        break;
      }
      case TPropertyKind::Object: {
        TPublishedObject* object = info->GetObject ? info->GetObject(APersistent) : nullptr;
        if (!object) break;
        if (TStreamableObject* streamable = AsStreamable(object)) {
          AIni.WriteString(ASection, name, section);
          streamable->WriteToIni(section, AIni);
        } else {
          WritePersistentToIni(*object, section, AIni);
        }
        break;
      }
      case TPropertyKind::DynArray: {
        if (!IsObjectArray(*info) || !info->GetObjects) break;
        const std::vector<TPublishedObject*> elements = info->GetObjects(APersistent);
        if (elements.empty()) break;
        AIni.WriteString(section, kArraySizeKey, std::to_string(elements.size()));
        for (size_t j = 0; j < elements.size(); ++j) {
          if (TStreamableObject* element = AsStreamable(elements[j]))
            element->WriteToIni(section + "_" + kArrayElement + std::to_string(j), AIni);
        }
        break;
      }
      default:
        AIni.WriteString(ASection, name, kWhoKnows);
        break;
    }
  }
}

void ReadPersistentFromIni(TPublishedObject& APersistent, const std::string& ASection,
                           TCustomIniFile& AIni) {
  for (const TPropertyInfo* info : APersistent.PublishedProperties().Properties()) {
    const std::string& name = info->Name;
    const std::string section = ASection + "_" + name;
    switch (info->Kind) {
      case TPropertyKind::Integer:
      case TPropertyKind::Enumeration:
        if (info->Set) info->Set(APersistent, Variant(AIni.ReadInteger(ASection, name, 0)));
        break;
      case TPropertyKind::Float:
        if (info->Set) info->Set(APersistent, Variant(AIni.ReadFloat(ASection, name, 0)));
        break;
      case TPropertyKind::ShortString:
      case TPropertyKind::NarrowString:
      case TPropertyKind::NativeString:
        if (info->Set) info->Set(APersistent, Variant(AIni.ReadString(ASection, name, "")));
        break;
      case TPropertyKind::Object: {
        const std::string nested = AIni.ReadString(ASection, name, "");
        if (nested.empty() || !info->GetObject) break;
        if (TStreamableObject* object = AsStreamable(info->GetObject(APersistent)))
          object->ReadFromIni(nested, AIni);
        break;
      }
      case TPropertyKind::DynArray: {
        if (!IsObjectArray(*info)) {
          ClearValueArray(APersistent, *info);
          break;
        }
        RebuildObjectArray(
            APersistent, *info, [&] { return AIni.ReadInteger(section, kArraySizeKey, 0); },
            [&](size_t j) -> TObjectRef {
              return CreateStreamableObjectFromIni(
                  section + "_" + kArrayElement + std::to_string(j), AIni);
            });
        break;
      }
      default:
        break;
    }
  }
}

std::unique_ptr<TStreamableObject> CreateStreamableObjectFromIni(const std::string& ASection,
                                                                 TCustomIniFile& AIni) {
  const std::string className = AIni.ReadString(ASection, kClassKey, "");
  if (className.empty()) return nullptr;
  std::unique_ptr<TStreamableObject> object =
      StreamableFactory().CreateObjectFromClassName(className);
  if (object) object->ReadFromIni(ASection, AIni);
  return object;
}

}  // namespace kov::core
