#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/callback.h"
#include "web/control.h"

namespace kov::webctl {

// One named action of an action bar: its name is its caption and the value
// posted when it is chosen.
struct TKovActionBarAction {
  std::string FName;
  // The action's element in the page: the bar's HTML name when the action
  // was added, "act" and the action's index.
  std::string FJSObjectName;
  bool FVisible = true;
  bool FEnabled = true;
  // Asked before the action runs; empty for none.
  std::string FConfirmation;
  std::string FCSSClass = "buttonLink";
  // Script run instead of posting the page; the page's own script text.
  std::string FJSAction;
};

// A row of text links, drawn by the browser's ActionBar object: a chosen
// action runs its script or posts the page with the bar acting and the
// action's name as the parameter (Submit), with the bar's hidden input as
// its value (SetValue).
class TKovActionBar : public web::Control {
 public:
  TKovActionBar() : web::Control("KovActionBar") {}

  void AddAction(std::string name, std::string confirmation, bool visible, std::string cssClass,
                 bool enabled);
  void AddAction(std::unique_ptr<TKovActionBarAction> action);
  void SetActionVisible(std::string_view name, bool visible);
  void SetActionEnabled(std::string_view name, bool enabled);
  void SetJSEvent(std::string_view name, std::string script);
  void HideAllActions();
  void DisableAllActions();
  std::string GetJSObjectNameByAction(std::string_view name) const;
  std::string GetJSObjectNumByAction(std::string_view name) const;
  const std::vector<std::unique_ptr<TKovActionBarAction>>& Actions() const { return actions_; }

  const std::string& FSelectedAction() const { return selected_; }
  const std::string& FSubmData() const { return subm_data_; }
  void Submit(std::string_view param) override;
  void SetValue(std::string_view posted) override { subm_data_ = std::string(posted); }

  bool FRightAlign = false;
  bool FInTemplate = false;
  int Left = 0;
  int Top = 0;
  int Width = 0;
  Callback<void(TKovActionBar&)> FOnAction;

  std::string RenderStyle() const;
  // The statements that make the browser's objects, in order.
  std::vector<std::string> InitStatements() const;
  void RenderHtml(web::HtmlWriter& out, web::PageContext& page) const override;

 private:
  std::vector<std::unique_ptr<TKovActionBarAction>> actions_;
  std::string selected_;
  std::string subm_data_;
};

}  // namespace kov::webctl
