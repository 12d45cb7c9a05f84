#pragma once

// The search selections control: the panel in which a user states what to
// look for (lines of a table field with an operator, a value and an
// importance, skill lines, date ranges). The browser's Selections object
// draws and edits it; the server renders a container, a hidden input that
// carries the selection as saved-search XML, and the script that makes and
// configures the object. The posted XML comes back through SetValue.
// Not thread-safe: a page's controls are used under their session's lock.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/control.h"
#include "web/region.h"

namespace kov::schema {
class TTableInfo;
}  // namespace kov::schema
namespace kov::gateway {
class TSearchFav;
}  // namespace kov::gateway

namespace kov::webctl {

// One offered table: its code and description.
struct RSelTable {
  std::string Name;
  std::string Descr;
};

class TSelectionComp : public web::Control {
 public:
  TSelectionComp() : web::Control("SelectionComp") {}
  ~TSelectionComp() override;

  // The posted selection, with the server's XML declaration in front.
  void SetValue(std::string_view posted) override;
  // The control raises no server event.
  void Submit(std::string_view /*param*/) override {}

  void ClearSelection() { FXmlVal.clear(); }
  // The saved search's XML, every line locked unless FAllowEdit.
  void SetSearchFav(const gateway::TSearchFav& ASearchFav);
  // Fills the saved search from the current selection, resolving fields
  // through the calling request's session.
  void GetSearchFav(gateway::TSearchFav& ASearchFav) const;
  void SetTables(const std::vector<RSelTable>& ATables) { FTables = ATables; }

  // The columns a user may select, sorted by description.
  std::string FieldsXml() const;
  // The statements of the page's initialisation procedure.
  std::vector<std::string> InitStatements() const;
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;

  // The current selection; empty when cleared. Rendering takes out the
  // posted declaration and the apostrophe placeholder.
  mutable std::string FXmlVal;
  schema::TTableInfo* FTableInfo = nullptr;
  std::string FCalcFieldFlag;
  bool FDisplayDates = false;
  bool FDisplaySkills = false;
  bool FIsRoleSel = false;
  bool FIsAdvSel = false;
  // Script expressions the browser runs after it set its top position and
  // when the user starts a search (page script, not user input).
  std::string FDoOnSetTop;
  std::string FDoOnSearch;
  const web::Region* FDDParent = nullptr;
  bool FAllowEdit = true;
  bool FPrintMode = false;
  // A script expression giving the width; empty: Width.
  std::string FJsWidth;
  bool FMultiTables = false;
  bool FIsViewTemplSel = false;
  std::string FJsGetViewTemplate;
  std::optional<std::vector<RSelTable>> FTables;
  bool FDisableClearAllBtnWhenControlsAreCleared = false;
  bool FInSearchMode = false;
  bool FAllowDateSensitiveCalcFields = false;
  int Width = 0;
  int ZIndex = 0;
  int Left = 0;
  int Top = 0;

 private:
  // Takes out the posted declaration (any case) and the apostrophe
  // placeholder before each rendering.
  void Normalise() const;
  mutable std::string normalised_;
};

// The object pages work with: makes the control in a region, forwards its
// settings and loads and returns saved searches.
class TSelections {
 public:
  TSelections(web::Region& AParentRegion, int ALeft, int ATop, int AWidth);
  virtual ~TSelections();
  TSelections(const TSelections&) = delete;
  TSelections& operator=(const TSelections&) = delete;

  TSelectionComp& Control() const { return *FSelComp; }
  // Sets the table and keeps the name of its attribute set of skills
  // (the [Skills] UpdateColID set).
  void SetTableInfo(schema::TTableInfo* ATable);
  // The tables of these codes the session's gateway knows, in order.
  void SetTables(const std::vector<std::string>& ATableCodes);
  void ClearSelection() { FSelComp->ClearSelection(); }
  void SetSelection(const gateway::TSearchFav& ASearchFav) { FSelComp->SetSearchFav(ASearchFav); }
  void GetSearchFav(gateway::TSearchFav& ASearchFav) const { FSelComp->GetSearchFav(ASearchFav); }
  // The current selection re-written with every line locked.
  std::string GetXML() const;
  // The name of the browser's object.
  std::string GetSelJsObj() const { return "SelectionsObj" + FSelComp->HtmlName(); }

  void SetAllowEdit(bool AValue) { FSelComp->FAllowEdit = AValue; }
  // Hiding the action button and forbidding edits are one switch.
  void SetActionButtonVisible(bool AValue) { FSelComp->FAllowEdit = AValue; }
  void SetIsPrintView(bool AValue) { FSelComp->FPrintMode = AValue; }
  void SetDisplayDates(bool AValue) { FSelComp->FDisplayDates = AValue; }
  void SetDisplaySkills(bool AValue) { FSelComp->FDisplaySkills = AValue; }
  void SetCalcFieldFlag(const std::string& AValue) { FSelComp->FCalcFieldFlag = AValue; }
  void SetDoOnSetTop(const std::string& AValue) { FSelComp->FDoOnSetTop = AValue; }
  void SetDoOnSearch(const std::string& AValue) { FSelComp->FDoOnSearch = AValue; }
  void SetAllowDateSensitiveCalcFields(bool AValue) { FSelComp->FAllowDateSensitiveCalcFields = AValue; }
  void SetName(const std::string& AName) { FSelComp->SetName(AName); }
  void SetFieldNames(const std::string& AName) { FSelComp->SetName(AName + "Selection"); }
  const std::string& SklSelCol() const { return FSklSelCol; }

 protected:
  TSelectionComp* FSelComp = nullptr;
  std::string FSklSelCol;
  std::string FBlobString;
};

}  // namespace kov::webctl
