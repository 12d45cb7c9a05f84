#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/time/date_time.h"
#include "webctl/combos/placed_control.h"

namespace kov::server {
struct TKovPlnViewTemplate;
}  // namespace kov::server

namespace kov::webctl {

// An extra column shown beside the planner's names.
struct RKovNameCol {
  std::string FieldName;
  std::string FieldDescr;
  int32_t FieldWidth = 0;
};

// The conditions of the rows and bookings a planner shows. They are the
// calling page's own SQL texts (in the generator's macro form), handed to
// the browser object, which sends them back with its data requests.
class TKovIWWebPlannerSelection {
 public:
  void Clear();

  std::string FNameSqlSel;
  std::string FExtNameSqlSel;
  std::string FBkgSqlSel;
  std::vector<std::string> FBkgSelTables;
};

class TKovIWWebPlanner;
using TKovNameClick = std::function<void(TKovIWWebPlanner& sender, int32_t id, const std::string& name)>;
using TKovProjNameClick = TKovNameClick;
using TKovRecordNavigate = std::function<void(TKovIWWebPlanner& sender, const std::string& json)>;

// The server half of the wall chart: a hidden input carrying the browser
// object's state between requests, the statements that create and set up
// the browser object (KovWebPlanner) when the page loads, the posted state
// read back, and the clicks the browser submits turned into events. Pages
// set the fields directly. The one-shot requests (reset sort, filter,
// single row, start date, refresh, notebooks, view settings, scroll
// target) are sent by the next render only, which clears them. Not
// thread-safe (the page's session lock).
class TKovIWWebPlanner : public TPlacedControl {
 public:
  // Today to two calendar months later (clamped to the later month's last
  // day), the job view.
  TKovIWWebPlanner();

  void SetStartDate(core::TDateTime date);
  void SetProjView(bool projView) { FIsProjView = projView; }
  void SetSingleId(int32_t id);
  void SetScrollToId(int32_t id) { FScrollToId = id; }
  void SetFilterField(const std::string& field);
  void SetFilterIdValue(int32_t id);
  void SetFilterValue(const std::string& value);
  void SetNotebook(const std::string& json);
  void SetDefaultNotebook(const std::string& json);
  // The template's view XML, base table and forecast flag; applying its
  // view on the next render when asked. Drops a pending notebook and the
  // posted state's mark, so the next render sends the template's view.
  void SetViewTemplate(const server::TKovPlnViewTemplate& ATemplate, bool AApplyViewXml);
  void ResetSort() { FResetSort = true; }
  void RefreshList() { FRefreshList = true; }
  void AddNameCol(const std::string& fieldName, const std::string& fieldDescr, int32_t fieldWidth);
  void AddNameColObj(const RKovNameCol& nameCol) { FNameCols.push_back(nameCol); }
  void ClearNameCols() { FNameCols.clear(); }

  // "KovWebPlanner" + the HTML name + "Obj".
  std::string GetPlannerJSObjectName() const { return "KovWebPlanner" + HtmlName() + "Obj"; }

  // The posted state must decode as the browser encoded it; a text that
  // does not is refused before anything of the page changes.
  bool Accepts(std::string_view posted) const override;
  // The browser's state XML: the start date (today when missing or not
  // three parts), the view and the three show flags. A state that does not
  // parse, or whose date is no date, is logged and changes nothing but
  // FXmlVals.
  void SetValue(std::string_view posted) override;
  // The click XML the browser submits: "nameclick" and "projnameclick" with
  // an id of 0 or more raise their events; "navigatetoteam" hands the
  // request's JSON on. Anything else is ignored.
  void Submit(std::string_view param) override;
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;

  core::TDateTime FStartDate = 0;
  int32_t FDateRangeLimit = 0;
  core::TDateTime FEndDate = 0;
  bool FUseFullWinHeight = false;
  bool FUseFullWinWidth = false;
  std::vector<RKovNameCol> FNameCols;
  std::string FXmlVals;
  // Program-written script expressions and function names, put into the
  // statements as they are.
  std::string FJSParent;
  std::string FExcelImportDlgJsInstanceName;
  std::string FOnSetBookings;
  std::string FOnResetTemplateClick;
  std::string FOnJsRotateView;
  TKovIWWebPlannerSelection FSqlSelection;
  TKovNameClick FOnNameClick;
  TKovRecordNavigate FOnTeamNavigate;
  TKovProjNameClick FOnProjNameClick;
  std::string FBaseTableName;
  bool FReadOnly = false;
  bool FAllowEditMasterRec = false;
  std::string FListName;
  int32_t FSingleId = -1;
  std::string FSingleName;
  std::string FFilterField;
  int32_t FFilterIdValue = 0;
  std::string FFilterValue;
  bool FAutoAdjustHeight = false;
  std::vector<std::string> FExtBkgFields;
  bool FIsProjView = true;
  bool FAllowSortNames = false;
  bool FAllowNonSort = false;
  bool FShowBkg = true;
  bool FShowBrq = false;
  bool FShowGhost = false;
  std::string FViewTemplateXml;
  bool FValueIsSet = false;
  bool FAllowRotateView = false;
  bool FAutoPersistState = false;
  bool FAllowSaveState = false;
  std::string FUniqueCookiesKey;
  bool FAllowExcelImport = false;
  bool FAllowFilterMasterRec = true;
  bool FIsForecastMode = false;
  bool FIsPrintMode = false;
  bool FActColourSchemeEnabled = true;
  bool FActBkgVisibilityEnabled = true;
  bool FUseTblFilterInPlanner = false;
  bool FAlwaysRefreshIdList = false;
  std::string FSelectedSelectionCode;
  std::string FNotebookJson;
  std::string FDefaultNotebookJson;

  // The one-shot requests: a render sends each once and clears it.
  mutable bool FStartDateChanged = false;
  mutable bool FSingleIdChanged = false;
  mutable int32_t FScrollToId = -1;
  mutable bool FFilterValuesChanged = false;
  mutable bool FRefreshList = false;
  mutable bool FApplyViewXml = false;
  mutable bool FResetSort = false;
  mutable bool FRenderNotebookChange = false;
  mutable bool FRenderDefaultNotebookChange = false;

 private:
  // n and o: the HTML name and the browser object's name.
  void AddInitStatements(web::PageContext& page, const std::string& n, const std::string& o) const;
  void AddNotebookStatements(web::PageContext& page, const std::string& o) const;
};

}  // namespace kov::webctl
