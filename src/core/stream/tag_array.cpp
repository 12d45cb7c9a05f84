/*
 * Keeps lists of scored tags in a variant and gives them a text form, a comparison and a binary
 * form. TTagVariantType is the adapter to the variant code; its payload methods hand over to
 * WriteTagVarToStream and ReadTagVarFromStream, which deal with a flag byte in front of the array
 * that TTagArrayData saves and loads. The type code comes from registration on the first use of
 * TagTypeVT. A value without data and one with an empty array both count as clear.
 */
#include "core/stream/tag_array.h"

#include <memory>

#include "core/stream/value_encoding.h"

namespace kov::core {

namespace {

// The cast is unchecked, so v must be a tag value. AddTagToVal and ReadTagVarFromStream change the
// variant's array through the returned pointer.
std::shared_ptr<TTagArrayData> TagData(const Variant& v) {
  return std::static_pointer_cast<TTagArrayData>(v.CustomData());
}

bool IsClearTag(const Variant& v) {
  const auto data = TagData(v);
  return !data || data->TagArray().empty();
}

class TTagVariantType : public StreamableCustomVariantType {
 public:
  bool IsClear(const Variant& value) const override { return IsClearTag(value); }
  bool CastTo(const Variant& source, TVarType target, Variant& dest) const override {
    if (source.BaseType() != VarType()) return false;
    // The target is compared whole, so a string type with flag bits set is refused.
    switch (target) {
      case varOleStr:
        dest = Variant::OleStr(GetTagStringRepresentation(source));
        return true;
      case varString:
        dest = Variant::NarrowStr(GetTagStringRepresentation(source));
        return true;
      case varUString:
        dest = Variant(GetTagStringRepresentation(source));
        return true;
      default:
        return false;
    }
  }
  std::shared_ptr<CustomVariantData> Copy(const CustomVariantData& source) const override {
    return std::make_shared<TTagArrayData>(static_cast<const TTagArrayData&>(source));
  }
  // Equal and not equal compare the tags (case-sensitive) and personal
  // scores position by position; other operators answer false.
  bool CompareOp(const Variant& left, const Variant& right, TVarCompareOp op,
                 bool& result) const override {
    if (op != TVarCompareOp::Equal && op != TVarCompareOp::NotEqual) {
      result = false;
      return true;
    }
    bool equal = false;
    if (isTagVariant(left) && isTagVariant(right)) {
      const bool clearL = IsClearTag(left), clearR = IsClearTag(right);
      // Clear values are settled first because their data may be null, and it is dereferenced
      // below.
      if (clearL || clearR) {
        equal = clearL && clearR;
      } else {
        const ATagElements& a = TagData(left)->TagArray();
        const ATagElements& b = TagData(right)->TagArray();
        // The sizes are compared before the loop, which keeps b[i] in range. ID and score play no
        // part, unlike in RTagElement's own operator==.
        equal = a.size() == b.size();
        for (size_t i = 0; equal && i < a.size(); ++i)
          equal = a[i].Tag == b[i].Tag && a[i].Personalscore == b[i].Personalscore;
      }
    }
    result = op == TVarCompareOp::Equal ? equal : !equal;
    return true;
  }
  uint8_t StreamKind() const override { return VSTTagType; }
  void WritePayload(const Variant& value, TStream& stream) const override {
    WriteTagVarToStream(value, stream);
  }
  Variant ReadPayload(TStream& stream) const override { return ReadTagVarFromStream(stream); }
};

// An element takes at least its ID, the tag's count and the two scores.
constexpr int64_t kMinElementBytes = 16;

}  // namespace

TVarType TagTypeVT() {
  static const TVarType code = RegisterCustomVariantType(std::make_shared<TTagVariantType>());
  return code;
}

void TTagArrayData::SaveToStream(TStream& AStream) const {
  // The count is stored as a signed 32-bit number, so a larger array is refused before the count
  // is written.
  if (fTagArray.size() > static_cast<size_t>(INT32_MAX)) throw EWriteError();
  writeIntToStream(static_cast<int32_t>(fTagArray.size()), AStream);
  for (const RTagElement& e : fTagArray) {
    // The field order must match LoadFromStream. With plain strings, an element whose Tag is "ab"
    // takes 4 + (4 + 4) + 4 + 4 = 20 bytes.
    writeIntToStream(e.ID, AStream);
    writeStringToStream(e.Tag, AStream);
    writeIntToStream(e.score, AStream);
    writeIntToStream(e.Personalscore, AStream);
  }
}

void TTagArrayData::LoadFromStream(TStream& AStream) {
  const int32_t count = ReadIntFromStream(AStream);
  if (count < 0) throw EStreamEncodingError("Invalid tag count " + std::to_string(count));
  // Checked before the reserve, so a bad count cannot ask for a huge allocation: a count of 3
  // needs at least 48 bytes left. The product is taken in 64 bits because it can exceed 32.
  if (int64_t{count} * kMinElementBytes > AStream.Remaining())
    throw EReadError("Stream read error: a tag count of " + std::to_string(count) +
                     " exceeds the rest of the stream");
  fTagArray.reserve(fTagArray.size() + static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    RTagElement e;
    e.ID = ReadIntFromStream(AStream);
    e.Tag = ReadStringFromStream(AStream);
    e.score = ReadIntFromStream(AStream);
    e.Personalscore = ReadIntFromStream(AStream);
    // If a later read throws, the elements added so far stay in the array.
    fTagArray.push_back(std::move(e));
  }
}

Variant TagVarCreate() { return Variant::Custom(TagTypeVT(), std::make_shared<TTagArrayData>()); }

bool isTagVariant(const Variant& aVar) { return !aVar.IsArray() && aVar.BaseType() == TagTypeVT(); }

void AddTagToVal(Variant& val, int32_t AID, const std::string& Atag, int32_t Ascore,
                 int32_t ApersonalScore) {
  if (!isTagVariant(val)) throw EVariantTypeCastError(val.VarType(), TagTypeVT());
  auto data = TagData(val);
  // A tag value without data has nowhere to put the element, so it is replaced by a fresh one and
  // its data fetched again.
  if (!data) {
    val = TagVarCreate();
    data = TagData(val);
  }
  data->TagArray().push_back(RTagElement{AID, Atag, Ascore, ApersonalScore});
}

std::string GetTagStringRepresentation(const Variant& V) {
  if (IsClearTag(V)) return "[NONE]";
  const ATagElements& tags = TagData(V)->TagArray();
  // The clear test above guarantees a first element; "a" and "b" give "a, b".
  std::string text = tags[0].Tag;
  for (size_t i = 1; i < tags.size(); ++i) text += ", " + tags[i].Tag;
  return text;
}

void WriteTagVarToStream(const Variant& AVar, TStream& AStream) {
  if (!isTagVariant(AVar))
    throw EStreamEncodingError("WriteTagVarToStream must be passed a Tag variant");
  const auto data = TagData(AVar);
  if (!data || data->TagArray().empty()) {
    writeByteToStream(0, AStream);
    return;
  }
  writeByteToStream(1, AStream);
  data->SaveToStream(AStream);
}

Variant ReadTagVarFromStream(TStream& AStream) {
  Variant result = TagVarCreate();
  // A zero flag leaves the new value empty; with another flag value the array is read.
  if (ReadByteFromStream(AStream) != 0) TagData(result)->LoadFromStream(AStream);
  return result;
}

}  // namespace kov::core
