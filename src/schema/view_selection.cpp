/*
 * Reads selection conditions from the configuration, giving three table codes a second, friendlier
 * section name that overrides the first.
 */
#include "schema/view_selection.h"

#include "core/ini/ini_file.h"
#include "schema/text_compare.h"

namespace kov::schema {

std::string GetTableViewSelection(const std::string& TblName, core::TCustomIniFile& ini) {
  std::string result = ini.ReadString(TblName, "ViewSelection", "");
  const std::string upper = UpperCase(TblName);
  const char* section = upper == "BKG"   ? "Booking"
                        : upper == "RES" ? "Resource"
                        : upper == "JOB" ? "Task"
                                         : nullptr;
  // Tests that the key exists rather than comparing text, so the value read under TblName stays in
  // place when the override section lacks the key.
  if (section != nullptr && ini.ValueExists(section, "ViewSelection"))
    result = ini.ReadString(section, "ViewSelection", "");
  return result;
}

std::string GetSelectionForFilter(const std::string& FilterName, core::TCustomIniFile& ini) {
  return ini.ReadString("Filter", FilterName, "");
}

}  // namespace kov::schema
