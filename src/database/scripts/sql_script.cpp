/*
 * Reads a script's header comment into a details object with its parameters, and supplies the
 * steps that turn the script's remaining lines into SQL. The header is parsed by a small state
 * machine that sets properties by name through the published property tables, so those tables
 * decide what a header can say. A placeholder's name gives the parameter's index, and that same
 * index picks the caller's value, so the header's order and the order of the values must agree.
 * The line steps work on one line at a time and keep no state between calls. Most searches run on
 * UTF-16 text and skip single-quoted parts.
 */
#include "database/scripts/sql_script.h"

#include <cctype>
#include <filesystem>
#include <string_view>

#include "core/ini/ini_file.h"
#include "core/log/core_log.h"
#include "core/stream/stream_version.h"
#include "core/stream/value_encoding.h"
#include "core/text/ascii_case.h"
#include "core/text/sql_text.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "core/time/date_time.h"
#include "core/variant/variant_text.h"
#include "platform/utf16.h"

namespace kov::database {

namespace {

// The version from which a parameter's default value is streamed.
constexpr int32_t kDefaultValueVersion = 19;
// The version from which a date parameter is written in the macro language.
constexpr int32_t kMacroDateVersion = 81;

// Sets the property called Name (the text before the line's first "=") to
// the text after it, both trimmed; a name the object does not publish, or
// cannot write, is ignored.
void SetPropertyFromLine(core::TStreamableObject& object, std::string_view line) {
  // The line must hold a "=": without one, eq + 1 would wrap to 0 and the whole line would serve
  // as both name and value. ReadScriptHeader tests for it before each call. Only the first "="
  // splits, so "Description=a=b" sets "a=b".
  const size_t eq = line.find('=');
  const core::TPropertyInfo* info =
      object.PublishedProperties().Find(core::Trim(line.substr(0, eq)));
  if (info && info->Set)
    info->Set(object, core::Variant(std::string(core::Trim(line.substr(eq + 1)))));
}

// Year, month and day as whole numbers separated by commas, as the date
// macro takes them; false for any other text.
bool ReadYearMonthDay(const std::string& value, int32_t (&parts)[3]) {
  // Takes one part per pass: "2024,1,31" fills 2024, 1 and 31 and leaves at the missing third
  // comma. On false, parts may already hold the numbers read so far.
  int32_t count = 0;
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    // For the last part comma is npos, and the huge length is cut to the end of the text by
    // substr. The copy into a std::string is made while the temporary from substr still exists.
    const std::string part(core::Trim(value.substr(start, comma - start)));
    int32_t number = 0;
    // count is tested before the write below, so the fourth part of "2024,1,31,5" is refused
    // instead of being stored past the end of parts.
    if (count == 3 || !core::TextToInteger32(part, number) ||
        part.find("0x") != std::string::npos)
      return false;
    parts[count++] = number;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Too few parts also fail: "2024,1" leaves the loop with count at 2.
  return count == 3;
}

// Checks the form but not the calendar: "2024,13,45" passes here, while ScriptParamValue also has
// the date encoded.
bool IsYearMonthDay(const std::string& value) {
  int32_t parts[3] = {};
  return ReadYearMonthDay(value, parts);
}

}  // namespace

// ---------------------------------------------------------------- TScriptParam

core::CFactoryMadeClass TScriptParam::ClassType() const {
  return core::StreamableClassOf<TScriptParam>();
}

const core::TPropertyTable& TScriptParam::ClassProperties() {
  // Built once, on the first call, and shared from then on. The names are the ones
  // ReadScriptHeader looks up, so renaming one changes which header lines take effect. The four
  // enumeration names stand in the order of TScriptParamType and must move with it.
  static const core::TPropertyTable table =
      core::TPropertyTableBuilder<TScriptParam>(&core::TStreamableObject::ClassProperties())
          .String("Description", &TScriptParam::Description, &TScriptParam::SetDescription)
          .String("Name", &TScriptParam::Name, &TScriptParam::SetName)
          .String("DefaultValue", &TScriptParam::DefaultValue, &TScriptParam::SetDefaultValue)
          .Enumeration("ParameterType", {"spString", "spQuotedString", "spDate", "spNumber"},
                       &TScriptParam::ParameterType)
          .String("DataType", &TScriptParam::DataType, &TScriptParam::SetDataType)
          .Build();
  return table;
}

// Computed from the type's text at each call, so it follows SetDataType. INTEGER has no value of
// its own here and comes out as spString, although the conversion functions below treat it
// separately.
TScriptParamType TScriptParam::ParameterType() const {
  const std::string type = core::UpperAscii(fType);
  if (type == "QUOTEDSTRING") return spQuotedString;
  if (type == "NUMBER") return spNumber;
  if (type == "DATE") return spDate;
  return spString;
}

// The strings are written without names or tags, so ReadFromStream must read them in this order
// and with the same version test.
void TScriptParam::WriteToStream(core::TStream& AStream) {
  core::writeStringToStream(fDescription, AStream);
  core::writeStringToStream(fName, AStream);
  core::writeStringToStream(fType, AStream);
  if (core::StructureVersionOf(AStream) >= kDefaultValueVersion)
    core::writeStringToStream(fDefaultValue, AStream);
}

void TScriptParam::ReadFromStream(core::TStream& AStream) {
  fDescription = core::ReadStringFromStream(AStream);
  fName = core::ReadStringFromStream(AStream);
  fType = core::ReadStringFromStream(AStream);
  // For an older stream the default value is not touched: the object keeps whatever it held before
  // the read.
  if (core::StructureVersionOf(AStream) >= kDefaultValueVersion)
    fDefaultValue = core::ReadStringFromStream(AStream);
}

// ---------------------------------------------------------------- TScriptDetails

core::CFactoryMadeClass TScriptDetails::ClassType() const {
  return core::StreamableClassOf<TScriptDetails>();
}

const core::TPropertyTable& TScriptDetails::ClassProperties() {
  static const core::TPropertyTable table =
      core::TPropertyTableBuilder<TScriptDetails>(&core::TStreamableObject::ClassProperties())
          .String("Description", &TScriptDetails::Description, &TScriptDetails::SetDescription)
          .String("FileName", &TScriptDetails::FileName)
          .Build();
  return table;
}

TScriptParam& TScriptDetails::AddParameter() {
  // The list holds pointers, so the returned reference stays valid while more parameters are
  // added. ReadFromStream ends that, because it clears the list.
  fScriptParams.push_back(std::make_unique<TScriptParam>());
  return *fScriptParams.back();
}

TScriptParam& TScriptDetails::GetParameters(int32_t Index) const {
  if (Index < 0 || Index >= GetParameterCount())
    throw kov::Exception("Parameter out of range (" + std::to_string(Index) + ")");
  return *fScriptParams[static_cast<size_t>(Index)];
}

int32_t TScriptDetails::GetParameterIndex(const std::string& ParamName) const {
  for (int32_t i = 0; i < GetParameterCount(); ++i)
    if (core::SameText(fScriptParams[static_cast<size_t>(i)]->Name(), ParamName)) return i;
  return -1;
}

void TScriptDetails::WriteToStream(core::TStream& AStream) {
  core::writeStringToStream(fDescription, AStream);
  core::writeStringToStream(fFileName, AStream);
  // A list of borrowed pointers for ListToStream; the parameters stay owned by fScriptParams.
  std::vector<core::TStreamableObject*> list;
  for (const auto& p : fScriptParams) list.push_back(p.get());
  core::ListToStream(AStream, list);
}

void TScriptDetails::ReadFromStream(core::TStream& AStream) {
  fDescription = core::ReadStringFromStream(AStream);
  fFileName = core::ReadStringFromStream(AStream);
  // The parameters are read into a separate list first, so an exception from StreamToList leaves
  // the old ones in place. The description and file name have been replaced by then.
  std::vector<std::unique_ptr<core::TStreamableObject>> read;
  core::StreamToList(AStream, read, core::StreamableClassOf<TScriptParam>());
  fScriptParams.clear();
  // Ownership passes from the read list to fScriptParams. The cast relies on StreamToList having
  // been given TScriptParam as the class to make.
  for (auto& object : read)
    fScriptParams.emplace_back(static_cast<TScriptParam*>(object.release()));
}

// ---------------------------------------------------------------- header and values

void ReadScriptHeader(const core::TStringList& Lines, TScriptDetails& ScriptDetails) {
  // Blank lines may come before the header, but any other text there ends the scan, so a script
  // without a header is accepted. In the header, PARAMETER makes the new parameter current, "{"
  // opens its properties and "}" returns to the header level.
  enum { kBefore, kHeader, kParameter, kDone } state = kBefore;
  TScriptParam* current = nullptr;
  for (int32_t i = 0; i < Lines.Count() && state != kDone; ++i) {
    const std::string_view line = core::Trim(Lines[i]);
    switch (state) {
      case kBefore:
        if (core::SameText(line, "/*SCRIPTDETAILS"))
          state = kHeader;
        else if (!line.empty())
          state = kDone;
        break;
      case kHeader:
        // The order of the tests matters: a line with "=" is taken as a property before the
        // PARAMETER test, so "PARAMETER=x" adds no parameter.
        if (line == "*/")
          state = kDone;
        else if (line.find('=') != std::string_view::npos)
          SetPropertyFromLine(ScriptDetails, line);
        else if (core::SameText(line, "PARAMETER"))
          current = &ScriptDetails.AddParameter();
        else if (line == "{")
          state = kParameter;
        break;
      case kParameter:
        // Braces without a PARAMETER line before them belong to no
        // parameter: their properties are dropped.
        if (line.find('=') != std::string_view::npos) {
          if (current) SetPropertyFromLine(*current, line);
        } else if (line == "}") {
          state = kHeader;
          // Forgetting the parameter keeps a second pair of braces without its own PARAMETER line
          // from changing the one just closed.
          current = nullptr;
        }
        break;
      case kDone:
        break;
    }
  }
  // Reached with the header still open. What was read up to here stays in ScriptDetails, since
  // nothing is undone.
  if (state == kHeader || state == kParameter) throw kov::Exception("Error in Script Details");
}

std::string ScriptParamReplacementString(const std::string& ParamType,
                                         const std::string& ParamVal) {
  const std::string type = core::UpperAscii(ParamType);
  if (type == "QUOTEDSTRING") return core::QuotedStr(ParamVal);
  // With the value 2024,1,31 the result is To_Date('2024,1,31') below version 81 and
  // _YMD(2024,1,31) from 81 on.
  if (type == "DATE") {
    // The value is quoted or checked, so that it cannot carry SQL of its own.
    if (core::StreamStructureVersion() < kMacroDateVersion)
      return "To_Date(" + core::QuotedStr(ParamVal) + ")";
    if (!IsYearMonthDay(ParamVal)) throw kov::Exception("Invalid Date parameter");
    return "_YMD(" + ParamVal + ")";
  }
  if (type == "NUMBER") {
    // The converted number serves only as a check; the text returned at the end is the caller's
    // own. INTEGER works the same way.
    double value = 0;
    if (!core::LocaleTextToFloat(ParamVal, value)) throw kov::Exception("Invalid Number parameter");
  } else if (type == "INTEGER") {
    int64_t value = 0;
    if (core::ParseVariantInteger(ParamVal, value) != core::TextNumber::Ok)
      throw kov::Exception("Invalid Integer parameter");
  } else if (ParamVal.find(';') != std::string::npos ||
             ParamVal.find("--") != std::string::npos ||
             ParamVal.find("/*") != std::string::npos) {
    // A raw value goes into the statement as it is: it may not end the
    // statement or hide the rest of it.
    throw kov::Exception("Invalid String parameter");
  }
  return ParamVal;
}

// Unlike ScriptParamReplacementString, this returns the converted value, not the text. A
// QUOTEDSTRING gets no quotes here, because quotes would become part of the bound value.
core::Variant ScriptParamValue(const std::string& ParamType, const std::string& ParamVal) {
  const std::string type = core::UpperAscii(ParamType);
  if (type == "DATE") {
    int32_t parts[3] = {};
    core::TDateTime date = 0;
    // The order counts: parts is filled by the first call before TryEncodeDate uses it to refuse
    // dates that do not exist.
    if (!ReadYearMonthDay(ParamVal, parts) || !core::TryEncodeDate(parts[0], parts[1], parts[2], date))
      throw kov::Exception("Invalid Date parameter");
    return core::Variant::Date(date);
  }
  if (type == "NUMBER") {
    double value = 0;
    if (!core::LocaleTextToFloat(ParamVal, value)) throw kov::Exception("Invalid Number parameter");
    return core::Variant(value);
  }
  if (type == "INTEGER") {
    int64_t value = 0;
    if (core::ParseVariantInteger(ParamVal, value) != core::TextNumber::Ok)
      throw kov::Exception("Invalid Integer parameter");
    return core::Variant(value);
  }
  return core::Variant(ParamVal);
}

std::string ExpandScriptParameters(const std::string& Line, const TScriptDetails& ScriptDetails,
                                   const core::TStringList& ParameterStrings,
                                   const TScriptParamReplacer& Replacer) {
  static const std::u16string kPrm = u"prm(";
  // The text is converted so that the positions from StrIgnorePos count the same units as the
  // string being cut.
  std::u16string rest = ToUtf16(Line);
  std::string result;
  // The position is 1-based, with 0 for none. In "d < prm(cutoff)" at is 5: "d < " moves to
  // result, eight units are erased, and "cutoff)" is left. Replacements go to result and never
  // back into rest, so a "prm(" inside a value is not expanded.
  for (int32_t at; (at = core::StrIgnorePos(kPrm, rest, false, u'\'')) > 0;) {
    result += FromUtf16(rest.substr(0, static_cast<size_t>(at - 1)));
    rest.erase(0, static_cast<size_t>(at - 1) + kPrm.size());
    const size_t close = rest.find(u')');
    if (close == std::u16string::npos) throw kov::Exception("'prm(' without corresponding ')'");
    // The name is not trimmed, so blanks inside the brackets count as part of it. The upper case
    // matters only for the error text, as the lookup ignores case.
    const std::string name = core::UpperAscii(FromUtf16(rest.substr(0, close)));
    rest.erase(0, close + 1);
    const int32_t index = ScriptDetails.GetParameterIndex(name);
    if (index < 0) throw kov::Exception("Parameter " + name + " Does not exist");
    const std::string& type = ScriptDetails.GetParameters(index).DataType();
    // Values are matched by position: the second PARAMETER of the header takes the second string.
    // The caller must supply an entry for each parameter the script uses.
    const std::string& value = ParameterStrings[index];
    // A given Replacer takes over completely, so the type checks of the default function do not
    // run for it.
    result += Replacer ? Replacer(type, value) : ScriptParamReplacementString(type, value);
  }
  return result + FromUtf16(rest);
}

// ---------------------------------------------------------------- listing and running

namespace {

// The 0-based position of the first What outside single-quoted text (any
// case); npos when there is none.
size_t FindOutsideQuotes(const std::u16string& Text, std::u16string_view What) {
  const int32_t at = core::StrIgnorePos(What, Text, false, u'\'');
  return at > 0 ? static_cast<size_t>(at - 1) : std::u16string::npos;
}

// Removes Count units at the first Pattern, Skip units into it.
void EraseInFirst(std::u16string& Text, std::u16string_view Pattern, size_t Skip, size_t Count) {
  const size_t at = FindOutsideQuotes(Text, Pattern);
  if (at != std::u16string::npos) Text.erase(at + Skip, Count);
}

}  // namespace

bool IsScriptFileName(const std::string& Name) {
  // The explicit length 3 keeps the zero character in the searched set; read as a plain C string,
  // the literal would end before it.
  return !Name.empty() && Name != "." && Name != ".." &&
         Name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

void ListScriptFiles(const std::string& Folder, core::TStringList& List,
                     const Callback<void(TScriptDetails&, const std::string&)>& FillDetails) {
  for (const std::filesystem::directory_entry& entry :
       std::filesystem::directory_iterator(Folder)) {
    if (!entry.is_regular_file() || !core::SameText(entry.path().extension().string(), ".sql"))
      continue;
    const std::string name = entry.path().filename().string();
    auto details = std::make_shared<TScriptDetails>();
    // One unreadable script is logged and skipped without stopping the listing. Errors from
    // walking the folder itself are outside this block and reach the caller.
    try {
      FillDetails(*details, entry.path().string());
    } catch (const std::exception& e) {
      core::Log("The script " + name + " is not listed: " + e.what());
      continue;
    }
    // Set after FillDetails, so the name found in the folder wins over any file name FillDetails
    // may have stored.
    details->SetFileName(name);
    List.AddObject(name, std::move(details));
  }
}

std::optional<std::string_view> SqlAfterLeadingComments(std::string_view Statement) {
  std::string_view rest = Statement;
  for (;;) {
    // The cast below is needed because isspace is undefined for negative char values, which bytes
    // of non-ASCII text can be.
    size_t start = 0;
    while (start < rest.size() && std::isspace(static_cast<unsigned char>(rest[start]))) ++start;
    rest.remove_prefix(start);
    if (rest.substr(0, 2) == "/*") {
      const size_t close = rest.find("*/", 2);
      if (close == std::string_view::npos) return std::nullopt;
      rest.remove_prefix(close + 2);
    } else if (rest.substr(0, 2) == "--") {
      // A line comment without a line break takes the whole rest. The answer is then an empty
      // view, not nullopt.
      const size_t end = rest.find('\n');
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    } else {
      return rest;
    }
  }
}

bool IsScriptStatementLine(const std::string& Line) {
  // A line holding only blanks is not empty and so counts as a statement line.
  return !Line.empty() && core::StrIgnorePos(std::string_view("--"), Line) == 0;
}

std::string AdaptScriptLine(const std::string& Line, TDatabaseType DBType) {
  if (DBType != dbAccess && DBType != dbParadox) return Line;
  std::u16string text = ToUtf16(Line);
  if (DBType == dbAccess) {
    const size_t at = FindOutsideQuotes(text, u"NUMBER(");
    if (at != std::u16string::npos) {
      // NUMBER has six letters, so open is the position of the bracket. "NUMBER(10,2)" becomes
      // "NUMBER", and "NUMBER(10)" becomes "Integer".
      const size_t open = at + 6;
      const size_t close = text.find(u')', open);
      if (close != std::u16string::npos) {
        // A comma after the closing bracket belongs to other text, and a missing one gives npos;
        // neither is below close, so both count as having no scale.
        if (text.find(u',', open) < close)
          text.erase(open, close - open + 1);
        else
          text.replace(at, close - at + 1, u"Integer");
      }
    }
  } else {
    // Skip 1 leaves the blank in place, so the neighbouring words do not run together. "ID NUMBER
    // not null" ends as "ID NUMERIC" followed by the blanks that are left.
    EraseInFirst(text, u" not", 1, 3);
    EraseInFirst(text, u" null", 1, 4);
    const size_t number = FindOutsideQuotes(text, u" NUMBER");
    if (number != std::u16string::npos) text.replace(number + 1, 6, u"NUMERIC");
    EraseInFirst(text, u" asc", 1, 3);
  }
  // Turns "VARCHAR2(20)" into "VARCHAR(20)".
  EraseInFirst(text, u"R2(", 1, 1);
  EraseInFirst(text, u"cascade", 0, 7);
  EraseInFirst(text, u"constraints", 0, 11);
  return FromUtf16(text);
}

bool TakeStatementEnd(std::string& Line) {
  std::u16string text = ToUtf16(Line);
  const size_t at = FindOutsideQuotes(text, u";");
  if (at == std::u16string::npos) return false;
  // Text after the ";" stays in the line: "commit; x" becomes "commit x". A second ";" stays too
  // and would be found by another call.
  text.erase(at, 1);
  Line = FromUtf16(text);
  return true;
}

std::string ReplaceScriptDateLimits(const std::string& Line) {
  // "between #start and #end" becomes "between _YMD(1960,1,1) and _YMD(2160,1,1)". The inner
  // call's text holds no "#END", so the two replacements do not disturb each other.
  const core::TReplaceFlags flags = core::rfReplaceAll | core::rfIgnoreCase;
  return core::StrIgnoreStringReplace(
      core::StrIgnoreStringReplace(Line, "#Start", "_YMD(1960,1,1)", flags), "#END",
      "_YMD(2160,1,1)", flags);
}

}  // namespace kov::database
