#include "core/objects/object_form_support.h"

#include "core/objects/streamable.h"

namespace kov::core {

namespace {

// Object arrays of settings and stored objects hold at most thousands of
// elements; a larger count comes from a damaged or hostile text. 65,536 leaves
// a wide margin while keeping what one hostile count makes the forms build
// (element slots, XML elements, INI section look-ups) small.
constexpr int64_t kMaxObjectArrayCount = 1 << 16;

}  // namespace

int64_t OrdinalOf(const Variant& value) {
  if (value.BaseType() == varBoolean) return value.RawInt() != 0 ? 1 : 0;
  return value.AsInt64();
}

int64_t MaxObjectArrayCount() { return kMaxObjectArrayCount; }

bool IsObjectArray(const TPropertyInfo& info) {
  return info.Kind == TPropertyKind::DynArray && info.ElementKind == TPropertyKind::Object;
}

TStreamableObject* AsStreamable(TPublishedObject* object) {
  return dynamic_cast<TStreamableObject*>(object);
}

void RebuildObjectArray(TPublishedObject& object, const TPropertyInfo& info,
                        const std::function<int64_t()>& ReadCount,
                        const std::function<TObjectRef(size_t)>& MakeElement) {
  if (!info.SetObjects) return;
  info.SetObjects(object, {});
  const int64_t count = ReadCount();
  if (count <= 0) return;
  if (count > kMaxObjectArrayCount)
    throw Exception("Object array size " + std::to_string(count) + " is out of range");
  std::vector<TObjectRef> elements(static_cast<size_t>(count));
  for (size_t j = 0; j < elements.size(); ++j) elements[j] = MakeElement(j);
  info.SetObjects(object, std::move(elements));
}

void ClearValueArray(TPublishedObject& object, const TPropertyInfo& info) {
  if (info.Set) info.Set(object, Variant::Array(varVariant, {TVarArrayBound{0, -1}}));
}

}  // namespace kov::core
