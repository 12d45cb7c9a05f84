/*
 * Turns server settings, the user's identity and rights, and number formats into script statements
 * on the page. WriteSettingsToPage collects the globals, the session and its gateway, then sends
 * each value through one TSettingsWriter, which forms the statement and hands it to the page.
 * WriteRights and WriteFilterFields add the larger groups through the same writer. Statement order
 * matters: an object or array has to be declared before a later statement fills it. The remaining
 * functions add a page's own start-up code and switch on planner options.
 */
#include "webctl/settings_script/settings_script.h"

#include <set>
#include <string>

#include "core/locale/number_format.h"
#include "gateway/get_db_data.h"
#include "gateway/kvp_common.h"
#include "gateway/kvp_types.h"
#include "schema/fields/field_info.h"
#include "security/user_security.h"
#include "server/i18n/i18n_controller.h"
#include "server/logon/user_session.h"
#include "server/settings/server_globals.h"
#include "server/web/request_identity.h"
#include "web/escaping.h"
#include "web/page_context.h"
#include "webctl/planner/web_planner.h"

namespace kov::webctl {
namespace {

// One character of the formatter (a code unit of the basic plane) as UTF-8.
std::string Utf8(char16_t c) {
  std::string out;
  // The code unit's size picks one, two or three bytes. U+00A0 takes two: 0xA0 >> 6 is 2, giving
  // C2, and the low six bits give A0. U+202F takes three: E2 80 AF.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// A letter or "_", then letters, digits and "_".
bool IsIdentifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  // The ranges are plain ASCII, so the bytes of an accented letter in UTF-8 fail the test whatever
  // the locale.
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// Each call makes one complete statement and passes it on at once, so the page receives them in
// call order. Names are pasted in unquoted and must be valid assignment targets; only the value
// given to Text is turned into a literal. The page is held by reference and must outlive the
// writer.
class TSettingsWriter {
 public:
  explicit TSettingsWriter(web::PageContext& page) : page_(page) {}
  void Bool(std::string_view name, bool value) {
    Add(std::string(name) + " = " + (value ? "true" : "false") + ";");
  }
  void Int(std::string_view name, int64_t value) {
    Add(std::string(name) + " = " + std::to_string(value) + ";");
  }
  void Text(std::string_view name, std::string_view value) {
    Add(std::string(name) + " = " + web::JsLiteral(value) + ";");
  }
  // Takes a finished statement, with its own semicolon; nothing is escaped here, so callers pass
  // stored text through web::JsLiteral first.
  void Add(const std::string& statement) { page_.AddPageSetting(statement); }

 private:
  web::PageContext& page_;
};

// Fills properties of kovFnvAccess, so the caller must have declared that object: assigning to a
// property of an undeclared variable stops the script with an error. These rights travel as text,
// even the yes/no ones, and browser code has to compare the text, because in script a non-empty
// string counts as true whatever it says.
void WriteRights(TSettingsWriter& w, const security::TUserSecurity& s) {
  using security::TUserSecurity;
  const auto yn = [](bool value) { return TUserSecurity::GetYNFnvAsStr(value); };
  w.Text("kovFnvAccess.fnvBkgCheckZero", s.FuncBkgCheckZeroStr());
  w.Text("kovFnvAccess.fnvBrq", yn(s.FuncKvaBrq()));
  w.Text("kovFnvAccess.fnvBrqEdit", s.FuncCreateBrqStr());
  w.Text("kovFnvAccess.fnvAdminBrq", yn(s.FuncAdminBrq()));
  w.Text("kovFnvAccess.fnvShowBkgMoveConfirm", yn(s.FuncShowBkgMoveConfirm()));
  w.Text("kovFnvAccess.fnvGhostBkg", TUserSecurity::GetNVEAsString(s.FuncGhostBkg()));
  w.Text("kovFnvAccess.fnvBkgEdit", s.FuncScheduleEditStr());
  w.Text("kovFnvAccess.fnvTeamTemplateGroups",
         TUserSecurity::GetNVEAsString(s.FuncTeamTemplateGroups()));
  w.Text("kovFnvAccess.notebook", s.NotebookAsString());
  w.Text("kovFnvAccess.notebookAdmin", s.NotebookAdminAsString());
  w.Text("kovFnvAccess.editSelections", yn(s.FuncEditSelections()));
  w.Text("kovFnvAccess.fnvResInfoEnabled", yn(s.FuncResInfoEnabled()));
  w.Text("kovFnvAccess.fnvJobInfoEnabled", yn(s.FuncJobInfoEnabled()));
  w.Text("kovFnvAccess.delegateUserAccess", yn(s.FuncDelegation()));
  w.Text("kovFnvAccess.skillsAchievements", yn(s.FuncAllowAchievementSkills()));
  w.Text("kovFnvAccess.delegatesDeletePendingSkills", yn(s.FuncAllowDelegatesDeletePendingSkills()));
  w.Text("kovFnvAccess.fnvSkillsEdit", TUserSecurity::GetSkillEditFnvAsString(s.FuncSkillsEdit()));
  w.Text("kovFnvAccess.plannerExportToExcel", yn(s.PlannerExportToExcel()));
  // From here on the rights are globals of their own with real script booleans, which can be
  // tested directly.
  w.Bool("KovAllowTeams", s.AllowTeams());
  w.Bool("KovAllowMarketplace", s.AllowMarketplace());
  w.Bool("KovAllowAllowBulletinBoard", s.AllowBulletinBoard());
  w.Bool("KovAllowShortlisting", s.AllowShortlisting());
}

// The planner's filter fields the gateway knows, each with its description;
// a field it does not know is left out.
void WriteFilterFields(TSettingsWriter& w, const server::TKovServerGlobals& g,
                       gateway::TGetDbData* gateway) {
  // Fields are resolved through the gateway alone, so without one no array is declared either.
  if (gateway == nullptr) return;
  // Holds the arrays already declared. Fields of one table share an array, and a second "= []"
  // would throw away the entries added before it: two RES fields give one declaration of
  // KovPlnFilterFields_RES and two appends.
  std::set<std::string> declared;
  for (const server::RPlnFilterField& f : g.FPlnFilterFields) {
    schema::TFieldInfo* field = gateway->GetFieldOrFunctionFieldInfo(f.TableName, f.FieldName, false);
    // When the first look-up finds nothing, or something that is not a table field, a function
    // field of the same name is preferred. If there is none, the first result stands, which may
    // still be null.
    if (field == nullptr || field->AsTableField() == nullptr) {
      if (schema::TFieldInfo* calc = gateway->GetFunctionFieldInfo(f.TableName, f.FieldName))
        field = calc;
    }
    if (field == nullptr) continue;
    // The table code names a global array: only a plain identifier.
    const std::string array = "KovPlnFilterFields_" + f.TableName;
    // The name stands outside any literal and cannot be escaped, so a table code such as "A-B" is
    // skipped. The whole name is tested, prefix included, so a code that starts with a digit
    // passes.
    if (!IsIdentifier(array)) continue;
    if (declared.insert(array).second) w.Add("var " + array + " = [];");
    // Writing at index length appends, which keeps the entries in the order of the configured
    // list.
    w.Add(array + "[" + array + ".length] = {fieldName: " + web::JsLiteral(field->FieldName()) +
          ", fieldDescr: " + web::JsLiteral(field->GetFieldDescription()) + "};");
  }
}

}  // namespace

void WriteSettingsToPage(server::TIWUserSession* ASession, web::PageContext& APageContext) {
  if (ASession == nullptr) return;
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  if (globals == nullptr) return;
  const server::TKovServerGlobals& g = *globals;
  // Keep this object until the function ends: the gateway pointer is taken from it and is used
  // again for the number formats and the filter fields.
  server::TUserGatewayUse use = ASession->GetDbData();
  // Stays null when there is no gateway or it is of another type; the later uses allow for that,
  // and the other settings are still written.
  auto* gateway = use ? dynamic_cast<gateway::TGetDbData*>(use.gateway) : nullptr;
  TSettingsWriter w(APageContext);
  const std::string operators = gateway::TKvpCommon::GetSelectionOptionsArrayJavascriptCode();
  // The settings run before the script library loads: the containers they
  // fill are declared here (the library keeps what it finds).
  if (!operators.empty()) {
    w.Add("var KovSelectionOperatorsArr = [];");
    // This is ready-made script, so it goes through Add; Text would turn it into a quoted string.
    w.Add(operators);
  }
  w.Text("CURLBase", g.FURLBase);
  w.Bool("ZQXMode", g.FZQXMode);
  w.Bool("ShowWeekNumbers", g.FShowWeekNumbers);
  w.Bool("KovOpenWinOnDownload", g.FOpenWinOnDownload);
  w.Bool("KovPlnUseAsynch", g.FPlnUseAsynch);
  w.Bool("KovPlnForecastUseAsynch", g.FPlnForecastUseAsynch);
  w.Bool("KovPlnUseSingleId", g.FPlnUseSingleId);
  w.Bool("KovPlnUseSingleIdForecast", g.FPlnUseSingleIdForecast);
  w.Bool("KovPlnHideMarkNonWorkNonRes", g.FPlnHideMarkNonWorkNonRes);
  w.Text("KovEditionCaption", g.FEditionCaption);
  w.Int("KovResId", ASession->FResID);
  w.Int("KovOriginatorID", ASession->FOriginatorID);
  w.Text("KovResName", ASession->FResName);
  w.Text("KovXMLEncoding", g.FXMLEncoding);
  w.Bool("KovUseUTF8Encoding", g.FUseUTF8Encoding);
  w.Text("KovSkillsLabel", g.FSklName);
  w.Text("KovEmailField", g.FResEmailField);
  // Falls back to the default formatter, so the decimal and thousand symbols are written even
  // without a gateway.
  const gateway::TKvpNumberFormatterManager& numbers =
      gateway && gateway->NumberFormatterManager() ? *gateway->NumberFormatterManager()
                                                   : gateway::TGetDbData::DefaultFormatter();
  const core::TNumberFormat& floats = numbers.DefaultFloatFormatter();
  w.Int("KovDecimalPlaces", floats.GetDecimalPlaces());
  // The symbols are 16-bit code units. A plain cast to char would keep only the low byte and turn
  // U+202F into "/" (0x2F), hence the conversion.
  w.Text("KovDecimalSymbol", Utf8(floats.GetDecimalSymbol()));
  w.Text("KovThousandSeparator", Utf8(floats.GetThousandsSeparator()));
  w.Text("LocaleDateSeparator", g.FDefaultDateSeparator);
  // With no configured order the statement is left out altogether, rather than setting LocaleOrder
  // to an empty text.
  if (!g.FDefaultDateFormatOrder.empty()) w.Text("LocaleOrder", g.FDefaultDateFormatOrder);
  w.Int("KovDefaultDDSize", g.FMaxDDResults);
  w.Text("KovAllowableFileTypes", server::GetAllowedFileTypes());
  // Declared even when the session has no rights object, so that reading a property yields
  // undefined instead of raising an error.
  w.Add("var kovFnvAccess = {};");
  if (const security::TUserSecurity* rights = ASession->UserSecurity()) WriteRights(w, *rights);
  w.Bool("KovTableViewAndSearchShowCmpFields", g.FShowComponentField);
  w.Bool("KovAllowAddRoleInTeams", g.FAllowAddRoleToTeam);
  const std::pair<const char*, int32_t> hours[] = {
      {"KovPlnStartHours", g.FKovPlnStartH}, {"KovPlnStartMins", g.FKovPlnStartM},
      {"KovPlnEndHours", g.FKovPlnEndH},     {"KovPlnEndMins", g.FKovPlnEndM},
      {"KovPlnDayStartH", g.FKovPlnDayStartH}, {"KovPlnDayEndH", g.FKovPlnDayEndH}};
  // -1 marks a value that is not set and gets no statement; 0 is a real hour or minute and is
  // written.
  for (const auto& [name, value] : hours)
    if (value != -1) w.Int(name, value);
  WriteFilterFields(w, g, gateway);
  // Declared even when the list is empty, so page scripts can loop over it without a check.
  w.Add("var BkgAdditionalFields = [];");
  for (int32_t i = 0; i < g.FBkgAdditionalFields.Count(); ++i)
    w.Add("BkgAdditionalFields.push(" + web::JsLiteral(g.FBkgAdditionalFields[i]) + ");");
  w.Bool("I18nEnabled", g.FI18nEnabled);
  // The language is set only when the feature is on and the session has a locale; I18nEnabled
  // itself is written either way.
  if (g.FI18nEnabled)
    if (const server::TI18nLocale* locale = ASession->I18nLocale())
      // The dictionary is the library's: set once it has loaded.
      APageContext.AddToInitProc("dictionarySetLanguage(" + web::JsLiteral(locale->Language) + ")");
}

// Despite the name the code is not moved to the front: it takes its place in the order of the
// calls.
void AddToInitProcDoFirstCode(web::PageContext& APageContext, std::string_view ACode) {
  APageContext.AddToInitProc(ACode);
}

// The text is not wrapped in an alert call or escaped; it must already be a complete statement.
void AddToInitProcAlertCode(web::PageContext& APageContext, std::string_view AAlert) {
  APageContext.AddToInitProc(AAlert);
}

// Only ever switches these three options on, replacing a false set earlier; other planner options
// keep their values.
void SetGlobalPlannerSettings(TKovIWWebPlanner* AWebPlanner, server::TIWUserSession* /*ASession*/) {
  if (AWebPlanner == nullptr) return;
  AWebPlanner->FActBkgVisibilityEnabled = true;
  AWebPlanner->FAllowFilterMasterRec = true;
  AWebPlanner->FActColourSchemeEnabled = true;
}

}  // namespace kov::webctl
