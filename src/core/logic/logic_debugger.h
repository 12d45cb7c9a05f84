#pragma once

// The logic debugger's contract. Code that runs a security check asks the
// registered debugger (if any) whether the logic's name has a breakpoint and,
// if so, runs the interpreter with the debugger's hook:
//   1. if RegsiteredSLPDebugger() && DebugAction(name) && CanDebug():
//      SetSourceForDebug(text) and set the interpreter's hook to
//      customnextExpPos;
//   2. run the interpreter;
//   3. when the hook was set, EndDebug().

#include <cstdint>
#include <memory>
#include <string>

#include "core/logic/logic_interpreter.h"

namespace kov::core {

class TSLPBaseDebug {
 public:
  virtual ~TSLPBaseDebug() = default;
  virtual void SetSourceForDebug(const std::string& source) = 0;
  virtual bool DebugAction(const std::string& ActionString) = 0;
  virtual bool customnextExpPos(const std::string& source, int32_t APos,
                                const TSLPVariableTable& AVariables) = 0;
  virtual bool CanDebug() = 0;
  virtual void EndDebug() = 0;
};

// The process-wide debugger, none at start. Set by the debugger front end
// when it starts and cleared when it goes.
std::shared_ptr<TSLPBaseDebug> RegsiteredSLPDebugger();
void SetRegsiteredSLPDebugger(std::shared_ptr<TSLPBaseDebug> debugger);

// Step 1 of the protocol above for one check: when the registered debugger
// wants to step the logic named ActionName, hands it the text, sets the
// hook of the interpreter and answers the debugger that EndDebug must be
// called on after the run (nullptr otherwise).
std::shared_ptr<TSLPBaseDebug> PrepareLogicDebug(const std::string& ActionName,
                                                 const std::string& source,
                                                 ILogicInterpreter& interpreter);

}  // namespace kov::core
