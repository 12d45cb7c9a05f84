/*
 * Exports an object's published properties as a list of named values and applies such a list back
 * to an object. GetObjectPropertyValueArray walks the property table, writing nested objects and
 * object arrays as INI text and leaving the other kinds to ValueOf.
 * UpdateObjectFromPropertyValueArray looks up the property for each entry and ApplyEntry sets it.
 * A value that cannot be converted ends the whole export with an exception, while on the way back
 * it costs only its own entry.
 */
#include "core/objects/pva_form.h"

#include <exception>

#include "containers/handlers.h"
#include "core/objects/class_writer_ini.h"
#include "core/objects/object_form_support.h"
#include "core/objects/object_ini_form.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"

namespace kov::core {

namespace {

bool SameValueName(std::string_view a, std::string_view b) {
  return containers::CompareUtf16OrdinalNoCase(a, b) == 0;
}

// The index of a value name, letter case ignored.
int64_t IndexOfName(const TPropertyInfo& info, std::string_view name) {
  // The first match wins when names differ only in case; a name without a match raises.
  for (size_t i = 0; i < info.ValueNames.size(); ++i)
    if (SameValueName(info.ValueNames[i], name)) return static_cast<int64_t>(i);
  throw EPropertyConvertError("Invalid property element: " + std::string(name));
}

std::string EnumerationText(const TPropertyInfo& info, const Variant& value) {
  const int64_t ordinal = OrdinalOf(value);
  // An ordinal outside the names is no error here: with three names, 1 gives the second name and 7
  // gives the text "7".
  if (ordinal >= 0 && ordinal < static_cast<int64_t>(info.ValueNames.size()))
    return info.ValueNames[static_cast<size_t>(ordinal)];
  return std::to_string(ordinal);
}

// Member names separated by commas, without brackets.
std::string SetText(const TPropertyInfo& info, const Variant& value) {
  const uint64_t mask = static_cast<uint64_t>(value.AsInt64());
  std::string text;
  // Bit i stands for name i, so mask 5 with the names A, B and C gives "A,C". The limit of 64
  // keeps the shift within the mask's width.
  for (size_t i = 0; i < info.ValueNames.size() && i < 64; ++i) {
    if ((mask >> i & 1) == 0) continue;
    if (!text.empty()) text += ",";
    text += info.ValueNames[i];
  }
  return text;
}

// Takes the text of SetText, with or without brackets: with the names A, B and C, "[a, c]" sets
// bits 0 and 2 and gives 5. Empty parts are skipped, so "[]" gives 0.
Variant SetFromText(const TPropertyInfo& info, std::string_view text) {
  text = Trim(text);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  int64_t mask = 0;
  TStringList names;
  names.SetDelimiter(u',');
  names.SetStrictDelimiter(true);
  names.SetDelimitedText(text);
  for (int32_t i = 0; i < names.Count(); ++i) {
    const std::string name(Trim(names[i]));
    if (name.empty()) continue;
    const int64_t index = IndexOfName(info, name);
    // Bit 63 is the sign bit of the mask, so 62 is the highest index accepted.
    if (index >= 63) throw EPropertyConvertError("Invalid property element: " + name);
    mask |= int64_t{1} << index;
  }
  return Variant(mask);
}

Variant EnumerationFromVariant(const TPropertyInfo& info, const Variant& value) {
  if (value.IsString()) return Variant(static_cast<int32_t>(IndexOfName(info, value.AsString())));
  if (value.BaseType() == varBoolean) return Variant(static_cast<int32_t>(OrdinalOf(value)));
  return Variant(value.AsInteger());
}

Variant ValueOf(const TPropertyInfo& info, const TPublishedObject& object) {
  if (!info.Get) throw EPropertyConvertError("Invalid property type: " + info.Name);
  const Variant value = info.Get(object);
  switch (info.Kind) {
    case TPropertyKind::Integer:
    case TPropertyKind::Char:
    case TPropertyKind::Int64:
      return Variant(value.AsInt64());
    case TPropertyKind::Enumeration:
      return Variant(EnumerationText(info, value));
    case TPropertyKind::Set:
      return Variant(SetText(info, value));
    case TPropertyKind::Float:
      return Variant(value.AsDouble());
    case TPropertyKind::ShortString:
    case TPropertyKind::NarrowString:
    case TPropertyKind::NativeString:
      return Variant(VarToStr(value));
    case TPropertyKind::WideString:
      return Variant::OleStr(VarToStr(value));
    case TPropertyKind::Variant:
    case TPropertyKind::DynArray:
      return value;
    default:
      throw EPropertyConvertError("Invalid property type: " + info.Name);
  }
}

// Export and import both take their section names from here, so the two stay in step.
std::string ElementSection(size_t j) { return kArrayElement + std::to_string(j); }

void ApplyEntry(TPublishedObject& object, const TPropertyInfo& info, const RPropertyValue& entry) {
  const Variant& value = entry.PropertyVal;
  if (info.Kind == TPropertyKind::Object) {
    if (!info.SetObject) throw EPropertyConvertError("Invalid property type: " + info.Name);
    // The property is cleared before the new object is built, so a null value or text that cannot
    // be read leaves it without an object.
    info.SetObject(object, nullptr);
    if (value.IsNull()) return;
    TClassWriterIni document;
    document.SetText(VarToStr(value));
    info.SetObject(object, CreateStreamableObjectFromIni(entry.PropertyName, document));
    return;
  }
  if (IsObjectArray(info)) {
    if (!info.SetObjects) throw EPropertyConvertError("Invalid property type: " + info.Name);
    // Both callbacks share this document: the first fills it and the second reads from it, so the
    // count must be asked for before any element.
    TClassWriterIni document;
    RebuildObjectArray(
        object, info,
        [&]() -> int64_t {
          // A null value leaves the array empty.
          if (value.IsNull()) return 0;
          document.SetText(VarToStr(value));
          return document.ReadInteger(kArraySizeKey, kArraySizeKey, 0);
        },
        [&](size_t j) -> TObjectRef {
          return CreateStreamableObjectFromIni(ElementSection(j), document);
        });
    return;
  }
  // A property without a setter raises here, and the caller then skips the entry.
  if (!info.Set) throw EPropertyConvertError("Invalid property type: " + info.Name);
  switch (info.Kind) {
    case TPropertyKind::Enumeration:
      info.Set(object, EnumerationFromVariant(info, value));
      break;
    case TPropertyKind::Set:
      info.Set(object,
               value.IsString() ? SetFromText(info, value.AsString()) : Variant(value.AsInt64()));
      break;
    default:
      info.Set(object, value);
      break;
  }
}

}  // namespace

APropertyValueArray GetObjectPropertyValueArray(const TPublishedObject& APersistent) {
  APropertyValueArray result;
  for (const TPropertyInfo* info : APersistent.PublishedProperties().Properties()) {
    // The entry is added before its value is known, so a missing object or an empty array still
    // leaves an entry with the property's name.
    RPropertyValue& entry = result.emplace_back();
    entry.PropertyName = info->Name;
    if (info->Kind == TPropertyKind::Object) {
      TStreamableObject* object =
          info->GetObject ? AsStreamable(info->GetObject(APersistent)) : nullptr;
      if (!object) continue;
      TClassWriterIni document;
      object->WriteToIni(info->Name, document);
      entry.PropertyVal = Variant(document.Text());
      entry.ValueStrmType = TVST::vstObject;
    } else if (IsObjectArray(*info)) {
      const std::vector<TPublishedObject*> elements =
          info->GetObjects ? info->GetObjects(APersistent) : std::vector<TPublishedObject*>();
      if (elements.empty()) continue;
      TClassWriterIni document;
      document.WriteInteger(kArraySizeKey, kArraySizeKey, static_cast<int32_t>(elements.size()));
      // The size counts every element, but only streamable ones get a section, numbered by
      // position: if the middle one of three is not streamable, sections 0 and 2 are written under
      // a size of 3.
      for (size_t j = 0; j < elements.size(); ++j)
        if (TStreamableObject* element = AsStreamable(elements[j]))
          element->WriteToIni(ElementSection(j), document);
      entry.PropertyVal = Variant(document.Text());
      entry.ValueStrmType = TVST::vstObjectArray;
    } else {
      entry.PropertyVal = ValueOf(*info, APersistent);
    }
  }
  return result;
}

void UpdateObjectFromPropertyValueArray(TPublishedObject& APersistent,
                                        const APropertyValueArray& VPA) {
  const TPropertyTable& table = APersistent.PublishedProperties();
  for (const RPropertyValue& entry : VPA) {
    const TPropertyInfo* info = table.Find(entry.PropertyName);
    // Unknown names are ignored, so values saved from a class with other properties can still be
    // applied.
    if (!info) continue;
    try {
      ApplyEntry(APersistent, *info, entry);
    } catch (const std::exception&) {
      // One entry that cannot be applied does not stop the others.
    }
  }
}

}  // namespace kov::core
