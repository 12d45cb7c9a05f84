#pragma once

// Roll-forward: bookings shown in the planner copied to another date. The
// browser sends a request XML (the planner's dates, the resources or jobs
// it shows, and the dialog XML); the dialog XML says which bookings (the
// selected resource or job, all visible ones, or a chosen set), the date
// range, the destination date and how the copies are created (live, ghost,
// or as booking requests). Storing a copy is left to callbacks of the
// caller, which runs the whole roll-forward in one transaction and rolls it
// back when it answers false.
//
// Both XML texts come from outside: they are read with the XML helpers'
// limits (size, attributes, the parser's depth) and without any DTD, and a
// caller checks the ids read against what the user may read
// (RefuseUnreadableIds) before bookings are looked for by them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/time/date_time.h"

namespace kov::database {
class TQ3Database;
}
namespace kov::gateway {
class TBookingData;
}
namespace kov::security {
class TUserSecurity;
struct TBookingRuleSettings;
}  // namespace kov::security

namespace kov::bookings {

enum TRollForwardOption { rfwdNone, rfwdSelected, rfwdAllVisible, rfwdSpecific };
enum TCreateBookingOption { cboNone, cboLive, cboGhost, cboBkgRequest };
enum TRollForwardDialogMode { dmNone, dmResource, dmJobs };

using TResJobIdsArr = std::vector<int32_t>;

// Stores one booking as a new booking; raises on failure.
using TCreateBookingFunc = std::function<void(gateway::TBookingData& booking)>;
// Stores one booking as a new booking request with the notes; raises on
// failure.
using TCreateBkgRequestFunc =
    std::function<void(gateway::TBookingData& booking, const std::string& notes)>;

// The messages of the roll-forward.
class TRollForwardMsgHelper {
 public:
  static std::string NoBookingsSelected();
  static std::string UnexpectedErrorWhenCreatingBookings(const std::string& message);
  static std::string BookingsSuccessfullyRolledForward(int32_t count, TCreateBookingOption option);
  static std::string IncorrectDialogMode();
  static std::string IncorrectRollForwardOption();
  static std::string IncorrectSpecificOptions(TRollForwardDialogMode mode);
  static std::string IncorrectSelectedOptionValue(TRollForwardDialogMode mode);
  static std::string IncorrectDateRangeStartDate();
  static std::string IncorrectDateRangeEndDate();
  static std::string IncorrectDestinationDate();
  static std::string IncorrectCreateBookingOption();
};

inline constexpr const char* kIncorrectRollForwardXmlText =
    "Roll Forward aborted. Incorrect XML sent to server.";

// Reads the request XML; false with the message above when it is empty,
// no XML, not topped by "xml", or a child cannot be read.
bool ParseRollForwardRequestXml(const std::string& xml, core::TDateTime& startDate,
                                core::TDateTime& endDate, TResJobIdsArr& resJobIds,
                                std::string& rollForwardDialogXml, std::string& errorMessage);

// Reads the dialog XML; false when it is empty, no XML, not topped by
// "rfwdDialog", or a child cannot be read.
bool GetRollForwardOptionsDialogFromXml(const std::string& xml, TRollForwardOption& option,
                                        TResJobIdsArr& specificIds,
                                        core::TDateTime& dateRangeStart,
                                        core::TDateTime& dateRangeEnd,
                                        core::TDateTime& destinationDate,
                                        TCreateBookingOption& createOption,
                                        TRollForwardDialogMode& dialogMode);

class TRollForwardHelper {
 public:
  // Whole days only: the booking starts or ends within the range, or
  // covers it.
  static bool BookingInDateRange(core::TDateTime rangeStart, core::TDateTime rangeEnd,
                                 core::TDateTime bookingStart, core::TDateTime bookingEnd);
  // Not a ghost, not a request line, not of status "S".
  static bool BookingIsLive(const gateway::TBookingData& booking);
  static bool CheckResJobId(int32_t id, const gateway::TBookingData& booking,
                            TRollForwardDialogMode mode);
  // A new booking (id -1) moved by the whole days from the range start to
  // the destination, keeping its times of day and length.
  static void SetNewBookingDateAndIdParams(gateway::TBookingData& booking,
                                           core::TDateTime rangeStart,
                                           core::TDateTime destination);
  // The first rule the choices break, as its message; true when none.
  static bool CheckRollForwardParams(TRollForwardOption option, const TResJobIdsArr& specificIds,
                                     core::TDateTime rangeStart, core::TDateTime rangeEnd,
                                     core::TDateTime destination, TCreateBookingOption createOption,
                                     TRollForwardDialogMode mode, std::string& msgToClient);
};

// Copies the chosen bookings of the array (changed in place) by the dialog
// XML's choices, each checked against the user's booking rules first. True
// with the rolled-forward sentence when every copy stored; false with the
// error, a line break and the sentence with the count 0 when one failed
// (the caller rolls its transaction back, removing the copies made).
bool RollForwardExecute(const TCreateBookingFunc& createBooking,
                        const TCreateBkgRequestFunc& createBkgRequest,
                        std::vector<std::unique_ptr<gateway::TBookingData>>& bookings,
                        const std::string& rollForwardInputXml, std::string& msgToClient,
                        const security::TUserSecurity& userSecurity,
                        const security::TBookingRuleSettings& ruleSettings);

// The ids the user may not read as rows of the table (RES or JOB) through
// the session: the ids read from the browser's XML are refused unless
// every one of them names a row the user sees. Empty when all are readable.
TResJobIdsArr RefuseUnreadableIds(database::TQ3Database& session, const std::string& table,
                                  const TResJobIdsArr& ids);

// What the loading-time dialog reads of the roll-forward choices.
class TRollForwardReqParams {
 public:
  TRollForwardReqParams(const std::string& rollFwdOption, const std::string& rollFwdResJobXml,
                        const std::string& rollFwdDlgResMode);
  bool DialogInResMode() const { return FDialogInResMode; }
  // True when some id read differs from the current resource.
  bool MoreThanCurrentResInArr(int32_t currentResId) const;
  const TResJobIdsArr& ResIds() const { return FResIdsArr; }

 private:
  TResJobIdsArr FResIdsArr;
  bool FDialogInResMode = false;
};

}  // namespace kov::bookings
