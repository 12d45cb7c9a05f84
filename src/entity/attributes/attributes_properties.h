#pragma once

// TEntityAttributesPropertiesImpl: the attribute metadata of one table (its
// stored fields, or its calculated fields), read live from the schema of the
// calling thread's session. One shared instance per key serves every thread:
// it holds only the table code and the kind.

#include <string>

#include "entity/contract/entity_interfaces.h"

namespace kov::schema {
class TFieldInfoList;
}

namespace kov::entity {

// Thread-safe. Holds two constants; each call reads the calling thread's
// session.
class TEntityAttributesPropertiesImpl : public IEntityAttributesProperties {
 public:
  // ATableName: the table code for table entities, the class name for
  // others (which then have no attributes).
  TEntityAttributesPropertiesImpl(std::string ATableName, bool AIsFunction);

  // Without a session or for an unknown table: 0, -1, empty strings and
  // ftUnknown. With a list, a position outside it raises the list's error.
  int32_t getAttributeCount() override;
  // The stored field's natural position, or the calculated field's
  // position in its list; -1 when absent.
  int32_t getAttributeIndex(const std::string& AAttributeName) override;
  std::string getAttributeName(int32_t AIndex) override;
  // The field's description in the calling thread's language.
  std::string getAttributeAlias(int32_t AIndex) override;
  core::TFieldType getAttributeType(int32_t AIndex) override;
  std::string GetAttributeDefaultValue(int32_t AIndex) override;

  const std::string& TableName() const { return FTableName; }
  bool IsFunction() const { return FIsFunction; }

 private:
  // The field list of the table in the calling thread's session, or null.
  schema::TFieldInfoList* FieldList() const;

  const std::string FTableName;
  const bool FIsFunction;
};

}  // namespace kov::entity
