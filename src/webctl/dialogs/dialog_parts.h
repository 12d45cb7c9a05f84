#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/callback.h"
#include "web/control.h"

namespace kov::webctl {

// A link of a dialog (OK, Cancel): with a browser script it runs that
// script in the browser; else it posts the page with itself acting, and
// Submit runs its server handler.
class TDialogLink : public web::Control {
 public:
  TDialogLink() : web::Control("DialogLink") {}
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  void SetCssClass(std::string css) { css_ = std::move(css); }
  // The page's own script, run on a click instead of posting.
  void SetBrowserClick(std::string script) { browser_click_ = std::move(script); }
  const std::string& BrowserClick() const { return browser_click_; }
  void SetOnClick(Callback<void()> handler) { on_click_ = std::move(handler); }
  void Submit(std::string_view /*param*/) override { InvokeIfSet(on_click_); }
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;

 private:
  std::string caption_;
  std::string css_;
  std::string browser_click_;
  Callback<void()> on_click_;
};

// A multi-line text box: <textarea> posting its text.
class TDialogMemo : public web::Control {
 public:
  TDialogMemo() : web::Control("Memo") {}
  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }
  void SetCssClass(std::string css) { css_ = std::move(css); }
  void SetValue(std::string_view posted) override { text_ = std::string(posted); }
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;

 private:
  std::string text_;
  std::string css_;
};

// The table that lays out a dialog's content: cells of program-written
// HTML or of a component of the dialog, each with an optional width.
class TDialogCompGrid : public web::Component {
 public:
  TDialogCompGrid() : web::Component("DialogCompGrid") {}
  void SetSize(int rows, int columns);
  // Program-written HTML of a cell; callers encode any text in it.
  void SetCellHtml(int row, int column, std::string html);
  void SetCellComponent(int row, int column, const web::Component* component);
  void SetCellWidth(int row, int column, std::string width);
  // Whether a cell shows the component (its owner then leaves it out of
  // its own rendering).
  bool Holds(const web::Component* component) const;
  void SetCssClass(std::string css) { css_ = std::move(css); }
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;

 private:
  struct Cell {
    std::string html;
    const web::Component* component = nullptr;
    std::string width;
  };
  Cell& At(int row, int column);
  int columns_ = 0;
  std::vector<Cell> cells_;
  std::string css_;
};

}  // namespace kov::webctl
