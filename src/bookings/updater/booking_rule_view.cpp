/*
 * Copies three server flags into the settings object the booking rules read and adds the gateway's
 * field-name lookup; without server globals the flags keep their defaults, but the lookup is still
 * set.
 */
#include "bookings/updater/booking_rule_view.h"

#include <string>

#include "gateway/sql_assembly.h"
#include "server/settings/server_globals.h"

namespace kov::bookings {

security::TBookingRuleSettings BookingRuleSettings() {
  security::TBookingRuleSettings s;
  if (const server::TKovServerGlobals* g = server::ServerGlobals()) {
    s.UseDateOnlyForBkgHistEdit = g->FUseDateOnlyForBkgHistEdit;
    s.ApplyHistBkgRuleToBrqs = g->FApplyHistBkgRuleToBrqs;
    s.DemoMode = g->FDemoMode;
  }
  s.GetCalcFieldName = [](const std::string& AName) { return gateway::GetCalcFieldName(AName); };
  return s;
}

}  // namespace kov::bookings
