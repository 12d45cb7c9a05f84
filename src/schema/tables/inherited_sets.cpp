/*
 * Builds the tables of published properties through which inherited field sets and skill sets are
 * set by name. Each table extends the base class's table, is built on the first call and then
 * serves all objects of its class.
 */
#include "schema/tables/inherited_sets.h"

#include "core/objects/property_table.h"

namespace kov::schema {

namespace {

// A text member as a published property.
template <class C>
auto Text(std::string C::*member) {
  // The setter captures a pointer to member and no object, so it can live in a static table.
  return [member](C& o, const std::string& v) { o.*member = v; };
}

}  // namespace

const core::TPropertyTable& TInheritedFFSet::ClassProperties() {
  using C = TInheritedFFSet;
  // Alias and AliasPrefix write the same member, so the one set last wins.
  static const core::TPropertyTable table =
      core::TPropertyTableBuilder<C>(&core::TStreamableObject::ClassProperties())
          .String("Table", &C::Table, Text(&C::Table))
          .String("Alias", &C::Alias, Text(&C::Alias))
          .String("NamePrefix", &C::NamePrefix, Text(&C::NamePrefix))
          .String("AliasPrefix", &C::Alias, Text(&C::Alias))
          .Boolean("PrefixOnlyOnConflict", &C::PrefixOnlyOnConflict,
                   [](C& o, bool v) { o.PrefixOnlyOnConflict = v; })
          .Build();
  return table;
}

const core::TPropertyTable& TInheritedSkillSet::ClassProperties() {
  using C = TInheritedSkillSet;
  static const core::TPropertyTable table =
      core::TPropertyTableBuilder<C>(&core::TStreamableObject::ClassProperties())
          .String("Table", &C::Table, Text(&C::Table))
          .String("Alias", &C::Alias, Text(&C::Alias))
          .String("BaseSet", &C::BaseSet, Text(&C::BaseSet))
          .String("SetAlias", &C::SetAlias, Text(&C::SetAlias))
          .Build();
  return table;
}

}  // namespace kov::schema
