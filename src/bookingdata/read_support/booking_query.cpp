// Shared pieces of the booking reads.

#include "bookingdata/read_support/booking_query.h"

#include <cctype>

#include "database/session.h"
#include "gateway/get_db_data.h"
#include "gateway/sql_assembly.h"
#include "schema/fields/field_info.h"
#include "platform/exception.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::bookingdata::read_support {

database::TQ3Database& RequireSession(gateway::TGetDbData& AGateway) {
  // Database() is asked for only on a connected gateway; a missing connection and a null session
  // both end in the same exception.
  database::TQ3Database* session = AGateway.Connected() ? AGateway.Database() : nullptr;
  if (session == nullptr) throw Exception("Not connected to the database");
  return *session;
}

// The open query passes to the caller on success. On failure it is moved back to the cache before
// the new exception is thrown, so no half-opened query escapes.
std::unique_ptr<sql::Tq3Query> OpenBookingQuery(database::TQ3Database& ASession,
                                                sql::Tq3SQL& AObject) {
  std::unique_ptr<sql::Tq3Query> query = ASession.GetQuery();
  try {
    query->GenerateSQLFromSqlObject(AObject);
    query->Open();
    return query;
  } catch (const std::exception& e) {
    sql::Tq3Query::FreeToCache(std::move(query));
    throw Exception(e.what());
  }
}

// Only the calendar day is used and numbers are not padded: 5 March 2024 at 17:30 with "," gives
// "_ymd(2024,3,5)".
std::string YmdMacro(core::TDateTime ADate, const std::string& ASeparator) {
  const core::DateParts parts = core::DecodeDateTime(ADate);
  return "_ymd(" + std::to_string(parts.year) + ASeparator + std::to_string(parts.month) +
         ASeparator + std::to_string(parts.day) + ")";
}

std::string IdListText(const std::vector<int32_t>& AIds) {
  // An SQL IN list may not be empty, so the placeholder keeps the statement valid when there are
  // no ids.
  if (AIds.empty()) return "-1";
  std::string text;
  for (const int32_t id : AIds) {
    if (!text.empty()) text += ",";
    text += std::to_string(id);
  }
  return text;
}

bool IsBlank(const std::string& AText) {
  return AText.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string Quoted(const std::string& AText) {
  std::string text = "'";
  for (const char c : AText) {
    text += c;
    // The apostrophe was already copied above, so this adds its twin: O'Neil becomes 'O''Neil'.
    if (c == '\'') text += '\'';
  }
  return text + "'";
}

bool IsPlainAlias(const std::string& AName) {
  // Without this test an empty name would pass, as the loop would find nothing to reject.
  if (AName.empty()) return false;
  // The cast matters because std::isalnum is undefined for negative values, which a plain char
  // above 127 can give.
  for (char c : AName)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

schema::TFieldInfo* ReadableField(gateway::TGetDbData& AGateway, const std::string& ATable,
                                  const std::string& AName) {
  schema::TFieldInfo* info = AGateway.GetFieldOrFunctionFieldInfo(ATable, AName, false);
  // An unknown field arrives here as null, so this check has to stay ahead of the first use of
  // info.
  if (!gateway::TGetDbData::IsFieldVisible(info)) return nullptr;
  if (!info->IsDetailField()) return info;
  const std::string master = info->MasterTable();
  schema::TFieldInfo* description = AGateway.GetFieldOrFunctionFieldInfo(
      master, master + gateway::GetDescrPostFix(master), false);
  // The description only decides access; the caller still receives the link field itself.
  return gateway::TGetDbData::IsFieldVisible(description) ? info : nullptr;
}

}  // namespace kov::bookingdata::read_support
