/*
 * Converts published property values between their stored form and the variants used by callers.
 * Reading turns an enumeration ordinal into its name and a set's bit mask into a comma-separated
 * list, and writing parses such names back before calling the setter. Interface properties take a
 * separate path through their own accessors, tried before the plain ones.
 */
#include "entity/base/published_values.h"

#include <cstdint>

#include "containers/handlers.h"
#include "entity/contract/entity_errors.h"

namespace kov::entity {

namespace {

// Told apart by its two names, spelled exactly so. Both directions leave such a property out of
// the name conversion, so its value passes through unchanged.
bool IsBoolean(const core::TPropertyInfo& info) {
  return info.Kind == core::TPropertyKind::Enumeration && info.ValueNames.size() == 2 &&
         info.ValueNames[0] == "False" && info.ValueNames[1] == "True";
}

int32_t OrdinalOfName(const core::TPropertyInfo& info, std::string_view name) {
  for (size_t i = 0; i < info.ValueNames.size(); ++i)
    if (containers::CompareUtf16OrdinalNoCase(info.ValueNames[i], name) == 0)
      return static_cast<int32_t>(i);
  throw EEntityError("Invalid enumeration name: " + std::string(name));
}

std::string Trimmed(std::string_view s) {
  // Strips only the two ends, so blanks inside a name stay: "[ a b ]" gives "a b".
  const size_t first = s.find_first_not_of(" []");
  if (first == std::string_view::npos) return std::string();
  const size_t last = s.find_last_not_of(" []");
  return std::string(s.substr(first, last - first + 1));
}

// "a,b" (brackets and blanks allowed) as a bit mask of the members.
int64_t SetOfNames(const core::TPropertyInfo& info, const std::string& text) {
  int64_t mask = 0;
  size_t start = 0;
  // With members A, B, C the text "[a, c]" splits into "[a" and " c]", which trim to a and c, set
  // bits 0 and 2 and give 5. Empty pieces are skipped, so an empty text or "[]" gives 0.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string name = Trimmed(std::string_view(text).substr(start, comma - start));
    if (!name.empty()) mask |= int64_t{1} << OrdinalOfName(info, name);
    start = comma + 1;
  }
  return mask;
}

}  // namespace

bool IsDateTimeProperty(const core::TPropertyInfo& info) {
  return containers::CompareUtf16OrdinalNoCase(info.TypeName, "TDateTime") == 0;
}

core::Variant ReadPublishedValue(const core::TPropertyInfo& info,
                                 const core::TPublishedObject& object) {
  if (info.GetInterface) {
    std::shared_ptr<core::IInterface> ref = info.GetInterface(object);
    return ref ? core::Variant::Interface(std::move(ref)) : core::Variant::Null();
  }
  if (!info.Get) return core::Variant::Null();
  core::Variant value = info.Get(object);
  if (info.Kind == core::TPropertyKind::Enumeration && !IsBoolean(info)) {
    // An ordinal without a name is returned as the number itself, not as an error.
    const int64_t ordinal = value.AsInt64();
    if (ordinal >= 0 && ordinal < static_cast<int64_t>(info.ValueNames.size()))
      return core::Variant(info.ValueNames[static_cast<size_t>(ordinal)]);
    return value;
  }
  if (info.Kind == core::TPropertyKind::Set) {
    const int64_t mask = value.AsInt64();
    std::string names;
    // Bit i stands for ValueNames[i], so 5 over A, B, C reads "A,C". The mask has 64 bits and a
    // shift beyond them is undefined, hence the second bound.
    for (size_t i = 0; i < info.ValueNames.size() && i < 64; ++i) {
      if ((mask & (int64_t{1} << i)) == 0) continue;
      if (!names.empty()) names += ',';
      names += info.ValueNames[i];
    }
    return core::Variant(names);
  }
  if (IsDateTimeProperty(info)) return core::Variant::Date(value.AsDate());
  return value;
}

void WritePublishedValue(const core::TPropertyInfo& info, core::TPublishedObject& object,
                         const core::Variant& value) {
  if (info.SetInterface) {
    // Null and empty both clear the reference. A value holding no interface raises a cast error
    // instead of clearing it.
    if (value.IsNull() || value.IsEmpty()) {
      info.SetInterface(object, nullptr);
    } else {
      std::shared_ptr<core::IInterface> ref = value.InterfaceRef();
      if (!ref) throw core::EVariantTypeCastError(value.VarType(), core::varUnknown);
      info.SetInterface(object, std::move(ref));
    }
    return;
  }
  if (!info.Set) throw EEntityError("Property " + info.Name + " is read-only");
  // Only strings are looked up as names; a number goes straight to the setter at the end.
  if (value.IsString() && info.Kind == core::TPropertyKind::Enumeration && !IsBoolean(info)) {
    info.Set(object, core::Variant(OrdinalOfName(info, value.AsString())));
    return;
  }
  if (value.IsString() && info.Kind == core::TPropertyKind::Set) {
    info.Set(object, core::Variant(SetOfNames(info, value.AsString())));
    return;
  }
  info.Set(object, value);
}

}  // namespace kov::entity
