#pragma once

// The data events a booking request's decisions send with their commit:
// type "booking_request_status_changed", a compact JSON body with
// "BrqAction", "BrqActionCode" and "BrqId" in this order.

#include <cstdint>
#include <memory>

namespace kov::database {
class TKODataEvent;
}

namespace kov::domain {

// Submit: a new submitted request stored for the first time.
enum class TBrqDecision { Live, Ghost, Reject, Resubmit, Submit };

// The event of the decision for the request of that id.
std::unique_ptr<database::TKODataEvent> BrqStatusEvent(TBrqDecision decision, int32_t brqId);

}  // namespace kov::domain
