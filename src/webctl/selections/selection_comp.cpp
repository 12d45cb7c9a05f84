/*
 * Keeps a search selection as XML text and shows it as a hidden input plus a start-up script for
 * the client object. The text in FXmlVal is the control's state: a posted value or a saved search
 * replaces it, and GetSearchFav parses it again on each call. Apostrophes may be present as a
 * placeholder, which is resolved before parsing and put back for the script. Rendering first
 * refreshes normalised_ through InitStatements and then copies it into FXmlVal. TSelections
 * creates the component in a page region and gives it the tables to choose from.
 */
#include "webctl/selections/selection_comp.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/text/ascii_case.h"
#include "core/text/web_encoding.h"
#include "core/xml/xml_helpers.h"
#include "database/attributes/attribute_view.h"
#include "gateway/get_db_data.h"
#include "gateway/kvp_common.h"
#include "gateway/models/search_fav.h"
#include "gateway/selection/kvp_sel_utils.h"
#include "schema/fields/field_info.h"
#include "schema/fields/function_field.h"
#include "schema/tables/table_info.h"
#include "server/logon/user_session.h"
#include "web/escaping.h"
#include "web/html_writer.h"
#include "web/page_context.h"
#include "webctl/script_helpers/script_helpers.h"
#include "webctl/selections/search_fav_xml.h"

namespace kov::webctl {
namespace {

// The apostrophe as the client object's script carries it.
constexpr std::string_view kSelQuotePlaceholder = "xxwowaquotexx";

// The result goes into the script as a bare literal, so it must not be quoted.
const char* SelBool(bool value) { return value ? "true" : "false"; }

std::string SelReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, as it would match at each new
  // position and the loop would not end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Every occurrence of needle taken out, letters compared without case.
std::string SelRemoveNoCase(const std::string& text, const std::string& needle) {
  // An empty needle would be found at the same position again and again.
  if (needle.empty()) return text;
  // Positions are found in upper-case copies but cut from the original, which keeps its case; this
  // relies on UpperAscii leaving the length unchanged. For "abXYcd" and "xy" the match is at 2,
  // the search goes on from 4, and "abcd" remains.
  const std::string upperText = core::UpperAscii(text);
  const std::string upperNeedle = core::UpperAscii(needle);
  std::string out;
  size_t from = 0;
  for (size_t at = upperText.find(upperNeedle); at != std::string::npos;
       at = upperText.find(upperNeedle, from)) {
    out.append(text, from, at - from);
    from = at + needle.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

// The calling request's gateway, made current while this lives; null
// parts without a logged-on session.
struct TSelectionsGateway {
  // Holds the gateway for the lifetime of this struct. The pointer db is borrowed from it and must
  // not be kept longer.
  server::TUserGatewayUse use;
  gateway::TGetDbData* db = nullptr;
  TSelectionsGateway() {
    if (server::TIWUserSession* session = server::UserSession()) use = session->GetDbData();
    // Stays null for a gateway of another type as well, so users of this struct test db and not
    // the session.
    db = use ? dynamic_cast<gateway::TGetDbData*>(use.gateway) : nullptr;
  }
};

}  // namespace

TSelectionComp::~TSelectionComp() = default;

// Puts the XML declaration in front of the posted text and does no parsing; malformed XML shows up
// only in GetSearchFav, as an empty selection. Normalise takes the declaration out again for
// rendering.
void TSelectionComp::SetValue(std::string_view posted) { FXmlVal = core::GetXmlEnc() + std::string(posted); }

// The lock state of the lines is written into the XML here, so FAllowEdit has to be set
// beforehand; changing it later does not alter the stored text.
void TSelectionComp::SetSearchFav(const gateway::TSearchFav& ASearchFav) {
  FXmlVal = GetXmlFromSearchFav(ASearchFav, FAllowEdit);
}

void TSelectionComp::GetSearchFav(gateway::TSearchFav& ASearchFav) const {
  // Has to stay alive until the parse is done, because the attribute catalogue and the table
  // lookup both come from it. Without a session both are null and the lines are read without those
  // types.
  TSelectionsGateway g;
  const database::TAttributeCollection* attrs = g.db != nullptr ? &g.db->GetSklAttrs() : nullptr;
  // The placeholder is resolved in a copy, so FXmlVal itself stays unchanged. An impossible date
  // in the XML raises out of this call.
  GetSearchFavFromXml(&ASearchFav, SelReplaceAll(FXmlVal, kSelQuotePlaceholder, "'"), attrs, FTableInfo,
                      g.db);
}

// Builds the list of fields the client offers for the table, sorted by description. Without a
// table it is an empty "fields" element.
std::string TSelectionComp::FieldsXml() const {
  std::vector<schema::TFieldInfo*> fields;
  if (FTableInfo != nullptr) {
    for (schema::TFieldInfo* field : FTableInfo->getOrderedFieldList().Items()) {
      // Fields without read rights are left out, so their names and descriptions do not reach the
      // client.
      if (field == nullptr || !field->GetFieldSecurity().Contains(core::scRead)) continue;
      if (auto* calc = dynamic_cast<schema::TTableFunctionFieldInfo*>(field)) {
        // A calculated field is offered only if it carries FCalcFieldFlag, takes no parameters
        // and, unless the control allows it, does not depend on a date.
        if ((calc->DateSensitive() && !FAllowDateSensitiveCalcFields) || calc->HasParameters() ||
            !calc->ContainsFlag(FCalcFieldFlag))
          continue;
      } else if (!field->GetMultiValueTable().empty()) {
        continue;
      }
      fields.push_back(field);
    }
  }
  std::vector<std::pair<std::string, schema::TFieldInfo*>> sorted;
  for (schema::TFieldInfo* field : fields) sorted.emplace_back(field->GetFieldDescription(), field);
  // Compares without case and is stable, so fields whose descriptions differ only in case keep the
  // order of the table's field list.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return core::UpperAscii(a.first) < core::UpperAscii(b.first);
  });
  std::string xml = "<fields>";
  for (const auto& [descr, field] : sorted)
    xml += "<field><name>" + core::GetXMLString(field->FieldName()) + "</name><descr>" +
           core::GetXMLString(descr) + "</descr></field>";
  return xml + "</fields>";
}

// Derives normalised_ from FXmlVal without changing the latter: the declaration is removed in any
// letter case and placeholders become apostrophes. Running it twice gives the same result.
void TSelectionComp::Normalise() const {
  normalised_ = SelReplaceAll(SelRemoveNoCase(FXmlVal, core::GetXmlEnc()), kSelQuotePlaceholder, "'");
}

// Gives the script statements in the order they must run: the object is created first, then its
// components, then the options, and the stored selection is applied after that. It also refreshes
// normalised_, on which RenderHtml depends.
std::vector<std::string> TSelectionComp::InitStatements() const {
  Normalise();
  const std::string obj = "SelectionsObj" + HtmlName();
  // FJsWidth is inserted as a script expression, so the client can work out the width; otherwise
  // the fixed number is used.
  const std::string width = FJsWidth.empty() ? std::to_string(Width) : FJsWidth;
  const std::string table = FTableInfo != nullptr ? FTableInfo->TableName() : std::string();
  const std::string tableDescr = FTableInfo != nullptr ? FTableInfo->TableDescription() : std::string();
  std::vector<std::string> s;
  s.push_back(obj + " = new Selections(" + GetJSString(HtmlName()) + ", " + std::to_string(Left) + ", " +
              std::to_string(Top) + ", " + width + ", " + SelBool(FDisplayDates) + ", " +
              SelBool(FDisplaySkills) + ", " + GetJSString(table) + ", " +
              GetJSString(tableDescr + " Fields") + ", " + SelBool(FIsRoleSel) + ", " +
              SelBool(FAllowEdit) + ", " + SelBool(FPrintMode) + ", " + SelBool(FIsAdvSel) + ", " +
              SelBool(FTables.has_value()) + ");");
  s.push_back(obj + ".isInSearchMode = " + SelBool(FInSearchMode) + ";");
  s.push_back(obj + ".isViewTemplSel = " + SelBool(FIsViewTemplSel) + ";");
  if (!FJsGetViewTemplate.empty())
    s.push_back(obj + ".getCurrViewTemplate = function(){return " + FJsGetViewTemplate + "};");
  s.push_back(obj + ".createComps(); " + obj + ".setTopCoords();");
  // A list that is set but empty still creates the array, in line with the last constructor
  // argument above, which tells the client whether a list was given at all.
  if (FTables) {
    std::string tables = obj + ".selTbls = new Array();";
    for (const RSelTable& t : *FTables)
      tables += obj + ".selTbls[" + obj + ".selTbls.length] = {name: \"" + CheckQuotedJSChar(t.Name) +
                "\", descr: \"" + CheckQuotedJSChar(t.Descr) + "\"};";
    s.push_back(tables);
  }
  s.push_back(obj + ".setTblOptsXml(" + GetJSString(FieldsXml()) + ");");
  if (FDDParent != nullptr)
    s.push_back(obj + ".ddParent = rGetObj(" + GetJSString(FDDParent->HtmlName()) + ");");
  if (!FDoOnSetTop.empty()) s.push_back(obj + ".doOnSetTopCoords = " + FDoOnSetTop + ";");
  if (!FDoOnSearch.empty()) s.push_back(obj + ".doOnSearch = " + FDoOnSearch + ";");
  s.push_back(obj + ".calcFieldsFlag = \"" + CheckQuotedJSChar(FCalcFieldFlag) + "\";");
  // Apostrophes travel as the placeholder inside the string literal, and the client passes the
  // text through recoverquote before storing it.
  s.push_back(obj + ".compsXml = recoverquote(" +
              GetJSString(SelReplaceAll(normalised_, "'", kSelQuotePlaceholder)) + ");");
  s.push_back(obj + ".setCompsFromXml();");
  // Follows setCompsFromXml so that origXml records the selection as it stands once it has been
  // applied.
  s.push_back(obj + ".origXml = " + obj + ".compsXml;");
  if (FDisableClearAllBtnWhenControlsAreCleared) {
    s.push_back(obj + ".disableClearAllBtnWhenControlsAreCleared = true;");
    s.push_back(obj + ".refreshClearAllBtnEnabledStatus();");
    s.push_back(obj + ".setExecAfterSetValueToKeyAttrs();");
  }
  return s;
}

void TSelectionComp::RenderHtml(web::HtmlWriter& out, web::PageContext& page) const {
  // Must come before the next line, since it fills normalised_; otherwise the hidden input would
  // get the text of an earlier rendering or none.
  const std::vector<std::string> statements = InitStatements();
  FXmlVal = normalised_;
  const std::string n = HtmlName();
  out.Open("div").Attr("id", n + "div").Attr(
      "style", "width:" + std::to_string(Width) + ";z-index:" + std::to_string(ZIndex));
  out.Void("input").Attr("id", n).Attr("name", n).Attr("type", "hidden");
  out.Attr("style", "visibility:hidden;width:0;height:0;display:none");
  out.Attr("value", core::JSHTTPEncode(gateway::TKvpCommon::GetEscapeCharStr(FXmlVal)));
  out.End("div");
  // Declares the variable at script level so that the statements added to the init procedure
  // assign to it and other scripts on the page can reach it.
  page.AddScriptOnce("var SelectionsObj" + n + " = null; ");
  for (const std::string& statement : statements) page.AddToInitProc(statement);
  for (const auto& [key, file] : {std::pair{"KovSelections", "kov_selections.js"},
                                  std::pair{"KovDatePicker", "kov_date_picker.js"},
                                  std::pair{"KovDialogs", "kov_dialogs.js"},
                                  std::pair{"KovHistCombo", "kov_hist_combo.js"}})
    page.AddScriptFile(ClientScriptUrl(key, file));
  page.AddStyleSheet(ControlsStyleSheetUrl());
}

// ---------------------------------------------------------------- TSelections

TSelections::TSelections(web::Region& AParentRegion, int ALeft, int ATop, int AWidth) {
  FSelComp = &AParentRegion.Make<TSelectionComp>();
  FSelComp->SetName("Selection");
  FSelComp->Left = ALeft;
  FSelComp->Top = ATop;
  FSelComp->Width = AWidth;
  FSelComp->ZIndex = 2000;
  FSelComp->FIsAdvSel = true;
}

// Uses the component made in the parent region, so that region has to outlive this object.
TSelections::~TSelections() { FSelComp->ClearSelection(); }

void TSelections::SetTableInfo(schema::TTableInfo* ATable) {
  FSelComp->FTableInfo = ATable;
  // Kept in step with the table: a null table also empties the skill column, so no column of a
  // former table remains.
  FSklSelCol = ATable != nullptr ? gateway::GetSklSelCol(*ATable) : std::string();
}

// Replaces the list of tables on offer. Codes the gateway does not know are dropped, and without a
// session the list is empty but still set, so the client is told that a list exists.
void TSelections::SetTables(const std::vector<std::string>& ATableCodes) {
  FSelComp->FMultiTables = true;
  TSelectionsGateway g;
  std::vector<RSelTable> tables;
  for (const std::string& code : ATableCodes)
    if (schema::TTableInfo* info = g.db != nullptr ? g.db->GetTableInfo(code) : nullptr)
      tables.push_back({info->TableName(), info->TableDescription()});
  FSelComp->FTables = std::move(tables);
}

std::string TSelections::GetXML() const {
  gateway::TSearchFav fav;
  FSelComp->GetSearchFav(fav);
  // The selection is parsed and written anew instead of returning the stored text, so the result
  // has resolved apostrophes and, with false, each line marked as locked whatever FAllowEdit says.
  return GetXmlFromSearchFav(fav, false);
}

}  // namespace kov::webctl
