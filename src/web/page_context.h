#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kov::web {

// What one render of a page collects besides its components' HTML: the
// title, style sheets, and scripts in five places:
//  1. script files, each once, in the order first asked for;
//  2. one-time texts, each distinct text once (a control type's functions);
//  3. init statements, joined into one block that runs on load;
//  4. the page settings script (global statements the scripts read);
//  5. body appends (HTML after the form, such as dialogs' markup).
// A script not written through here does not reach the page. Every script
// text is program-written; user text goes into it through JsLiteral.
// Not thread-safe: one render at a time.
class PageContext {
 public:
  void SetTitle(std::string title) { title_ = std::move(title); }
  const std::string& Title() const { return title_; }

  void AddStyleSheet(std::string_view url);
  void AddScriptFile(std::string_view url);
  // A text or statement the caller built is taken without a copy.
  void AddScriptOnce(std::string_view text);
  void AddScriptOnce(const char* text) { AddScriptOnce(std::string_view(text)); }
  void AddScriptOnce(std::string&& text);
  void AddToInitProc(std::string_view statement);
  void AddPageSetting(std::string_view statement);
  void AddToBody(std::string_view html);

  const std::vector<std::string>& StyleSheets() const { return style_sheets_; }
  const std::vector<std::string>& ScriptFiles() const { return script_files_; }
  const std::vector<std::string>& ScriptsOnce() const { return scripts_once_; }
  // The init statements, in order (made on asking: the page keeps them as
  // InitLines).
  std::vector<std::string> InitStatements() const;
  // The init statements as the init block holds them: each followed by a
  // line break.
  const std::string& InitLines() const { return init_lines_; }
  const std::vector<std::string>& PageSettings() const { return settings_; }
  const std::vector<std::string>& BodyAppends() const { return body_; }

  // The init statements as one script that runs them, in order, once the
  // page has loaded: the start, each statement and a line break, the end.
  std::string InitBlock() const;
  static constexpr std::string_view kInitBlockStart = "window.addEventListener('load', function () {\n";
  static constexpr std::string_view kInitBlockEnd = "});\n";

 private:
  std::string title_;
  std::vector<std::string> style_sheets_;
  std::vector<std::string> script_files_;
  std::vector<std::string> scripts_once_;
  // A page sends dozens of init statements on every render: they are kept
  // as written out, in one buffer, with where each ends (before its line
  // break).
  std::string init_lines_;
  std::vector<size_t> init_ends_;
  std::vector<std::string> settings_;
  std::vector<std::string> body_;
};

}  // namespace kov::web
