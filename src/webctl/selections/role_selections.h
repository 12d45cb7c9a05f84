#pragma once

// The role-matching search selections: the selections control of a search
// that ranks resources by how well they fit rather than filtering them
// out, and the fitness parameters of a saved search in the SQL generator's
// fitness macro language. Every contributing line gives one weighted term,
// importance + "([" column "]," operator "," operand ")"; the generator
// weighs _Vital 6, _Important 3 and _Advantage 1.
// Not thread-safe: used by the request thread of the page that owns it.

#include <cstdint>
#include <string>

#include "webctl/selections/selection_comp.h"

namespace kov::database {
class TAttributeCollection;
}  // namespace kov::database
namespace kov::gateway {
class TSearchFav;
}  // namespace kov::gateway
namespace kov::schema {
class TTableInfo;
}  // namespace kov::schema

namespace kov::webctl {

// The skill fitness of the search's skill lines against the attribute set
// ASetID of the resource table: document lines give no term and their
// full-text conditions go to ABlobString (joined by " AND "). Industry
// lines of the customer-firm mode compare the database's industry and
// specialty function. Empty when no line contributes.
std::string GetSklFitness(gateway::TSearchFav& ASearchFav, const schema::TTableInfo* AResTable,
                          const database::TAttributeCollection& AAttrs, int32_t ASetID,
                          std::string& ABlobString);
// The table-field fitness of the search's resource lines on the resource
// table; lines on columns the table does not have are left out.
std::string GetTblFitness(const gateway::TSearchFav& ASearchFav, schema::TTableInfo& AResTable);

// The table-field fitness, then the skill fitness against ASetID, joined
// by " +  " when both have terms. A failure is raised again as a plain
// exception with its message.
std::string GetFitnessParam(gateway::TSearchFav& ASearchFav, schema::TTableInfo* AResTable,
                            const database::TAttributeCollection& AAttrs, int32_t ASetID,
                            std::string& ABlobString);

class TRoleSelections : public TSelections {
 public:
  TRoleSelections(web::Region& AParentRegion, int ALeft, int ATop, int AWidth);

  // Against the set ASetID, or [Skills] UpdateColID; rebuilds BlobString.
  std::string GetSklFitness(gateway::TSearchFav& ASearchFav, int32_t ASetID);
  std::string GetSklFitness(gateway::TSearchFav& ASearchFav);
  std::string GetTblFitness(const gateway::TSearchFav& ASearchFav);
  // GetFitnessParam above against [Skills] UpdateColID.
  std::string GetFitnessParam(gateway::TSearchFav& ASearchFav);
  // The same for the control's current selection.
  std::string GetFitnessParam();
  const std::string& BlobString() const { return FBlobString; }
};

}  // namespace kov::webctl
