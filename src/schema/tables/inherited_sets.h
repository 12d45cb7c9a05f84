#pragma once

// What a table takes over from other tables by name: the calculated fields
// of a table (each becomes a calculated field of the inheriting table that
// calls the source's field) and the skill set of a table. The
// calculated-fields script creates them through their published properties.
//
// Ownership: a set belongs to the table that inherits. Thread safety: filled
// while the schema is loaded, read-only afterwards.

#include <string>

#include "schema/q3ds_streamable.h"

namespace kov::schema {

// The calculated fields of another table.
class TInheritedFFSet : public TQ3DSStreamableObject {
 public:
  static const char* StaticClassName() { return "TInheritedFFSet"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TInheritedFFSet>();
  }
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  // The table whose calculated fields are inherited.
  std::string Table;
  // The alias under which the source is joined (also set as AliasPrefix).
  std::string Alias;
  std::string NamePrefix;
  // Whether the name prefix is used only when a name would clash.
  bool PrefixOnlyOnConflict = false;
};

// The skill set of another table.
class TInheritedSkillSet : public TQ3DSStreamableObject {
 public:
  static const char* StaticClassName() { return "TInheritedSkillSet"; }
  core::CFactoryMadeClass ClassType() const override {
    return core::StreamableClassOf<TInheritedSkillSet>();
  }
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  std::string Table;
  std::string Alias;
  std::string BaseSet;
  std::string SetAlias;
};

}  // namespace kov::schema
