#pragma once

#include <memory>

namespace kov::web {
class Form;
}  // namespace kov::web

namespace kov::webctl {

// Where the test form of the search selections control is served (with
// the test pages of [Testing] TestPages=1 only).
inline constexpr char kSelectionsTestFormPath[] = "/$/seltestform";

// A form with the search selections control SELECTION over the resources
// table (dates and skills shown) and the Label RESULT. LOAD puts a saved
// search of two lines into the control (RES_DESCR Contains "O'Neil % _x
// <b>&", RES_GRD_ID = 3, joined by or); RUN reads the posted selection
// back, turns it into SQL and writes "Rows: <RES_IDs>" of the resources the
// user may read into RESULT; ECHO writes "Xml: <the selection re-written>".
std::unique_ptr<web::Form> MakeSelectionsTestForm();

// Start-up: registers the form's route with the page routes.
void RegisterSelectionsTestForm();

}  // namespace kov::webctl
