/*
 * Builds a form of standard controls wired so that a test can read the effect of a request back
 * from the page. The constructor makes the controls and binds the click handlers, which run on the
 * server and write into the result label or end the session. The echo button answers its call-back
 * with script instead, which changes the same label in the browser through the function that
 * OnRender adds to the page.
 */
#include "server/pages/test_page_form.h"

#include <string>

#include "server/sessions/iw_application.h"
#include "server/web/temp_files.h"
#include "web/call_back.h"
#include "web/controls/action_controls.h"
#include "web/controls/choice_controls.h"
#include "web/controls/data_grid.h"
#include "web/controls/file_upload.h"
#include "web/controls/text_controls.h"
#include "web/escaping.h"
#include "web/frame.h"
#include "web/page_context.h"
#include "web/region.h"

namespace kov::server {
namespace {

// Answers a call-back with one statement echoing its "text" parameter and
// the NAME edit's text.
class TEchoButton : public web::Button {
 public:
  explicit TEchoButton(const web::Edit& name) : name_(name) {}
  void OnCallBack(const web::PostedFields& params, web::CallBackReply& reply) override {
    const auto text = params.find("text");
    // A missing parameter counts as empty: with no "text" and "Bea" in the edit, the echoed text
    // is |Bea. JsLiteral takes the joined text whole and brings its own quotes, so none are added
    // around it below.
    const std::string echoed =
        web::JsLiteral((text == params.end() ? "" : text->second) + "|" + name_.Text());
    reply.Add("kovTestEcho(" + echoed + ")");
    reply.Add("showMessage(" + echoed + ")");
    // An answer that posts the page, as a control's answer may.
    if (const auto post = params.find("post"); post != params.end())
      reply.Add("kovDoSubmit('SAVE', " + web::JsLiteral(post->second) + ")");
  }

 private:
  // Borrowed: the edit must live as long as this button answers call-backs.
  const web::Edit& name_;
};

// Takes call-backs and has nothing to say to them.
class TQuietLink : public web::Link {
 public:
  void OnCallBack(const web::PostedFields& /*params*/, web::CallBackReply& /*reply*/) override {}
};

class TControlsTestForm : public web::Form {
 public:
  TControlsTestForm() : web::Form("TestForm") {
    SetName("TestForm");
    auto& stored = Make<web::Label>();
    stored.SetName("stored");
    stored.SetCaption(kTestHostileText);
    result_ = &Make<web::Label>();
    // The script in OnRender finds this label by the id RESULT, so the two must change together.
    result_->SetName("result");
    name_ = &Make<web::Edit>();
    name_->SetName("name");
    token_ = &Make<web::HiddenField>();
    token_->SetName("token");
    token_->SetValueText("t0");
    auto& box = Make<web::Region>();
    box.SetName("box");
    inner_ = &box.Make<web::Edit>();
    inner_->SetName("inner");
    agree_ = &box.Make<web::CheckBox>();
    agree_->SetName("agree");
    agree_->SetCaption(kTestHostileText);
    colour_ = &Make<web::Combo>();
    colour_->SetName("colour");
    colour_->AddItem("red", "Red");
    colour_->AddItem("blue", "Blue");
    colour_->AddItem("stored", kTestHostileText);
    colour_->SetSelected("red");
    auto& save = Make<web::Button>();
    save.SetName("save");
    save.SetCaption("Save");
    // The handler captures the form, not the single pointers, so it can be bound before doc_ and
    // note_ are set further down.
    save.SetOnClick([this](std::string_view param) { Saved(param); });
    auto& again = Make<web::Link>();
    again.SetName("again");
    again.SetCaption("Again");
    again.SetOnClick(
        [this](std::string_view param) { result_->SetCaption("Link: " + std::string(param)); });
    auto& logo = Make<web::Image>();
    logo.SetName("logo");
    // An inline, percent-encoded SVG, so the logo needs no request of its own.
    logo.SetSource(
        "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='8' height='8'/%3E");
    logo.SetAltText("Logo");
    doc_ = &Make<web::FileUpload>();
    doc_->SetName("doc");
    auto& side = Make<web::Frame>();
    side.SetName("side");
    note_ = &side.Make<web::Edit>();
    note_->SetName("note");
    auto& grid = Make<web::DataGrid>();
    grid.SetName("grid");
    grid.AddColumn("Name");
    grid.AddColumn("Hours", web::DataGrid::ColumnKind::kNumber);
    // The hours tell a numeric order (3, 7, 12) from a text order (12, 3, 7), and three rows at
    // two a page leave one for the second page.
    grid.SetRows({{"Bea", "7"}, {kTestHostileText, "12"}, {"Ann", "3"}});
    grid.SetPageSize(2);
    // Dereferences name_, so the edit has to be made before this button.
    auto& echo = Make<TEchoButton>(*name_);
    echo.SetName("echo");
    echo.SetCaption("Echo");
    Make<TQuietLink>().SetName("quiet");
    auto& quit = Make<web::Button>();
    quit.SetName("quit");
    quit.SetCaption("Quit");
    quit.SetOnClick([](std::string_view) {
      if (TIWApplication* session = CurrentWebSession()) session->Terminate();
    });
  }

  void OnRender(web::PageContext& page) override {
    page.SetTitle("Controls");
    // Sets textContent, not innerHTML, so markup in the echoed text is shown and not interpreted.
    page.AddScriptOnce(
        "function kovTestEcho(text) { document.getElementById('RESULT').textContent = text; }");
  }

 private:
  // Joins the fields with bars, and an empty field keeps its place: Bea, x, unchecked, red, t0, no
  // note, no file and parameter p1 give "Saved: Bea|x|not agreed|red|t0|||p1". A 12-byte a.txt
  // would appear as a.txt:12.
  void Saved(std::string_view param) {
    std::string file;
    if (doc_->File()) file = doc_->File()->client_name + ":" + std::to_string(doc_->File()->size);
    result_->SetCaption("Saved: " + name_->Text() + "|" + inner_->Text() + "|" +
                        (agree_->Checked() ? "agreed" : "not agreed") + "|" +
                        colour_->Selected() + "|" + token_->Value() + "|" + note_->Text() + "|" +
                        file + "|" + std::string(param));
  }

  web::Label* result_ = nullptr;
  web::Edit* name_ = nullptr;
  web::HiddenField* token_ = nullptr;
  web::Edit* inner_ = nullptr;
  web::CheckBox* agree_ = nullptr;
  web::Combo* colour_ = nullptr;
  web::FileUpload* doc_ = nullptr;
  web::Edit* note_ = nullptr;
};

}  // namespace

std::unique_ptr<web::Form> MakeControlsTestForm() { return std::make_unique<TControlsTestForm>(); }

}  // namespace kov::server
