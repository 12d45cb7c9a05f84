#pragma once

#include <string>
#include <utility>
#include <vector>

#include "web/component.h"

namespace kov::web {

class PageContext;

// A part of a page with its own name space in the page: components below it
// carry its name in their HTML names (Component::HtmlName). It renders as a
// block of its own (a div with its HTML name).
class Frame : public Component {
 public:
  explicit Frame(std::string stem = "Frame") : Component(std::move(stem), NameScope::kFrame) {}
  void RenderHtml(HtmlWriter& out, PageContext& page) const override { RenderBlock(out, page); }
};

// The page's root: what a request renders and posts back to. Its hooks run
// around a render (see RenderFormBody). With a template, the form's content
// is the template with its tags filled (see FillTemplate).
class Form : public Component {
 public:
  explicit Form(std::string stem = "Form") : Component(std::move(stem), NameScope::kForm) {}
  const std::string& TemplatePath() const { return template_path_; }
  void SetTemplatePath(std::string path) { template_path_ = std::move(path); }
  // Before anything is rendered: the form may still change its components.
  virtual void OnRender(PageContext& /*page*/) {}
  // After the HTML of every component is written.
  virtual void OnAfterRender(PageContext& /*page*/) {}
  // A message the browser shows in a message box when the page has loaded
  // after its next render, in the order given; each is shown once.
  void ShowMessage(std::string text) { messages_.push_back(std::move(text)); }
  std::vector<std::string> TakeMessages() { return std::exchange(messages_, {}); }

 private:
  std::string template_path_;
  std::vector<std::string> messages_;
};

}  // namespace kov::web
