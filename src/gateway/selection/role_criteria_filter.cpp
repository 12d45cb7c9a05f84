// The SQL condition of a team role's criteria sent as a JSON filter: the
// criteria are read into a role criteria object of their own and turned
// into selection fields, of which the base table's condition is the answer.

#include <memory>
#include <string>

#include "gateway/models/search_fav.h"
#include "gateway/selection/kvp_sel_utils.h"

namespace kov::gateway {

std::string TRoleCriteria::GetFilterSqlFromJSON(const std::string& AJson, const std::string& ABaseTable,
                                                IGetDBData& ADb) {
  TRoleCriteria criteria;
  criteria.SetFromJson(AJson, &ADb);
  const std::unique_ptr<TSelectionFields> fields =
      GetSelectionFields(&criteria, ABaseTable, nullptr, std::string(), 0, ADb);
  return fields->SearchString;
}

}  // namespace kov::gateway
