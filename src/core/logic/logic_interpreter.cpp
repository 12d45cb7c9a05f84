/*
 * Keeps two process-wide hooks that are filled at start-up: a list of script languages with their
 * creators, and a single creator for the security logic interpreter. A logic text is first checked
 * for a language prefix; the name found there, or the default one, is looked up in the list, and
 * the creator stored with it builds the implementor. Registration takes no lock, so it has to be
 * over before other threads look anything up.
 */
#include "core/logic/logic_interpreter.h"

#include "containers/handlers.h"
#include "core/text/string_utils.h"

namespace kov::core {

namespace {

struct TImpFactoryRecord {
  std::string Lang;
  TImplementorCreationFn Fn;
};

// Written during start-up, read afterwards.
std::vector<TImpFactoryRecord>& FactoryArray() {
  // Built on first use, so a registration made from another source file's static initialiser finds
  // the list already constructed.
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

std::shared_ptr<IScriptImplementor> GetScriptImplementorForText(const std::string& Text,
                                                                std::string& Source) {
  static constexpr std::string_view kPrefix = "<LANG:";
  const std::string trimmed(Trim(Text));
  if (trimmed.compare(0, kPrefix.size(), kPrefix) != 0) {
    // The look-up comes before Source is assigned, so when it raises, the caller's Source is
    // unchanged.
    std::shared_ptr<IScriptImplementor> implementor = GetScriptImplementor("SLP");
    Source = Text;
    return implementor;
  }
  // "<LANG: abc >x=1" gives the name "abc" and the Source "x=1". Without a ">" the look-up runs
  // with an empty name. The prefix itself must match in letter case, the name need not.
  const size_t close = trimmed.find('>', kPrefix.size());
  const std::string name = close == std::string::npos
                               ? std::string()
                               : std::string(Trim(std::string_view(trimmed).substr(
                                     kPrefix.size(), close - kPrefix.size())));
  std::shared_ptr<IScriptImplementor> implementor = GetScriptImplementor(name);
  Source = close == std::string::npos ? std::string() : trimmed.substr(close + 1);
  return implementor;
}

void RegisterLogicInterpreterFactory(TLogicInterpreterFactory factory) {
  InterpreterFactory() = std::move(factory);
}

std::unique_ptr<ILogicInterpreter> CreateLogicInterpreter() {
  if (!InterpreterFactory()) throw Exception("No security logic interpreter is registered");
  return InterpreterFactory()();
}

}  // namespace kov::core
