#pragma once

// Entity classes as values: each entity class has one TEntityClass (its
// CEntity) holding its name, its parent class, its published properties and
// its virtual constructor. The verb checks walk the chain of class names,
// the registries keep classes by table code and name, and collections make
// new items of a class, all without run-time type information.
//
// Declaring an entity class (see docs/architecture.md, "Entity classes"):
//
//   class TMyEntity : public TTableEntity {
//     KOV_ENTITY_CLASS(TMyEntity)
//    public:
//     TDateTime StartDate() const;
//     void SetStartDate(TDateTime value);
//   };
//
//   const TEntityClass& TMyEntity::StaticClass() {
//     static const TEntityClass cls = TEntityClass::Of<TMyEntity>(
//         "TMyEntity", TTableEntity::StaticClass(), [](auto& props) {
//           props.DateTime("StartDate", &TMyEntity::StartDate, &TMyEntity::SetStartDate);
//         });
//     return cls;
//   }

#include <functional>
#include <memory>
#include <string>

#include "core/objects/property_table.h"
#include "entity/contract/entity_types.h"

namespace kov::entity {

class TEntity;
class IKovaniTableEntity;

// Thread-safe. Built once per class (a function-local static), read-only
// afterwards.
class TEntityClass {
 public:
  using TFactory = std::function<std::shared_ptr<TEntity>()>;
  // The class-level GetNewInstance of table entities: a new, empty entity of
  // the class bound to its table; empty for classes without one.
  using TNewInstance = std::function<std::shared_ptr<IKovaniTableEntity>()>;

  // A class with its own properties (ancestors' first) built by declare on a
  // builder chained to the parent's table. create is empty for an abstract
  // class.
  TEntityClass(std::string name, const TEntityClass* parent, TFactory create,
               std::unique_ptr<const core::TPropertyTable> properties,
               TNewInstance newInstance = nullptr);
  TEntityClass(const TEntityClass&) = delete;
  TEntityClass& operator=(const TEntityClass&) = delete;

  // The class of C, made by std::make_shared<C>() (empty constructor), with
  // the properties declare adds to a TPropertyTableBuilder<C>.
  template <class C, class Declare>
  static TEntityClass Of(std::string name, const TEntityClass& parent, Declare declare) {
    core::TPropertyTableBuilder<C> builder(&parent.Properties());
    declare(builder);
    TNewInstance newInstance;
    if constexpr (requires { C::NewInstance(); }) newInstance = [] { return C::NewInstance(); };
    return TEntityClass(std::move(name), &parent, [] { return std::make_shared<C>(); },
                        std::unique_ptr<const core::TPropertyTable>(
                            new core::TPropertyTable(builder.Build())),
                        std::move(newInstance));
  }
  // The same for a class that publishes nothing of its own.
  template <class C>
  static TEntityClass Of(std::string name, const TEntityClass& parent) {
    return Of<C>(std::move(name), parent, [](core::TPropertyTableBuilder<C>&) {});
  }
  // An abstract class (no instances of its own).
  template <class C, class Declare>
  static TEntityClass Abstract(std::string name, const TEntityClass* parent, Declare declare) {
    core::TPropertyTableBuilder<C> builder(parent ? &parent->Properties() : nullptr);
    declare(builder);
    return TEntityClass(std::move(name), parent, nullptr,
                        std::unique_ptr<const core::TPropertyTable>(
                            new core::TPropertyTable(builder.Build())));
  }

  TEntityClass(TEntityClass&&) = default;

  const std::string& ClassName() const { return name_; }
  // Null for the root, TEntity.
  CEntity ClassParent() const { return parent_; }
  // This class or one of its ancestors is other.
  bool InheritsFrom(const TEntityClass& other) const;
  // Every published property, the ancestors' first; found by name without
  // regard to letter case.
  const core::TPropertyTable& Properties() const { return *properties_; }
  bool IsAbstract() const { return !create_; }

  // The virtual constructor: a new entity of the class, made empty by its
  // CreateEmptyEntity with the parent. An abstract class raises
  // EAbstractError.
  std::shared_ptr<TEntity> CreateEmptyEntity(
      const std::shared_ptr<IKovaniEntity>& AParentEntity) const;

  // The class-level GetNewInstance of a table-entity class (its static
  // NewInstance, inherited like a class method); null for other classes.
  std::shared_ptr<IKovaniTableEntity> GetNewInstance() const {
    return newInstance_ ? newInstance_() : nullptr;
  }

 private:
  std::string name_;
  const TEntityClass* parent_;
  TFactory create_;
  std::unique_ptr<const core::TPropertyTable> properties_;
  TNewInstance newInstance_;
};

}  // namespace kov::entity

// Declares the class-level parts every entity class has: its StaticClass,
// and the ClassType and PublishedProperties that answer it. Place it first
// in the class body; it leaves the access at private.
#define KOV_ENTITY_CLASS(Class)                                                  \
 public:                                                                         \
  static const ::kov::entity::TEntityClass& StaticClass();                      \
  const ::kov::entity::TEntityClass& ClassType() const override {               \
    return StaticClass();                                                        \
  }                                                                              \
  const ::kov::core::TPropertyTable& PublishedProperties() const override {     \
    return StaticClass().Properties();                                           \
  }                                                                              \
                                                                                 \
 private:
