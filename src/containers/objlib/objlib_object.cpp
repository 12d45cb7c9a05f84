/*
 * Answers run-time class questions by walking parent links and creates instances through each
 * class's factory.
 */
#include "containers/objlib/objlib_object.h"

namespace kov::containers {

bool TClass::InheritsFrom(const TClass& ancestor) const {
  for (const TClass* c = this; c != nullptr; c = c->parent_) {
    // Classes match by address, not by name.
    if (c == &ancestor) return true;
  }
  return false;
}

std::unique_ptr<TObject> TClass::CreateInstance() const {
  if (create_ == nullptr) throw EAbstractError();
  return create_();
}

const TClass& TObject::ClassInfo() {
  static const TClass info("TObject", nullptr, &MakeBareInstance<TObject>);
  return info;
}

}  // namespace kov::containers
