#pragma once

// The configurable extras a booking read carries: the additional booking
// fields (further BKG columns named in the settings, shown and edited in
// the booking dialog and listed with the planner's bookings) and the
// booking-bar lines (formatted values, each ending in "<BR>", drawn inside
// a booking's bar).
//
// A field the user may not read, or a hidden one, is neither selected nor
// shown, in the dialog and in the lists alike.
//
// Thread safety: each call touches only its arguments.

#include "core/text/string_list.h"

namespace kov::gateway {
class TBookingData;
class TGetDbData;
}  // namespace kov::gateway
namespace kov::schema {
class TQ3DataSet;
}
namespace kov::sql {
class Tq3SQL;
}

namespace kov::bookingdata {

// Adds to a query over BKG: the readable fields of AFields (link columns
// with their master's description), then the readable bar fields of
// ABookingBarFields, or, without that list, the settings' booking-bar
// fields with their tables joined by BKG_<table>_ID once per table.
void AddAdditionalBkgFields(gateway::TGetDbData& AGateway, sql::Tq3SQL& ASql,
                            const core::TStringList* AFields,
                            const core::TStringList* ABookingBarFields);
// From the dataset's current row: the bar lines (ABookingBarFields, or the
// settings' bar fields) and one field per readable name of AFields (link
// columns by their description; dates in the session's date format).
void SetAdditionalBkgFields(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ADS,
                            gateway::TBookingData& ABooking, const core::TStringList* AFields,
                            const core::TStringList* ABookingBarFields);
// The dialog form of AFields: each readable, visible field as its edit
// text (dates as d/m/yyyy, history fields as "<history>" XML), a link
// column followed by <name>_DESCR holding its master's description.
void SetAdditionalBkgDialogFields(gateway::TGetDbData& AGateway, schema::TQ3DataSet& ADS,
                                  gateway::TBookingData& ABooking,
                                  const core::TStringList* AFields);

}  // namespace kov::bookingdata
