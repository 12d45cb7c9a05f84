/*
 * Builds a page with one planner in its resource view, a label and a button. The constructor sets
 * the planner's own options, applies the global settings for the session, and then narrows the
 * planner to the signed-in user's resource if there is a session. Name clicks and the button write
 * what the server holds into the label, and rendering adds the session's settings script.
 */
#include "webctl/test_form/planner_test_form.h"

#include <string>

#include "server/logon/user_session.h"
#include "web/controls/action_controls.h"
#include "web/controls/text_controls.h"
#include "web/frame.h"
#include "web/page_context.h"
#include "webctl/date_picker/kov_date_picker.h"
#include "webctl/planner/web_planner.h"
#include "webctl/settings_script/settings_script.h"

namespace kov::webctl {
namespace {

// Gives words for the label, where std::to_string would give 1 or 0.
const char* TrueFalse(bool value) { return value ? "true" : "false"; }

class TPlannerTestForm : public web::Form {
 public:
  TPlannerTestForm() : web::Form("PortalPlanner") {
    SetName("PortalPlanner");
    result_ = &Make<web::Label>();
    result_->SetName("result");

    planner_ = &Make<TKovIWWebPlanner>();
    planner_->SetName("plan");
    planner_->SetBounds(10, 40, 600, 200);
    planner_->FBaseTableName = "RES";
    planner_->SetProjView(false);
    planner_->FUniqueCookiesKey = "PortalPlanner1";
    planner_->FSqlSelection.FNameSqlSel = "RES_ID in _IDARRAY";
    planner_->FSqlSelection.FBkgSelTables = {"BKG"};
    planner_->AddNameCol("RES_OFFICE", "Office", 90);
    planner_->FOnNameClick = [this](TKovIWWebPlanner&, int32_t id, const std::string& name) {
      result_->SetCaption("Name clicked: " + std::to_string(id) + "|" + name);
    };
    planner_->FOnProjNameClick = [this](TKovIWWebPlanner&, int32_t id, const std::string& name) {
      result_->SetCaption("Job clicked: " + std::to_string(id) + "|" + name);
    };
    // These switches are set before the global settings are applied, so whatever that call sets
    // wins over them.
    planner_->FActBkgVisibilityEnabled = false;
    planner_->FAllowFilterMasterRec = false;
    planner_->FActColourSchemeEnabled = false;
    server::TIWUserSession* session = server::UserSession();
    SetGlobalPlannerSettings(planner_, session);
    // Without a session the planner gets no single resource and no filter, but the page is still
    // built.
    if (session != nullptr) {
      planner_->SetSingleId(session->FResID);
      planner_->FSingleName = session->FResName;
      planner_->SetFilterField("RES_DESCR");
      planner_->SetFilterValue(session->FResName);
    }

    auto& save = Make<web::Button>();
    save.SetName("save");
    save.SetCaption("Save");
    save.SetOnClick([this](std::string_view) {
      // With the job view and ghosts off and bookings and requests on, the part after the date
      // reads "false|true|true|false".
      result_->SetCaption("Saved: " + DatePickerText(planner_->FStartDate) + "|" +
                          TrueFalse(planner_->FIsProjView) + "|" + TrueFalse(planner_->FShowBkg) + "|" +
                          TrueFalse(planner_->FShowBrq) + "|" + TrueFalse(planner_->FShowGhost));
    });
  }

  void OnRender(web::PageContext& page) override {
    page.SetTitle("Portal planner");
    WriteSettingsToPage(server::UserSession(), page);
  }

 private:
  web::Label* result_ = nullptr;
  TKovIWWebPlanner* planner_ = nullptr;
};

}  // namespace

std::unique_ptr<web::Form> MakePlannerTestForm() { return std::make_unique<TPlannerTestForm>(); }

}  // namespace kov::webctl
