#pragma once

// The page actions this layer handles, given to the dispatcher's table of
// known actions (dispatch::SetActionHandler) at start-up.

namespace kov::actions {

// Start-up only, on the start-up thread before the first request.
void RegisterPageActions();

}  // namespace kov::actions
