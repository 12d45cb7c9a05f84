#pragma once

// The booking record the booking pages, the wall chart, the forecast and
// the REST and mobile handlers pass between them, and the recurrence
// options the booking dialog sends with it.
//
// Not thread-safe: a record belongs to the request that made it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "gateway/records/kov_data.h"

namespace kov::gateway {

inline constexpr const char* DUP_DAY = "day";
inline constexpr const char* DUP_WEEKDAY = "weekday";
inline constexpr const char* DUP_WEEKEND_DAY = "weekend-day";

enum TKovBkgDuplicationMode { bdWeekly, bdMonthly, bdYearly };

// The forecast grid's booking kinds, ordinals 0 to 5 in this order. Defined
// here, below the forecast grid, because the booking record reads it.
enum TBookingType { btNormal, btRequest, btDelRequest, btGhost, btScenario, btTimesheet };

// Read from the dialog's "bkg-duplication" XML: assigning Xml fills every
// other field (dates as day/month/year; a date that is none raises
// EConvertError, the fields read before it kept).
class TKovBookingDuplicationOptions {
 public:
  const std::string& Xml() const { return fXml; }
  void SetXml(const std::string& AXml);

  bool Enabled() const { return fEnabled; }
  const std::vector<int32_t>& ResList() const { return fResList; }
  // Week-day codes of weekly mode, 0 = Sunday.
  const std::vector<int32_t>& WeekDays() const { return fWeekDays; }
  core::TDateTime StartDate() const { return fStartDate; }
  core::TDateTime EndDate() const { return fEndDate; }
  // -1 when the range ends by EndDate.
  int32_t EndAfterOccurrences() const { return fEndAfterOccurrences; }
  TKovBkgDuplicationMode DuplicationMode() const { return fDuplicationMode; }
  core::TDateTime StartOfFirstBooking() const { return fStartOfFirstBooking; }
  int32_t BkgInterval() const { return fBkgInterval; }
  const std::string& DayCode() const { return fDayCode; }
  // 1 .. 12, or -1.
  int32_t MonthCode() const { return fMonthCode; }
  const std::string& Frequency() const { return fFrequency; }
  int32_t DateOption() const { return fDateOption; }

 private:
  std::string fXml;
  bool fEnabled = false;
  std::vector<int32_t> fResList;
  std::vector<int32_t> fWeekDays;
  core::TDateTime fStartDate = 0;
  core::TDateTime fEndDate = 0;
  int32_t fEndAfterOccurrences = 0;
  TKovBkgDuplicationMode fDuplicationMode = bdWeekly;
  core::TDateTime fStartOfFirstBooking = 0;
  int32_t fBkgInterval = 0;
  std::string fDayCode;
  int32_t fMonthCode = 0;
  std::string fFrequency;
  int32_t fDateOption = 0;
};

class TBookingData : public TKovData {
 public:
  // The four values are also the Orig ones; the record is visible.
  TBookingData(int32_t AResID, int32_t AJobID, core::TDateTime AStart, core::TDateTime AEnd);

  void setID(int32_t v) { ID = v; }
  int32_t getID() const { return ID; }
  void setStartDate(core::TDateTime v) { fStartDate = v; }
  core::TDateTime getStartDate() const { return fStartDate; }
  void setEndDate(core::TDateTime v) { fEndDate = v; }
  core::TDateTime getEndDate() const { return fEndDate; }
  void setResName(const std::string& v) { fResName = v; }
  const std::string& getResName() const { return fResName; }
  void setResID(int32_t v) { fResID = v; }
  int32_t getResID() const { return fResID; }
  void setJobName(const std::string& v) { fJobName = v; }
  const std::string& getJobName() const { return fJobName; }
  void setJobID(int32_t v) { fJobID = v; }
  int32_t getJobID() const { return fJobID; }
  void setJobCode(const std::string& v) { fJobCode = v; }
  const std::string& getJobCode() const { return fJobCode; }
  void setComponent(const std::string& v) { fComponent = v; }
  const std::string& getComponent() const { return fComponent; }
  void setCompID(int32_t v) { fCompID = v; }
  int32_t getCompID() const { return fCompID; }
  void setPriority(const std::string& v) { fPriority = v; }
  const std::string& getPriority() const { return fPriority; }
  void setBTYID(int32_t v) { fBtyID = v; }
  int32_t getBTYID() const { return fBtyID; }
  void setBookTime(double v) { fBookTime = v; }
  double getBookTime() const { return fBookTime; }

  // A timesheet booking gets the status "T"; any other kind keeps Status.
  void SetStatusFromBookingType(TBookingType AType) {
    if (AType == btTimesheet) Status = "T";
  }

  void AddBookingBar(const std::string& ALine) { BookingBar.push_back(ALine); }
  // The lines, each ended by a line break.
  std::string GetBookingBar() const;

  int32_t OrigResID() const { return fOrigResID; }
  int32_t OrigJobID() const { return fOrigJobID; }
  core::TDateTime OrigStart() const { return fOrigStart; }
  core::TDateTime OrigEnd() const { return fOrigEnd; }

  int32_t JasID = 0;
  std::string JasName;
  int32_t JobClientID = 0;
  std::string JobClientName;
  double Loading = 0;
  bool NonWork = false;
  bool FixedTime = false;
  bool UseNonDiary = false;
  std::vector<std::string> BookingBar;
  std::string Notes;
  int32_t TeamRoleID = 0;
  std::string Status;
  int32_t Bkg_Bkg_ID = 0;
  bool IsAdmin = false;
  bool IsManager = false;
  bool IsGhost = false;
  int32_t UpdatedByRes = 0;
  std::string ColSchemeVal;
  double OrigBkgTime = 0;
  bool IsRoleDRange = false;
  bool IsVisible = true;
  bool MakeBrq = false;
  bool IsBrq = false;
  std::string BrqStatus;
  bool Deleted = false;
  // Null unless the booking dialog sent recurrence options.
  std::unique_ptr<TKovBookingDuplicationOptions> DuplicationOptions;

 private:
  core::TDateTime fStartDate = 0;
  core::TDateTime fEndDate = 0;
  std::string fResName;
  int32_t fResID = 0;
  std::string fJobName;
  int32_t fJobID = 0;
  std::string fJobCode;
  std::string fComponent;
  int32_t fCompID = 0;
  std::string fPriority;
  int32_t fBtyID = 0;
  double fBookTime = 0;
  int32_t fOrigResID = 0;
  int32_t fOrigJobID = 0;
  core::TDateTime fOrigStart = 0;
  core::TDateTime fOrigEnd = 0;
};

}  // namespace kov::gateway
