#include "web/page_context.h"

#include <algorithm>
#include <utility>

#include "web/escaping.h"

namespace kov::web {
namespace {

void AddOnce(std::vector<std::string>& list, std::string_view item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.emplace_back(item);
}

}  // namespace

void PageContext::AddStyleSheet(std::string_view url) { AddOnce(style_sheets_, url); }

void PageContext::AddScriptFile(std::string_view url) { AddOnce(script_files_, url); }

void PageContext::AddScriptOnce(std::string_view text) {
  CheckScriptText(text);
  AddOnce(scripts_once_, text);
}

void PageContext::AddScriptOnce(std::string&& text) {
  CheckScriptText(text);
  if (std::find(scripts_once_.begin(), scripts_once_.end(), text) == scripts_once_.end())
    scripts_once_.push_back(std::move(text));
}

void PageContext::AddToInitProc(std::string_view statement) {
  init_.push_back(ScriptStatement(statement));
}

void PageContext::AddToInitProc(std::string&& statement) {
  init_.push_back(ScriptStatement(std::move(statement)));
}

void PageContext::AddPageSetting(std::string_view statement) {
  settings_.push_back(ScriptStatement(statement));
}

void PageContext::AddToBody(std::string_view html) { body_.emplace_back(html); }

std::string PageContext::InitBlock() const {
  std::string block(kInitBlockStart);
  for (const std::string& statement : init_) {
    block += statement;
    block += '\n';
  }
  block += kInitBlockEnd;
  return block;
}

}  // namespace kov::web
