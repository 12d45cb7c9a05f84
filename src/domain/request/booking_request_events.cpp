/*
 * Turns a decision and a request id into the data event announcing it: a fixed table gives the
 * texts, the id joins them in the JSON body, and the caller hands the event to its session.
 */
#include "domain/request/booking_request_events.h"

#include "core/json/json.h"
#include "database/changes/data_event.h"

namespace kov::domain {

namespace {

struct TDecisionEvent {
  const char* what;
  const char* action;
  const char* code;
};

TDecisionEvent EventOf(TBrqDecision decision) {
  switch (decision) {
    case TBrqDecision::Live: return {"Booking request confirmed", "Confirm", "C"};
    case TBrqDecision::Ghost: return {"Booking request sent to ghost", "Send to Ghost", "G"};
    case TBrqDecision::Reject: return {"Booking request rejected", "Rejected", "R"};
    case TBrqDecision::Resubmit: return {"Booking request resubmitted", "Resubmit", "S"};
    case TBrqDecision::Submit: break;
  }
  // Submit lands here; it shares its title and code "S" with Resubmit, so only BrqAction tells
  // them apart.
  return {"Booking request resubmitted", "Submit", "S"};
}

}  // namespace

// Call it after the store: a new request has no id before.
std::unique_ptr<database::TKODataEvent> BrqStatusEvent(TBrqDecision decision, int32_t brqId) {
  const TDecisionEvent event = EventOf(decision);
  core::Json body = core::Json::object();
  body["BrqAction"] = event.action;
  body["BrqActionCode"] = event.code;
  body["BrqId"] = brqId;
  return std::make_unique<database::TKODataEvent>(event.what, "booking_request_status_changed",
                                                  body.dump());
}

}  // namespace kov::domain
