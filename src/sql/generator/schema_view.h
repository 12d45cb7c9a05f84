#pragma once

// What the SQL generator reads of the schema model and of the skills
// attribute catalogue. The schema model and the catalogue implement these
// views over their own objects; the generator needs no more of them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/security.h"
#include "core/field_type.h"
#include "core/variant/variant.h"

namespace kov::sql {

// A link from a field to a row of another table.
struct SqlFieldLink {
  std::string TableCode;  // the linked table's name
  std::string LinkName;
  std::string FieldName;  // the field of the linked table the link reaches
  // Whether the linked row's rights count for the linking row (of a field
  // with link security).
  bool HasSecurity = true;
};

// How a table's row-level security is written.
enum class SqlSecurityType { Or, And, OpenOr, Logic };

// One value of a field and the rights it grants: a stored value, or a
// formula ("%" and a name) standing for a value of the user's own records.
struct SqlValueSecurity {
  core::TSecurity Security;
  bool IsFormula = false;
  std::string Formula;
  core::Variant Value;
};

// The rights granted by the values of one field, as the record layer reads
// them: a value's rights are those of the first entry that matches it,
// joined with Default (a Default or entry holding scNotSet gives way to the
// other); a value that no entry matches has Default's. A result holding
// scNotSet leaves the row unrestricted by the field.
struct SqlFieldSecurity {
  core::TSecurity Default = core::TSecurity::All();
  std::vector<SqlValueSecurity> Entries;
};

// A stored field of a table.
struct SqlSchemaField {
  std::string Name;
  std::string Description;
  std::vector<SqlFieldLink> Links;
  // Multi-valued (history) fields: the table of values and the dated link
  // table between the owning row and the values.
  std::string MultiValueTable;
  std::string MultiValueLinkTable;
  // A multi-valued field reached through a link: it is no column of the
  // table's own row, so conditions never qualify it.
  bool LinkedMultiValue = false;
  core::TFieldType DataType = core::ftUnknown;
  // The rights that reading or writing the field needs.
  core::TSecurity FieldSecurity = core::TSecurity::All();
  // The rights this field's values grant on its own table.
  SqlFieldSecurity ValueSecurity;
  // Rights on this table also come from the rows its links reach.
  bool HasLinkSecurity = false;
  // The rights this field's values grant on rows of other tables that link
  // to this one, by the linking table's name.
  std::vector<std::pair<std::string, SqlFieldSecurity>> ForeignSecurity;
  const SqlFieldSecurity* ForeignSecurityFor(std::string_view table) const;
  bool IsMultiValue() const { return !MultiValueTable.empty(); }
};

// A calculated (function) field: a named calculation of a table. "BaseAlias"
// in its texts stands for the alias of the table it is computed for.
struct SqlCalcField {
  std::string FieldName;
  std::string Description;
  core::TFieldType FieldType = core::ftUnknown;  // ftUnknown: no cast
  std::string DBFnName;                          // its stored function, may be empty
  bool ForceDBCalcField = false;
  bool DisallowStoredFunction = false;
  std::string Numerator;  // two other calculated fields making up a ratio
  std::string Denominator;
  std::vector<std::string> DrivingFields;
  int32_t FunctionParameterCount = 0;
  bool DateSensitive = false;
  bool HasRESOwnLine = false;
  bool HasUSROwnLine = false;
  bool HasFilterParameter = false;
  std::string Calc;
  std::string From;
  std::string Link;
  std::string BaseField;
  std::string Condition;
  std::string NullValue;
  std::string MinValue;
  std::string MaxValue;
};

// One table of the schema.
// Requires: the schema is not changed while a statement is rendered.
class SqlSchemaTable {
 public:
  virtual ~SqlSchemaTable() = default;
  virtual std::string TableName() const = 0;
  virtual std::string Description() const = 0;
  virtual bool HasID() const = 0;
  virtual std::string IDFieldName() const = 0;
  // A virtual table is read through its own SELECT text, which names the
  // tables it reads as "tbl(" name ")" (schema::ExpandVirtualTableSQL).
  virtual bool IsVirtualTable() const = 0;
  virtual std::string VirtualTableSQL() const = 0;
  // The default ORDER BY text; "BaseAlias" stands for the table's alias.
  virtual std::string OrderBy() const = 0;
  virtual int32_t FieldCount() const = 0;
  virtual const SqlSchemaField& FieldAt(int32_t index) const = 0;
  // By name, ignoring case; null when there is none.
  virtual const SqlSchemaField* FindField(std::string_view name) const = 0;
  virtual const SqlCalcField* GetFunctionFieldInfo(std::string_view name) const = 0;
  virtual const SqlCalcField* GetFunctionFieldInfoByDescription(std::string_view descr) const = 0;
  // The ID of the table's attribute set of that name (0 when none).
  virtual int32_t GetAttributeSetID(std::string_view name) const = 0;
  // Row-level security: by field values unless the table has logic.
  virtual SqlSecurityType SecurityType() const { return SqlSecurityType::Or; }
  // The condition of the table's logic for one access kind (scRead,
  // scInsert, scUpdate, scDelete); "BaseAlias" stands for the table's alias.
  virtual std::string LogicSecuritySQL(core::TSecurityMember) const { return std::string(); }
  // The SQL of a field reference of a logic on this table, by its elements.
  virtual std::string SubQueryFn(const std::vector<std::string>& Chain) const {
    (void)Chain;
    return std::string();
  }
};

// Records of the skills attribute catalogue.
struct RAttrField {
  int32_t ID = 0;
  std::string Name;
  int32_t LevelsGroup = 0;
  int32_t FieldType = 0;
};
struct RAttrClass {
  int32_t ID = 0;
  std::string Name;
  std::vector<RAttrField> fields;
};
struct RAttr {
  int32_t ID = 0;
  int32_t AttrClass = 0;
  std::string Description;
};
struct RAttrFieldType {
  int32_t ID = 0;
  std::string Table;  // the attribute-value table for values of this type
  std::string TypeName;
  core::TFieldType FieldType = core::ftUnknown;
};

// The session's attribute catalogue.
// Requires: read-only while statements are rendered.
class SqlAttributeCatalogue {
 public:
  virtual ~SqlAttributeCatalogue() = default;
  virtual RAttr GetAttr(int32_t id) const = 0;
  // Raises "No Matching Attribute" when there is none.
  virtual RAttr GetAttr(const std::string& name) const = 0;
  virtual RAttrClass GetAttrClass(int32_t id) const = 0;
  virtual RAttrFieldType GetAttrFieldType(int32_t id) const = 0;
};

}  // namespace kov::sql
