#pragma once

#include <memory>

namespace kov::web {
class Form;
}  // namespace kov::web

namespace kov::webctl {

// Where the test form of the portal's own controls is served (with the
// test pages of [Testing] TestPages=1 only).
inline constexpr char kGridAndDialogsTestFormPath[] = "/$/ctltestform";

// A form of the portal's own controls, for the browser tests: Label RESULT;
// the client grid RESGRID of the resources the user may read (RES_DESCR,
// read only, and RES_OFFICE, editable, by RES_ID); link tabs TABS
// ("Summary", a hidden "Hidden", "Détails <b>" and "Right", aligned right);
// the action bar ACTBAR ("Book", "Open dialog", which opens NAMEDLG in the
// browser, "Delete" with a confirmation, a hidden "Hidden" and a disabled
// "Disabled"), "Book" enabled only while the check box ALLOW is checked;
// the modal input dialog NAMEDLG ("Search name"), the notes, file and
// status dialogs; a Save button SAVE. Every post writes what the server
// received into RESULT: "Grid: <description>=<office>;..." for SAVE,
// "Tab: <selected>|<params>", "Action: <name>|<hidden input>" and
// "Dialog: <value>|<left>,<top>".
std::unique_ptr<web::Form> MakeWebControlsTestForm();

// Start-up: registers the form's route with the page routes.
void RegisterWebControlsTestForm();

}  // namespace kov::webctl
