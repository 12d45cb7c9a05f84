/*
 * Quotes text for scripts and HTML, splits lists and paths, and makes the URLs and temporary file
 * names that pages need. Most routines turn their arguments into a new string and keep nothing.
 * The URL builders also read the server settings and use built-in folders when there are none.
 * GetJSHelp and ShowMessage go further: they look up the current web session and leave a script or
 * a message with it. SplitPath hands its trimmed text to Split.
 */
#include "webctl/script_helpers/script_helpers.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "core/text/ascii_case.h"
#include "core/text/text_utils.h"
#include "core/text/web_encoding.h"
#include "server/logon/user_session.h"
#include "server/sessions/iw_application.h"
#include "server/settings/server_globals.h"
#include "server/web/temp_files.h"
#include "web/escaping.h"
#include "web/frame.h"

namespace kov::webctl {
namespace {

// Only A to Z change, so bytes of UTF-8 sequences stay as they are and the result is as long as
// text; GetRelativePath needs that for its positions.
std::string ScriptHelpersLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The settings' URL base and a folder of it; the built-in folder when the
// process has no settings (a unit test).
std::string SettingsFolderUrl(std::string server::TKovServerGlobals::*folder,
                              const char* fallback) {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  if (globals == nullptr) return fallback;
  return globals->FURLBase + (globals->*folder);
}

}  // namespace

std::string TextToJSStringLiteral(std::string_view text) { return core::JSStringEscape(text); }

std::string GetJSString(std::string_view text) { return web::JsLiteral(text); }

std::string CheckQuotedJSChar(std::string_view text) { return core::JSStringEscape(text); }

std::string CheckAllQuotesJSChar(std::string_view text) { return core::JSStringEscape(text); }

std::string GetGridString(std::string_view text) { return core::HTMLEncode(text); }

std::string GetCommaNumber(std::string_view text) {
  if (text.size() <= 3) return std::string(text);
  // Works from the last character, so that groups are counted from the right. The text 123456 is
  // turned round to ",123,456" at the end; the comma in front, which appears when the length is a
  // multiple of three, is then cut off.
  std::string reversed;
  int taken = 0;
  for (size_t i = text.size(); i-- > 0;) {
    reversed += text[i];
    if (++taken % 3 == 0) reversed += ',';
  }
  std::string out(reversed.rbegin(), reversed.rend());
  if (!out.empty() && out.front() == ',') out.erase(0, 1);
  return out;
}

std::string EncodeSpace(std::string_view text) { return core::ReplaceAll(text, " ", "_space_"); }

std::string DecodeSpace(std::string_view text) { return core::ReplaceAll(text, "_space_", " "); }

void Split(char delimiter, std::string_view text, core::TStringList& list) {
  list.Clear();
  if (text.empty()) return;
  size_t i = 0;
  while (true) {
    std::string field;
    if (i < text.size() && text[i] == '"') {
      // A quoted field: up to the closing quote, "" standing for one quote;
      // what follows the closing quote up to the delimiter belongs to it.
      ++i;
      // Delimiters inside the quotes are kept: split at a comma, "a,b"c,d gives a,bc and d.
      // Without a closing quote the loop stops at the end of the text, the search below finds no
      // delimiter, and the field is the last one.
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
    }
    const size_t end = text.find(delimiter, i);
    field.append(text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    list.Add(field);
    if (end == std::string_view::npos) return;
    i = end + 1;
    if (i == text.size()) {
      list.Add("");
      return;
    }
  }
}

void SplitPath(std::string_view path, core::TStringList& list) {
  // Without a "?" find gives npos and substr takes the whole path. The path /Files/A/?x=1 gives
  // files and a; a lone "/" is used up by the first removal, so the list stays empty.
  std::string_view rest = path.substr(0, path.find('?'));
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  Split('/', ScriptHelpersLower(rest), list);
}

bool GetRelativePath(std::string_view path, std::string_view base, std::string& relative) {
  relative.clear();
  const std::string lowerPath = ScriptHelpersLower(path);
  const size_t at = lowerPath.find(ScriptHelpersLower(base));
  if (at == std::string::npos) return false;
  // An empty base is found at position 0, so the rest is then the whole lower-cased path.
  relative = lowerPath.substr(at + base.size());
  if (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  return true;
}

std::string ImageUrl(std::string_view file) {
  return SettingsFolderUrl(&server::TKovServerGlobals::FImgPath, "/Files/static/images/") +
         std::string(file);
}

std::string GetMinImage(bool /*unused*/) { return ImageUrl("minus.gif"); }
std::string GetPlusImage(bool /*unused*/) { return ImageUrl("plus.gif"); }
std::string GetBlankImage() { return ImageUrl("blank.gif"); }

std::string GetJSHelp(std::string_view topic) {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  const std::string file = globals == nullptr ? std::string() : globals->FHelpFiles.Values(topic);
  std::string script = "openHelpFile(" + web::JsLiteral(file) + ");";
  server::TIWApplication* session = server::CurrentWebSession();
  // The script is kept only when the session's data is a TIWUserSession; otherwise the caller
  // still gets it.
  if (auto* user = session ? dynamic_cast<server::TIWUserSession*>(session->Data()) : nullptr)
    user->FJSHelp = script;
  return script;
}

void ShowMessage(std::string_view text) {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  if (globals != nullptr && !globals->FShowMessages) return;
  server::TIWApplication* session = server::CurrentWebSession();
  if (web::Form* form = session ? session->ActiveForm() : nullptr) form->ShowMessage(std::string(text));
}

TClientScriptUrls::TClientScriptUrls() : url_("/Files/static/js/") {
  if (const server::TKovServerGlobals* globals = server::ServerGlobals()) {
    url_ = globals->FURLBase;
    url_ += globals->FJsPath.empty() ? std::string_view("/Files/static/js/") : globals->FJsPath;
  }
  // Url puts the file name directly behind folder_end_, so the folder has to end in a slash.
  if (url_.empty() || url_.back() != '/') url_ += '/';
  folder_end_ = url_.size();
}

std::string_view TClientScriptUrls::Url(std::string_view key, std::string_view fallback) {
  // Cuts off the file name of the previous call but keeps the folder, which is why a view returned
  // earlier no longer holds.
  url_.resize(folder_end_);
  std::string mapped;
  if (const server::TKovServerGlobals* globals = server::ServerGlobals()) {
    const int32_t index = globals->FJSFiles.IndexOfName(key);
    if (index >= 0) mapped = globals->FJSFiles.ValueFromIndex(index);
  }
  // A key that is listed with an empty value takes the fallback, just like a key that is not
  // listed.
  url_ += mapped.empty() ? fallback : std::string_view(mapped);
  return url_;
}

std::string ClientScriptUrl(std::string_view key, std::string_view fallback) {
  return std::string(TClientScriptUrls().Url(key, fallback));
}

std::string ControlsStyleSheetUrl() {
  const server::TKovServerGlobals* globals = server::ServerGlobals();
  return (globals == nullptr ? std::string() : globals->FURLBase) + "/Files/static/css/kov_controls.css";
}

std::string MakeUniqueFilename(std::string_view extension, std::string_view folder,
                               std::string_view prefix) {
  std::string wanted(extension);
  if (!wanted.empty() && wanted.front() != '.') wanted.insert(0, ".");
  std::string dir(folder);
  if (dir.empty()) dir = std::filesystem::temp_directory_path().string();
  if (dir.back() != '/') dir += '/';
  std::string pattern = dir + std::string(prefix.substr(0, 3)) + "XXXXXX.tmp";
  // mkstemps writes the unique characters over XXXXXX in place, so it needs a writable copy ending
  // in zero. The 4 is the length of ".tmp", which it leaves alone.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemps(name.data(), 4);
  if (fd < 0)
    throw std::runtime_error("Cannot make a unique file in \"" + dir + "\": " +
                             std::strerror(errno));
  close(fd);
  std::string made(name.data());
  // Swaps ".tmp" for the wanted extension: prefix report and extension pdf may give repa1B2c3.pdf,
  // while the file on disk is repa1B2c3.tmp.
  return made.substr(0, made.size() - 4) + wanted;
}

}  // namespace kov::webctl
