/*
 * Lets a test load a sample search into the selections control, run it against the database and
 * write it back as XML. Each button handler works on the same control, and the label shows what
 * running and echoing give. The control needs table info, which rendering supplies when a gateway
 * is at hand. Running turns the posted lines into a query condition and lists the ids found.
 */
#include "webctl/test_form/selections_test_form.h"

#include <memory>
#include <string>
#include <vector>

#include "core/variant/variant.h"
#include "database/code_values.h"
#include "database/session.h"
#include "gateway/get_db_data.h"
#include "gateway/kvp_types.h"
#include "gateway/models/search_fav.h"
#include "gateway/selection/kvp_sel_utils.h"
#include "server/logon/user_session.h"
#include "server/pages/page_routes.h"
#include "sql/sql_object.h"
#include "web/controls/action_controls.h"
#include "web/controls/text_controls.h"
#include "web/frame.h"
#include "web/page_context.h"
#include "web/region.h"
#include "webctl/selections/selection_comp.h"

namespace kov::webctl {
namespace {

// The calling request's gateway, made current while this lives.
struct TSelFormGateway {
  // Held for the whole life of the struct, because db points to the object reached through it.
  // Callers must not keep db beyond that.
  server::TUserGatewayUse use;
  gateway::TGetDbData* db = nullptr;
  TSelFormGateway() {
    // Without a user session the use stays empty and db null. A gateway of another type gives null
    // as well, so callers need to test db alone.
    if (server::TIWUserSession* session = server::UserSession()) use = session->GetDbData();
    db = use ? dynamic_cast<gateway::TGetDbData*>(use.gateway) : nullptr;
  }
};

gateway::TSearchFav SampleSearch() {
  gateway::TSearchFav fav;
  gateway::TSearchResData& name = fav.FResLineData.emplace_back();
  name.FTableName = "RES";
  name.FFieldName = "RES_DESCR";
  name.FOperator = gateway::OPER_CONTAINS_V;
  // The apostrophe, percent sign and underscore have a meaning in SQL strings or LIKE patterns, so
  // this value shows whether they are taken literally.
  name.FValue = "O'Neil % _x";
  name.FImportance = "A";
  // Adding a line may move the one already held, so the reference to the first is not used past
  // this point.
  gateway::TSearchResData& grade = fav.FResLineData.emplace_back();
  grade.FTableName = "RES";
  grade.FFieldName = "RES_GRD_ID";
  grade.FOperator = gateway::OPER_EQUALS_V;
  grade.FValue = "3";
  // The id is given as a number beside its text form, and both must name the same grade.
  grade.FIDValue = 3;
  grade.FLogical = gateway::LOGICAL_OR;
  return fav;
}

class TSelectionsTestForm : public web::Form {
 public:
  TSelectionsTestForm() : web::Form("SelTestForm") {
    SetName("SelTestForm");
    result_ = &Make<web::Label>();
    result_->SetName("result");
    auto& region = Make<web::Region>();
    region.SetName("selregion");
    // The control is built on the region, so the region comes first. The control belongs to this
    // member and is destroyed before the base form is.
    selections_ = std::make_unique<TSelections>(region, 10, 40, 700);
    selections_->SetDisplayDates(true);
    selections_->SetDisplaySkills(true);

    auto& load = Make<web::Button>();
    load.SetName("load");
    load.SetCaption("Load");
    load.SetOnClick([this](std::string_view) { selections_->SetSelection(SampleSearch()); });

    auto& run = Make<web::Button>();
    run.SetName("run");
    run.SetCaption("Run");
    run.SetOnClick([this](std::string_view) { result_->SetCaption("Rows: " + RunSelection()); });

    auto& echo = Make<web::Button>();
    echo.SetName("echo");
    echo.SetCaption("Echo");
    echo.SetOnClick([this](std::string_view) { result_->SetCaption("Xml: " + selections_->GetXML()); });
  }

  void OnRender(web::PageContext& page) override {
    page.SetTitle("Search selections");
    // While the table info is null each render tries again, so a form first rendered without a
    // logged-on user can still get it later.
    if (selections_->Control().FTableInfo == nullptr) {
      TSelFormGateway g;
      if (g.db != nullptr) selections_->SetTableInfo(g.db->GetTableInfo("RES"));
    }
  }

 private:
  // The ids of the resources the posted selection finds, in id order.
  std::string RunSelection() {
    TSelFormGateway g;
    if (g.db == nullptr) return "not logged on";
    gateway::TSearchFav fav;
    selections_->GetSearchFav(fav);
    const std::unique_ptr<gateway::TSelectionFields> sel =
        gateway::GetSelectionFields(&fav, "RES", nullptr, "", 0, *g.db);
    database::TQ3Database& db = *g.db->Database();
    const std::unique_ptr<sql::Tq3SQL> sql = db.GetSQLObject();
    sql->AddSQLTable("RES", "RES");
    sql->AddSQLField("RES", "RES_ID");
    sql->AddSQLSortField("RES", "RES_ID", core::q3oAsc);
    // A search that yields no condition leaves the query unrestricted by it, rather than finding
    // nothing.
    if (!sel->SearchString.empty()) sql->SetCondition(sel->SearchString);
    std::string ids;
    database::ForEachRowOf(db, *sql, [&ids](const std::vector<core::Variant>& row) {
      // The comma goes in front of each id except the first: 3, 7 and 12 give "3,7,12". With no
      // rows the result is empty and the label shows just "Rows: ".
      ids += (ids.empty() ? "" : ",") + core::VarToStr(row.at(0));
    });
    return ids;
  }

  web::Label* result_ = nullptr;
  std::unique_ptr<TSelections> selections_;
};

}  // namespace

std::unique_ptr<web::Form> MakeSelectionsTestForm() { return std::make_unique<TSelectionsTestForm>(); }

void RegisterSelectionsTestForm() {
  server::AddTestForm(kSelectionsTestFormPath, [] { return MakeSelectionsTestForm(); });
}

}  // namespace kov::webctl
