/*
 * Renders an id list as condition text, choosing the form by the number of ids so that an empty
 * list never produces empty parentheses.
 */
#include "structsql/utils/db_utils.h"

namespace kov::structsql {

std::string inArrayString(const std::string& AField, const std::vector<int32_t>& AIds,
                          bool ANegate) {
  // No id matches no row, so negated it must hold for every row.
  if (AIds.empty()) return ANegate ? " 1=1 " : " 1=0 ";
  if (AIds.size() == 1) {
    return AField + (ANegate ? " <> _PRM(" : " = _PRM(") + std::to_string(AIds[0]) + ",i)";
  }
  std::string ids;
  for (int32_t id : AIds) {
    if (!ids.empty()) ids += ',';
    ids += std::to_string(id);
  }
  return AField + (ANegate ? " NOT IN _IDARRAY(" : " IN _IDARRAY(") + ids + ")";
}

}  // namespace kov::structsql
