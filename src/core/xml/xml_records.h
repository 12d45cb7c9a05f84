#pragma once

#include <string>
#include <vector>

#include "core/sql_order.h"

// Records of the portal's data gateway that the XML readers fill; the
// gateway layer uses them as they are.
namespace kov::core {

// One sort field of a portal list.
struct RSortField {
  std::string Field;
  std::string Alias;  // table alias
  TSQLOrder SortOrder = q3oAsc;
};
using TSortFieldList = std::vector<RSortField>;

// A field with its table.
struct RFieldTable {
  std::string FieldName;
  std::string TableName;
};
using TFieldTableArray = std::vector<RFieldTable>;

}  // namespace kov::core
