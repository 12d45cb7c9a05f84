#pragma once

// The narrow face of the security logic language for the layers below it
// (table metadata, SQL, database session): the callback types, the script
// implementor interface with its registry of languages, and the interpreter
// interface that the language registers at start-up. Nothing here knows the
// language itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "containers/handlers.h"
#include "containers/trees/balanced_tree.h"
#include "core/variant/variant.h"

namespace kov::core {

class TStringList;

// Variables of a logic run: name to value, names compared case-sensitively.
using TSLPVariableTable =
    containers::GBalancedTree<Variant, std::string, containers::TStandardStringHandler>;

// Values of field references the interpreter cannot resolve itself.
using TGetFieldValueFunction = std::function<Variant(const TStringList& FieldPath)>;
// Custom functions that the logic text does not define.
using TCustomFnHandler =
    std::function<Variant(const std::string& customfnName, const std::vector<Variant>& PrmsArray)>;
// The SQL text that replaces a field reference in the output text.
using TGetFieldSubQueryFn = std::function<std::string(const TStringList& FieldPath)>;
// The debugger hook, called before each expression; false ends the run.
using TCustomDebugerPosFn =
    std::function<bool(const std::string& source, int32_t APos, const TSLPVariableTable& vars)>;
// The text of "_LOGON()".
using TGetLogonFn = std::function<std::string()>;

// One language's evaluator as the script evaluator drives it.
class IScriptImplementor {
 public:
  virtual ~IScriptImplementor() = default;
  virtual bool GetBoolResult() const = 0;
  virtual Variant GetVarResult() const = 0;
  virtual std::string GetFullErrorMessage() const = 0;
  virtual std::string GetReturnMsg() const = 0;
  virtual TGetFieldValueFunction GetGetFieldValueFn() const = 0;
  virtual void SetGetFieldValueFn(TGetFieldValueFunction fn) = 0;
  virtual TCustomFnHandler GetRunCustomFnFn() const = 0;
  virtual std::string GetListOutput() const = 0;
  virtual void SetRunCustomFnFn(TCustomFnHandler fn) = 0;
  virtual void Execute() = 0;
  virtual void SetSource(const std::string& source) = 0;
  // Errors of the last run; a run with errors leaves a partial output and a
  // false result.
  virtual int32_t ErrorCount() const = 0;
};

using TImplementorCreationFn =
    std::function<std::shared_ptr<IScriptImplementor>(const std::string& LangStr)>;

// Appends a language to the process-wide table (start-up only); a name
// registered twice stays twice and the first registration wins.
void RegisterScriptImplementor(const std::string& LangString,
                               TImplementorCreationFn ImplementorRetFn);
// A new implementor of the first language whose name equals LangString
// ignoring case; raises when no language has that name.
std::shared_ptr<IScriptImplementor> GetScriptImplementor(const std::string& LangString);
// A new implementor of the language a logic text asks for: a text that
// begins, after blanks, with "<LANG:" name ">" runs in the language of that
// name and Source becomes the trimmed text after the ">" (empty without
// one); any other text runs in "SLP" and Source is the text itself. Raises
// for an unknown language.
std::shared_ptr<IScriptImplementor> GetScriptImplementorForText(const std::string& Text,
                                                                std::string& Source);

// The security logic interpreter with the controls its direct callers use:
// record security, rights checks and the conversion of a logic into an SQL
// condition.
class ILogicInterpreter : public IScriptImplementor {
 public:
  virtual void SetGetFieldSubQueryFn(TGetFieldSubQueryFn fn) = 0;
  virtual void SetGetLogonFn(TGetLogonFn fn) = 0;
  virtual void SetCustomNextExp(TCustomDebugerPosFn fn) = 0;
  // Every comparison and logic operation true: walks every branch, for the
  // output text.
  virtual void SetAlwaysTrueEval(bool value) = 0;
  virtual void SetSwitchOffMsg(bool value) = 0;
  // Use the caller's variable table, kept over runs and never freed here.
  virtual void SetVariableLU(TSLPVariableTable* AVariableLU) = 0;
  // The text with every field reference replaced by its sub-query text.
  virtual std::string getOutputString() const = 0;
};

using TLogicInterpreterFactory = std::function<std::unique_ptr<ILogicInterpreter>()>;
// Set once at start-up by the security logic language.
void RegisterLogicInterpreterFactory(TLogicInterpreterFactory factory);
// A new interpreter; raises when the language has not been registered.
std::unique_ptr<ILogicInterpreter> CreateLogicInterpreter();

}  // namespace kov::core
