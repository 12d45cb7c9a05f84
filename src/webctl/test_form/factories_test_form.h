#pragma once

#include <memory>

namespace kov::web {
class Form;
}  // namespace kov::web

namespace kov::webctl {

// Where the control factories' test page is served (with [Testing]
// TestPages=1 only).
inline constexpr char kFactoriesTestFormPath[] = "/$/portalfactories";

// A page of the controls the factories make for a few fields of the
// demonstration schema (made when the page is asked for, by the request's
// session), each rendered, and Label MADE: "<TABLE.FIELD>=<kind>[<columns>]
// ;..." with kind "date", "combo" (its columns "TABLE.FIELD:width" and
// "fixed" for a fixed list), "multi" (its table and field) or "edit" (its
// text). The resource combo RESOURCE is preset with the user's own resource.
std::unique_ptr<web::Form> MakePortalFactoriesTestForm();

}  // namespace kov::webctl
