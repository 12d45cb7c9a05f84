/*
 * Carries an object's published properties to and from a storage form, choosing by property kind
 * which form method handles each one. Both walks follow the table's order, ancestors first, and
 * must agree on the kinds they handle, or a value written would not be read back. A property
 * without the accessor its case needs is passed over.
 */
#include "core/objects/property_walk.h"

#include "core/objects/object_form_support.h"
#include "core/objects/streamable.h"

namespace kov::core {

void WritePublishedProperties(const TPublishedObject& object, IPropertyFormWriter& form) {
  for (const TPropertyInfo* info : object.PublishedProperties().Properties()) {
    const std::string& name = info->Name;
    switch (info->Kind) {
      case TPropertyKind::Integer:
      case TPropertyKind::Enumeration:
        if (info->Get) form.Ordinal(name, OrdinalOf(info->Get(object)));
        break;
      case TPropertyKind::Float:
        if (info->Get) form.Float(name, info->Get(object).AsDouble());
        break;
      case TPropertyKind::ShortString:
      case TPropertyKind::NarrowString:
      case TPropertyKind::NativeString:
        if (info->Get) form.Text(name, VarToStr(info->Get(object)));
        break;
      case TPropertyKind::Object: {
        TPublishedObject* nested = info->GetObject ? info->GetObject(object) : nullptr;
        // With no object at all the form gets no call, so it is not told to drop a value stored
        // earlier.
        if (nested || (info->HasForeignObject && info->HasForeignObject(object)))
          form.Object(name, nested);
        break;
      }
      case TPropertyKind::DynArray: {
        if (!IsObjectArray(*info) || !info->GetObjects) break;
        const std::vector<TPublishedObject*> elements = info->GetObjects(object);
        if (!elements.empty()) form.ObjectArray(name, elements);
        break;
      }
      // Int64, WideString, Char, Set and Variant properties also land here: the form learns only
      // their name, not their value.
      default:
        form.Unknown(name);
        break;
    }
  }
}

void ReadPublishedProperties(TPublishedObject& object, IPropertyFormReader& form) {
  for (const TPropertyInfo* info : object.PublishedProperties().Properties()) {
    const std::string& name = info->Name;
    switch (info->Kind) {
      case TPropertyKind::Integer:
      case TPropertyKind::Enumeration:
        // The setter runs even when the form holds nothing, so a missing number overwrites the
        // current value with 0.
        if (info->Set) info->Set(object, Variant(form.Integer(name)));
        break;
      case TPropertyKind::Float:
        // Date-times come this way too, as a plain double that their setter converts with AsDate.
        if (info->Set) info->Set(object, Variant(form.Float(name)));
        break;
      case TPropertyKind::ShortString:
      case TPropertyKind::NarrowString:
      case TPropertyKind::NativeString:
        if (info->Set) info->Set(object, Variant(form.Text(name)));
        break;
      case TPropertyKind::Object:
        if (!info->GetObject) break;
        // The nested object is filled in place; SetObject is not used.
        if (TStreamableObject* nested = AsStreamable(info->GetObject(object)))
          form.Object(name, *nested);
        break;
      case TPropertyKind::DynArray:
        if (!IsObjectArray(*info)) {
          ClearValueArray(object, *info);
          break;
        }
        RebuildObjectArray(
            object, *info, [&] { return form.ArraySize(name); },
            [&](size_t j) { return form.ArrayElement(name, j); });
        break;
      default:
        break;
    }
  }
}

}  // namespace kov::core
