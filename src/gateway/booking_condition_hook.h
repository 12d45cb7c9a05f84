#pragma once

// The booking visibility condition the gateway's own reads append: which
// kinds of booking (live, request lines, ghosts, timesheet) the user's page
// asked for and the user's rights let it see. The booking data access above
// the gateway composes it, so it installs itself here at start-up; the
// gateway only calls it.
// Thread safety: installed on the start-up thread (or by a test, which puts
// back what it replaced) before any read asks it; read afterwards.

#include <functional>
#include <string>

#include "platform/exception.h"

namespace kov::gateway {

class TGetDbData;
struct RBkgVisibility;

// The condition text, in the portable SQL, for the gateway's user.
using TBkgStatusConditionHook =
    std::function<std::string(TGetDbData& AGateway, const RBkgVisibility& AVisibility)>;

// The booking data access is not part of the program.
class EBkgStatusConditionMissing : public kov::Exception {
 public:
  KOV_ERROR_NAME("EBkgStatusConditionMissing")
  EBkgStatusConditionMissing()
      : kov::Exception("No booking visibility condition is installed") {}
};

// Start-up only (and tests): installs the hook; answers the one replaced.
TBkgStatusConditionHook SetBkgStatusConditionHook(TBkgStatusConditionHook AHook);

}  // namespace kov::gateway
