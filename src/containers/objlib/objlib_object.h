#pragma once

// Root of the object library: objects that containers hold by reference, typed at
// run time by a class reference. A class reference (TClass) knows its name, its
// parent (for the "is an instance of this class or a descendant" test) and how to
// make a bare instance, which is what the object stream needs to read a record
// back by class name.

#include <memory>
#include <string>
#include <string_view>

#include "platform/exception.h"

namespace kov::containers {

class TObject;

class TClass {
 public:
  using Factory = std::unique_ptr<TObject> (*)();

  // `create` is null for abstract classes.
  TClass(std::string_view name, const TClass* parent, Factory create)
      : name_(name), parent_(parent), create_(create) {}
  TClass(const TClass&) = delete;
  TClass& operator=(const TClass&) = delete;

  const std::string& ClassName() const { return name_; }
  const TClass* ClassParent() const { return parent_; }
  // True for this class itself and for every class derived from `ancestor`.
  bool InheritsFrom(const TClass& ancestor) const;
  // A new instance in its zero state; EAbstractError for an abstract class.
  std::unique_ptr<TObject> CreateInstance() const;

 private:
  std::string name_;
  const TClass* parent_;
  Factory create_;
};

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  static const TClass& ClassInfo();
  virtual const TClass& ClassType() const { return ClassInfo(); }
  const std::string& ClassName() const { return ClassType().ClassName(); }
  bool InheritsFrom(const TClass& ancestor) const { return ClassType().InheritsFrom(ancestor); }
};

// Destroys an object the caller owns through a raw reference (the containers own
// their elements only while their ownership flag is on, so they hold raw ones).
inline void DestroyObject(TObject* obj) { std::unique_ptr<TObject> doomed(obj); }

// The checked conversion failed: the object is not of the class asked for.
class EInvalidCast : public Exception {
 public:
  KOV_ERROR_NAME("EInvalidCast")
  EInvalidCast() : Exception("Invalid class typecast") {}
};

// Checked conversion of an object reference; a null reference fails as well.
template <class T>
T* CheckedCast(TObject* obj) {
  T* p = dynamic_cast<T*>(obj);
  if (p == nullptr) throw EInvalidCast();
  return p;
}
template <class T>
const T* CheckedCast(const TObject* obj) {
  const T* p = dynamic_cast<const T*>(obj);
  if (p == nullptr) throw EInvalidCast();
  return p;
}

template <class T>
std::unique_ptr<TObject> MakeBareInstance() {
  return std::make_unique<T>();
}

// Grants the read and write procedures of the object stream access to the
// fields they restore.
struct ObjLibStreaming;

}  // namespace kov::containers

// Declares a class's own class reference inside its body.
#define KOV_OBJLIB_CLASS()                             \
 public:                                               \
  static const ::kov::containers::TClass& ClassInfo(); \
  const ::kov::containers::TClass& ClassType() const override { return ClassInfo(); }

// Defines the class reference of a concrete class (with a bare-instance factory)
// or of an abstract one (without).
#define KOV_OBJLIB_DEFINE_CLASS(Name, Parent)                                                \
  const ::kov::containers::TClass& Name::ClassInfo() {                                       \
    static const ::kov::containers::TClass info(#Name, &Parent::ClassInfo(),                 \
                                                &::kov::containers::MakeBareInstance<Name>); \
    return info;                                                                             \
  }
#define KOV_OBJLIB_DEFINE_ABSTRACT_CLASS(Name, Parent)                                 \
  const ::kov::containers::TClass& Name::ClassInfo() {                                 \
    static const ::kov::containers::TClass info(#Name, &Parent::ClassInfo(), nullptr); \
    return info;                                                                       \
  }
