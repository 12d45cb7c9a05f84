/*
 * Holds the process-wide logic debugger in an atomic shared pointer and attaches it to an
 * interpreter for one run. PrepareLogicDebug loads the pointer once, so its checks and the hook
 * use the same debugger even if another is registered meanwhile.
 */
#include "core/logic/logic_debugger.h"

#include <atomic>

namespace kov::core {

namespace {
// Read by every security check on every thread; set from the front end.
std::atomic<std::shared_ptr<TSLPBaseDebug>> gDebugger;
}  // namespace

std::shared_ptr<TSLPBaseDebug> RegsiteredSLPDebugger() { return gDebugger.load(); }

void SetRegsiteredSLPDebugger(std::shared_ptr<TSLPBaseDebug> debugger) {
  gDebugger.store(std::move(debugger));
}

std::shared_ptr<TSLPBaseDebug> PrepareLogicDebug(const std::string& ActionName,
                                                 const std::string& source,
                                                 ILogicInterpreter& interpreter) {
  std::shared_ptr<TSLPBaseDebug> debugger = RegsiteredSLPDebugger();
  if (!debugger || !debugger->DebugAction(ActionName) || !debugger->CanDebug()) return nullptr;
  debugger->SetSourceForDebug(source);
  // The hook holds its own reference, so the debugger outlives being unregistered during the run.
  interpreter.SetCustomNextExp(
      [debugger](const std::string& src, int32_t pos, const TSLPVariableTable& vars) {
        return debugger->customnextExpPos(src, pos, vars);
      });
  return debugger;
}

}  // namespace kov::core
