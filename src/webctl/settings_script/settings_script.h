#pragma once

#include <string>
#include <string_view>

namespace kov::server {
class TIWUserSession;
}  // namespace kov::server
namespace kov::web {
class PageContext;
}  // namespace kov::web
namespace kov::webctl {
class TKovIWWebPlanner;
}  // namespace kov::webctl

// The settings script every portal page carries: the globals the browser
// scripts read for the server's settings, the signed-in user's identity,
// number and date formats, functional rights and the planner's options.
namespace kov::webctl {

// Writes the script into the page's settings (the globals are set before
// any init statement runs); every text goes in as a script literal, so a
// stored name cannot end the script or the literal. Reads the session's
// rights through its gateway, which it makes current for the call. Nothing
// for no session. Failures of the look-ups propagate to the render.
void WriteSettingsToPage(server::TIWUserSession* ASession, web::PageContext& APageContext);

// Start-up code of a page's own, appended to its init statements as it is.
void AddToInitProcDoFirstCode(web::PageContext& APageContext, std::string_view ACode);
// An alert statement the caller prepared, appended to the init statements.
void AddToInitProcAlertCode(web::PageContext& APageContext, std::string_view AAlert);

// The planner actions every page's planner offers: booking visibility, the
// master-record filter and the colour scheme. Nothing for no planner; the
// session is not consulted.
void SetGlobalPlannerSettings(TKovIWWebPlanner* AWebPlanner, server::TIWUserSession* ASession);

}  // namespace kov::webctl
