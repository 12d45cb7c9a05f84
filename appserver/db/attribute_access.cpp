/*
 * Decides whether the session's user may reach a record and the attribute values it carries. The
 * value check builds on the record check, which builds on the row security query, and each refusal
 * ends the chain. The Record functions answer a refusal with false, while the Require functions
 * throw.
 */
#include "appserver/db/attribute_access.h"

#include <string>

#include "appserver/db/client_session.h"
#include "appserver/db/table_rows.h"
#include "appserver/sqlite/sqlite_driver.h"
#include "appserver/sqlite/sqlite_rows.h"
#include "schema/tables/table_info.h"
#include "database/attributes/attribute_view.h"
#include "database/attributes/session_catalogue.h"
#include "database/security/skill_value_rights.h"

namespace kov::appserver {

bool RecordReadable(TSqliteDatabase& session, const std::string& Table, int32_t TblID) {
  return SecuredRowExists(session, RequireUserTable(session, Table), TblID, {core::scRead});
}

bool RecordChangeable(TSqliteDatabase& session, const std::string& Table, int32_t TblID) {
  schema::TTableInfo& table = RequireUserTable(session, Table);
  // The table's own grant is tested first, so a table without updates is refused before any row is
  // looked up.
  if (!table.TableSecurity().Contains(core::scUpdate)) return false;
  return SecuredRowExists(session, table, TblID, {core::scRead, core::scUpdate});
}

void RequireAttributeRecord(TSqliteDatabase& session, const std::string& Table, int32_t TblID,
                            bool Edit) {
  if (!RecordReadable(session, Table, TblID))
    throw schema::ESkillSecurityViolation("No record " + std::to_string(TblID) + " of table " +
                                          Table + " that the user may reach");
  if (Table == "RES" &&
      !database::SkillValueRightsReach(session.FunctionalAccess(), TblID == session.GetResID(),
                                       Edit))
    throw schema::ESkillSecurityViolation("No right to the skills of resource " +
                                          std::to_string(TblID));
}

void RequireVisibleAttributeValue(TSqliteDatabase& session, int32_t SetID, int32_t TblID,
                                  int32_t AttrID) {
  const database::TAttributeCollection& catalogue = database::SessionAttributeCollection(session);
  // TblID means nothing without the set: the set names the table whose record it is.
  const database::RAttributeSet set = catalogue.GetAttrSet(SetID);
  // Edit is false because seeing a value asks for no edit right; a caller about to change one must
  // check that separately.
  RequireAttributeRecord(session, set.Table, TblID, false);
  const database::RAttr attr = catalogue.GetAttr(AttrID, true);
  // By its ID only: a hidden skill's name is hidden too.
  if (!attr.Visible) throw database::SkillHidden(AttrID);
}

}  // namespace kov::appserver
