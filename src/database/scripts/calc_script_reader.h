#pragma once

// The block reader of the calculated-fields script: reads one script file
// (and the files it includes with USE) into a schema, and afterwards turns
// every table's inherited calculated-field sets into calculated fields.
//
//   TABLE = RES                   a table block (VIEW too); a table the
//   {                             schema lacks is made as a virtual table
//     ViewSQL = select ...        table properties by name
//     FUNCTIONFIELD               a calculated field, its properties and
//     { Calc = ... { ... } }      a parameter block per inner "{"
//     FILTER { FilterName = ... SQL = ... }
//     InheritsFFs { Table = ... }    InheritsSkillSet { Table = ... }
//   }
//   LINK { MasterTable = ... }    a link, handed to the link callback
//   _MACRO = text                 a macro; REPL(KEY) = text  a replacement
//   USE = Extra*.txt              includes the matching files of the folder
//
// A property name may end in "+" (append to the current text) and carry
// "_" + a database code (the line applies only on that database). A value
// that is exactly "{" continues on the following lines up to "}".
// Not thread-safe: runs on the thread that loads the schema.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/callback.h"
#include "schema/fields/field_link.h"

namespace kov::core {
class TStringList;
class TTextFileReader;
}  // namespace kov::core
namespace kov::schema {
class TTableStructure;
}

namespace kov::database {

// What the reader asks of its session.
class ICalcScriptHost {
 public:
  virtual ~ICalcScriptHost() = default;
  // The driver's underlying database code ("ORA", ...).
  virtual std::string GetUnderlyingDBCode() = 0;
  // The application's code page.
  virtual uint32_t ApplicationCodePage() = 0;
  // The value of code Code in category Category; empty when there is none.
  virtual std::string GetCodeValue(const std::string& Category, const std::string& Code) = 0;
  // The session's replacement strings: name=value lines (see SetReplacementStr).
  virtual core::TStringList& StringOverrides() = 0;
  // A reader of the named file: the session's hook when it has one, else
  // OpenScriptFile.
  virtual std::unique_ptr<core::TTextFileReader> GetFileReader(const std::string& FileName) = 0;
};

// Adds Key=Value to the replacement strings unless Key (any case) is
// already there: the first definition wins.
void SetReplacementStr(core::TStringList& Overrides, const std::string& Key,
                       const std::string& Value);

// The file's modification time as a 32-bit date-time stamp (local time; bits
// from the top: years since 1980 (7), month, day, hours, minutes, seconds / 2);
// -1 when the file is missing.
int32_t ScriptFileAge(const std::string& FileName);

// A reader over the whole file, loaded at once, that knows whether the file
// exists and its age; a missing file has no lines.
std::unique_ptr<core::TTextFileReader> OpenScriptFile(const std::string& FileName);

// Receives each link of the script: master table and field, detail table and
// field, the names of the link seen from each side, the deletion type.
using TLinkSaveProc = Callback<void(
    const std::string& MasterTable, const std::string& MasterField, const std::string& DetailTable,
    const std::string& DetailField, const std::string& MasterLinkName,
    const std::string& DetailLinkName, schema::TLinkDeletionType DeletionType)>;

// Reads the script file FilePath into AStructure. A missing file, or one the
// structure was already read from (its DependentFilesTS, names in any case),
// is skipped. Raises on a ForceDBCalcField value other than True and on a
// SupportsStreamVersion reference without a number; what was read before
// the error stays in the structure.
void GetFnFieldsDetails(ICalcScriptHost& Host, schema::TTableStructure& AStructure,
                        const std::string& FilePath, const TLinkSaveProc& LinkSaveProc);

// Appends to every table, for each of its inherited calculated-field sets
// whose table is in the structure, one calculated field per calculated field
// of that table, calculated as "_FN(<field>, <table>, BaseAlias)".
void ExpandOutInheritedFF(schema::TTableStructure& AStructure);

}  // namespace kov::database
