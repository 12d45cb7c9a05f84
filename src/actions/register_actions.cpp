/*
 * Ties the request path "/AutoFitBkgs" to its handler in the dispatcher's table of actions.
 */
#include "actions/register_actions.h"

#include "actions/booking_actions/auto_fit_action.h"
#include "dispatch/registry/known_actions.h"

namespace kov::actions {

void RegisterPageActions() { dispatch::SetActionHandler("/AutoFitBkgs", uWebModuleactAutoFitBkgsAction); }

}  // namespace kov::actions
