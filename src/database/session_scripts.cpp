// The session's named SQL scripts: listing the scripts folder and running a
// script statement by statement inside one transaction.

#include <chrono>
#include <memory>
#include <string>

#include "core/log/core_log.h"
#include "core/text/string_list.h"
#include "core/time/date_time.h"
#include "database/session.h"
#include "database/sql_script.h"
#include "sql/data_layer_settings.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

// Statement errors that a script expects on some databases (dropping what
// is not there, options the database lacks) and runs past silently.
bool IsExpectedScriptError(const std::string& Message) {
  return Message.find("not exist") != std::string::npos ||
         Message.find("not supported") != std::string::npos;
}

}  // namespace

void TQ3Database::FillScriptList() {
  const std::string folder = sql::DataLayerSettings().ScriptDirectory;
  if (folder.empty()) throw EDatabaseSessionError("No scripts folder is configured");
  ScriptDir = folder.back() == '/' ? folder : folder + "/";
  if (!fScriptList) fScriptList = std::make_shared<core::TStringList>();
  ListScriptFiles(ScriptDir, *fScriptList, [this](TScriptDetails& details, const std::string& path) {
    FillScriptDetails(details, path);
  });
}

void TQ3Database::FillScriptDetails(TScriptDetails& ScriptDetails, const std::string& FilePath) {
  core::TStringList lines;
  lines.LoadFromFile(FilePath);
  ReadScriptHeader(lines, ScriptDetails);
}

std::string TQ3Database::ScriptParamReplacementString(const std::string& ParamType,
                                                      const std::string& ParamVal) {
  return database::ScriptParamReplacementString(ParamType, ParamVal);
}

// The date limits are replaced before the generator expands the line, so
// that their date macros reach the database in its own dialect.
void TQ3Database::RunScript(int32_t Index, const core::TStringList& ParameterStrings,
                            const Callback<void(const std::string& Line)>& LogFn) {
  const std::string fileName = GetScriptDescription(Index);
  if (!IsScriptFileName(fileName))
    throw EDatabaseSessionError("The script " + fileName + " is not in the scripts folder");
  std::shared_ptr<TScriptDetails> details = fScriptList->ObjectAs<TScriptDetails>(Index);
  if (!details) details = std::make_shared<TScriptDetails>();
  core::TStringList lines;
  lines.LoadFromFile(ScriptDir + fileName);

  const TScriptParamReplacer replacer = [this](const std::string& type, const std::string& value) {
    return ScriptParamReplacementString(type, value);
  };
  StartTransaction(true);
  bool committing = false;
  try {
    const std::unique_ptr<sql::Tq3Query> query = GetQuery();
    query->Close();
    query->SQL().Clear();
    const std::unique_ptr<sql::Tq3SQL> sqlObject = GetSQLObject();
    sqlObject->SetStartDate(core::EncodeDate(1970, 1, 1));
    sqlObject->SetEndDate(core::EncodeDate(2120, 1, 1));
    int32_t executed = 0;
    for (int32_t i = 0; i < lines.Count(); ++i) {
      if (!IsScriptStatementLine(lines[i])) continue;
      std::string line = AdaptScriptLine(lines[i], DBType());
      const bool complete = TakeStatementEnd(line);
      line = ReplaceScriptDateLimits(ExpandScriptParameters(line, *details, ParameterStrings,
                                                            replacer));
      sqlObject->ExpandOutIndependantSQL(line);
      query->SQL().Add(line);
      if (!complete) continue;
      const auto started = std::chrono::steady_clock::now();
      try {
        query->ExecSQL();
        ++executed;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
        if (LogFn)
          LogFn("QUERY " + std::to_string(executed) + " run successfully in " +
                std::to_string(ms) + " ms");
      } catch (const std::exception& e) {
        // Any other failure ends the run, which rolls back what the script
        // did so far: a script is applied whole or not at all.
        if (!IsExpectedScriptError(e.what()))
          throw EDatabaseSessionError("Statement " + std::to_string(executed + 1) + " of the script " +
                                      fileName + " failed: " + e.what());
      }
      query->SQL().Clear();
    }
    committing = true;
    Commit();
  } catch (...) {
    // A failed commit has rolled back already.
    if (!committing) {
      try {
        Rollback();
      } catch (const std::exception& e) {
        core::Log(std::string("Rolling back the script failed: ") + e.what());
      }
    }
    throw;
  }
}

}  // namespace kov::database
