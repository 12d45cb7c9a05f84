#pragma once

#include <string>
#include <string_view>

// Shared pieces of the INI files: trimming and name comparison as INI files
// do them, reading and writing their text in the encoding the file had, and
// finding configured file names on a case-sensitive file system.
namespace kov::core {

class TStringList;

// Removes blanks and control characters (code 0 to 32) at both ends.
std::string IniTrim(std::string_view s);
// Equal ignoring the case of ASCII letters, as section and key names compare.
bool IniSameText(std::string_view a, std::string_view b);

// The encoding a text file was read in: a UTF-8 or UTF-16 byte-order mark
// selects that; otherwise the process's ANSI code page.
enum class TIniEncoding { ansi, utf8Bom, utf16le, utf16be };

// Replaces lines with the file's lines (split at CR, LF or CR LF) and tells
// the encoding. False, with lines untouched, when the file does not exist;
// EFOpenError when it exists but cannot be read.
bool ReadIniTextFile(const std::string& fileName, TStringList& lines, TIniEncoding& encoding);
// Writes every line followed by CR LF in the encoding (with its byte-order
// mark). EFCreateError when the file cannot be written.
void WriteIniTextFile(const std::string& fileName, const TStringList& lines, TIniEncoding encoding);

// A path from configuration: "\" separators become "/".
std::string NormaliseConfigPath(std::string_view path);
// The path itself when it exists; otherwise the one existing path that
// matches it component by component ignoring letter case (the first in
// directory order when several do); otherwise the path unchanged.
std::string FindFileNoCase(const std::string& path);

}  // namespace kov::core
