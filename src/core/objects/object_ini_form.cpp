/*
 * Stores an object's published properties as keys of an INI section and reads them back. The free
 * functions make a writer or reader bound to one section and hand it to the shared property walk,
 * which calls back into it. Nested objects recurse under a longer section name. The class name
 * that WriteToIni stores lets an array element be created anew, whereas a nested object is filled
 * in place.
 */
#include "core/objects/object_ini_form.h"

#include "core/objects/class_registry.h"
#include "core/objects/object_form_support.h"
#include "core/objects/property_walk.h"

namespace kov::core {

void TStreamableObject::WriteToIni(const std::string& ASection, TCustomIniFile& AIni) {
  AIni.WriteString(ASection, kClassKey, ClassName());
  WritePersistentToIni(*this, ASection, AIni);
}

void TStreamableObject::ReadFromIni(const std::string& ASection, TCustomIniFile& AIni) {
  ReadPersistentFromIni(*this, ASection, AIni);
}

namespace {

// The INI medium: values as keys of the object's section, a nested object
// in the section named after its parent's section and the property.
std::string NestedSection(const std::string& section, const std::string& name) {
  return section + "_" + name;
}

// Refers to the section name and the INI without copying them, so it must not outlive the call
// that made it.
class IniFormWriter final : public IPropertyFormWriter {
 public:
  IniFormWriter(const std::string& section, TCustomIniFile& ini) : section_(section), ini_(ini) {}

  void Ordinal(const std::string& name, int64_t ordinal) override {
    // Zero has no key, and the reader's default of 0 brings it back. Deleting the key matters when
    // a section is written again: an older value would otherwise stay and be read.
    if (ordinal != 0)
      ini_.WriteString(section_, name, std::to_string(ordinal));
    else
      ini_.DeleteKey(section_, name);
  }
  void Float(const std::string& name, double value) override {
    // Unlike an ordinal, a 0 is written out here.
    ini_.WriteFloat(section_, name, value);
  }
  void Text(const std::string& name, const std::string& text) override {
    if (!text.empty())
      ini_.WriteString(section_, name, text);
    else
      ini_.DeleteKey(section_, name);
  }
  void Object(const std::string& name, TPublishedObject* object) override {
    if (!object) return;  // nothing of it has a key here
    const std::string nested = NestedSection(section_, name);
    // A streamable object leaves a key that holds its section's name: property "O" in section "M"
    // gives O=M_O, which the reader follows. Another object gets its section but no such key.
    if (TStreamableObject* streamable = AsStreamable(object)) {
      ini_.WriteString(section_, name, nested);
      streamable->WriteToIni(nested, ini_);
    } else {
      WritePersistentToIni(*object, nested, ini_);
    }
  }
  void ObjectArray(const std::string& name,
                   const std::vector<TPublishedObject*>& elements) override {
    const std::string nested = NestedSection(section_, name);
    // Written for an empty array too, so that a larger size from an earlier write does not remain.
    ini_.WriteString(nested, kArraySizeKey, std::to_string(elements.size()));
    for (size_t j = 0; j < elements.size(); ++j) {
      // A null or non-streamable element writes nothing but still counts in the size, so the
      // elements after it keep their index.
      if (TStreamableObject* element = AsStreamable(elements[j]))
        element->WriteToIni(nested + "_" + kArrayElement + std::to_string(j), ini_);
    }
  }
  void Unknown(const std::string& name) override { ini_.WriteString(section_, name, kWhoKnows); }

 private:
  const std::string& section_;
  TCustomIniFile& ini_;
};

class IniFormReader final : public IPropertyFormReader {
 public:
  IniFormReader(const std::string& section, TCustomIniFile& ini) : section_(section), ini_(ini) {}

  int32_t Integer(const std::string& name) override {
    return ini_.ReadInteger(section_, name, 0);
  }
  double Float(const std::string& name) override { return ini_.ReadFloat(section_, name, 0); }
  std::string Text(const std::string& name) override {
    return ini_.ReadString(section_, name, "");
  }
  void Object(const std::string& name, TStreamableObject& object) override {
    // Follows the section name stored under the key instead of building it; without the key the
    // object is left as it is.
    const std::string nested = ini_.ReadString(section_, name, "");
    if (!nested.empty()) object.ReadFromIni(nested, ini_);
  }
  int64_t ArraySize(const std::string& name) override {
    // A missing section or size reads as 0, meaning no elements.
    return ini_.ReadInteger(NestedSection(section_, name), kArraySizeKey, 0);
  }
  TObjectRef ArrayElement(const std::string& name, size_t j) override {
    // Has to build the same name as ObjectArray: section "M", property "A" and j = 2 give
    // "M_A_ArrayEl2".
    return CreateStreamableObjectFromIni(
        NestedSection(section_, name) + "_" + kArrayElement + std::to_string(j), ini_);
  }

 private:
  const std::string& section_;
  TCustomIniFile& ini_;
};

}  // namespace

void WritePersistentToIni(const TPublishedObject& APersistent, const std::string& ASection,
                          TCustomIniFile& AIni) {
  IniFormWriter form(ASection, AIni);
  WritePublishedProperties(APersistent, form);
}

void ReadPersistentFromIni(TPublishedObject& APersistent, const std::string& ASection,
                           TCustomIniFile& AIni) {
  IniFormReader form(ASection, AIni);
  ReadPublishedProperties(APersistent, form);
}

std::unique_ptr<TStreamableObject> CreateStreamableObjectFromIni(const std::string& ASection,
                                                                 TCustomIniFile& AIni) {
  const std::string className = AIni.ReadString(ASection, kClassKey, "");
  if (className.empty()) return nullptr;
  std::unique_ptr<TStreamableObject> object =
      StreamableFactory().CreateObjectFromClassName(className);
  // An unregistered class name leaves object null, and the rest of the section is not read.
  if (object) object->ReadFromIni(ASection, AIni);
  return object;
}

}  // namespace kov::core
