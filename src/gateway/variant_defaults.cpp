/*
 * Converts variants to numbers and texts, with the caller's default standing in where no value can
 * be had. Each function sorts out the valueless kinds first; the numeric ones then parse texts
 * themselves, and whatever is left goes to the variant's own conversion.
 */
#include "gateway/variant_defaults.h"

#include <cmath>
#include <cstdlib>

#include "gateway/text_numbers.h"

namespace kov::gateway {

namespace {

bool HoldsNoValue(const core::Variant& V) {
  const core::TVarType t = V.VarType() & core::varTypeMask;
  return t == core::varEmpty || t == core::varNull || t == core::varDispatch ||
         t == core::varUnknown;
}

// Every text kind is read as text, the native one too: a text that is no
// number gives the default rather than a conversion error.
bool IsText(const core::Variant& V) {
  const core::TVarType t = V.VarType() & core::varTypeMask;
  return t == core::varOleStr || t == core::varString || t == core::varUString;
}

}  // namespace

int32_t VarToIntDef(const core::Variant& V, int32_t DefValue) {
  if (HoldsNoValue(V)) return DefValue;
  const core::TVarType t = V.VarType() & core::varTypeMask;
  // The kind decides, not the value: a varInt64 holding 5 still gives the default.
  if (t == core::varLongWord || t == core::varInt64) return DefValue;
  if (IsText(V)) {
    int64_t value = 0;
    // Parsing at 64 bits first makes the range visible: "3000000000" parses but exceeds INT32_MAX,
    // so it gives the default instead of a wrapped number.
    if (!TryTextToInt64(V.AsString(), value) || value < INT32_MIN || value > INT32_MAX)
      return DefValue;
    return static_cast<int32_t>(value);
  }
  return V.AsInteger();
}

int64_t VarToInt64Def(const core::Variant& V, int64_t DefValue) {
  if (HoldsNoValue(V)) return DefValue;
  if (IsText(V)) {
    int64_t value = 0;
    return TryTextToInt64(V.AsString(), value) ? value : DefValue;
  }
  return V.AsInt64();
}

std::string VarToStrDef(const core::Variant& V, const std::string& DefValue) {
  return HoldsNoValue(V) ? DefValue : V.AsString();
}

double VarToDoubleDef(const core::Variant& V, double DefValue) {
  if (HoldsNoValue(V)) return DefValue;
  if (IsText(V)) {
    const std::string text = V.AsString();
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be used up: "12abc" stops at the "a". An empty text also leaves end at
    // the terminator, hence its own test, and "1e999" overflows to infinity.
    return text.empty() || *end != '\0' || !std::isfinite(value) ? DefValue : value;
  }
  return V.AsDouble();
}

}  // namespace kov::gateway
