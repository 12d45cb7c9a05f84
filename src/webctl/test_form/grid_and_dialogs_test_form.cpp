/*
 * Builds one page holding a client grid, link tabs, an action bar and several dialogs, and shows
 * in a single label what the server received. The constructor makes the controls and hooks
 * handlers that write into that label. Rendering fills the grid from the database while it holds
 * no data, and a later step adds the scripts that enable one action link in the browser. Grid data
 * is XML both ways: one helper writes it from a query, another pulls the values back out when Save
 * is clicked.
 */
#include "webctl/test_form/grid_and_dialogs_test_form.h"

#include <string>
#include <tuple>
#include <vector>

#include "core/text/web_encoding.h"
#include "core/variant/variant.h"
#include "database/code_values.h"
#include "database/session.h"
#include "server/logon/user_session.h"
#include "server/pages/page_routes.h"
#include "server/web/temp_files.h"
#include "sql/sql_object.h"
#include "web/controls/action_controls.h"
#include "web/controls/choice_controls.h"
#include "web/controls/text_controls.h"
#include "web/escaping.h"
#include "web/frame.h"
#include "web/page_context.h"
#include "webctl/action_bar/action_bar.h"
#include "webctl/dialogs/ready_dialogs.h"
#include "webctl/enabling/object_attribute_render.h"
#include "webctl/grid/kov_iw_grid.h"
#include "webctl/link_tabs/link_tabs.h"
#include "webctl/script_helpers/script_helpers.h"

namespace kov::webctl {
namespace {

// The resources the signed-in user may read, as grid XML of two cells a
// row: the description (kind 0, read only) and the office (kind 1, text).
std::string ResourceGridXml() {
  // Each step of this chain can come up empty: no web session, session data of another type, no
  // gateway or no database. All of them end in the empty grid XML rather than an error.
  server::TIWApplication* session = server::CurrentWebSession();
  auto* user = session ? dynamic_cast<server::TIWUserSession*>(session->Data()) : nullptr;
  if (user == nullptr) return kEmptyGridXml;
  // The gateway use stays in a local until the function returns, because db below is a reference
  // reached through it.
  server::TUserGatewayUse gateway = user->GetDbData();
  if (!gateway || gateway->Database() == nullptr) return kEmptyGridXml;
  database::TQ3Database& db = *gateway->Database();
  const std::unique_ptr<sql::Tq3SQL> sql = db.GetSQLObject();
  sql->AddSQLTable("RES", "RES");
  // The order of these two calls fixes the row layout the callback reads: the description at 0,
  // the office at 1.
  sql->AddSQLField("RES", "RES_DESCR");
  sql->AddSQLField("RES", "RES_OFFICE");
  sql->AddSQLSortField("RES", "RES_ID", core::q3oAsc);
  std::string rows;
  int count = 0;
  database::ForEachRowOf(db, *sql, [&](const std::vector<core::Variant>& row) {
    // Rows are numbered from 0, and the same counter ends up as the total. The rows are gathered
    // apart because rowCount stands before them in the XML and is known after the query has run.
    const std::string index = std::to_string(count++);
    rows += "<row" + index + ">";
    // The index serves as the cell number, the field position and the cell's kind at once. A
    // further field would therefore also get its position as its kind.
    for (size_t i = 0; i < 2; ++i) {
      const std::string cell = "cell" + std::to_string(i);
      rows += "<" + cell + "><type>" + std::to_string(i) + "</type><value>" +
              core::GetXMLString(core::VarToStr(row.at(i))) + "</value></" + cell + ">";
    }
    rows += "</row" + index + ">";
  });
  return "<grid><rowCount>" + std::to_string(count) + "</rowCount>" + rows + "</grid>";
}

// The texts of the value elements of a grid XML, in order, decoded.
std::vector<std::string> GridValues(const std::string& xml) {
  std::vector<std::string> values;
  // The position moves past the 7 characters of the opening tag, then to the closing tag, so no
  // element is found twice. In "<value>a</value><value>b</value>" the text a is taken from 7 to 8,
  // and the next search finds the tag at 16.
  for (size_t at = xml.find("<value>"); at != std::string::npos; at = xml.find("<value>", at)) {
    at += 7;
    const size_t end = xml.find("</value>", at);
    // An element that is not closed ends the scan; the values found before it are kept.
    if (end == std::string::npos) break;
    values.push_back(core::HTMLDecode(xml.substr(at, end - at)));
    at = end;
  }
  return values;
}

class TWebControlsTestForm : public web::Form {
 public:
  TWebControlsTestForm() : web::Form("CtlTestForm") {
    SetName("CtlTestForm");
    result_ = &Make<web::Label>();
    result_->SetName("result");

    grid_ = &Make<TKovIWGrid>();
    grid_->SetName("resgrid");
    grid_->IsSubmitable = true;
    grid_->ShowPositionColumn = true;
    grid_->HeaderCss = "gridHeader";
    // The order and kinds match the two cells ResourceGridXml writes per row. The quotes in the
    // second title also end up in its hint, so both texts carry characters with a meaning in HTML.
    for (const auto& [title, kind, width] :
         std::vector<std::tuple<std::string, int, int>>{{"Description", 0, 60}, {"Office \"x\"", 1, 40}}) {
      auto column = std::make_unique<TKovIWGridColumn>();
      column->Title = title;
      column->Coltype = kind;
      column->Width = width;
      column->Hint = "The " + title;
      grid_->AddColumn(std::move(column));
    }
    // No row has a cell for this column. Being last, it leaves the indexes of the two filled
    // columns as they are.
    auto hidden = std::make_unique<TKovIWGridColumn>();
    hidden->Title = "Never shown";
    hidden->Visible = false;
    grid_->AddColumn(std::move(hidden));

    tabs_ = &Make<TLinkTabs>();
    tabs_->SetName("tabs");
    tabs_->AddLink("Summary", true, false);
    tabs_->AddLink("Hidden", false, false);
    // The two escapes are the UTF-8 bytes of an accented e. A hex escape runs on over every hex
    // digit that follows, so it ends here because t is not one; before a letter from a to f the
    // literal would have to be split.
    tabs_->AddLink("D\xC3\xA9tails <b>", false, false);
    tabs_->AddLink("Right", false, true);
    // The link is addressed by the caption it was added with, so the two texts must match.
    tabs_->SetLinkVisible("Hidden", false);
    tabs_->OnClick = [this](TLinkTabs& tabs) {
      std::string params;
      // Commas go between the parameters: with a and b on the first tab the label reads "Tab:
      // Summary|a,b".
      for (int32_t i = 0; i < tabs.Params().Count(); ++i)
        params += (i ? "," : "") + tabs.Params()[i];
      result_->SetCaption("Tab: " + tabs.SelectedLink() + "|" + params);
    };

    allow_ = &Make<web::CheckBox>();
    allow_->SetName("allow");
    allow_->SetCaption("Allow booking");
    bar_ = &Make<TKovActionBar>();
    bar_->SetName("actbar");
    bar_->Width = 600;
    bar_->FInTemplate = true;
    // After the name come the confirmation text, whether the link is visible, its style class and
    // whether it is enabled.
    bar_->AddAction("Book", "", true, "buttonLink", true);
    bar_->AddAction("Open dialog", "", true, "buttonLink", true);
    bar_->AddAction("Delete", "Delete it?", true, "buttonLink", true);
    bar_->AddAction("Hidden", "", false, "buttonLink", true);
    bar_->AddAction("Disabled", "", true, "buttonLink", false);
    // This literal is the browser object of the dialog made below, its name in upper case plus
    // IWCL. Renaming the dialog means changing it here too.
    bar_->SetJSEvent("Open dialog", "NAMEDLGIWCL.IWShowDialog();");
    bar_->FOnAction = [this](TKovActionBar& bar) {
      result_->SetCaption("Action: " + bar.FSelectedAction() + "|" + bar.FSubmData());
    };

    dialog_ = &Make<TSingleFieldInputDialog>();
    dialog_->SetName("namedlg");
    dialog_->SetInputPrompt("Search name");
    dialog_->SetModalDialog(true);
    dialog_->SetHelpFile("search <help>.html");
    // HtmlName is read now and becomes part of the script, so SetName has to come first.
    dialog_->GetCancelButton().SetBrowserClick(dialog_->HtmlName() + "IWCL.IWSetVisible(false)");
    dialog_->GetOKButton().SetOnClick([this] {
      result_->SetCaption("Dialog: " + dialog_->GetValue() + "|" + std::to_string(dialog_->GetLeftPos()) +
                          "," + std::to_string(dialog_->GetTopPos()));
    });
    auto& notes = Make<TNotesDialog>();
    notes.SetName("notesdlg");
    auto& file = Make<TFileUploadDialog>();
    file.SetName("filedlg");
    auto& status = Make<TStatusDialog>();
    status.SetName("rundlg");

    // A message box on the page rendered after the click.
    auto& say = Make<web::Button>();
    say.SetName("say");
    say.SetCaption("Say");
    // The text holds tags, both kinds of quotes, a line break and a closing script tag, which
    // would end a script string or block early if written out unescaped.
    say.SetOnClick([](std::string_view) { webctl::ShowMessage("Saved <b>O'Brien's</b> \"list\"\n</script>"); });

    auto& save = Make<web::Button>();
    save.SetName("save");
    save.SetCaption("Save");
    save.SetOnClick([this](std::string_view) {
      std::string text = "Grid: ";
      const std::vector<std::string> values = GridValues(grid_->GridDataCellsXml());
      // The values come as a flat list, two to a row: D1, O1, D2, O2 give "D1=O1;D2=O2;". Testing
      // i + 1 leaves out a value without a partner and does not wrap on an empty list.
      for (size_t i = 0; i + 1 < values.size(); i += 2) text += values[i] + "=" + values[i + 1] + ";";
      result_->SetCaption(text);
    });
  }

  void OnRender(web::PageContext& page) override {
    page.SetTitle("Portal controls");
    // The query runs while the grid has no data, so cells the user has edited are not replaced by
    // a fresh read when the page renders again.
    if (grid_->GridDataCellsXml().empty()) grid_->SetValue(ResourceGridXml());
  }

  // After the controls' own statements, so the action bar's links exist
  // when the conditions are first applied.
  void OnAfterRender(web::PageContext& page) override {
    // "Book" only while booking is allowed; the check box applies it at once.
    TJavascriptUpdateObjectAttributeRender render;
    render.SetObject("", bar_->GetJSObjectNameByAction("Book"));
    const std::string allowed = "rGetObj(" + web::JsLiteral(allow_->HtmlName()) + ").checked == true";
    // The last condition reads a global that the script added below declares; undeclared, it could
    // stop the function with a reference error.
    render.AddConditions({allowed, "", "kovTestBookingOpen == true"});
    AddObjectEnablingScriptFile(page);
    // The extended grid, for the browser tests to build one of their own.
    page.AddScriptFile(ClientScriptUrl("KovExtWebGrid", "kov_extwebgrid.js"));
    page.AddScriptOnce("var kovTestBookingOpen = true;");
    // The functions where the page's other scripts reach them; applied on load.
    page.AddScriptOnce(render.GetResultJavascript(false));
    page.AddToInitProc(render.SetAttributeFunctionName() + "();");
    // The wrapper looks the function up by name when the box changes and passes it no event
    // object.
    page.AddToInitProc("kovAddEvent(rGetObj(" + web::JsLiteral(allow_->HtmlName()) +
                       "), 'change', function(){ " + render.SetAttributeFunctionName() + "(); })");
  }

 private:
  // The constructor sets all of these, and the methods use them without a null check.
  web::Label* result_ = nullptr;
  TKovIWGrid* grid_ = nullptr;
  TLinkTabs* tabs_ = nullptr;
  web::CheckBox* allow_ = nullptr;
  TKovActionBar* bar_ = nullptr;
  TSingleFieldInputDialog* dialog_ = nullptr;
};

}  // namespace

std::unique_ptr<web::Form> MakeWebControlsTestForm() { return std::make_unique<TWebControlsTestForm>(); }

void RegisterWebControlsTestForm() {
  server::AddTestForm(kGridAndDialogsTestFormPath, [] { return MakeWebControlsTestForm(); });
}

}  // namespace kov::webctl
