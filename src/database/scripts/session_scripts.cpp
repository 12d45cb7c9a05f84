// The session's named SQL scripts: listing the scripts folder and running a
// script statement by statement inside one transaction.

#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/params.h"
#include "core/log/core_log.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "core/time/date_time.h"
#include "database/session.h"
#include "database/scripts/sql_script.h"
#include "sql/data_layer_settings.h"
#include "sql/query.h"
#include "sql/sql_object.h"

namespace kov::database {

namespace {

// Adds the value as the next parameter of the statement being built and
// answers its placeholder.
std::string BindScriptParameter(core::TParams& Params, const core::Variant& Value) {
  const std::string name = "KOVSCRIPTPRM" + std::to_string(Params.Count());
  core::TFieldType type = core::ftString;
  if (Value.BaseType() == core::varDate)
    type = core::ftDateTime;
  else if (Value.BaseType() == core::varDouble)
    type = core::ftFloat;
  else if (Value.BaseType() == core::varInt64)
    type = core::ftLargeint;
  Params.CreateParam(type, name, core::ptInput).SetValue(Value);
  return ":" + name;
}

// Whether the statement drops a table, view, index or trigger. The first
// statement of a script carries the script's header comment, and any
// statement may start with comments: the keyword is the first word after
// them. A comment left open hides whatever follows it from the database as
// well, so such a statement is no drop. The database takes a comment for a
// space, so one may also stand between DROP and what it drops.
bool IsDropStatement(const core::TStringList& Statement) {
  const std::string whole = Statement.Text();
  const std::optional<std::string_view> text = SqlAfterLeadingComments(whole);
  if (!text || text->size() <= 4 || !core::SameText(text->substr(0, 4), "DROP")) return false;
  const std::string_view after = text->substr(4);
  return std::isspace(static_cast<unsigned char>(after[0])) || after.starts_with("/*") ||
         after.starts_with("--");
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

  StartTransaction(true);
  bool committing = false;
  try {
    const std::unique_ptr<sql::Tq3Query> query = GetQuery();
    query->Close();
    query->SQL().Clear();
    query->Params().Clear();
    const bool bound = ScriptParametersBound();
    // Bound values are named after their place in the statement being built.
    const TScriptParamReplacer replacer = [this, bound, &query](const std::string& type,
                                                               const std::string& value) {
      if (!bound) return ScriptParamReplacementString(type, value);
      return BindScriptParameter(query->Params(), ScriptParamValue(type, value));
    };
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
        // Scripts drop what may not be there (on some databases): the
        // driver tells that kind of failure apart, and the run goes on. Any
        // other failure ends the run, which rolls back what the script did
        // so far: a script is applied whole or not at all.
        if (!(dynamic_cast<const EDatabaseObjectMissing*>(&e) && IsDropStatement(query->SQL())))
          throw EDatabaseSessionError("Statement " + std::to_string(executed + 1) +
                                      " of the script " + fileName + " failed: " + e.what());
      }
      query->SQL().Clear();
      query->Params().Clear();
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
