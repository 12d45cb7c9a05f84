/*
 * Answers every security question about a dataset by asking the table that SecurityTable()
 * returns, at each call and with nothing cached. The logic texts come from the table object
 * itself, while the security type and the warning and error lists come from its TableInfo(). The
 * lists pass through Lines, so a caller tests for a null pointer instead of an empty list.
 * SecurityTable() is pure virtual here, so none of these methods may run from this class's
 * constructor or destructor.
 */
#include "schema/dataset/table_security_dataset.h"

#include "schema/records/internal_table.h"
#include "schema/tables/table_info.h"

namespace kov::schema {

namespace {
// A list of logic lines, or none when it is empty.
const core::TStringList* Lines(const core::TStringList& list) {
  // The result points at the caller's list, not at a copy: the list must be a lasting object, and
  // the pointer is good only as long as that list lives.
  return list.Count() > 0 ? &list : nullptr;
}
}  // namespace

TSecurityType TableSecurityDataSet::SecurityType() {
  return SecurityTable().TableInfo().SecurityType();
}

std::string TableSecurityDataSet::ReadSecurityLogic() {
  return SecurityTable().GetReadSecurityLogic();
}
std::string TableSecurityDataSet::UpdateSecurityLogic() {
  return SecurityTable().GetUpdateSecurityLogic();
}
std::string TableSecurityDataSet::DeleteSecurityLogic() {
  return SecurityTable().GetDeleteSecurityLogic();
}
std::string TableSecurityDataSet::AppendSecurityLogic() {
  return SecurityTable().GetAppendSecurityLogic();
}

const core::TStringList* TableSecurityDataSet::ReadSecurityWarnings() {
  return Lines(SecurityTable().TableInfo().ReadSecurityWarningsSL());
}
const core::TStringList* TableSecurityDataSet::UpdateSecurityWarnings() {
  return Lines(SecurityTable().TableInfo().UpdateSecurityWarningsSL());
}
const core::TStringList* TableSecurityDataSet::DeleteSecurityWarnings() {
  return Lines(SecurityTable().TableInfo().DeleteSecurityWarningsSL());
}
const core::TStringList* TableSecurityDataSet::AppendSecurityWarnings() {
  return Lines(SecurityTable().TableInfo().AppendSecurityWarningsSL());
}
const core::TStringList* TableSecurityDataSet::ReadSecurityErrors() {
  return Lines(SecurityTable().TableInfo().ReadSecurityErrorsSL());
}
const core::TStringList* TableSecurityDataSet::UpdateSecurityErrors() {
  return Lines(SecurityTable().TableInfo().UpdateSecurityErrorsSL());
}
// Not an override: a derived dataset that reports updatable errors forwards to it.
const core::TStringList* TableSecurityDataSet::TableUpdatableSecurityErrors() {
  return Lines(SecurityTable().TableInfo().UpdatableSecurityErrorsSL());
}
const core::TStringList* TableSecurityDataSet::DeleteSecurityErrors() {
  return Lines(SecurityTable().TableInfo().DeleteSecurityErrorsSL());
}
const core::TStringList* TableSecurityDataSet::AppendSecurityErrors() {
  return Lines(SecurityTable().TableInfo().AppendSecurityErrorsSL());
}

}  // namespace kov::schema
