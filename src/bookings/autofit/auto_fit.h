#pragma once

// Auto-fit: overlaps between a booking and the other bookings of its
// resource removed. Of two overlapping bookings the one of lower fit
// priority gives way: it is shortened at its start or end, split around
// the other, or deleted, to fit the working time the other leaves free.
// The cut points, whether a booking takes part, may be deleted or may
// become a part-day booking come from calculated fields of BKG; a field
// that answers "P" asks the user through the thread's prompt handler, and
// a run that raised an unanswered question stops, to run again from the
// start with the answers. Every store and delete happens at once on the
// thread's current session: inside the caller's transaction when one is
// open, else AutofitBookings writes each booking's fit as one transaction.

#include <cstdint>
#include <memory>
#include <vector>

#include "bookings/autofit/overlap.h"
#include "entity/command/feedback.h"
#include "entity/contract/entity_interfaces.h"

namespace kov::bookings {

using TIntArray = std::vector<int32_t>;

// The ids of the other bookings of the booking's resource that overlap it
// and whose IsAutoFittable is not "N", in start order.
TIntArray getFittingBookingIds(int32_t bkgId);
// The same for a booking of that resource and span.
TIntArray FittingIdsFor(int32_t bkgId, int32_t resId, double start, double end);

// Fits orig around high (which keeps its place): cut, split (splitBkgId
// the new booking's id) or deleted. Answers false when orig was deleted.
bool DoFitBooking(entity::IKovaniTableEntity& high, entity::IKovaniTableEntity& orig,
                  int32_t& splitBkgId);

// Dates just changed: the working-time start and end, time or loading,
// rates, currencies and costs follow from the calculated fields.
void FixDatetimeChange(entity::IKovaniTableEntity& bkg, double time, double loading);

// Fits one booking against the bookings overlapping it. askedForFit and
// doAutoFit carry the "AUTOFIT" answer through one run.
void AutoFitBkg(int32_t bkgId, bool& askedForFit, bool& doAutoFit);

// Fits each booking in turn; the number handled before a question stopped
// the run (all of them when none did). With a feedback an error of one
// booking becomes an error message and the next is fitted; without, it is
// logged as a warning and raised. Outside a transaction each booking's fit
// is stored whole or not at all (a booking another session changed since
// the fit read it is refused, at its store or at the commit, and nothing of
// that fit is stored).
int32_t AutofitBookings(const TIntArray& ids, bool& askedForFit, bool& doAutoFit,
                        entity::IKOFeedback* feedback);

}  // namespace kov::bookings
