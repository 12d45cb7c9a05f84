#include "web/page_context.h"

#include <algorithm>
#include <utility>

#include "web/escaping.h"

namespace kov::web {
namespace {

// A page's lists grow from this many entries rather than from one: a
// control such as the planner sends dozens of statements and script files
// on every render, and each doubling would move them all again.
constexpr size_t kFirstCapacity = 16;
// And the init statements' buffer from this many bytes (a statement is
// some 30 to 60).
constexpr size_t kFirstInitBytes = 2048;

void AppendEntry(std::vector<std::string>& list, std::string&& item) {
  if (list.capacity() == 0) list.reserve(kFirstCapacity);
  list.push_back(std::move(item));
}

void AddOnce(std::vector<std::string>& list, std::string_view item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) AppendEntry(list, std::string(item));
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
    AppendEntry(scripts_once_, std::move(text));
}

void PageContext::AddToInitProc(std::string_view statement) {
  if (init_lines_.capacity() < kFirstInitBytes) {
    init_lines_.reserve(kFirstInitBytes);
    init_ends_.reserve(kFirstInitBytes / 32);
  }
  AppendScriptStatement(init_lines_, statement);
  init_ends_.push_back(init_lines_.size());
  init_lines_ += '\n';
}

std::vector<std::string> PageContext::InitStatements() const {
  std::vector<std::string> statements;
  statements.reserve(init_ends_.size());
  size_t start = 0;
  for (const size_t end : init_ends_) {
    statements.emplace_back(init_lines_, start, end - start);
    start = end + 1;
  }
  return statements;
}

void PageContext::AddPageSetting(std::string_view statement) {
  AppendEntry(settings_, ScriptStatement(statement));
}

void PageContext::AddToBody(std::string_view html) { AppendEntry(body_, std::string(html)); }

std::string PageContext::InitBlock() const {
  std::string block;
  block.reserve(kInitBlockStart.size() + init_lines_.size() + kInitBlockEnd.size());
  block.append(kInitBlockStart).append(init_lines_).append(kInitBlockEnd);
  return block;
}

}  // namespace kov::web
