/*
 * Turns the change macros in update logic into SQL-style comparison text. ExpandUpdateLogicMacros
 * works on its own copy of the text and gives the macro expander two callbacks, one to accept a
 * name and one to build the replacement from the arguments. One builder needs only its arguments;
 * the other walks the table's fields, so these must be in place beforehand.
 */
#include "schema/tables/update_logic_macros.h"

#include <vector>

#include "core/text/macro_expand.h"
#include "schema/fields/table_field_info.h"
#include "schema/tables/table_info.h"
#include "schema/text_compare.h"

namespace kov::schema {

namespace {

// Columns A and B give "((Original.A=A) and (Original.B=B))"; the outer brackets keep the group
// whole inside a larger condition.
std::string Unchanged(const std::vector<std::string>& columns) {
  std::string out = "(";
  for (size_t i = 0; i < columns.size(); ++i)
    out += (i ? " and (Original." : "(Original.") + columns[i] + "=" + columns[i] + ")";
  return out + ")";
}

// Every stored column but the listed ones must keep its value; a column of
// several values is compared as a set.
std::string ChangesLimitedTo(const TTableInfo& table, const std::vector<std::string>& columns) {
  // The constant term lets each later term begin with " and ", and leaves a valid condition when
  // every column is listed.
  std::string out = "((1=1)";
  for (int32_t i = 0; i < table.FieldCount(); ++i) {
    TTableFieldInfo* field = table.Field(i);
    if (!field) continue;
    const std::string& name = field->FieldName();
    bool listed = false;
    for (const std::string& c : columns) listed = listed || SameText(c, name);
    if (listed) continue;
    const std::string written =
        name.find(' ') != std::string::npos ? "[" + name + "]" : name;
    const TMultivalueType kind = field->MultiValueType();
    if (kind == mv_History || kind == mv_Linked)
      out += " and _SetCompare( Original." + written + ", " + written + " )";
    else
      out += " and (Original." + written + " Null= " + written + ")";
  }
  return out + ")";
}

}  // namespace

std::string ExpandUpdateLogicMacros(const TTableInfo& Table, const std::string& Text) {
  std::string text = Text;
  core::ExpandOutStringMacros(
      text,
      [](const std::string& name) {
        return SameText(name, "UNCHANGED") || SameText(name, "CHANGESLIMITEDTO");
      },
      [&Table](const std::string& name, std::vector<std::string>& args) {
        // Relies on the name test above: whatever is not UNCHANGED must be CHANGESLIMITEDTO.
        return SameText(name, "UNCHANGED") ? Unchanged(args) : ChangesLimitedTo(Table, args);
      },
      "_");
  return text;
}

}  // namespace kov::schema
