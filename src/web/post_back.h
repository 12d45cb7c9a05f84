#pragma once

#include <map>
#include <string>

namespace kov::web {

class Form;

// The fields of one post-back, by name (the first value of each).
using PostedFields = std::map<std::string, std::string>;

// Hands a post-back to the form's controls: every live control (see
// LiveControls) whose HTML name was posted gets SetValue with its text,
// owners before their children (a control whose field is missing gets
// SetValueAbsent); then the acting control (the kActionField) gets Submit
// with the kActionParamField. Raises EWebPostBack, before any control is
// changed, when the acting control is not a live control of the form or
// refuses its parameter, or when a control refuses its posted text. A
// post-back without an acting control only sets the values.
void DecodePostBack(Form& form, const PostedFields& fields);

}  // namespace kov::web
