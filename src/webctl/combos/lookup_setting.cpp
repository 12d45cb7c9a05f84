/*
 * Turns a combo's look-up setting into an SQL condition built from fixed text, numbers and schema
 * names. LookupSettingCondition picks between a category list, whose ids CategoryIds extracts, and
 * a calculated field found through the gateway; a setting that is neither gives an empty
 * condition.
 */
#include "webctl/combos/lookup_setting.h"

#include "gateway/get_db_data.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"

namespace kov::webctl {
namespace {

// The whole numbers (zero or more) of "...(3,x,-1,7)...", joined by
// commas: "3,7". Items that are no such number are dropped.
std::string CategoryIds(const std::string& setting) {
  const size_t open = setting.find('(');
  if (open == std::string::npos) return {};
  const size_t close = setting.find(')', open + 1);
  // Without a closing parenthesis the list runs to the end of the setting.
  const std::string items =
      setting.substr(open + 1, (close == std::string::npos ? setting.size() : close) - open - 1);
  std::string ids;
  size_t start = 0;
  while (start <= items.size()) {
    size_t end = items.find(',', start);
    if (end == std::string::npos) end = items.size();
    const std::string item = items.substr(start, end - start);
    // Nine digits at most keep std::stol within range. A sign or blank drops the item, and leading
    // zeros vanish: "(007,-1,12)" gives "7,12".
    const bool number = !item.empty() && item.size() <= 9 &&
                        item.find_first_not_of("0123456789") == std::string::npos;
    if (number) ids += (ids.empty() ? "" : ",") + std::to_string(std::stol(item));
    start = end + 1;
  }
  return ids;
}

}  // namespace

std::string LookupSettingCondition(gateway::TGetDbData& gateway, const std::string& table,
                                   const std::string& setting) {
  if (setting.empty()) return {};
  // Tested before the field look-up, so a setting containing this word is never read as a field
  // name.
  if (setting.find("REPORTCATEGORY") != std::string::npos) {
    const std::string ids = CategoryIds(setting);
    if (ids.empty()) return {};
    return "Exists (SELECT DTG_DCS_ID FROM DTG DTG_TQ where DCS_ID = DTG_DCS_ID AND DTG_TAG_ID in (" +
           ids + "))";
  }
  schema::TTableInfo* info = gateway.GetTableInfo(table);
  schema::TFieldInfo* field = info ? info->GetFieldOrFunctionField(setting, false) : nullptr;
  // The cast gives null for a null field too, so an unknown table, an unknown name and a stored
  // field all end here.
  if (dynamic_cast<schema::TTableFunctionFieldInfo*>(field) == nullptr) return {};
  const std::string t = info->TableName();
  return "_FN(" + field->FieldName() + "," + t + "," + t + ") = 'Y'";
}

}  // namespace kov::webctl
