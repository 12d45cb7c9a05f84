#include "core/logic/logic_interpreter.h"

#include "containers/handlers.h"

namespace kov::core {

namespace {

struct TImpFactoryRecord {
  std::string Lang;
  TImplementorCreationFn Fn;
};

// Written during start-up, read afterwards.
std::vector<TImpFactoryRecord>& FactoryArray() {
  static std::vector<TImpFactoryRecord> array;
  return array;
}

TLogicInterpreterFactory& InterpreterFactory() {
  static TLogicInterpreterFactory factory;
  return factory;
}

}  // namespace

void RegisterScriptImplementor(const std::string& LangString,
                               TImplementorCreationFn ImplementorRetFn) {
  FactoryArray().push_back({LangString, std::move(ImplementorRetFn)});
}

std::shared_ptr<IScriptImplementor> GetScriptImplementor(const std::string& LangString) {
  for (const TImpFactoryRecord& record : FactoryArray())
    if (containers::CompareUtf16OrdinalNoCase(record.Lang, LangString) == 0)
      return record.Fn(LangString);
  throw Exception("Counldn't find script Implementor for: " + LangString);
}

void RegisterLogicInterpreterFactory(TLogicInterpreterFactory factory) {
  InterpreterFactory() = std::move(factory);
}

std::unique_ptr<ILogicInterpreter> CreateLogicInterpreter() {
  if (!InterpreterFactory()) throw Exception("No security logic interpreter is registered");
  return InterpreterFactory()();
}

}  // namespace kov::core
