#pragma once

// What the portal's models read of the session's data gateway: the schema's
// tables, the skills attribute catalogue and the resources' working time. The gateway (TGetDbData)
// answers it over its connection; a model given none makes no look-ups.

#include <cstdint>
#include <string>

#include "core/time/date_time.h"

namespace kov::database {
class TAttributeCollection;
}

namespace kov::schema {
class TTableInfo;
}

namespace kov::gateway {

// Not thread-safe: used by the thread that uses the gateway behind it.
class IGetDBData {
 public:
  // The table with this code, or null when the schema has none (or the
  // gateway is not connected).
  virtual schema::TTableInfo* GetTableInfo(const std::string& ATable) = 0;
  // The session's view of the attribute catalogue; raises when the gateway
  // is not connected.
  virtual database::TAttributeCollection& GetSklAttrs() = 0;
  // Whether the resource works on the day (with its emergency minutes when
  // asked), and between two times of the day (day fractions).
  virtual bool IsWorkingDay(int32_t lResID, core::TDateTime lDate, bool AUseEmergencyTime) = 0;
  virtual bool IsWorkingTime(int32_t lResID, core::TDateTime lDate, core::TDateTime lSTime,
                             core::TDateTime lETime) = 0;

 protected:
  ~IGetDBData() = default;
};

}  // namespace kov::gateway
