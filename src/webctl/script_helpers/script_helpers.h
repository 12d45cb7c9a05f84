#pragma once

#include <string>
#include <string_view>

#include "core/text/string_list.h"
#include "core/xml/xml_dates.h"

// The free text routines the portal's pages and controls share: quoting of
// text for page scripts and HTML, a thousands-separator formatter, the
// blank placeholder of URL parameters, splitting of lists and URL paths, the
// tree images, the help script, unique file names, and the URL of a script
// file of the client library. Stateless; the settings are only read.
namespace kov::webctl {

// Every script quoting routine below is the page layer's one literal
// escaper (backslash, both quotes, control characters, U+2028/9 and < > &
// as escapes), so text in a script can neither end its literal nor its
// script element, whichever quote the script put around it.

// The text escaped for a single- or double-quoted literal, without quotes.
std::string TextToJSStringLiteral(std::string_view text);
// The text as a single-quoted script literal, quotes included.
std::string GetJSString(std::string_view text);
// The text escaped for a double-quoted literal, without quotes.
std::string CheckQuotedJSChar(std::string_view text);
// The text escaped for a literal of either quote, without quotes.
std::string CheckAllQuotesJSChar(std::string_view text);
// The text HTML-encoded for a grid cell (the core's HTMLEncode).
std::string GetGridString(std::string_view text);

// "," inserted after every third character from the right: 1234567 gives
// 1,234,567. Every character counts as a digit.
std::string GetCommaNumber(std::string_view text);
// Blanks as "_space_", and back, around the URL encoding of a parameter.
std::string EncodeSpace(std::string_view text);
std::string DecodeSpace(std::string_view text);

// The date of a text of day, month and year separated by "/"; 0 when it
// does not have exactly three parts. Raises EConvertError for a part that
// is not a whole number or a date that does not exist.
inline core::TDateTime GetDateFromStr(std::string_view text) { return core::GetDateFromXmlString(text); }

// Fills list with the fields of text between delimiters: only the delimiter
// separates, empty fields stay (also after a trailing delimiter), an empty
// text gives none, and a field that begins with a double quote runs to its
// closing quote (two double quotes inside stand for one).
void Split(char delimiter, std::string_view text, core::TStringList& list);
// The path up to "?", one leading and one trailing "/" removed,
// lower-cased, split at "/".
void SplitPath(std::string_view path, core::TStringList& list);
// False (relative empty) when base does not occur in path; else true and
// the lower-cased rest after its first occurrence, one leading "/" removed.
bool GetRelativePath(std::string_view path, std::string_view base, std::string& relative);

// The URLs of the tree images below the settings' URL base and image folder.
std::string GetMinImage(bool unused = false);
std::string GetPlusImage(bool unused = false);
std::string GetBlankImage();
// The URL below the settings' URL base and image folder of an image file.
std::string ImageUrl(std::string_view file);
// The statement that opens the help file of a topic ([Help] of the help
// settings; an empty file name when the topic has none), also kept as the
// help of the calling request's user session (FJSHelp).
std::string GetJSHelp(std::string_view topic);

// Shows text in a message box on the calling request's session's active
// page when it is next rendered; nothing when [Global] ShowMessages is off
// or the session has no active page.
void ShowMessage(std::string_view text);

// The URL of the client library's script file of an [extfiles] key: the
// settings' URL base and script folder, then the file the key maps to, or
// `fallback` (our own file of that key) when the settings map it to none.
std::string ClientScriptUrl(std::string_view key, std::string_view fallback);

// ClientScriptUrl for a control that asks for many files on every render:
// the URL base and script folder are read from the settings once, when it
// is made, and each URL is written into one buffer. Made for one render
// (settings read now are not read again).
class TClientScriptUrls {
 public:
  TClientScriptUrls();
  // ClientScriptUrl(key, fallback); the text is valid until the next call.
  std::string_view Url(std::string_view key, std::string_view fallback);

 private:
  std::string url_;
  // Where the folder ends in url_ (the file name follows).
  size_t folder_end_ = 0;
};

// The style sheet of the portal's own controls (dialogs, tabs, action bar,
// grid), below the settings' URL base.
std::string ControlsStyleSheetUrl();

// A new file name in folder (the temporary folder when empty) made of at
// most three characters of prefix, a unique number and extension (a "." put
// in front when missing). An empty file of that name with the extension
// ".tmp" is left in the folder to reserve the number. Raises
// std::runtime_error when no file can be made there.
std::string MakeUniqueFilename(std::string_view extension, std::string_view folder,
                               std::string_view prefix);

}  // namespace kov::webctl
