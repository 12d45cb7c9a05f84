#pragma once

// Tag arrays: the tags attached to a record, with their scores, kept in a
// variant.

#include <cstdint>
#include <string>
#include <vector>

#include "core/stream/stream.h"
#include "core/variant/variant.h"

namespace kov::core {

struct RTagElement {
  int32_t ID = 0;
  std::string Tag;
  int32_t score = 0;
  int32_t Personalscore = 0;
  friend bool operator==(const RTagElement&, const RTagElement&) = default;
};
using ATagElements = std::vector<RTagElement>;

// Not thread-safe: one thread at a time.
class TTagArrayData : public CustomVariantData {
 public:
  const ATagElements& TagArray() const { return fTagArray; }
  ATagElements& TagArray() { return fTagArray; }

  // The array part of the tag payload: signed 32-bit count, then per element
  // ID, Tag (string form), score and Personalscore.
  void SaveToStream(TStream& AStream) const;
  // Appends the elements read; a count that is negative or larger than the
  // rest of the stream can hold raises.
  void LoadFromStream(TStream& AStream);

 private:
  ATagElements fTagArray;
};

// The type code of tag arrays.
TVarType TagTypeVT();

// A new tag value with an empty array.
Variant TagVarCreate();
// Appends an element to a tag value (one without data gets an array first).
// Raises EVariantTypeCastError when val is not a tag value.
void AddTagToVal(Variant& val, int32_t AID, const std::string& Atag, int32_t Ascore,
                 int32_t ApersonalScore);
bool isTagVariant(const Variant& aVar);
// "[NONE]" for a clear value, else the tags in order separated by ", ".
std::string GetTagStringRepresentation(const Variant& V);

// The tag payload of the variant form: 01 and the array when it holds at
// least one element, else 00.
void WriteTagVarToStream(const Variant& AVar, TStream& AStream);
Variant ReadTagVarFromStream(TStream& AStream);

}  // namespace kov::core
