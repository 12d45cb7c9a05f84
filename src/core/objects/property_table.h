#pragma once

// Published properties: the ordered list of named, typed properties through
// which the generic forms (property-value arrays, INI, XML) and the entity
// layer reach an object's data. Each class declares its own properties once,
// in a static table chained to its base's table, so the full list runs
// ancestors first, each class's own in declaration order:
//
//   const TPropertyTable& TFnAccess::ClassProperties() {
//     static const TPropertyTable table =
//         TPropertyTableBuilder<TFnAccess>(&TStreamableObject::ClassProperties())
//             .String("AccessValue", &TFnAccess::GetAccessValue, &TFnAccess::SetAccessValue)
//             .Boolean("Disabled", &TFnAccess::Disabled, &TFnAccess::SetDisabled)
//             .Build();
//     return table;
//   }

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/variant/variant.h"

namespace kov::core {

enum class TPropertyKind : uint8_t {
  Integer,
  Char,
  Enumeration,  // booleans included
  Float,        // date-times included
  Set,
  ShortString,
  NarrowString,
  WideString,
  NativeString,
  Variant,
  Int64,
  Object,    // a reference to another object
  DynArray,  // with its element kind
  Other,     // methods, interfaces and the rest
};

class TPropertyTable;

// Any object that has published properties.
class TPublishedObject {
 public:
  virtual ~TPublishedObject() = default;
  virtual const TPropertyTable& PublishedProperties() const = 0;
};

using TObjectRef = std::unique_ptr<TPublishedObject>;

struct TPropertyInfo {
  std::string Name;
  TPropertyKind Kind = TPropertyKind::Other;
  // The declared type's name where callers tell types of one kind apart
  // ("TDateTime" for date-times, which are of kind Float); may be empty.
  std::string TypeName;
  TPropertyKind ElementKind = TPropertyKind::Other;  // of a DynArray
  // Value names of an enumeration (ordinal order) or member names of a set.
  std::vector<std::string> ValueNames;

  // Value kinds: the value as a variant of the property's own type (integers
  // as 32-bit, 64-bit integers as type 20, enumerations by ordinal, booleans
  // as booleans, floats as doubles, date-times as dates, strings as native
  // strings, wide strings as OLE strings, sets as a bit mask in which bit i
  // stands for member i). Empty Set means read-only.
  std::function<Variant(const TPublishedObject&)> Get;
  std::function<void(TPublishedObject&, const Variant&)> Set;

  // Object kinds: the referenced object when it has published properties
  // (nullptr for none or another kind of object); the setter hands over
  // ownership of a new object (or none), releasing the previous one.
  std::function<TPublishedObject*(const TPublishedObject&)> GetObject;
  std::function<void(TPublishedObject&, TObjectRef)> SetObject;
  // Object kinds without published properties (GetObject answers nullptr):
  // true when the property references an object all the same. Empty: none.
  std::function<bool(const TPublishedObject&)> HasForeignObject;
  // Interface references (kind Other): the held interface, shared, or
  // nullptr for none; the setter takes a new reference (or none).
  std::function<std::shared_ptr<IInterface>(const TPublishedObject&)> GetInterface;
  std::function<void(TPublishedObject&, std::shared_ptr<IInterface>)> SetInterface;
  // Dynamic arrays of objects.
  std::function<std::vector<TPublishedObject*>(const TPublishedObject&)> GetObjects;
  std::function<void(TPublishedObject&, std::vector<TObjectRef>)> SetObjects;

  bool ReadOnly() const { return !Set && !SetObject && !SetObjects && !SetInterface; }
};

// Thread-safe. Built once, read-only afterwards.
class TPropertyTable {
 public:
  TPropertyTable(const TPropertyTable* base, std::vector<TPropertyInfo> own);
  TPropertyTable(const TPropertyTable&) = delete;
  TPropertyTable& operator=(const TPropertyTable&) = delete;

  // Every property, the ancestors' first.
  const std::vector<const TPropertyInfo*>& Properties() const { return all_; }
  // The property of that name (letter case ignored), or nullptr.
  const TPropertyInfo* Find(std::string_view name) const;

 private:
  std::vector<TPropertyInfo> own_;
  std::vector<const TPropertyInfo*> all_;
};

// Builds the table of class C. Getters and setters are member functions (or
// any callables taking C): a getter answers the value, a setter takes it.
template <class C>
class TPropertyTableBuilder {
 public:
  explicit TPropertyTableBuilder(const TPropertyTable* base) : base_(base) {}

  template <class G, class S = std::nullptr_t>
  TPropertyTableBuilder& Integer(std::string name, G get, S set = nullptr) {
    return Value(
        std::move(name), TPropertyKind::Integer, get, set,
        [](const auto& v) { return Variant(static_cast<int32_t>(v)); },
        [](const Variant& v) { return v.AsInteger(); });
  }
  template <class G, class S = std::nullptr_t>
  TPropertyTableBuilder& Int64(std::string name, G get, S set = nullptr) {
    return Value(
        std::move(name), TPropertyKind::Int64, get, set,
        [](const auto& v) { return Variant(static_cast<int64_t>(v)); },
        [](const Variant& v) { return v.AsInt64(); });
  }
  template <class G, class S = std::nullptr_t>
  TPropertyTableBuilder& Boolean(std::string name, G get, S set = nullptr) {
    Value(
        std::move(name), TPropertyKind::Enumeration, get, set,
        [](const auto& v) { return Variant(static_cast<bool>(v)); },
        [](const Variant& v) { return v.AsBoolean(); });
    own_.back().ValueNames = {"False", "True"};
    return *this;
  }
  // An enumeration of the given value names, read and written by ordinal.
  template <class G, class S = std::nullptr_t>
  TPropertyTableBuilder& Enumeration(std::string name, std::vector<std::string> valueNames, G get,
                                     S set = nullptr) {
    Value(
        std::move(name), TPropertyKind::Enumeration, get, set,
        [](const auto& v) { return Variant(static_cast<int32_t>(v)); },
        [](const Variant& v) { return v.AsInteger(); });
    own_.back().ValueNames = std::move(valueNames);
    return *this;
  }
  template <class G, class S = std::nullptr_t>
  TPropertyTableBuilder& Float(std::string name, G get, S set = nullptr) {
    return Value(
        std::move(name), TPropertyKind::Float, get, set,
        [](const auto& v) { return Variant(static_cast<double>(v)); },
        [](const Variant& v) { return v.AsDouble(); });
  }
  template <class G, class S = std::nullptr_t>
  TPropertyTableBuilder& DateTime(std::string name, G get, S set = nullptr) {
    Value(
        std::move(name), TPropertyKind::Float, get, set,
        [](const auto& v) { return Variant::Date(v); },
        [](const Variant& v) { return v.AsDate(); });
    own_.back().TypeName = "TDateTime";
    return *this;
  }
  // A native string; null sets the empty string.
  template <class G, class S = std::nullptr_t>
  TPropertyTableBuilder& String(std::string name, G get, S set = nullptr) {
    return Value(
        std::move(name), TPropertyKind::NativeString, get, set,
        [](const auto& v) { return Variant(std::string(v)); },
        [](const Variant& v) { return VarToStr(v); });
  }
  // A native string that can only be written (its setter acts, nothing is
  // stored to read back); the forms skip it when writing.
  template <class S>
  TPropertyTableBuilder& WriteOnlyString(std::string name, S set) {
    Add(std::move(name), TPropertyKind::NativeString).Set = [set](TPublishedObject& o,
                                                                  const Variant& v) {
      std::invoke(set, static_cast<C&>(o), VarToStr(v));
    };
    return *this;
  }
  template <class G, class S = std::nullptr_t>
  TPropertyTableBuilder& WideString(std::string name, G get, S set = nullptr) {
    return Value(
        std::move(name), TPropertyKind::WideString, get, set,
        [](const auto& v) { return Variant::OleStr(std::string(v)); },
        [](const Variant& v) { return VarToStr(v); });
  }
  template <class G, class S = std::nullptr_t>
  TPropertyTableBuilder& VariantValue(std::string name, G get, S set = nullptr) {
    return Value(
        std::move(name), TPropertyKind::Variant, get, set, [](const auto& v) { return Variant(v); },
        [](const Variant& v) { return v; });
  }
  // A reference to an object with published properties. The getter answers
  // a pointer (nullptr for none); the setter, when given, takes ownership.
  template <class T, class G, class S = std::nullptr_t>
  TPropertyTableBuilder& Object(std::string name, G get, S set = nullptr) {
    TPropertyInfo& info = Add(std::move(name), TPropertyKind::Object);
    info.GetObject = [get](const TPublishedObject& o) -> TPublishedObject* {
      return std::invoke(get, static_cast<const C&>(o));
    };
    if constexpr (!std::is_null_pointer_v<S>) {
      info.SetObject = [set](TPublishedObject& o, TObjectRef value) {
        std::invoke(set, static_cast<C&>(o), Downcast<T>(std::move(value)));
      };
    }
    return *this;
  }
  // A reference to an object without published properties (a string list,
  // say): listed with its kind, but the generic forms do not reach into it.
  TPropertyTableBuilder& ForeignObject(std::string name) {
    Add(std::move(name), TPropertyKind::Object).GetObject = [](const TPublishedObject&) {
      return static_cast<TPublishedObject*>(nullptr);
    };
    return *this;
  }
  // The same with a getter answering a pointer to the referenced object
  // (nullptr for none), so that the XML form can tell an object from none.
  template <class G>
  TPropertyTableBuilder& ForeignObject(std::string name, G get) {
    ForeignObject(std::move(name));
    own_.back().HasForeignObject = [get](const TPublishedObject& o) {
      return std::invoke(get, static_cast<const C&>(o)) != nullptr;
    };
    return *this;
  }
  // A dynamic array of objects of type T with published properties; absent
  // elements are answered as nullptr.
  template <class T, class G, class S = std::nullptr_t>
  TPropertyTableBuilder& ObjectArray(std::string name, G get, S set = nullptr) {
    TPropertyInfo& info = Add(std::move(name), TPropertyKind::DynArray);
    info.ElementKind = TPropertyKind::Object;
    info.GetObjects = [get](const TPublishedObject& o) {
      std::vector<TPublishedObject*> result;
      for (const auto& element : std::invoke(get, static_cast<const C&>(o)))
        result.push_back(element ? static_cast<TPublishedObject*>(&*element) : nullptr);
      return result;
    };
    if constexpr (!std::is_null_pointer_v<S>) {
      info.SetObjects = [set](TPublishedObject& o, std::vector<TObjectRef> values) {
        std::vector<std::unique_ptr<T>> typed;
        for (auto& v : values) typed.push_back(Downcast<T>(std::move(v)));
        std::invoke(set, static_cast<C&>(o), std::move(typed));
      };
    }
    return *this;
  }
  // A reference to an interface T (derived from IInterface), shared with the
  // object. The getter answers a std::shared_ptr<T> (or one convertible to
  // it); the setter, when given, takes one. A reference of another
  // interface handed to the setter raises EVariantInvalidOpError.
  template <class T, class G, class S = std::nullptr_t>
  TPropertyTableBuilder& Interface(std::string name, std::string typeName, G get, S set = nullptr) {
    TPropertyInfo& info = Add(std::move(name), TPropertyKind::Other);
    info.TypeName = std::move(typeName);
    info.GetInterface = [get](const TPublishedObject& o) -> std::shared_ptr<IInterface> {
      return std::shared_ptr<T>(std::invoke(get, static_cast<const C&>(o)));
    };
    if constexpr (!std::is_null_pointer_v<S>) {
      info.SetInterface = [set](TPublishedObject& o, std::shared_ptr<IInterface> value) {
        std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(value);
        if (value && !typed) throw EVariantInvalidOpError();
        std::invoke(set, static_cast<C&>(o), std::move(typed));
      };
    }
    return *this;
  }
  // Names the type of the property declared last (see TPropertyInfo::TypeName).
  TPropertyTableBuilder& WithTypeName(std::string typeName) {
    own_.back().TypeName = std::move(typeName);
    return *this;
  }
  // A set of the given member names, held as a bit mask (bit i: member i).
  template <class G, class S = std::nullptr_t>
  TPropertyTableBuilder& SetOf(std::string name, std::vector<std::string> memberNames, G get,
                               S set = nullptr) {
    Value(
        std::move(name), TPropertyKind::Set, get, set,
        [](const auto& v) { return Variant(static_cast<int64_t>(v)); },
        [](const Variant& v) { return static_cast<uint32_t>(v.AsInt64()); });
    own_.back().ValueNames = std::move(memberNames);
    return *this;
  }
  // A property of a kind the generic forms cannot carry (a method ...).
  TPropertyTableBuilder& Opaque(std::string name, TPropertyKind kind) {
    Add(std::move(name), kind);
    return *this;
  }

  TPropertyTable Build() { return TPropertyTable(base_, std::move(own_)); }

 private:
  TPropertyInfo& Add(std::string name, TPropertyKind kind) {
    TPropertyInfo& info = own_.emplace_back();
    info.Name = std::move(name);
    info.Kind = kind;
    return info;
  }

  template <class G, class S, class ToVariant, class FromVariant>
  TPropertyTableBuilder& Value(std::string name, TPropertyKind kind, G get, S set, ToVariant to,
                               FromVariant from) {
    TPropertyInfo& info = Add(std::move(name), kind);
    info.Get = [get, to](const TPublishedObject& o) {
      return to(std::invoke(get, static_cast<const C&>(o)));
    };
    if constexpr (!std::is_null_pointer_v<S>) {
      info.Set = [set, from](TPublishedObject& o, const Variant& v) {
        std::invoke(set, static_cast<C&>(o), from(v));
      };
    }
    return *this;
  }

  // An object handed to a typed setter must be of the setter's type.
  template <class T>
  static std::unique_ptr<T> Downcast(TObjectRef value) {
    if (!value) return nullptr;
    T* typed = dynamic_cast<T*>(value.get());
    if (!typed) throw EVariantInvalidOpError();
    value.release();
    return std::unique_ptr<T>(typed);
  }

  const TPropertyTable* base_;
  std::vector<TPropertyInfo> own_;
};

}  // namespace kov::core
