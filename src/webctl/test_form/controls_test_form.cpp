/*
 * Builds a test page of the portal's controls with fixed starting values, and registers it
 * together with two other test pages. The constructor makes the controls and connects their
 * events; the change and click handlers report through one label, so a test can read the outcome
 * from the page. The settings script is written at each render, when the page context is at hand.
 */
#include "webctl/test_form/controls_test_form.h"

#include <string>
#include <vector>

#include "core/time/date_time.h"
#include "server/logon/user_session.h"
#include "server/pages/page_routes.h"
#include "web/controls/action_controls.h"
#include "web/controls/text_controls.h"
#include "web/frame.h"
#include "web/page_context.h"
#include "webctl/combos/grouped_combo.h"
#include "webctl/combos/hist_combo.h"
#include "webctl/combos/multi_col_combo.h"
#include "webctl/date_picker/kov_date_picker.h"
#include "webctl/settings_script/settings_script.h"
#include "webctl/test_form/factories_test_form.h"
#include "webctl/test_form/planner_test_form.h"

namespace kov::webctl {
namespace {

// The pointers come from Make and are never deleted here. They are kept so that the handlers can
// reach the controls after construction.
class TPortalControlsTestForm : public web::Form {
 public:
  TPortalControlsTestForm() : web::Form("PortalControls") {
    SetName("PortalControls");
    result_ = &Make<web::Label>();
    result_->SetName("result");
    // One handler serves both the date picker and the look-up combo, and the sender tells which of
    // them fired. It captures only the form and looks up result_ when it runs.
    const auto changed = [this](TPlacedControl& sender) {
      result_->SetCaption("Changed: " + sender.Name());
    };

    when_ = &Make<TIWKovDatePicker>();
    when_->SetName("when");
    // A date-time is a day number plus a fraction of a day, so the two parts are added: 14:30 is
    // 870 of 1440 minutes, about 0.604.
    when_->SetDateValue(core::EncodeDate(2024, 3, 5) + core::EncodeTime(14, 30, 0, 0));
    when_->SetBounds(10, 10, 140, 21);
    when_->FRelativePosition = true;
    when_->SetOnChange(changed);

    resource_ = &Make<TIWMultiColCombo>();
    resource_->SetName("resource");
    resource_->SetBounds(10, 40, 240, 21);
    resource_->AddColumn("RES", "RES_DESCR", "Name");
    resource_->AddColumn(std::make_unique<TIWMultiColumn>("RES", "RES_OFFICE", "Office", 120));
    resource_->SetSelValue("a::::b");
    resource_->SetSelID(7);
    resource_->FExtraQuery = "RES_OFFICE <> 'Paris'";
    resource_->FUseSelectableQuery = false;
    resource_->FMaxItems = 10;
    resource_->SetOnChange(changed);

    people_ = &Make<TIWMultiValCombo>();
    people_->SetName("people");
    people_->SetBounds(10, 70, 240, 21);
    people_->FTable = "RES";
    people_->FField = "RES_DESCR";
    // Only the resources published in a notebook of the user's own
    // resource: Administrator's notebook publishes 2 and 3, jsmith's none.
    people_->FExtraQuery = "PreferredResources";
    people_->AddHistEntry(2, "Smith, John", core::EncodeDate(2024, 3, 5));

    report_ = &Make<TIWGroupedCombo>();
    report_->SetName("report");
    report_->SetBounds(10, 100, 200, 21);
    // The combo is given the addresses of the two lists, so they must live as long as it reads
    // them. As members with initialisers they are already filled when the constructor body runs,
    // although they are declared further down.
    report_->SetGroupsAndItems({{"Finance", &finance_}, {"", &general_}});
    // Items is one flat list in the order of the sorted groups, without the headings. ItemIndex
    // counts through that list, so A, B and C take the indexes 0 to 2.
    for (const auto& group : report_->SortedGroups())
      for (const std::string& entry : *group.second) report_->Items.push_back(entry);
    report_->ItemIndex = 1;
    report_->RequireSelection = false;
    report_->Required = true;
    report_->FriendlyName = "Report";

    auto& save = Make<web::Button>();
    save.SetName("save");
    save.SetCaption("Save");
    save.SetOnClick([this](std::string_view) { Saved(); });
  }

  void OnRender(web::PageContext& page) override {
    page.SetTitle("Portal controls");
    WriteSettingsToPage(server::UserSession(), page);
  }

 private:
  // Reads the values the controls hold at the click. With the constructor's values the parts after
  // the date are 14:30, a::::b, 7, one entry starting "2~Smith, John~", and 1. Each entry ends
  // with ";", the last one too, and minutes are not padded: five past two gives "14:5".
  void Saved() {
    std::string entries;
    for (const RHistEntry& e : people_->FHistEntries)
      entries += std::to_string(e.Id) + "~" + e.Value + "~" + DatePickerText(e.DateValue) + ";";
    // For an empty date the whole day 1 is decoded instead, which gives the time 0:0; the date
    // text still comes from the real value.
    const core::DateParts when = core::DecodeDateTime(when_->FDateValue == 0 ? 1 : when_->FDateValue);
    result_->SetCaption("Saved: " + DatePickerText(when_->FDateValue) + "|" +
                        std::to_string(when.hour) + ":" + std::to_string(when.minute) + "|" +
                        resource_->FSelValue + "|" + std::to_string(resource_->FSelID) + "|" +
                        entries + "|" + std::to_string(report_->ItemIndex));
  }

  const std::vector<std::string> finance_ = {"A", "B"};
  const std::vector<std::string> general_ = {"C"};
  web::Label* result_ = nullptr;
  TIWKovDatePicker* when_ = nullptr;
  TIWMultiColCombo* resource_ = nullptr;
  TIWMultiValCombo* people_ = nullptr;
  TIWGroupedCombo* report_ = nullptr;
};

}  // namespace

std::unique_ptr<web::Form> MakePortalControlsTestForm() {
  return std::make_unique<TPortalControlsTestForm>();
}

void RegisterPortalControlsTestForm() {
  // The maker functions are passed, not finished forms, so registering builds no page.
  server::AddTestForm(kControlsTestFormPath, MakePortalControlsTestForm);
  server::AddTestForm(kFactoriesTestFormPath, MakePortalFactoriesTestForm);
  server::AddTestForm(kPlannerTestFormPath, MakePlannerTestForm);
}

}  // namespace kov::webctl
