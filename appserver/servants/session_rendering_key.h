#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "appserver/sqlite/sqlite_driver.h"
#include "schema/record_settings.h"
#include "sql/data_layer_settings.h"

namespace kov::appserver {

// Appends to a kept statement's key what rendering the session's SQL
// depends on besides the schema object it is kept under: the session's
// user, resource and originator, which the macros read, and the data
// layer's settings. False, with nothing appended, under a schema shared by
// other users' sessions, on which each lays its own security: nothing
// rendered there is kept. Every statement the session keeps (passed
// queries, calculated field evaluations) is keyed through here, so a new
// dependency of the rendering is added once.
inline bool AppendSessionRenderingKey(TSqliteDatabase& session, std::string& key) {
  if (schema::RecordLayerSettings().SharedStructure) return false;
  const std::array<int64_t, 4> parts = {
      session.GetUserID(), session.GetResID(), session.GetOriginatorID(),
      static_cast<int64_t>(sql::DataLayerSettingsGeneration())};
  key.append(reinterpret_cast<const char*>(parts.data()), sizeof parts);
  return true;
}

}  // namespace kov::appserver
