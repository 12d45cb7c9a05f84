#include "entity/registry/table_codes.h"

#include <algorithm>

#include "core/text/sql_text.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "schema/tables/table_info.h"

namespace kov::entity {

bool IsTableCodeForm(const std::string& ACode) {
  return ACode.size() == 3 && std::all_of(ACode.begin(), ACode.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
         });
}

bool IsKnownTableCode(const std::string& ACode) {
  if (!IsTableCodeForm(ACode)) return false;
  database::TQ3Database* session = database::CurrentSession();
  return session != nullptr && session->GetSchemaTableInfo(ACode) != nullptr;
}

std::string SchemaTableCode(const std::string& ACode) {
  // Any name the schema resolves, not only three-letter codes: it also finds
  // longer table names ("BKG_LOG") and tables by their description
  // ("Resources"), and each must bind the same logic as the table's code.
  database::TQ3Database* session = database::CurrentSession();
  schema::TTableInfo* info = session != nullptr ? session->GetSchemaTableInfo(ACode) : nullptr;
  return info == nullptr || info->TableName().empty() ? ACode : info->TableName();
}

std::string StringParamMacro(const std::string& AText) {
  return "_prm(" + core::QuotedStr(AText) + ", s)";
}

}  // namespace kov::entity
