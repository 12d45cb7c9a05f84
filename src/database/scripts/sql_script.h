#pragma once

// Named SQL scripts: the details read from a script file's header comment
// (its description and parameters), their stream form, the replacement
// of "prm(" name ")" placeholders in script lines by the caller's values,
// the listing of a scripts folder and the line steps of running a script
// (the session's RunScript puts them together).
//
// A script file starts with a header such as
//   /*SCRIPTDETAILS
//   Description=Close old bookings
//   PARAMETER
//   {
//   Name=CUTOFF
//   DataType=Date
//   }
//   */
// and its statements may then write prm(CUTOFF).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/objects/streamable.h"
#include "core/variant/variant.h"
#include "database/session_types.h"
#include "platform/callback.h"

namespace kov::core {
class TStringList;
}

namespace kov::database {

enum TScriptParamType { spString, spQuotedString, spDate, spNumber };

// One parameter of a script.
// Not thread-safe: one thread at a time.
class TScriptParam : public core::TStreamableObject {
 public:
  static const char* StaticClassName() { return "TScriptParam"; }
  core::CFactoryMadeClass ClassType() const override;
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  // Description, name and data type; the default value only from structure
  // version 19 on.
  void WriteToStream(core::TStream& AStream) override;
  void ReadFromStream(core::TStream& AStream) override;

  const std::string& Description() const { return fDescription; }
  void SetDescription(const std::string& value) { fDescription = value; }
  const std::string& Name() const { return fName; }
  void SetName(const std::string& value) { fName = value; }
  // The type's name as the header writes it ("QuotedString", "Number", ...).
  const std::string& DataType() const { return fType; }
  void SetDataType(const std::string& value) { fType = value; }
  const std::string& DefaultValue() const { return fDefaultValue; }
  void SetDefaultValue(const std::string& value) { fDefaultValue = value; }
  // From the upper-cased data type: QUOTEDSTRING, NUMBER, DATE, else a
  // plain string.
  TScriptParamType ParameterType() const;

 private:
  std::string fDescription;
  std::string fName;
  std::string fType;
  std::string fDefaultValue;
};

// A script's description, file name and parameters.
// Not thread-safe: one thread at a time.
class TScriptDetails : public core::TStreamableObject {
 public:
  static const char* StaticClassName() { return "TScriptDetails"; }
  core::CFactoryMadeClass ClassType() const override;
  static const core::TPropertyTable& ClassProperties();
  const core::TPropertyTable& PublishedProperties() const override { return ClassProperties(); }

  // Description, file name, then the parameters as an object list.
  void WriteToStream(core::TStream& AStream) override;
  void ReadFromStream(core::TStream& AStream) override;

  const std::string& Description() const { return fDescription; }
  void SetDescription(const std::string& value) { fDescription = value; }
  const std::string& FileName() const { return fFileName; }
  void SetFileName(const std::string& value) { fFileName = value; }

  // A new empty parameter at the end of the list.
  TScriptParam& AddParameter();
  int32_t GetParameterCount() const { return static_cast<int32_t>(fScriptParams.size()); }
  // Raises "Parameter out of range (<Index>)" outside the list.
  TScriptParam& GetParameters(int32_t Index) const;
  // The first parameter whose name equals ParamName ignoring case; -1 when
  // none does.
  int32_t GetParameterIndex(const std::string& ParamName) const;

 private:
  std::string fDescription;
  std::string fFileName;
  std::vector<std::unique_ptr<TScriptParam>> fScriptParams;
};

// Reads the header comment of a script's lines into ScriptDetails: name=value
// lines set its writable properties, PARAMETER adds a parameter whose
// properties follow between "{" and "}". Lines without a header leave it
// unchanged; a header that is not closed raises "Error in Script Details".
void ReadScriptHeader(const core::TStringList& Lines, TScriptDetails& ScriptDetails);

// The SQL text of one parameter value by its upper-cased type: STRING and
// unknown types unchanged; QUOTEDSTRING as a quoted literal; DATE as a date
// of the macro language ("_YMD(" value ")", the value being year, month
// and day) or, below structure version 81, a To_Date of the quoted value;
// NUMBER and INTEGER unchanged once checked ("Invalid Number parameter",
// "Invalid Integer parameter", "Invalid Date parameter"); a STRING or
// unknown-type value holding ";", "--" or "/*" is refused ("Invalid String
// parameter").
std::string ScriptParamReplacementString(const std::string& ParamType, const std::string& ParamVal);

// The value of one parameter as a bound value takes it, by the upper-cased
// type: DATE a date from year, month and day ("2024,1,31"); NUMBER a float;
// INTEGER an integer (decimal, or hexadecimal after "$" or "0x"); every
// other type the text as given. Raises "Invalid Date parameter", "Invalid
// Number parameter" and "Invalid Integer parameter". A bound value is never
// read as SQL, whatever it holds.
core::Variant ScriptParamValue(const std::string& ParamType, const std::string& ParamVal);

// Asked for the SQL text of a value (type name, value); a session may
// replace the default ScriptParamReplacementString.
using TScriptParamReplacer = Callback<std::string(const std::string&, const std::string&)>;

// The line with each "prm(" name ")" (any case, outside single-quoted text)
// replaced by the text of the value at the parameter's index in
// ParameterStrings. Raises "'prm(' without corresponding ')'" and
// "Parameter <NAME> Does not exist".
std::string ExpandScriptParameters(const std::string& Line, const TScriptDetails& ScriptDetails,
                                   const core::TStringList& ParameterStrings,
                                   const TScriptParamReplacer& Replacer = {});

// ---- listing and running

// Whether Name names a file directly inside the scripts folder: not empty,
// no folder separator, not "." or "..". Script names come from the folder
// or from a server, and must never reach a file elsewhere.
bool IsScriptFileName(const std::string& Name);

// Appends the "*.SQL" files (extension in any case) of Folder, in the order
// the file system lists them: the file name, with a new TScriptDetails as
// its object, filled by FillDetails from the file's full path and given the
// file name. A file whose details cannot be read is left out.
void ListScriptFiles(const std::string& Folder, core::TStringList& List,
                     const Callback<void(TScriptDetails&, const std::string&)>& FillDetails);

// Whether a script line is run: not empty, and no "--" outside quoted text
// (such a line is skipped whole).
bool IsScriptStatementLine(const std::string& Line);

// The line fitted to the older database types (searches ignore case and
// quoted text): for dbAccess, "NUMBER(p,s)" loses its bracket and
// "NUMBER(p)" becomes "Integer"; for dbParadox the first " not", " null"
// and " asc" lose their word and the first " NUMBER" becomes " NUMERIC";
// for both, the first "R2(" loses its "2" and the first "cascade" and
// "constraints" go. Other types get the line unchanged.
std::string AdaptScriptLine(const std::string& Line, TDatabaseType DBType);

// The statement's text from its first word on: blanks, block comments
// ("/*" to the next "*/") and line comments ("--" to the end of the line)
// before it skipped. None when a block comment is left open: the database
// reads the rest as comment too.
std::optional<std::string_view> SqlAfterLeadingComments(std::string_view Statement);

// Removes the first ";" outside quoted text; true when there was one, which
// completes the statement.
bool TakeStatementEnd(std::string& Line);

// Every "#Start" and "#END" (any case, outside quoted text) as the date
// macros of the earliest and latest dates.
std::string ReplaceScriptDateLimits(const std::string& Line);

}  // namespace kov::database
