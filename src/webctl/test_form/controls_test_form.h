#pragma once

#include <memory>

namespace kov::web {
class Form;
}  // namespace kov::web

namespace kov::webctl {

// Where the portal controls' test page is served (with [Testing]
// TestPages=1 only).
inline constexpr char kControlsTestFormPath[] = "/$/portalcontrols";

// A page of the portal's own controls for the browser and HTTP tests: Label
// RESULT; date picker WHEN (5/3/2024 14:30); look-up combo RESOURCE over
// RES (RES_DESCR, RES_OFFICE) holding "a::::b" with id 7 and an extra
// condition that hides the resources of the Paris office; multi-value combo
// PEOPLE over RES/RES_DESCR with one entry (2, "Smith, John"), narrowed to
// the resources published in a notebook of the user's own resource (the
// look-up setting PreferredResources); grouped drop-down REPORT with
// the groups "Finance" (A, B) and an empty heading (C); Button SAVE, whose
// submit writes "Saved: <date>|<time>|<combo text>|<combo id>|<entries as
// id~name~date;...>|<report index>" into RESULT. Every control's change
// event writes "Changed: <name>" first. The page carries the session's
// settings script.
std::unique_ptr<web::Form> MakePortalControlsTestForm();

// Start-up: serves the page under kControlsTestFormPath, the factories'
// page (factories_test_form.h) and the planner's (planner_test_form.h),
// when the test pages are on.
void RegisterPortalControlsTestForm();

}  // namespace kov::webctl
