#pragma once

#include <memory>

namespace kov::web {
class Form;
}  // namespace kov::web

namespace kov::server {

// Text shaped to break out of a page: a script end tag, both quotes, a
// backslash, CR/LF and U+2028. The test form shows it as stored text in a
// label, a combo item, a grid cell and a check box's caption.
inline constexpr char kTestHostileText[] =
    "</script><b>x</b> \"dq\" 'sq' back\\slash\r\nnext\xE2\x80\xA8line";

// A form of every standard control, for the browser and HTTP tests (served
// only when the tests turn it on): Label STORED (kTestHostileText) and
// RESULT; Edit NAME; HiddenField TOKEN; Region BOX with Edit INNER and
// CheckBox AGREE; Combo COLOUR ("red", "blue", and kTestHostileText as a
// text); Button SAVE (Submit writes "Saved: <NAME>|<INNER>|<agreed>|
// <COLOUR>|<TOKEN>|<NOTESIDE>|<file name and size>|<param>" into RESULT);
// Link AGAIN (writes "Link: <param>"); Image LOGO; FileUpload DOC; Frame
// SIDE with Edit NOTE (HTML name NOTESIDE); DataGrid GRID (two columns,
// three rows, two a page); Button ECHO, whose call-back answers
// kovTestEcho('<text param>|<NAME>') and showMessage of the same text, and
// with a "post" parameter kovDoSubmit('SAVE', '<post>') after them; Link
// QUIET, whose call-back answers nothing; Button QUIT ends the session. The
// page defines kovTestEcho, which writes into RESULT.
std::unique_ptr<web::Form> MakeControlsTestForm();

}  // namespace kov::server
