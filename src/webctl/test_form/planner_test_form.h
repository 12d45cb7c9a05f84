#pragma once

#include <memory>

namespace kov::web {
class Form;
}  // namespace kov::web

namespace kov::webctl {

// Where the planner's test page is served (with [Testing] TestPages=1 only).
inline constexpr char kPlannerTestFormPath[] = "/$/portalplanner";

// A page with one web planner PLAN for the browser tests: the resource view
// of the signed-in user's own resource (its stored name as the single row's
// name and as the filter text), a name column captioned with RES_DESCR's
// description, the booking tables "BKG", the page's planner actions
// switched on through the global planner settings; Label RESULT, Button
// SAVE. A name click writes "Name clicked: <id>|<name>" into RESULT, a job
// name click "Job clicked: <id>|<name>", and SAVE "Saved: <start date>|
// <job view>|<bookings>|<requests>|<ghosts>" from the posted state.
std::unique_ptr<web::Form> MakePlannerTestForm();

}  // namespace kov::webctl
