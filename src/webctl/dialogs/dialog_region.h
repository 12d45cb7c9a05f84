#pragma once

#include <map>
#include <string>
#include <string_view>

#include "web/controls/text_controls.h"
#include "web/region.h"
#include "webctl/dialogs/dialog_parts.h"

namespace kov::webctl {

// Where a part of a dialog stands inside it, in pixels.
struct TDialogBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int ZIndex = 0;
};

// A dialog box drawn inside the page: a header bar with the title that
// drags the box, border frames, a content grid, an OK and a Cancel link and
// two hidden inputs carrying the box's position. The browser shows, hides
// and drags it (the dialog scripts); the server decides at each rendering
// whether it shows when the page loads.
class TDialogRegion : public web::Region {
 public:
  TDialogRegion();

  void ShowDialog() { FJSVisible = true; }
  void HideDialog() { FJSVisible = false; }
  bool JSVisible() const { return FJSVisible; }
  void SetModalDialog(bool modal) { FIsModal = modal; }
  void SetHeader(std::string header) { FHeader = std::move(header); }
  const std::string& Header() const { return FHeader; }
  void SetHelpFile(std::string file) { FHelpFile = std::move(file); }
  void SetOnLoadPosition(int left, int top);
  // The positions posted back; 0 when a text is not a whole number.
  int GetLeftPos() const;
  int GetTopPos() const;
  TDialogLink& GetOKButton() { return *FOKButton; }
  TDialogLink& GetCancelButton() { return *FCancelButton; }
  TDialogCompGrid& CompGrid() { return *FCompGrid; }
  // Renames the parts to prefix + their standard names, so that two
  // dialogs can share a page.
  virtual void SetFieldNames(const std::string& prefix);
  // The server click of the links until the page binds its own: posting
  // the page is all it does.
  void DummyClick() {}

  TDialogBounds& Bounds() { return bounds_; }
  const TDialogBounds& Bounds() const { return bounds_; }
  // Places a part of the dialog (a child) inside the box.
  void Place(const web::Component& part, TDialogBounds bounds);
  const TDialogBounds* PlaceOf(const web::Component& part) const;

  std::string RenderStyle() const;
  // The box's markup: header bar, frames and content background.
  std::string BoxMarkup() const;
  // The start-up statement: position, modality, help, visibility.
  std::string StartupScript() const;
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;

  int FInnerHeight = 400;
  int FButtonHeight = 13;

 protected:
  // What a dialog adds to the page before the box renders.
  virtual void RenderDialogScripts(web::PageContext& /*page*/) const {}
  void RenameChild(web::Component& child, const std::string& name);

  TDialogLink* FOKButton = nullptr;
  TDialogLink* FCancelButton = nullptr;
  web::HiddenField* FHiddenPosLeft = nullptr;
  web::HiddenField* FHiddenPosTop = nullptr;
  TDialogCompGrid* FCompGrid = nullptr;
  std::string FHeader;
  bool FJSVisible = false;
  bool FIsModal = false;
  std::string FHelpFile;

 private:
  TDialogBounds bounds_{300, 60, 350, 400, 6000};
  std::map<const web::Component*, TDialogBounds> places_;
  // The box markup's place among the parts (the first part).
  std::string script_text_name_ = "DefaultScriptText";
};

}  // namespace kov::webctl
