/*
 * Holds the fixed tables of page actions and REST controllers and registers them with the web
 * module. The program first hands over handlers, controller classes and extras, which are kept in
 * one store behind a lock. RegisterKnownActions then copies that store, turns each action's
 * declaration text into validators and registers the tables' entries, followed by the extras. What
 * is set after that call reaches the module only through another registration. The callback route
 * is the exception: it is read from the store on each "/kovcallback" request, so it can be changed
 * at run time.
 */
#include "dispatch/registry/known_actions.h"

#include <map>
#include <mutex>
#include <sstream>

#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "dispatch/http/request_fields.h"
#include "dispatch/validators/slp_validators.h"
#include "server/logon/user_session.h"

namespace kov::dispatch {

namespace {

// The 96 page actions by what they serve: bookings, booking requests, the
// wall chart and planner, forecast, reports, records and look-ups, dates,
// skills and documents, spreadsheet import and export, preferences, team
// roles, session upkeep, and the four always refused.
const TKnownAction kActions[] = {
    {"/GetLoadingTime", "uWebModuleactGetLoadingTimeAction", kParams,
     "sd Q Date; ed Q Date; res Q Integer; lo Q Float; tm Q Float; fdc Q Integer; "
     "ul Q bool; bnw Q bool; bmt Q bool; sh Q Integer; sm Q Integer; eh Q Integer; "
     "em Q Integer; rfopt Q Integer; rfxml Q xml; rfdrm Q String;"},
    {"/CheckLoading", "uWebModuleactCheckLoadingAction", kParams,
     "bkgxml C xml; bkgid C Integer;"},
    {"/UpdateBooking", "uWebModuleactUpdateBookingAction", kParams,
     "bkgxml C xml M; bkgid C Integer; confirmed C intbool; action C intbool; "
     "actionprompt C intbool; allowautofit C intbool; "
     "autofitprompthandled C intbool; autofitpromptanswer C intbool;"},
    {"/GetBooking", "uWebModuleactGetBookingAction", kParams,
     "bkgid C Integer M;"},
    {"/DeleteBooking", "uWebModuleactDeleteBookingAction", kParams,
     "bkgid C Integer M; confirmed C intbool;"},
    {"/GetNewBookingFields", "uWebModuleactGetNewBookingFieldsAction", kParams,
     "resid Q Integer; sdate Q Date M; edate Q Date M;"},
    {"/GetScheduleData", "uWebModuleactGetScheduleDataAction", kParams,
     "resid C Integer M; sdate C Date M; edate C Date M;"},
    {"/RollForwardBookings", "uWebModuleactRollForwardBookingsAction", kParams,
     "cmpid C String R; xml C xml M;"},
    {"/splitBooking", "uWebModuleactSplitBookingAction", kParams,
     "bkgid C Integer; cutdate C Date; sh C Integer; sm C Integer; eh C Integer; "
     "em C Integer;"},
    {"/getBkgSaveDetails", "uWebModuleactGetBkgSaveDetailsAction", kParams,
     "bkgxml C xml M; bkgid C Integer;"},
    {"/UpdateBookings", "uWebModuleactUpdateBookingsAction", kParams,
     "prompt C Json schema prompt.json; body C Json;"},
    {"/DeleteBookings", "uWebModuleactDeleteBookingsAction", kParams,
     "prompt C Json schema prompt.json; body C Json;"},
    {"/AutoFitBkgs", "uWebModuleactAutoFitBkgsAction", kParams,
     "prompt C Json schema prompt.json; body C Json; "
     "autofitprompthandled C intbool; autofitpromptanswer C intbool;"},
    {"/approveBrq", "uWebModuleactApproveBrqAction", kBrqAdmin, ""},
    {"/rejectBrq", "uWebModuleactRejectBrqAction", kBrqAdmin, ""},
    {"/sendBrqToGhost", "uWebModuleactSendBrqToGhostAction", kBrqAdmin, ""},
    {"/resubmitBrq", "uWebModuleactResubmitBrqAction", kBrq, ""},
    {"/isBrqInGroup", "uWebModuleactIsBrqInGroupAction", kParams,
     "bkgid C Integer M;"},
    {"/requestDeletion", "uWebModuleactRequestDeletionAction", kBrq, ""},
    {"/GetWallchartSettings", "uWebModuleactGetWallchartSettingsAction", kNoParams, ""},
    {"/getPlnNamesAtPos", "uWebModuleactGetPlnNamesAtPosAction", kParams,
     "scrpos C Integer; list C String; extquery C String; maxrows C Integer; "
     "isres C intbool; isgroups C intbool; sdate C Date; edate C Date; "
     "groups C xml; scrollindex C Integer; newscrollindex C Integer; "
     "startgrouppos C Integer; nameindex C Integer; projnameindex C Integer; "
     "projlevelindex C Integer; projnamexml C xml;"},
    {"/getNonWorkingDays", "uWebModuleactGetNonWorkingDaysAction", kParams,
     "ids C xml M; sdate C Date M; edate C Date M; incweekends C intbool M; "
     "table C String M; isday C intbool M; shour C Integer; ehour C Integer;"},
    {"/getWallchartGroupData", "uWebModuleactGetWallchartGroupDataAction", kParams,
     "extfields C xml M; extbkgfields C xml M; bkgbarfields C xml M; "
     "maxres C Integer; groups C String; expxml C xml; sDate C Date; eDate C Date; "
     "scrollindex C Integer; newscrollindex C Integer; startgrouppos C Integer; "
     "nameindex C Integer; projnameindex C Integer; projlevelindex C Integer; "
     "projnamexml C xml; scrolltoid C Integer; expandscrollid C intbool; "
     "tblname C String; bkgtable C String; namesbkgtable C String; "
     "viewtype C String; isprojview C intbool; nameid C Integer; colsch C String; "
     "extquery C String; selquery C String; bkgquery C String; inctimes C Integer; "
     "list C String; sellist C String; singleid C Integer; sortorder C xml; "
     "resetsort C intbool; isforecast C intbool; forecastcols C Integer; "
     "showbkg C intbool; showghost C intbool; showbrq C intbool; "
     "showtimesheet C intbool; filtermasterrec C intbool; namesparent C String; "
     "expids C String; bkgseltables C xml; isres C Integer R; "
     "refreshlist C intbool R; cmpid C Other R; expandedgroup C Other R;"},
    {"/getGroupInfoAsXml", "uWebModuleactGetGroupInfoAsXml", kParams,
     "xml C xml M;"},
    {"/saveForecastData", "uWebModuleactSaveForecastDataAction", kParams,
     "cmpid C String R; xmlData C xml M; showbkg C intbool; showghost C intbool; "
     "showbrq C intbool; showtimesheet C intbool;"},
    {"/getAvailableTime", "uWebModuleactGetAvailableTimeAction", kParams,
     "startdate C Date M; enddate C Date; viewtype C String; resid C Integer; "
     "field C String;"},
    {"/forecastExcelExport", "uWebModuleactForecastExcelExportAction", kParams,
     "showbkg C intbool; showghost C intbool; showbrq C intbool; "
     "showtimesheet C intbool; notebookXml C xml; list C String M;"},
    {"/getForecastBkgNote", "uWebModuleactGetForecastBkgNoteAction", kParams,
     "entryind Q Integer; colind Q Integer; rowind Q Integer; notesonly Q intbool; "
     "bkgtype Q Integer;"},
    {"/EndReport", "uWebModuleactStopReportAction", kParams,
     "appid Q Integer M;"},
    {"/CheckReport", "uWebModuleactCheckReportAction", kNoParams, ""},
    {"/getRowsForReportTable", "uWebModuleactGetRowsForReportTableAction", kParams,
     "rptId C Integer M; tblId C Integer; tblRowsCount C Integer; "
     "portionSize C Integer;"},
    {"/getGroupedRowsForReportTable", "uWebModuleactGetGroupedRowsForReportTableAction", kParams,
     "rptId C Integer M; tblId C Integer; tblRowsCount C Integer; "
     "portionSize C Integer;"},
    {"/execReportColumnsManipulationCommand", "uWebModuleactExecReportColumnsManipulationCommand", kParams,
     "rptId C Integer M; colCaption C String; colPos C Integer; "
     "execCommand C Integer; colsAsXml C xml M;"},
    {"/execSortOrderChangeForReport", "uWebModuleactExecSortOrderChangeForReportAction", kParams,
     "rptId C Integer M; colCaption C String; colPrevOrder C String; "
     "colsAsXml C xml M;"},
    {"/getStructureForReport", "uWebModuleactGetStructureForReportAction", kParams,
     "rptId C Integer M;"},
    {"/reportsExcelExport", "uWebModuleactReportsExcelExportAction", kParams,
     "rptid C Integer M; template C String;"},
    {"/loadReportParamsFromReportDefinitionObjIfChanged", "uWebModuleactLoadReportParamsFromReportDefinitionObjIfChanged", kNoParams, ""},
    {"/getReportNode", "uWebModuleactGetReportNodeAction", kParams,
     "rptid C Integer M; xml C xml M;"},
    {"/getGroupedReportNode", "uWebModuleactGetGroupedReportNodeAction", kParams,
     "rptid C Integer M; xml C xml M;"},
    {"/reportResultsWindow", "uWebModuleactReportResultsWindowAction", kNoParams, ""},
    {"/reportsGetAvailableExcelTemplates", "uWebModuleactReportsGetAvailableExcelTemplatesAction", kParams,
     "rptId C Integer M;"},
    {"/reportHasChanged", "uWebModuleactReportHasChanged", kParams,
     "gridxml C xml M; visibilityxml C xml M;"},
    {"/getReportLoadingStatus", "uWebModuleactGetReportLoadingStatus", kParams,
     "reportNameID C Integer M;"},
    {"/syncReportColumns", "uWebModuleactSyncReportColumnsAction", kParams,
     "rptId C Integer; colsAsXml C xml;"},
    {"/GetIncData", "uWebModuleactGetIncDataAction", kParams,
     "table Q String; field Q String; ptr Q String; noe Q String; group Q String; "
     "sel Q String; query Q String;"},
    {"/GetJobDetails", "uWebModuleactGetJobDetailsAction", kParams,
     "jId Q Integer M; rId Q Integer R;"},
    {"/GetJobDetailsByCode", "uWebModuleactGetJobDetailsByCodeAction", kParams,
     "jCode Q Integer M;"},
    {"/MultiIncLookup", "uWebModuleactMultiIncLookupAction", kParams,
     "xmlquery C xml M; extquery C String; extquerykey C String; usefsql C intbool; "
     "useselq C intbool; fixedlist C intbool; qfield C String M; "
     "targettable C String M; targetfield C String M; drivingfields C xml M; "
     "dpenabled C intbool; isselectable C String; startdate C Date; enddate C Date; "
     "baseTable C String M; applyreslimit C intbool; allowblanks C intbool; "
     "docount C intbool; filter C Json schema criteria.json; sortfield Q String; "
     "sortOrder Q String;"},
    {"/GetCompDetails", "uWebModuleactGetCompDetailsAction", kParams,
     "tname Q String; fname Q String; ismultival Q Other;"},
    {"/GetCalcField", "uWebModuleactGetCalcFieldAction", kParams,
     "calcfield Q String; sdate Q Date; edate Q Date;"},
    {"/GetHoverTip", "uWebModuleactGetHoverTipAction", kParams,
     "hoverxml C xml; id C Integer; tbl C String;"},
    {"/GetTableComps", "uWebModuleactGetTableCompsAction", kParams,
     "table Q String; id Q Integer; isviewonly Q bool;"},
    {"/UpdateTableData", "uWebModuleactUpdateTableDataAction", kParams,
     "table C String; id C Integer; xmlval C xml;"},
    {"/getFieldValue", "uWebModuleactGetFieldValueAction", kParams,
     "id C Integer M; tbl C String M; fld C String M; usedescr C bool;"},
    {"/deleteTableRecord", "uWebModuleactDeleteTableRecordAction", kParams,
     "tbl C String; id C Integer;"},
    {"/getFieldInfo", "uWebModuleactGetFieldInfoAction", kParams,
     "tbl C String M; fld C String M;"},
    {"/getFieldInfos", "uWebModuleactGetFieldInfosAction", kParams,
     "tbl C String M; calcfieldflag C String; allowdatecalcfields C Other; "
     "allowHidden C bool; allowHistoryFields C bool;"},
    {"/GetDateFromRange", "uWebModuleactGetDateFromRangeAction", kParams,
     "drange Q Integer;"},
    {"/GetDRangeEndDate", "uWebModuleactGetDRangeEndDateAction", kParams,
     "res Q Integer; sdate Q Date; days Q Integer;"},
    {"/AJAXSklNodeClick", "uWebModuleactAJAXSkillNodeAction", kParams,
     "pointer Q String;"},
    {"/GetSklAttrAsXML", "uWebModuleactGetSklAttrAsXMLAction", kParams,
     "findquery C String; id C Integer M; incvalues C intbool; editmode C intbool; "
     "isrolesel C intbool; isindcombo C intbool; resid C Integer; roleid C Integer; "
     "cmpsbmt C String; cvtreemode C intbool;"},
    {"/GetSklCompDetails", "uWebModuleactGetSklCompDetailsAction", kParams,
     "attrid Q Integer; fieldid Q Integer;"},
    {"/GetKeyAttrSearchFields", "uWebModuleactGetKeyAttrSearchFieldsAction", kNoParams, ""},
    {"/GetSklBlobAttrs", "uWebModuleactGetSklBlobAttrsAction", kNoParams, ""},
    {"/GetSklDocLinkHtml", "uWebModuleactGetSklDocLinkHtmlAction", kParams,
     "resid Q Integer M; setid Q Integer M; attrid Q Integer M; "
     "fieldid Q Integer M;"},
    {"/GetSklDocLink", "uWebModuleactGetSklDocLinkAction", kParams,
     "resid Q Integer M; setid Q Integer M; attrid Q Integer M; "
     "fieldid Q Integer M;"},
    {"/excelImport", "uWebModuleactExcelImportAction", kBareParams,
     "lookupId Q Integer; bookingtype Q String; delbeforeimp Q Integer; "
     "msgDelAns Q String;"},
    {"/excelImportCancel", "uWebModuleactExcelImportCancelAction", kNone, ""},
    {"/excelImportPostChange", "uWebModuleactExcelImportPostChangeAction", kBareParams,
     "xml Q xml;"},
    {"/rollBackScenario", "uWebModuleactRollBackScenarioAction", kBareParams,
     "scenarioId Q Integer;"},
    {"/excelImportStatus", "uWebModuleactExcelImportStatusAction", kNoParams, ""},
    {"/ExcelExport", "uWebModuleactExcelExportAction", kParams,
     "xml C xml M;"},
    {"/AddToPref", "uWebModuleactAddToPrefAction", kParams,
     "jobid Q Integer;"},
    {"/AddResToSummary", "uWebModuleactAddResToSummaryAction", kParams,
     "id C Integer; res C Integer; notes C String;"},
    {"/UpdatePrefs", "uWebModuleactUpdatePrefsAction", kParams,
     "ind C Integer; type C String; field C String; id C Integer; val C String; "
     "add C bool; del C bool; update C bool; valid C Integer; move C bool; "
     "up C bool;"},
    {"/DeleteFavRecord", "uWebModuleactDeleteFavRecordAction", kParams,
     "id C Integer M; name C String M;"},
    {"/deleteTag", "uWebModuleactDeleteTag", kParams,
     "tagID C Integer M;"},
    {"/addTag", "uWebModuleactAddTag", kParams,
     "tagDescription C String; confirmed C Integer;"},
    {"/GetRoleOptions", "WebModuleActionGetRoleOptions", kParams,
     "roleid C Integer M;"},
    {"/GetRoleOptionsValues", "WebModuleActionGetRoleOptionsValues", kParams,
     "roleid C Integer M;"},
    {"/SaveRoleOptionValue", "WebModuleActionSaveRoleOptionValue", kParams,
     "roleid C Integer M; isnotes C Integer; json C Json; notes C String; "
     "prompt C Json schema prompt.json; body C Json R;"},
    {"/DeleteRoleOptionValue", "WebModuleActionDeleteRoleOptionValue", kParams,
     "optionvalueid C Integer M;"},
    {"/TeamRoleCreateCopy", "uWebModuleActionTeamRoleCreateCopy", kParams,
     "roleid C Integer M; teamid C Integer M;"},
    {"/GetTeamRoleTemplates", "uWebModuleActionGetTeamRoleTemplates", kParams,
     "filter Q String M;"},
    {"/GetBlankPage", "uWebModuleactGetBlankPageAction", kNoParams, ""},
    {"/PingServer", "uWebModuleactPingServerAction", kNoParams, ""},
    {"/closeSession", "uWebModuleactCloseSessionAction", kNoParams, ""},
    {"/GetTrackID", "uWebModuleactGetTrackIDAction", kNoParams, ""},
    {"/koIsBackLink", "uWebModuleactIsHistoryAction", kParams,
     "kotrackid Q Integer;"},
    {"/CheckSession", "uWebModuleactCheckSessionAction", kNoParams, ""},
    {"/kovcallback", "KovIW8AjaxCallback", kParams,
     "callback Q String M;"},
    {"/Log", "uWebModuleactLogDomAction", kParams,
     "value C String; tabname C String; type C String;"},
    {"/ViewAsHtml", "uWebModuleactViewAsHTMLAction", kAlwaysFail, ""},
    {"/JobResDetail", "uWebModuleactJobResDetailAction", kAlwaysFail, ""},
    {"/AJAXSearchFrame", "uWebModuleactAJAXSearchFrameAction", kAlwaysFail, ""},
    {"/GetImage", "uWebModuleactGetImageAction", kAlwaysFail, ""},
};

// Each path with the name of its controller class. The class itself comes from SetControllerClass,
// and a path that was given none is left out of the registration.
const TKnownController kControllers[] = {
    {"/MarketPlace", "TKovMarketPlaceController"},
    {"/MarketPlaceApply", "TKovMarketPlaceApplyController"},
    {"/Filter", "TKovFilterController"},
    {"/FilterFieldList", "TKovFilterFieldListController"},
    {"/FilterSelection", "TKovFilterSelectionController"},
    {"/BulletinBoard", "TKovBulletinBoardController"},
    {"/TeamRequest", "TKovTeamController"},
    {"/TeamRoleRequest", "TKovTeamRoleController"},
    {"/EntityLog", "TKovEntityLogController"},
    {"/TeamStatusRequest", "TKovTeamStatusController"},
    {"/Shortlist", "TKovShortlistController"},
    {"/Resource", "TKovResourceController"},
    {"/TeamRoleCriteriaRequest", "TKovTeamRoleCriteriaController"},
    {"/ActionRequest", "TActionController"},
    {"/TeamRequestFilter", "TKovTeamRequestFilterController"},
    {"/RequestList", "TKovRequestListController"},
    {"/TalentProfileSkillStructure", "TKovSkillStructureTalentProfileController"},
    {"/TalentProfileResSkills", "TKovResourceSkillsTalentProfileController"},
    {"/SearchPeopleSearchData", "TKovPeopleSearchController"},
    {"/BookingRequest", "TKovBookingRequestController"},
    {"/PersistenceSettings", "TKovPersistenceSettingsController"},
    {"/SharedNoteBook", "TKovSharedNoteBookController"},
    {"/SharedNoteBookNode", "TKovSharedNoteBookNodeController"},
    {"/MostRecentlyUsed", "TKovMostRecentlyUsedController"},
    {"/PlannerSettings", "TKovWebPlannerSettingsController"},
    {"/FieldData", "TKovFieldDataController"},
    {"/UserTimelime", "TKovTimelineController"},
    {"/UserTimelimeSettings", "TKovTimelineSettingsController"},
    {"/SkillApproval", "TKovSkillApprovalController"},
    {"/SkillHistory", "TKovSkillsHistoryController"},
};

// What the program has handed over so far. Every access holds `lock`, and nothing from outside is
// called while it is held. The two maps are keyed by the spelling of the tables, since their
// lookup is exact while the setters accept any case.
struct THandlers {
  std::mutex lock;
  std::map<std::string, TKovOnActionEvent> actions;
  std::map<std::string, TKovRestControllerClass> controllers;
  // Extras are kept in the order they were added and are not compared with the tables or with each
  // other, so a path added twice is registered twice.
  std::vector<TExtraAction> extraActions;
  std::vector<std::pair<std::string, TKovRestControllerClass>> extraControllers;
  // Unlike the other members, this is not copied at registration but read anew for each callback.
  TCallbackRoute callbackRoute;
};

// Created on first use, so a setter may run before other statics of the program are ready, and
// never destroyed, so a request still running at exit finds the lock and the maps alive.
THandlers& Handlers() {
  static THandlers* const handlers = new THandlers;
  return *handlers;
}

// The type words are matched exactly, case included: "Integer" is known, "integer" raises. Since
// the declarations are parsed during registration, a mistyped word in the table shows there and
// not at the first request.
TPrmType TypeOf(const std::string& name) {
  static const std::pair<const char*, TPrmType> types[] = {
      {"String", ptString}, {"Date", ptDate},   {"Integer", ptInteger}, {"Float", ptFloat},
      {"intbool", ptintbool}, {"bool", ptbool}, {"xml", ptxml},         {"Json", ptJson},
      {"file", ptfile},     {"Other", ptOther}};
  for (const auto& [text, type] : types)
    if (name == text) return type;
  throw Exception("Unknown parameter type: " + name);
}

// Matches in any case, so "/getbooking" finds "/GetBooking". The result points into the constant
// table and stays valid for the whole run; null means that no such action exists.
const TKnownAction* FindAction(const std::string& path) {
  for (const TKnownAction& a : kActions)
    if (core::SameText(a.path, path)) return &a;
  return nullptr;
}

// The handler of "/kovcallback".
void KovIW8AjaxCallback(const server::TIWApplicationPtr& AApplication, IKovHttpRequest& ARequest,
                        IKovHttpResponse& AResponse, bool&) {
  // The route is copied under the lock and called after its release. A route that itself calls
  // SetCallbackRoute would otherwise block on the lock its own thread holds, and a slow one would
  // hold up all other callbacks.
  TCallbackRoute route;
  {
    std::lock_guard<std::mutex> guard(Handlers().lock);
    route = Handlers().callbackRoute;
  }
  // The callback is passed on only when a route is set and the application carries a user session.
  // In the other cases it is dropped without an error, and the browser gets the same empty reply.
  if (route && AApplication && dynamic_cast<server::TIWUserSession*>(AApplication->Data())) {
    route(AApplication, FieldValue(ARequest.GetQueryFields(), "callback"));
  }
  // The browser's call-back reads nothing back: an empty reply, typed.
  AResponse.SetContentType(kEmptyReplyContentType);
  AResponse.WriteString("");
}

}  // namespace

// The table is copied into a vector on the first call, and later calls return that same vector, so
// references to its elements stay valid. RegisterKnownActions walks the table itself, not this
// copy.
const std::vector<TKnownAction>& KnownActions() {
  static const std::vector<TKnownAction> list(std::begin(kActions), std::end(kActions));
  return list;
}

// Lists every controller of the table, also those without a class, which RegisterKnownActions
// skips. Like the action list it is built once, on the first call.
const std::vector<TKnownController>& KnownControllers() {
  static const std::vector<TKnownController> list(std::begin(kControllers), std::end(kControllers));
  return list;
}

// Reads the declaration text of the action table: entries ended by ";", each a name, a place (Q or
// C), a type, then optional marks. "bkgid C Integer M;" gives a mandatory content integer with the
// default "-1"; "prompt C Json schema prompt.json;" gives an optional content JSON value held to
// that schema. Malformed text raises, and no partial list is returned.
std::vector<RParameter> ParseParamDeclarations(const std::string& text) {
  std::vector<RParameter> params;
  std::stringstream all(text);
  std::string one;
  while (std::getline(all, one, ';')) {
    std::stringstream words(one);
    std::string name, place, type, word;
    // A piece with no word in it is skipped, so an empty text gives no parameters and blanks after
    // the last ";" do no harm.
    if (!(words >> name)) continue;
    // The place is Q or C and nothing else, so a parameter that may come from either place cannot
    // be declared in this text. The type word is only read here; TypeOf judges it below.
    if (!(words >> place >> type) || (place != "Q" && place != "C"))
      throw Exception("Malformed parameter declaration: " + one);
    TPrmRequired required = prOptional;
    std::string schema;
    // The marks may come in any order. M and R set the same field, so the later of the two wins,
    // and an entry with neither stays optional.
    while (words >> word) {
      if (word == "M") required = prMandatory;
      else if (word == "R") required = prRedundant;
      else if (word == "schema" && (words >> schema)) continue;
      else throw Exception("Malformed parameter declaration: " + one);
    }
    // The empty default makes PRM fill in the one of the type, since the text has no way to give a
    // default.
    params.push_back(
        PRM(name, place == "Q" ? ppQuery : ppContent, TypeOf(type), required, "", schema));
  }
  return params;
}

// Builds new validator objects on each call, so no two actions share one through this function.
// The declaration text is read only for the two kinds with parameters; for the others it is
// ignored.
AIRunnableQueries DeclaredValidators(const TKnownAction& action) {
  switch (action.validators) {
    case kParams:
      return {GetParamsValidator(ParseParamDeclarations(action.params))};
    // The same parameter check as above, but without the soft-coded logic wrapper that
    // GetParamsValidator adds. The spreadsheet import actions and "/rollBackScenario" use it.
    case kBareParams:
      return {std::make_shared<TParamsValidator>(ParseParamDeclarations(action.params))};
    case kNoParams:
      return {GetNoParamsValidator()};
    // Actions of this kind, such as "/GetImage", keep their place in the table and are registered
    // like the others, so their paths stay known to the module.
    case kAlwaysFail:
      return {std::make_shared<TAlwaysFailWebRequestValidator>()};
    case kBrq:
      return {DoBRQActionsValidator()};
    // The list starts with the validator that kBrq uses alone and adds a second one. This is what
    // sets approving, rejecting and sending to ghost apart from resubmitting and requesting
    // deletion.
    case kBrqAdmin:
      return {DoBRQActionsValidator(), std::make_shared<TAdministerBRQs>()};
    // An empty list: "/excelImportCancel" is registered with no validator of its own.
    case kNone:
      return {};
  }
  return {};
}

// Call this before RegisterKnownActions, which copies the handlers. A path that is not in the
// table raises, so a misspelt one is noticed at once; an action outside the table goes through
// AddExtraAction.
void SetActionHandler(const std::string& path, TKovOnActionEvent handler) {
  const TKnownAction* action = FindAction(path);
  if (action == nullptr) throw Exception("Unknown page action: " + path);
  std::lock_guard<std::mutex> guard(Handlers().lock);
  // Stored under the table's spelling, not the caller's: a handler set for "/getbooking" is kept
  // as "/GetBooking", where the exact lookup at registration finds it. Setting the same action
  // again replaces the earlier handler.
  Handlers().actions[action->path] = std::move(handler);
}

// The counterpart of SetActionHandler for the controller table, with the same rules: any case
// matches, an unknown path raises, and the call must come before the registration.
void SetControllerClass(const std::string& path, TKovRestControllerClass cls) {
  for (const TKnownController& c : kControllers)
    if (core::SameText(c.path, path)) {
      std::lock_guard<std::mutex> guard(Handlers().lock);
      // The key is again the path as the table spells it, because RegisterKnownActions looks it up
      // by exact match.
      Handlers().controllers[c.path] = std::move(cls);
      return;
    }
  throw Exception("Unknown REST controller: " + path);
}

// For actions outside the table. The path is not checked, and the validators are those the caller
// puts into the action, as there is no declaration text to build them from.
void AddExtraAction(TExtraAction action) {
  std::lock_guard<std::mutex> guard(Handlers().lock);
  Handlers().extraActions.push_back(std::move(action));
}

// For controllers outside the table; unlike SetControllerClass it accepts any path and never
// replaces an earlier entry.
void AddExtraController(const std::string& path, TKovRestControllerClass cls) {
  std::lock_guard<std::mutex> guard(Handlers().lock);
  Handlers().extraControllers.emplace_back(path, std::move(cls));
}

// Takes effect with the next callback. An empty route turns forwarding off. A callback already
// under way goes on with the route it copied, so whatever the old route refers to must outlive
// such a call.
void SetCallbackRoute(TCallbackRoute route) {
  std::lock_guard<std::mutex> guard(Handlers().lock);
  Handlers().callbackRoute = std::move(route);
}

// Joins the tables with what the program handed over. Table actions come first, then table
// controllers, extra actions and extra controllers. An exception from a malformed declaration
// leaves the module with only the entries registered up to that point.
void RegisterKnownActions(TKovWebModule& AModule) {
  // Done before any validator is built, since DeclaredValidators below creates those with
  // soft-coded logic.
  RegisterLogicValidatorClass();
  THandlers& h = Handlers();
  std::map<std::string, TKovOnActionEvent> handlers;
  std::map<std::string, TKovRestControllerClass> controllers;
  std::vector<TExtraAction> extraActions;
  std::vector<std::pair<std::string, TKovRestControllerClass>> extraControllers;
  {
    // The store is copied under the lock and the module is called without it, so registering
    // cannot deadlock with code that calls one of the setters. Changes made meanwhile are not seen
    // by this run.
    std::lock_guard<std::mutex> guard(h.lock);
    handlers = h.actions;
    controllers = h.controllers;
    extraActions = h.extraActions;
    extraControllers = h.extraControllers;
  }
  // emplace leaves an existing entry alone, so a handler the program set for "/kovcallback" takes
  // precedence over this built-in one. The key must equal the table's spelling to be found below.
  handlers.emplace("/kovcallback", KovIW8AjaxCallback);
  for (const TKnownAction& action : kActions) {
    const auto it = handlers.find(action.path);
    // An action without a handler is still registered, with an empty event, so its path and
    // validators are in the module even though nothing is there to run.
    AModule.RegisterAction(action.path, it == handlers.end() ? TKovOnActionEvent() : it->second,
                           DeclaredValidators(action), "/KVPAJAX");
  }
  for (const TKnownController& c : kControllers) {
    const auto it = controllers.find(c.path);
    // Here the rule differs from the actions: a controller without a class is not registered at
    // all.
    if (it != controllers.end()) AModule.RegisterController(c.path, it->second, "/KVPAJAX");
  }
  // These loops work on the local copies, so the store keeps the extras and a second call for
  // another module registers them again.
  for (TExtraAction& extra : extraActions)
    AModule.RegisterAction(extra.path, extra.handler, extra.validators, "/KVPAJAX");
  for (auto& [path, cls] : extraControllers) AModule.RegisterController(path, cls, "/KVPAJAX");
}

}  // namespace kov::dispatch
