#pragma once

// The booking checks: what a user may create, change or delete, and the
// installation's booking edit rule. The booking record and the settings
// belong to higher layers; the checks read them through IBookingEditData
// and TBookingRuleSettings.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "platform/callback.h"

namespace kov::core {
class TCustomIniFile;
}

namespace kov::security {

class TUserSecurity;

// What the checks read of a booking (or booking request).
// Not thread-safe: one thread at a time.
class IBookingEditData {
 public:
  virtual ~IBookingEditData() = default;
  virtual int32_t getID() const = 0;  // -1 for a booking not yet stored
  virtual core::TDateTime getStartDate() const = 0;
  virtual core::TDateTime getEndDate() const = 0;
  virtual int32_t getResID() const = 0;
  virtual int32_t getJobID() const = 0;
  virtual core::TDateTime OrigStart() const = 0;  // the start as loaded
  virtual int32_t OrigResID() const = 0;          // the resource as loaded
  virtual int32_t OrigJobID() const = 0;          // the job as loaded
  virtual bool MakeBrq() const = 0;               // the change is to be made as a booking request
  virtual bool IsBrq() const = 0;                 // the record is a booking request
  virtual bool IsGhost() const = 0;               // a ghost booking
  virtual bool UseNonDiary() const = 0;           // hours not taken from the resource's diary
};

// The process settings the checks read, with the clock.
// Not thread-safe: one thread at a time.
struct TBookingRuleSettings {
  bool UseDateOnlyForBkgHistEdit = true;  // [Global] UseDateOnlyForBkgHistEdit
  bool ApplyHistBkgRuleToBrqs = true;     // [Global] ApplyHistBkgRuleToBrqs
  bool DemoMode = false;                  // [Demo] Demo
  // The current local date and time; the clock's when not set.
  std::optional<core::TDateTime> Now;
  // The calculated-field name configured for a role name; the name itself
  // when empty.
  Callback<std::string(const std::string&)> GetCalcFieldName;
};

// Returns normally when the change is allowed; otherwise raises
// kov::Exception with the message of the first rule broken. OldBooking is
// the booking as stored (or the changed record with its values as loaded),
// none for a new booking or a deletion.
void VerifyBookingData(const IBookingEditData& NewBooking, const IBookingEditData* OldBooking,
                       const TUserSecurity& UserSecurity, const TBookingRuleSettings& Settings);

struct RBkgEditRuleVal {
  std::string Value;
  int32_t Hours = 0;
};

// The installation's booking edit rule: the resource field whose value
// selects the hours, and the hours of each value.
// Requires: filled at start-up, read-only afterwards.
class TBkgEditRule {
 public:
  std::string FField;
  std::vector<RBkgEditRuleVal> FBkgEditVals;

  void AddEditVal(const std::string& Value, int32_t Hours);
  // The hours of the first entry whose value equals Value exactly; 0 when
  // there is none.
  int32_t GetHours(const std::string& Value) const;
};

// The rule from the settings section "BkgEditRule": "Field", then "Value"N
// and "Hours"N for N = 1, 2, ... until a value is missing or empty; an
// entry whose hours read -1 (or are missing) is skipped.
void ReadBkgEditRule(core::TCustomIniFile& Ini, TBkgEditRule& Rule);

}  // namespace kov::security
