/*
 * Builds a draggable dialog box and writes it into the page together with the scripts that run it.
 * The constructor makes the parts, places them and names them; bounds_ positions the box and
 * places_ the parts inside it. RenderHtml collects the dialog's scripts, start-up statement and
 * markup aside, and hands them to the page once the whole box has rendered. Derived dialogs add
 * their scripts through RenderDialogScripts, which runs ahead of the start-up statement.
 */
#include "webctl/dialogs/dialog_region.h"

#include <charconv>
#include <exception>
#include <vector>

#include "server/settings/server_globals.h"
#include "web/escaping.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "webctl/script_helpers/script_helpers.h"

namespace kov::webctl {
namespace {

int DialogPosNumber(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "120" gives 120, while "120px", an empty text or a number too
  // large for int gives 0. A negative number is accepted.
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : 0;
}

std::string DialogPx(int value) { return std::to_string(value) + "px"; }

}  // namespace

TDialogRegion::TDialogRegion() : web::Region("DialogRegion") {
  FOKButton = &Make<TDialogLink>();
  FOKButton->SetCaption("OK");
  FOKButton->SetCssClass("buttonLink");
  FOKButton->SetOnClick([this] { DummyClick(); });
  // The top is worked out once, here: with the default height of 400 it is 360. Changing Bounds()
  // later does not move the links, so a dialog with another height has to place them again.
  Place(*FOKButton, {90, bounds_.Height - 40, 70, FButtonHeight, 50});
  FCancelButton = &Make<TDialogLink>();
  FCancelButton->SetCaption("Cancel");
  FCancelButton->SetCssClass("buttonLink");
  FCancelButton->SetOnClick([this] { DummyClick(); });
  Place(*FCancelButton, {190, bounds_.Height - 40, 70, FButtonHeight, 50});
  FCompGrid = &Make<TDialogCompGrid>();
  FCompGrid->SetSize(1, 2);
  FCompGrid->SetCssClass("divdialog");
  // A height of 0 makes RenderHtml write no height, which lets the grid grow with its content. The
  // width is 320 in the default box of 350.
  Place(*FCompGrid, {15, 40, bounds_.Width - 30, 0, 1});
  FHiddenPosLeft = &Make<web::HiddenField>();
  FHiddenPosTop = &Make<web::HiddenField>();
  // During construction this runs the version of this class, even for a derived dialog. A derived
  // class has to set its own names in its own constructor.
  SetFieldNames("TDialogRegion");
}

void TDialogRegion::RenameChild(web::Component& child, const std::string& name) {
  // Two parts may swap names between prefixes: a passing name first.
  if (child.Name() != name) child.SetName(name);
}

void TDialogRegion::SetFieldNames(const std::string& prefix) {
  // This one names no component. RenderHtml joins it to the dialog's HTML name to form the id of
  // the element around the box markup; the prefix "NotesBase" gives "NotesBaseDefaultScriptText".
  script_text_name_ = prefix + "DefaultScriptText";
  RenameChild(*FOKButton, prefix + "DefaultOKButtonDialog");
  RenameChild(*FCancelButton, prefix + "DefaultCancelButtonDialog");
  RenameChild(*FCompGrid, prefix + "DefaultDialogCompGrid");
  RenameChild(*FHiddenPosLeft, prefix + "DialogDefaultLeftPos");
  RenameChild(*FHiddenPosTop, prefix + "DialogDefaultTopPos");
}

void TDialogRegion::SetOnLoadPosition(int left, int top) {
  // The position goes into the hidden inputs only. The box is drawn from bounds_, which this
  // leaves alone.
  FHiddenPosLeft->SetValueText(std::to_string(left));
  FHiddenPosTop->SetValueText(std::to_string(top));
}

int TDialogRegion::GetLeftPos() const { return DialogPosNumber(FHiddenPosLeft->Value()); }
int TDialogRegion::GetTopPos() const { return DialogPosNumber(FHiddenPosTop->Value()); }

void TDialogRegion::Place(const web::Component& part, TDialogBounds bounds) {
  // Parts are keyed by address, so placing a part again replaces its earlier place.
  places_[&part] = bounds;
}

const TDialogBounds* TDialogRegion::PlaceOf(const web::Component& part) const {
  const auto found = places_.find(&part);
  // The pointer leads into the map itself, so a later Place for the same part changes what it
  // shows.
  return found == places_.end() ? nullptr : &found->second;
}

std::string TDialogRegion::RenderStyle() const {
  std::string style = "position:absolute;left:" + DialogPx(bounds_.Left) + ";top:" + DialogPx(bounds_.Top) +
                      ";width:" + DialogPx(bounds_.Width) + ";height:" + DialogPx(bounds_.Height) +
                      ";z-index:" + std::to_string(bounds_.ZIndex) + ";overflow:visible;";
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  // The global setting hides the box in the markup even when it is to be shown. StartupScript
  // looks at FJSVisible alone, so such a dialog appears once its start-up statement runs.
  if (!FJSVisible || (globals != nullptr && globals->FAlwaysHideDlgOnRender))
    style += "visibility:hidden;";
  return style;
}

std::string TDialogRegion::BoxMarkup() const {
  const std::string n = HtmlName();
  const std::string w = std::to_string(bounds_.Width);
  const std::string img = web::HtmlEncode(ImageUrl(""));
  // Every browser the portal serves draws the content box's border inside
  // its width: it is 2 pixels narrower than the dialog.
  constexpr int kBorder = 2;
  std::string s;
  // The header passes the dialog's own id to startDrag, so dragging the bar concerns the whole box
  // and not just the header.
  s += "<span id=\"spanHead" + n + "\" onmouseover=\"dialogMOver()\" onmousedown=\"startDrag(event, '" +
       n + "')\" ";
  s += "style=\"position:relative;left:0px;top:0px;width:" + w + "px;height:25px;\">";
  s += "<div id=\"d1" + n +
       "\" style=\"position:absolute;left:0px;top:0px;width:8px;height:25px;background:url(" + img +
       "lefttab.gif) no-repeat left top;\"></div>";
  // The title bar sits between the corner images: at a width of 350 it starts at 8 and is 336
  // wide, ending at 344, exactly where the right corner begins.
  s += "<div id=\"d2" + n + "\" style=\"position:absolute;left:8px;top:0px;width:" +
       std::to_string(bounds_.Width - 14) + "px;height:25px;background:url(" + img +
       "header_bg.jpg);vertical-align: middle;font: 12, Arial;color:#765;\"><div id=\"dlgTitle" + n +
       "\" style=\"position:absolute;top:5px;\"><B>" + web::HtmlEncode(FHeader) + "</B></div></div>";
  s += "<div id=\"d3" + n + "\" style=\"position:absolute;left:" + std::to_string(bounds_.Width - 6) +
       "px;top:0px;width:8px;height:25px;background:url(" + img +
       "righttab.gif) no-repeat right top;\"></div></span>";
  // Two frames lie behind the box: a strip 3 pixels high, inset by 3 on each side, and one below
  // it. With an inner height of 400 the second is 397 high, so together they span that height.
  s += "<iframe FRAMEBORDER=0 id=\"if1" + n +
       "\" style=\"position:absolute;z-index:-1;left:3px;top:0px;width:" +
       std::to_string(bounds_.Width - 6) + "px;height:3px;\"></iframe>";
  s += "<iframe FRAMEBORDER=0 id=\"if2" + n +
       "\" style=\"position:absolute;z-index:-1;left:0px;top:3px;width:" + w + "px;height:" +
       std::to_string(FInnerHeight - 3) + "px;\"></iframe>";
  // The content background starts under the 25 pixel header and takes the rest of FInnerHeight,
  // 375 of 400. That height is separate from bounds_.Height, so a dialog that changes one has to
  // set the other too.
  s += "<div id=\"d4" + n + "\" style=\"position:absolute;left:0px;top:25px;width:" +
       std::to_string(bounds_.Width - kBorder) + "px;height:" + std::to_string(FInnerHeight - 25) +
       "px;\" class=\"serverdlgbox\"></div>";
  return s;
}

std::string TDialogRegion::StartupScript() const {
  // The name is also pasted bare in front of "IWCL" to form a variable name, so it must be valid
  // inside a JavaScript identifier.
  const std::string n = HtmlName();
  const std::string q = web::JsLiteral(n);
  const std::string obj = "rGetObj(" + q + ")";
  // The position as CSS lengths: a bare number is ignored by a page in
  // standards mode.
  std::string s = "if(" + obj + " != null){\r" + obj + ".style.top = '" + DialogPx(bounds_.Top) + "';\r" +
                  obj + ".style.left = '" + DialogPx(bounds_.Left) + "';";
  // The mouse wheel handler is attached inside try and catch, so a failure there does not stop the
  // help and visibility calls that follow.
  if (FIsModal)
    s += "\r" + obj + ".isModal = true ;\rkovDialogSafePrepareModal(" + obj + ");\rtry{\rif(" + obj +
         " != null){\rEventManager.AddMouseWheelEvent(" + obj + ", closeAllPopups);\r}}catch(e){}";
  if (!FHelpFile.empty())
    s += "\rkovDialogSetHelpFile(" + n + "IWCL, rGetObj(" + web::JsLiteral("d2" + n) + "), " +
         web::JsLiteral(FHelpFile) + ");";
  // Written for both states and last, so that position, modality and help are set before the box
  // is shown or hidden.
  s += "\r" + n + "IWCL.IWSetVisible(" + (FJSVisible ? "true" : "false") + ");";
  s += "}";
  return s;
}

void TDialogRegion::RenderHtml(web::HtmlWriter& out, web::PageContext& page) const {
  // Built apart first: a dialog that fails to render is left out of the
  // page whole, and the page still renders.
  web::HtmlWriter box;
  std::vector<std::string> init;
  try {
    // The dialog's scripts go into a context of their own first, so they can be dropped when a
    // later step throws.
    web::PageContext own;
    RenderDialogScripts(own);
    init = own.InitStatements();
    init.push_back(StartupScript());
    // Checked inside the try, so a statement refused by an exception leaves out this dialog and
    // not the page.
    for (const std::string& statement : init) web::CheckScriptText(statement);
    box.Open("div").Attr("id", HtmlName()).Attr("style", RenderStyle());
    box.Attr("data-kov-pos-left", FHiddenPosLeft->HtmlName());
    box.Attr("data-kov-pos-top", FHiddenPosTop->HtmlName());
    box.Open("div").Attr("id", HtmlName() + "_" + script_text_name_).Raw(BoxMarkup()).End("div");
    for (const auto& child : Children()) {
      // A part held by the grid is drawn by its cell. Drawing it here as well would put the same
      // id into the page twice.
      if (!child->Visible() || FCompGrid->Holds(child.get())) continue;
      const TDialogBounds* place = PlaceOf(*child);
      // A part without a place, such as the hidden position inputs, is written without a
      // positioning element.
      if (place == nullptr) {
        child->RenderHtml(box, page);
        continue;
      }
      std::string style = "position:absolute;left:" + DialogPx(place->Left) + ";top:" + DialogPx(place->Top) +
                          ";z-index:" + std::to_string(place->ZIndex) + ";";
      // A width or height of 0 means unspecified and leaves that size to the browser.
      if (place->Width > 0) style += "width:" + DialogPx(place->Width) + ";";
      if (place->Height > 0) style += "height:" + DialogPx(place->Height) + ";";
      box.Open("div").Attr("style", style);
      child->RenderHtml(box, page);
      box.End("div");
    }
    box.End("div");
    for (const std::string& file : own.ScriptFiles()) page.AddScriptFile(file);
    for (const std::string& once : own.ScriptsOnce()) page.AddScriptOnce(once);
  } catch (const std::exception& e) {
    // Without server globals nothing is logged, but the dialog is still left out.
    if (server::TKovServerGlobals* globals = server::ServerGlobals())
      globals->LogError("The dialog \"" + HtmlName() + "\" was left out of the page: " + e.what());
    return;
  }
  page.AddScriptFile(ClientScriptUrl("KovDialogs", "kov_dialogs.js"));
  page.AddStyleSheet(ControlsStyleSheetUrl());
  // The order in init is kept: the dialog's own statements first, the start-up statement last.
  for (const std::string& statement : init) page.AddToInitProc(statement);
  out.Raw(box.Take());
}

}  // namespace kov::webctl
