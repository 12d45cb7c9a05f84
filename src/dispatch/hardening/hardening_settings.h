#pragma once

#include <memory>
#include <string>

#include "core/ini/ini_file.h"
#include "server/web/request_identity.h"

// The process-wide settings that "WebHardening.Ini" gives the page actions'
// checks, the schema files those checks take their schemas and logic from,
// and the write-out of checked XML and JSON values.
namespace kov::dispatch {

enum TPrmType { ptString, ptDate, ptInteger, ptFloat, ptintbool, ptbool, ptxml, ptJson, ptfile, ptOther };

// The global keys, read once when the page-action registry is built and only
// read afterwards.
struct THardeningGlobals {
  std::string Extensions = server::kDefaultAllowedFileTypes;
  bool SilentMode = false;
  bool XMLSchemaMandatory = false;
  bool WriteOutXMLParams = false;
  bool JSONSchemaMandatory = false;
  bool WriteOutJSONParams = false;
  bool SchemaCache = true;
};

// Raised when [Version] version is not "1".
class EHardeningVersion : public Exception {
 public:
  KOV_ERROR_NAME("EAssertionFailed")
  using Exception::Exception;
};

// Reads the global keys (a Boolean is an integer, 0 false; another text
// counts as absent). Raises EHardeningVersion "Assertion failure" for a
// version other than "1".
THardeningGlobals ReadHardeningGlobals(core::TCustomIniFile& ini, const THardeningGlobals& current);

// The upload list of the file ([Files] Extensions) given to the web server's
// upload check; the web server's current list when the file has none.
// Start-up and registry build.
void ApplyUploadExtensions(core::TCustomIniFile& ini);

// The settings the checks read; set when the registry is built.
const THardeningGlobals& HardeningGlobals();
void SetHardeningGlobals(const THardeningGlobals& globals);

// The schema files. The folders "Schema/Dev", "Schema/Testing" and "Schema"
// are taken below the program folder, never the working directory, so that
// where the process was started from cannot change what it checks against.
// Start-up: fills the cache from the three folders (files ending ".xsd",
// ".json" or ".slp", names without regard to case, the first folder winning).
void LoadSchemas(const std::string& programFolder);
// The text of the schema file of that name, empty when there is none: from
// the cache with [SCHEMA] Cache on, else read from the folders at each call.
std::string GetEntryPointParamSchema(const std::string& ASchemaName);
// entry + ("_" + Param) + ".xsd" / ".json" / ".slp" by type; entry is the
// part of the identifier after its last "/".
std::string GetEntryPointParamSchemaName(const std::string& EntryPoint, const std::string& Param,
                                         TPrmType ParamType);
// The part of an entry-point identifier after its last "/".
std::string EntryName(const std::string& EntryPointIdent);

// Writes a checked parameter value to "Outputparameters" below the program
// folder under the schema name: into a temporary file renamed over the old
// one under a process-wide lock, so that two requests never mix their
// values. Off unless writeoutparams is set for the type.
void WriteOutParam(const std::string& ASchemaName, const std::string& AValue);

}  // namespace kov::dispatch
