/*
 * Keeps the actions of a bar and writes the markup and script from which the browser's ActionBar
 * object is made. Pages add actions and change them by name; RenderHtml then has InitStatements
 * turn the list into script, hands that to the page's init procedure and writes a div holding a
 * hidden input. On a post-back, Submit records the chosen name and calls FOnAction. The setters
 * reach only actions already in the list, so they must follow AddAction and come before the
 * render.
 */
#include "webctl/action_bar/action_bar.h"

#include <exception>

#include "core/text/string_utils.h"
#include "server/settings/server_globals.h"
#include "web/escaping.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "webctl/script_helpers/script_helpers.h"

namespace kov::webctl {
namespace {

const char* ActionBarBool(bool value) { return value ? "true" : "false"; }

std::string ActionBarPlace(int width, int left, int top) {
  return "width:" + std::to_string(width) + "px;left: " + std::to_string(left) + "px;top:" +
         std::to_string(top) + "px;";
}

}  // namespace

void TKovActionBar::AddAction(std::string name, std::string confirmation, bool visible,
                              std::string cssClass, bool enabled) {
  auto action = std::make_unique<TKovActionBarAction>();
  action->FName = std::move(name);
  action->FConfirmation = std::move(confirmation);
  action->FVisible = visible;
  action->FCSSClass = std::move(cssClass);
  action->FEnabled = enabled;
  // The index is the list's size before the push: for a bar with the HTML name BAR the first
  // action gets BARact0, the second BARact1. A later change of the HTML name does not reach this
  // field.
  action->FJSObjectName = HtmlName() + "act" + std::to_string(actions_.size());
  actions_.push_back(std::move(action));
}

void TKovActionBar::AddAction(std::unique_ptr<TKovActionBarAction> action) {
  // A null action is dropped, so the loops over the list can dereference each element unchecked.
  // The action is taken as the caller filled it, its FJSObjectName included.
  if (action) actions_.push_back(std::move(action));
}

void TKovActionBar::SetActionVisible(std::string_view name, bool visible) {
  // Changes all actions of exactly this name, letter case included; an unknown name changes
  // nothing.
  for (const auto& action : actions_)
    if (action->FName == name) action->FVisible = visible;
}

void TKovActionBar::SetActionEnabled(std::string_view name, bool enabled) {
  for (const auto& action : actions_)
    if (action->FName == name) action->FEnabled = enabled;
}

void TKovActionBar::SetJSEvent(std::string_view name, std::string script) {
  for (const auto& action : actions_)
    if (action->FName == name) action->FJSAction = script;
}

void TKovActionBar::HideAllActions() {
  for (const auto& action : actions_) action->FVisible = false;
}

void TKovActionBar::DisableAllActions() {
  for (const auto& action : actions_) action->FEnabled = false;
}

std::string TKovActionBar::GetJSObjectNameByAction(std::string_view name) const {
  // Where a name is repeated the first action added wins, whereas the setters reach all of them.
  for (const auto& action : actions_)
    if (action->FName == name) return action->FJSObjectName;
  return "";
}

std::string TKovActionBar::GetJSObjectNumByAction(std::string_view name) const {
  for (size_t i = 0; i < actions_.size(); ++i)
    if (actions_[i]->FName == name) return std::to_string(i);
  return "";
}

void TKovActionBar::Submit(std::string_view param) {
  // Stored before the callback runs, so that the handler can read the choice through
  // FSelectedAction.
  selected_ = std::string(param);
  InvokeIfSet(FOnAction, *this);
}

std::string TKovActionBar::RenderStyle() const {
  if (FInTemplate) return "position:relative;" + ActionBarPlace(Width, Left, Top) + "vertical-align: top";
  return "position:absolute;" + ActionBarPlace(Width, Left, Top);
}

std::vector<std::string> TKovActionBar::InitStatements() const {
  const std::string n = HtmlName();
  std::vector<std::string> out;
  std::string variables;
  for (size_t i = 0; i < actions_.size(); ++i) {
    const TKovActionBarAction& action = *actions_[i];
    const std::string var = "KovAct" + n + std::to_string(i);
    // Each action becomes a variable of its own first, because the array passed to the ActionBar
    // constructor refers to these by name. The texts are quoted by JsLiteral, while FJSAction goes
    // in as code, the body of a function.
    out.push_back("var " + var + " = new ActionBarAction(" + web::JsLiteral(action.FName) + ", " +
                  web::JsLiteral(action.FConfirmation) + ", " + ActionBarBool(action.FVisible) +
                  ", " + web::JsLiteral(action.FCSSClass) + ");\r");
    if (!core::Trim(action.FJSAction).empty())
      out.push_back(var + ".jsEvent = function(){" + action.FJSAction + "};");
    out.push_back(var + ".enabled = " + ActionBarBool(action.FEnabled) + ";");
    variables += (i == 0 ? "" : ",") + var;
  }
  const std::string obj = "KovActionBar" + n + "Obj";
  out.push_back(obj + " = new ActionBar(" + web::JsLiteral(n) + ", new Array(" + variables + "), " +
                ActionBarBool(FRightAlign) + ");");
  // Set before createDomObj is called, so that the object already carries it by then.
  if (FInTemplate) out.push_back(obj + ".cssPosition = \"relative\";");
  out.push_back(obj + ".createDomObj();");
  out.push_back("\r\nkovIncreaseActionBarWidthForFirefox(" + n + "_div, " + n + "_actDiv, " +
                std::to_string(actions_.size()) + ");\r\n");
  return out;
}

void TKovActionBar::RenderHtml(web::HtmlWriter& out, web::PageContext& page) const {
  try {
    // The statements are built and checked before anything is written, so a script that
    // CheckScriptText refuses leaves no markup or script of this bar behind.
    std::vector<std::string> statements = InitStatements();
    for (const std::string& statement : statements) web::CheckScriptText(statement);
    out.Open("div").Attr("id", HtmlName() + "_div").Attr("style", RenderStyle());
    out.Void("input").Attr("style", "visibility:hidden;display:none;width:0;height:0;");
    out.Attr("id", HtmlName()).Attr("name", HtmlName());
    out.End("div");
    // The init statements assign this variable without declaring it, so the declaration is added
    // here.
    page.AddScriptOnce("var KovActionBar" + HtmlName() + "Obj = null;");
    for (const std::string& statement : statements) page.AddToInitProc(statement);
    page.AddScriptFile(ClientScriptUrl("KovActionBar", "kov_actionbar.js"));
    page.AddStyleSheet(ControlsStyleSheetUrl());
  } catch (const std::exception& e) {
    // Logging needs the server globals and is skipped without them; the error is raised again
    // either way, so the caller still learns that the render failed.
    if (server::TKovServerGlobals* globals = server::ServerGlobals())
      globals->LogError(std::string("Exception rendering Actionbar: ") + e.what());
    throw;
  }
}

}  // namespace kov::webctl
