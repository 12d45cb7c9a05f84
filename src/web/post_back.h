#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kov::web {

class Form;

// The fields of one post-back, by name (the first value of each).
using PostedFields = std::map<std::string, std::string>;

// A file the browser uploaded with a post-back, already stored by the
// server: `stored_path` is a file the server named in the session's own
// temporary folder (never a name the client sent); `client_name` is the
// name the browser gave, for showing only.
struct PostedFile {
  std::string client_name;
  std::string stored_path;
  uint64_t size = 0;
};
// The uploaded files of one post-back, by the field (control) they came in.
using PostedFiles = std::map<std::string, PostedFile>;

// Hands a post-back to the form's controls: every live control (see
// LiveControls) whose HTML name was posted gets SetValue with its text,
// owners before their children (a control whose field is missing gets
// SetValueAbsent); then the acting control (the kActionField) gets Submit
// with the kActionParamField. Raises EWebPostBack, before any control is
// changed, when the acting control is not a live control of the form or
// refuses its parameter, or when a control refuses its posted text. A
// post-back without an acting control only sets the values. Each uploaded
// file goes to the live control of its field through SetFile, after the
// values and before Submit; a file for a field that is no live control
// taking files, or one the control refuses (too large), refuses the
// post-back as above, before anything changes.
void DecodePostBack(Form& form, const PostedFields& fields, const PostedFiles& files = {});

}  // namespace kov::web
