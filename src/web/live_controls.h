#pragma once

#include <string_view>
#include <vector>

namespace kov::web {

class Control;
class Form;

// The controls of the form the user can reach, owners before children:
// visible with every owner, and enabled. Only they take posted values and
// call-backs, since a browser sends nothing for the others and a hand-made
// request must not reach them.
std::vector<Control*> LiveControls(Form& form);

// The live control of that HTML name; raises EWebPostBack when there is
// none (a control of another form, of a page since changed, or made up).
Control& LiveControl(const std::vector<Control*>& live, std::string_view html_name);

}  // namespace kov::web
